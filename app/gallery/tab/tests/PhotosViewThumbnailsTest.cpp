/*
 * Runs a PhotosView and its thumbnail loader against real photo, video and cache files, and checks
 * what the tiles end up showing. Most tests put files on disk in a chosen state, load page 1, then
 * poll until the loader's results have reached the grid model, because those arrive after loadPage
 * has finished. A few call the loader's static functions directly with their own fence and
 * callbacks, to see a single decision alone. Cache state is judged by file stamps: a cache file
 * whose stamp equals its photo's counts as current. Signal spies on the model prove that tiles are
 * repainted without a model reset.
 */
#include "app/gallery/tab/PhotosView.h"

#include <filesystem>
#include <fstream>

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include "app/gallery/common/GalleryThumbnailWriteFence.h"
#include "app/gallery/common/ImageHelpers.h"
#include "app/gallery/grid/GalleryGridModel.h"
#include "app/gallery/grid/GalleryGridView.h"
#include "app/gallery/grid/GalleryThumbnailLoader.h"
#include "app/gallery/grid/GalleryTileDelegate.h"
#include "app/gallery/grid/GalleryTileGeometry.h"
#include "app/gallery/tab/tests/PhotosViewFixture.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/search/ImageVectorStaleCoalescer.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/cache/ThumbnailFileStamps.h"
#include "platform/video/testing/VideoFixtureWriter.h"

using namespace ovelmere;
using ovelmere::testing::PhotosViewFixture;
using ovelmere::testing::solidImage;
using ovelmere::testing::waitUntil;
namespace fs = std::filesystem;

TEST_F(PhotosViewFixture, MakesAndShowsTheThumbnailOfAPhotoWithoutACacheFile)
{
    // The second argument decides whether the photos start with cache files. With false, a picture
    // in a tile can only come from the original.
    addPhotos(3, false);
    PhotosView view(*m_preferences);
    view.resize(900, 600);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    ASSERT_EQ(view.currentPageImages().size(), 3u);
    ASSERT_TRUE(waitUntil([&] { return nearThumbnailsShown(view); }));
    for (int number = 0; number < 3; ++number) {
        SCOPED_TRACE(number);
        const fs::path cache = ThumbnailCacheBuilder::cacheURL(pathOf(number));
        EXPECT_TRUE(fs::exists(cache));
        // Rows run in the reverse order of the photo numbers: with three photos, photo 0 is in row
        // 2 and photo 2 in row 0.
        const QImage shown = view.gridModel()->thumbnail(2 - number);
        const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
        EXPECT_GT(centre.red(), 180) << "made from the red original";
        EXPECT_EQ(shown.size(), QSize(64, 48)) << "never enlarged past the original";
    }
}

TEST_F(PhotosViewFixture, SelectionAndThumbnailChangesRepaintWithoutReloading)
{
    addPhotos(12, true);
    PhotosView view(*m_preferences);
    view.resize(1000, 700);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    ASSERT_TRUE(waitUntil([&] { return nearThumbnailsShown(view); }));
    // The spies start only after the first thumbnails are shown, since each arriving thumbnail
    // also changes the model and would be counted below.
    QSignalSpy resets(view.gridModel(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(view.gridModel(), &QAbstractItemModel::dataChanged);
    view.handlePlainClick(2);
    view.handleCmdClick(5);
    view.gridModel()->setThumbnail(view.currentPageImages()[4].filePath, QImage(8, 8, QImage::Format_RGBA8888));
    // Three steps give three signals in all: the plain click on row 2, the added selection of row
    // 5 and the new thumbnail of row 4. A higher count would mean that tiles are repainted for
    // nothing.
    EXPECT_EQ(changes.count(), 3);
    QCoro::waitFor(view.loadPage(1));
    EXPECT_EQ(resets.count(), 0) << "the same page again is not reloaded";
}

TEST_F(PhotosViewFixture, AReloadedTileTakesOnlyItsNewestLoad)
{
    addPhotos(3, true);
    PhotosView view(*m_preferences);
    view.resize(1000, 700);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    ASSERT_TRUE(waitUntil([&] { return nearThumbnailsShown(view); }));
    GalleryThumbnailLoader& loader = *view.thumbnailLoader();
    // Work left from the first page load must be finished, and its queued results delivered,
    // before the spy exists. Otherwise an old result could be counted as one from the refreshes.
    loader.waitForIdle();
    QCoreApplication::sendPostedEvents();
    QSignalSpy finished(&loader, &GalleryThumbnailLoader::tileSourceFinished);
    // Two cache refreshes in a row: the second replaces the first for every tile.
    view.thumbnailCacheDidChange();
    // With three tiles, two refreshes ask for six loads. The first three are out of date by the
    // time they could report, so three signals are expected.
    view.thumbnailCacheDidChange();
    ASSERT_TRUE(waitUntil([&] { return finished.count() >= 3; }));
    // The wait above ends at the third signal, too early to notice a fourth. Each round lets the
    // workers finish and then delivers what they posted, which can start the next stage, so two
    // rounds are needed before the count is final.
    for (int stage = 0; stage < 2; ++stage) {  // the cache read, then the freshness check
        loader.waitForIdle();
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_EQ(finished.count(), 3) << "the replaced loads report nothing";
}

TEST_F(PhotosViewFixture, RemakingAStaleTileThumbnailMarksItsSearchVectorStaleOnlyOnceItIsMade)
{
    addPhotos(2, false);
    auto reading = coreapi::getImagesForIds(m_ids);
    const std::vector<coreapi::ImageRecord> records = QCoro::waitFor(reading);
    ASSERT_EQ(records.size(), 2u);
    GalleryThumbnailWriteFence fence;
    search::ImageVectorStaleCoalescer& marks = search::ImageVectorStaleCoalescer::shared();
    // The coalescer is shared by the whole process, so marks from earlier work must be written out
    // first. Otherwise they would show up as pending work or as an extra batch here.
    ASSERT_TRUE(waitUntil([&] { return !marks.hasPendingWork(); }));
    // The connection ends with this object. Without such a context the shared coalescer would keep
    // a lambda that refers to a local counter after the test has returned.
    QObject watching;
    int written = 0;
    QObject::connect(&marks, &search::ImageVectorStaleCoalescer::staleMarksWritten, &watching, [&] { ++written; });
    auto covered = [](int64_t) { return true; };

    for (const coreapi::ImageRecord& record : records) {
        ASSERT_FALSE(GalleryThumbnailLoader::galleryThumbnailImage(fence, record, false, 50, covered).isNull());
        // From here on both photos have a cache file with the stamp 1000000000, which the later
        // checks use to tell an untouched file from a remade one.
        setFileDates(ThumbnailCacheBuilder::cacheURL(record.filePath), 1000000000);  // older than its photo
    }
    EXPECT_FALSE(marks.hasPendingWork()) << "a first thumbnail replaces nothing";

    // The photo no longer decodes: nothing is made, so the search vector is left alone.
    const fs::path brokenCache = ThumbnailCacheBuilder::cacheURL(records[1].filePath);
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the loader reads the photo.
    std::ofstream(records[1].filePath, std::ios::trunc) << "no longer a picture";
    // The cache file still exists here, so a null image means that nothing was remade, not that
    // there is no thumbnail at all.
    EXPECT_TRUE(GalleryThumbnailLoader::galleryThumbnailImage(fence, records[1], true, 50, covered).isNull());
    EXPECT_FALSE(marks.hasPendingWork());
    EXPECT_EQ(fileStamp(brokenCache), std::optional<int64_t>(1000000000)) << "the stale file stays";

    EXPECT_FALSE(GalleryThumbnailLoader::galleryThumbnailImage(fence, records[0], true, 50, covered).isNull());
    // A remade file takes over the photo's stamp instead of keeping the time it was written, which
    // is what lets a later comparison find it current.
    EXPECT_EQ(fileStamp(ThumbnailCacheBuilder::cacheURL(records[0].filePath)), fileStamp(records[0].filePath));
    EXPECT_TRUE(marks.hasPendingWork());
    // Marked before and after the write, in one batch.
    EXPECT_TRUE(waitUntil([&] { return written == 1 && !marks.hasPendingWork(); }));
}

TEST_F(PhotosViewFixture, TilesMoveAFileInPlaceOfTheThumbnailFolderAsideAndSayWhyWhenNoneCanBeMade)
{
    addPhotos(3, false);
    const fs::path folder = ThumbnailCacheBuilder::cacheFolder();
    fs::remove_all(folder);
    // The parent folder has to exist before the stray file can be written, because an ofstream
    // doesn't create folders and would fail without a word.
    fs::create_directories(folder.parent_path());
    std::ofstream(folder) << "stray bytes";
    ASSERT_TRUE(fs::is_regular_file(folder));
    {
        // This view lives in its own block so that it is gone before the whole cache tree is
        // removed below.
        PhotosView view(*m_preferences);
        view.resize(900, 700);
        view.show();
        QCoro::waitFor(view.loadPage(1));
        ASSERT_TRUE(waitUntil([&] { return nearThumbnailsShown(view); })) << "the tiles made their thumbnails";
        EXPECT_TRUE(fs::is_directory(folder));
        // All three tiles need the folder, yet exactly one file may have been set aside: whichever
        // load comes first moves it, and the others must find the folder already there.
        std::vector<fs::path> aside;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder.parent_path()))
            if (entry.path().filename().string().starts_with("thumbnails.unreadable-"))
                aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u) << "the file was moved aside once, never deleted";
        std::ifstream kept(aside[0]);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "stray bytes");
    }

    // No folder can be made under a file: every tile stays blank and says why.
    const fs::path caches = folder.parent_path();
    fs::remove_all(caches);
    std::ofstream(caches) << "not a folder";
    PhotosView view(*m_preferences);
    view.resize(900, 700);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    // The index is taken after the page has loaded, because a model reset would make it invalid.
    // It is then read again on each poll.
    const QModelIndex tile = view.gridModel()->index(0);
    ASSERT_TRUE(waitUntil([&] {
        return tile.data(Qt::ToolTipRole).toString().contains(QStringLiteral("Thumbnails cannot be saved"));
    })) << tile.data(Qt::ToolTipRole).toString().toStdString();
    EXPECT_TRUE(tile.data(Qt::ToolTipRole).toString().contains(QString::fromStdString(folder.string())));
    EXPECT_TRUE(tile.data(Qt::AccessibleDescriptionRole).toString().contains(QStringLiteral("Thumbnails cannot be saved")));
    EXPECT_TRUE(view.gridModel()->thumbnail(0).isNull());
    // No load may still be running when the file is removed, or it could find the path free and
    // make the folder after all.
    view.thumbnailLoader()->waitForIdle();
    fs::remove(caches);
}

TEST_F(PhotosViewFixture, TileWritesGoThroughTheWriteFence)
{
    addPhotos(1, false);
    auto reading = coreapi::getImagesForIds(m_ids);
    const std::vector<coreapi::ImageRecord> records = QCoro::waitFor(reading);
    ASSERT_EQ(records.size(), 1u);
    const fs::path cacheFile = ThumbnailCacheBuilder::cacheURL(records[0].filePath);
    GalleryThumbnailWriteFence fence;

    // The snapshot blocks writes as a whole, whereas the exclusive update further down blocks the
    // paths it is given. Both make the loader return a null image instead of waiting for the fence
    // to open.
    fence.beginBackupSnapshot();
    EXPECT_TRUE(GalleryThumbnailLoader::makeThumbnailUnderFence(fence, records[0], 50).isNull());
    EXPECT_FALSE(fs::exists(cacheFile)) << "nothing is written during a backup snapshot";
    fence.endBackupSnapshot();

    // The returned token identifies this update and has to be handed back to end it. Until then
    // the cache file is closed to the tiles.
    const auto update = fence.beginExclusiveUpdate({cacheFile});
    EXPECT_TRUE(GalleryThumbnailLoader::makeThumbnailUnderFence(fence, records[0], 50).isNull());
    EXPECT_FALSE(fs::exists(cacheFile)) << "nothing is written while the editor replaces the file";
    fence.endExclusiveUpdate(update);

    // The same call with the same arguments succeeds once both holds have ended, so the two null
    // results above came from the fence and not from the photo.
    const QImage made = GalleryThumbnailLoader::makeThumbnailUnderFence(fence, records[0], 50);
    EXPECT_FALSE(made.isNull());
    EXPECT_TRUE(fs::exists(cacheFile));

    // The fence also covers reading. The cache file exists and is current here, but a reader could
    // meet it half replaced, so the lookup gives a null image until the update ends.
    const auto replacing = fence.beginExclusiveUpdate({cacheFile});
    EXPECT_TRUE(GalleryThumbnailLoader::cachedThumbnailIfCurrent(fence, records[0].filePath).isNull())
        << "a file being replaced is not shown";
    fence.endExclusiveUpdate(replacing);
    EXPECT_FALSE(GalleryThumbnailLoader::cachedThumbnailIfCurrent(fence, records[0].filePath).isNull());
}

TEST_F(PhotosViewFixture, AStaleCacheIsRemadeAndTilesWithoutAnImageSayWhy)
{
    addPhotos(3, true);
    // Photo 0's cache file is older than the photo; photo 1 lost its original and its cache
    // file; photo 2 has no cache file and an empty original.
    const fs::path staleCache = ThumbnailCacheBuilder::cacheURL(pathOf(0));
    setFileDates(staleCache, 1000000000);
    fs::remove(pathOf(1));
    fs::remove(ThumbnailCacheBuilder::cacheURL(pathOf(1)));
    fs::remove(ThumbnailCacheBuilder::cacheURL(pathOf(2)));
    // An empty file still exists, which keeps this case apart from the missing original of photo
    // 1: the one is reported as damaged, the other as being in the cloud.
    fs::resize_file(pathOf(2), 0);

    PhotosView view(*m_preferences);
    const int64_t staleID = idOf(0);
    // Coverage is set before the page loads, so that the first loads already use it. It answers
    // yes for photo 0 alone, the one whose cache file is to be remade.
    view.thumbnailLoader()->setStampCoverage([staleID](int64_t id) { return id == staleID; });
    view.resize(1100, 800);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    const int stale = rowOf(view, pathOf(0));
    const int missing = rowOf(view, pathOf(1));
    const int empty = rowOf(view, pathOf(2));
    // Waiting for any image would not do, since the old cache file can be shown before the refresh
    // replaces it. The red centre pixel tells the two apart.
    ASSERT_TRUE(waitUntil([&] {
        const QImage shown = view.gridModel()->thumbnail(stale);
        return !shown.isNull() && shown.pixelColor(shown.width() / 2, shown.height() / 2).red() > 180;
    })) << "the refresh remakes the stale thumbnail from the red photo";
    EXPECT_EQ(fileStamp(staleCache), fileStamp(pathOf(0)));

    // The placeholder is none until the load reports. Waiting for any other value and comparing
    // afterwards makes a wrong placeholder fail with its actual value instead of as a timeout.
    ASSERT_TRUE(waitUntil([&] { return view.gridModel()->appearance(missing).placeholder != GalleryTilePlaceholder::none; }));
    EXPECT_EQ(view.gridModel()->appearance(missing).placeholder, GalleryTilePlaceholder::cloudOriginal);
    ASSERT_TRUE(waitUntil([&] { return view.gridModel()->appearance(empty).placeholder != GalleryTilePlaceholder::none; }));
    EXPECT_EQ(view.gridModel()->appearance(empty).placeholder, GalleryTilePlaceholder::damaged);
    EXPECT_TRUE(view.gridModel()->thumbnail(empty).isNull());
    EXPECT_FALSE(fs::exists(ThumbnailCacheBuilder::cacheURL(pathOf(2)))) << "nothing is made from an empty file";
    QAccessibleInterface* tile = QAccessible::queryAccessibleInterface(view.grid())->child(empty);
    EXPECT_EQ(view.gridModel()->index(empty).data(Qt::AccessibleDescriptionRole).toString(),
              "Empty or damaged file — not viewable");
    EXPECT_EQ(tile->text(QAccessible::Name).toStdString(), "IMG_0002.jpg");

    // A rebuilt cache shows again on the tiles that have a cache file, with no reload.
    ASSERT_TRUE(writeThumbnailPNG(solidImage(32, 24, 20, 20, 230), staleCache, fileStamp(pathOf(0))));
    QSignalSpy resets(view.gridModel(), &QAbstractItemModel::modelReset);
    // The blue file was written with the photo's own stamp, so it counts as current. With an older
    // stamp the refresh could remake it from the red photo and the blue would be lost.
    view.thumbnailCacheDidChange();
    ASSERT_TRUE(waitUntil([&] {
        const QImage shown = view.gridModel()->thumbnail(stale);
        return shown.pixelColor(shown.width() / 2, shown.height() / 2).blue() > 180;
    }));
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(PhotosViewFixture, OnlyALocalVolumesStaleCacheIsRemadeOrAskedForItsCloudClass)
{
    addPhotos(1, true);
    const fs::path staleCache = ThumbnailCacheBuilder::cacheURL(pathOf(0));
    setFileDates(staleCache, 1000000000);
    coreapi::ImageRecord record;
    record.id = idOf(0);
    record.filePath = pathOf(0);
    auto covered = [](int64_t) { return true; };
    GalleryThumbnailWriteFence& fence = GalleryThumbnailWriteFence::shared();
    bool asked = false;
    // Stands for a volume that is not local by answering false. It also notes whether it was asked
    // about this photo, because a null image alone would not prove that the volume had been
    // considered.
    auto remote = [&](const std::string& path) {
        asked = asked || path == pathOf(0);
        return false;
    };

    EXPECT_TRUE(GalleryThumbnailLoader::galleryThumbnailImage(fence, record, true, 256, covered, remote).isNull())
        << "a network share's file is never compared, so never remade";
    EXPECT_TRUE(asked);
    EXPECT_EQ(fileStamp(staleCache), std::optional<int64_t>(1000000000));
    EXPECT_EQ(GalleryThumbnailLoader::gallerySourceWork(fence, record, true, false, 256, covered, remote).cloudClass,
              CloudFileClass::local);

    // Only the answer about the volume differs from the call above, and now the stale file is
    // remade: its stamp goes from 1000000000 to that of the photo.
    auto local = [](const std::string&) { return true; };
    EXPECT_FALSE(GalleryThumbnailLoader::galleryThumbnailImage(fence, record, true, 256, covered, local).isNull());
    EXPECT_EQ(fileStamp(staleCache), fileStamp(pathOf(0)));
}

TEST_F(PhotosViewFixture, VideoTilesShowAPosterFrameAndNoRotateButtons)
{
    addPhotos(1, true);
    const std::string video = (m_folders.root() / "roll" / "CLIP.mp4").string();
    ovelmere::testing::writeVideoFixture(video, {.width = 64, .height = 48, .frames = 48});
    catalogue({video});
    // Each entry is the row that was turned and whether it was turned left. The vector is declared
    // before the view, so it outlives the hook that writes to it.
    std::vector<std::pair<int, bool>> turned;
    PhotosView view(*m_preferences);
    PhotosViewHooks hooks;
    // The record is taken by value, so the coroutine owns its copy and doesn't depend on the
    // caller's.
    hooks.rotatePhoto = [this, &turned, &view](coreapi::ImageRecord record, bool left) -> QCoro::Task<void> {
        turned.emplace_back(rowOf(view, record.filePath), left);
        co_return;
    };
    view.setHooks(std::move(hooks));
    view.resize(1100, 800);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    const int clip = rowOf(view, video);
    const int photo = rowOf(view, pathOf(0));
    ASSERT_GE(clip, 0);
    ASSERT_TRUE(waitUntil([&] { return !view.gridModel()->thumbnail(clip).isNull(); }));
    EXPECT_TRUE(fs::exists(ThumbnailCacheBuilder::cacheURL(video))) << "the poster frame is cached";

    // The button rectangles are relative to a tile, so they follow from the current tile width,
    // and pointIn turns them into a point of the viewport for the given row.
    const GalleryTileGeometry geometry(view.grid()->tileWidth());
    QTest::mouseClick(view.grid()->viewport(), Qt::LeftButton, {}, pointIn(view, clip, geometry.rotateLeftRect().center()));
    EXPECT_EQ(view.selection(), std::set<std::string>{video}) << "a video has no buttons there: the click selects";
    QTest::mouseClick(view.grid()->viewport(), Qt::LeftButton, {}, pointIn(view, photo, geometry.rotateRightRect().center()));
    ASSERT_TRUE(waitUntil([&] { return !turned.empty(); }));
    EXPECT_EQ(turned, (std::vector<std::pair<int, bool>>{{photo, false}}));
    EXPECT_EQ(view.selection(), std::set<std::string>{video}) << "a rotate button never selects";

    // A screen reader reaches the same buttons as actions of the tile.
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(view.grid());
    QAccessibleActionInterface* clipActions = grid->child(clip)->actionInterface();
    ASSERT_NE(clipActions, nullptr);
    EXPECT_FALSE(clipActions->actionNames().contains("Rotate left"));
    QAccessibleActionInterface* photoActions = grid->child(photo)->actionInterface();
    EXPECT_TRUE(photoActions->actionNames().contains("Rotate left"));
    photoActions->doAction("Rotate left");
    ASSERT_TRUE(waitUntil([&] { return turned.size() == 2; }));
    EXPECT_EQ(turned.back(), (std::pair<int, bool>{photo, true}));
    // Dropping the entry just checked leaves one, so the final count of 1 means that none of the
    // attempts below got through.
    turned.pop_back();

    view.setMaterializing(pathOf(0), true);
    // The interface fetched earlier is asked again on purpose: its list of actions has to follow
    // the state of the tile and not the moment it was obtained.
    EXPECT_FALSE(photoActions->actionNames().contains("Rotate left")) << "disabled while the original downloads";
    QTest::mouseClick(view.grid()->viewport(), Qt::LeftButton, {}, pointIn(view, photo, geometry.rotateLeftRect().center()));
    // Calls the rotate task directly, past the button and the action, so the refusal has to hold
    // in the task itself and not just in what the tile offers.
    view.startRotateTask(photo, true);
    // There is no signal to wait for when nothing should happen, so the event loop runs for a
    // fixed time in which a wrongly started turn would reach the hook.
    QTest::qWait(200);
    EXPECT_EQ(turned.size(), 1u) << "nothing turns while the original downloads";
}

TEST_F(PhotosViewFixture, ALibraryPhotoWithoutItsOriginalIsBadgedOverItsCachedThumbnail)
{
    // Two photos of a photo library whose originals live only in cloud storage: one with a cached
    // thumbnail, one without.
    const fs::path library = m_folders.root() / "Family.photoslibrary" / "originals";
    // Only the folder is made. A.jpg and B.jpg are never written, and the catalogue learns of them
    // from the metadata below.
    fs::create_directories(library);
    const std::string cached = (library / "A.jpg").string();
    const std::string bare = (library / "B.jpg").string();
    // There is no original to take a stamp from, so the cache file is written without one.
    ASSERT_TRUE(writeThumbnailPNG(solidImage(32, 24, 20, 230, 20), ThumbnailCacheBuilder::cacheURL(cached), std::nullopt));
    std::vector<coreapi::ImageMetadata> metadata;
    for (const std::string& path : {cached, bare}) {
        coreapi::ImageMetadata photo;
        photo.filePath = path;
        photo.fileName = fs::path(path).filename().string();
        photo.fileExtension = "jpg";
        photo.fileSize = 1000;
        metadata.push_back(photo);
    }
    auto ingesting = coreapi::ingestMetadataWithResult(std::move(metadata));
    ASSERT_EQ(QCoro::waitFor(ingesting).insertedCount, 2u);
    std::vector<bool> decodedSkippingCheck;
    PhotosView view(*m_preferences);
    PhotosViewHooks hooks;
    hooks.decodeDetailPanelImage = [&](const coreapi::ImageRecord&, bool skip) { decodedSkippingCheck.push_back(skip); };
    view.setHooks(std::move(hooks));
    view.resize(1100, 800);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    const int withCache = rowOf(view, cached);
    const int without = rowOf(view, bare);
    // Badge and placeholder exclude each other here: the photo with a cached thumbnail keeps its
    // picture and gets the badge, the one without gets the placeholder and no badge.
    ASSERT_TRUE(waitUntil([&] { return view.gridModel()->appearance(withCache).badge != GalleryCloudBadge::none; }));
    EXPECT_EQ(view.gridModel()->appearance(withCache).badge, GalleryCloudBadge::inICloud);
    EXPECT_FALSE(view.gridModel()->thumbnail(withCache).isNull()) << "the badge sits over the cached thumbnail";
    ASSERT_TRUE(waitUntil([&] { return view.gridModel()->appearance(without).placeholder != GalleryTilePlaceholder::none; }));
    EXPECT_EQ(view.gridModel()->appearance(without).placeholder, GalleryTilePlaceholder::cloudOriginal);
    EXPECT_EQ(view.gridModel()->appearance(without).badge, GalleryCloudBadge::none);

    // Plain ingest keeps no external source id, so the photo behaves like any missing file:
    // no question, the record shown without an image.
    ovelmere::testing::AlertAnswerer answerer({});
    view.handleDoubleClick(withCache);
    ASSERT_TRUE(waitUntil([&] { return decodedSkippingCheck.size() == 1; }));
    EXPECT_TRUE(answerer.seen().empty());
    EXPECT_EQ(view.detailPanelFilePath(), cached);
    EXPECT_FALSE(view.detailPanelCollapsed());
    EXPECT_TRUE(decodedSkippingCheck[0]);
}

TEST_F(PhotosViewFixture, ATurnedPhotosTileIsMadeAgainTurnedWithoutAReload)
{
    addPhotos(2, false);
    PhotosView view(*m_preferences);
    view.resize(1100, 800);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    ASSERT_TRUE(waitUntil([&] { return nearThumbnailsShown(view); }));
    const int row = rowOf(view, pathOf(1));
    // The picture is wider than it is high, so a quarter turn shows in its size alone: 64 by 48
    // becomes 48 by 64.
    ASSERT_EQ(view.gridModel()->thumbnail(row).size(), QSize(64, 48));

    // The rotate command stores the turn and drops the cache file; the tile then makes it again.
    coreapi::ImageRecord turned = view.currentPageImages()[static_cast<size_t>(row)];
    turned.rotation = 90;
    // The turn is kept in the record and the photo file is not touched, so the old cache file
    // would still have a matching stamp. It has to be gone before the view is told, or the
    // unturned picture could be shown again.
    fs::remove(ThumbnailCacheBuilder::cacheURL(turned.filePath));
    QSignalSpy resets(view.gridModel(), &QAbstractItemModel::modelReset);
    view.photoRotated(turned);
    ASSERT_TRUE(waitUntil([&] { return view.gridModel()->thumbnail(row).size() == QSize(48, 64); }));
    EXPECT_EQ(view.currentPageImages()[static_cast<size_t>(row)].rotation, 90);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(view.gridModel()->thumbnail(rowOf(view, pathOf(0))).size(), QSize(64, 48)) << "the other tile stays";
}
