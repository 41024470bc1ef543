#include "app/gallery/tab/PhotosView.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include <QAccessible>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include "app/collections/CatalogueCurationLease.h"
#include "app/gallery/commands/GalleryActions.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/gallery/common/GalleryThumbnailWriteFence.h"
#include "app/gallery/common/ImageHelpers.h"
#include "app/gallery/common/SimilarGroupingIdentifier.h"
#include "app/gallery/grid/GalleryGridModel.h"
#include "app/gallery/grid/GalleryGridView.h"
#include "app/gallery/grid/GalleryPageBar.h"
#include "app/gallery/grid/GalleryThumbnailLoader.h"
#include "app/gallery/grid/GalleryThumbnailSizePill.h"
#include "app/gallery/grid/GalleryTileDelegate.h"
#include "app/gallery/grid/GalleryTileGeometry.h"
#include "app/gallery/grid/PaginationPillView.h"
#include "app/gallery/menus/GalleryActionRoutes.h"
#include "app/gallery/panes/GalleryBottomStrips.h"
#include "app/gallery/panes/GalleryPanelLayout.h"
#include "app/gallery/tests/GalleryTestCatalogue.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/widgets/StablePanelSplit.h"
#include "app/launch/BeveledSizeSlider.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/search/ImageVectorStaleCoalescer.h"
#include "app/settings/PreferenceDefaults.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/cache/ThumbnailFileStamps.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"
#include "platform/video/testing/VideoFixtureWriter.h"

using namespace ovelmere;
using ovelmere::testing::actionNamed;
using ovelmere::testing::solidImage;
using ovelmere::testing::titlesOf;
using ovelmere::testing::waitUntil;
namespace fs = std::filesystem;

namespace {

bool isGreenish(const QImage& image)
{
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
    return centre.green() > 200 && centre.red() < 60;
}

// A catalogue of real JPEG files, made through the core. Photo i is captured i seconds after
// the first, so the catalogue shows the highest number first.
class PhotosViewFixture : public ovelmere::testing::GalleryCatalogueFixture {
protected:
    std::string pathOf(int number) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.jpg", number);
        return (m_folders.root() / "roll" / name).string();
    }

    // Writes `count` red JPEGs in "roll" and catalogues them; with `cached`, each also gets a
    // green cache PNG.
    void addPhotos(int count, bool cached)
    {
        m_ids = GalleryCatalogueFixture::addPhotos(roll("roll", count));
        ASSERT_EQ(m_ids.size(), static_cast<size_t>(count));
        for (int number = 0; cached && number < count; ++number) {
            const std::string path = pathOf(number);
            ASSERT_TRUE(writeThumbnailPNG(solidImage(32, 24, 20, 230, 20), ThumbnailCacheBuilder::cacheURL(path), std::nullopt));
        }
    }

    // Catalogues files already on disk (no capture dates): names and their extensions.
    std::vector<int64_t> catalogue(const std::vector<std::string>& paths)
    {
        std::vector<coreapi::ImageMetadata> metadata;
        for (const std::string& path : paths) {
            coreapi::ImageMetadata photo;
            photo.filePath = path;
            photo.fileName = fs::path(path).filename().string();
            photo.fileExtension = fs::path(path).extension().string().substr(1);
            photo.fileSize = fs::exists(path) ? fs::file_size(path) : 0;
            photo.createdTimestamp = 1700000000;
            photo.modifiedTimestamp = 1700000000;
            metadata.push_back(photo);
        }
        auto ingesting = coreapi::ingestMetadataWithResult(std::move(metadata));
        return QCoro::waitFor(ingesting).imageIds;
    }

    int rowOf(const PhotosView& view, const std::string& path) const
    {
        const auto& records = view.currentPageImages();
        for (size_t row = 0; row < records.size(); ++row)
            if (records[row].filePath == path)
                return static_cast<int>(row);
        return -1;
    }

    QPoint pointIn(const PhotosView& view, int row, QPointF inTile) const
    {
        const QRect tile = view.grid()->visualRect(view.gridModel()->index(row));
        return tile.topLeft() + inTile.toPoint();
    }

    // The catalogue id of photo `number`.
    int64_t idOf(int number)
    {
        auto reading = coreapi::getImagesForIds(m_ids);
        for (const coreapi::ImageRecord& record : QCoro::waitFor(reading))
            if (record.filePath == pathOf(number))
                return record.id;
        return -1;
    }

    std::vector<std::string> namesOf(const std::vector<coreapi::ImageRecord>& records) const
    {
        std::vector<std::string> names;
        for (const coreapi::ImageRecord& record : records)
            names.push_back(record.fileName);
        return names;
    }

    std::vector<std::string> expectedNames(int first, int count) const
    {
        std::vector<std::string> names;
        for (int number = first; number > first - count; --number)
            names.push_back(fs::path(pathOf(number)).filename().string());
        return names;
    }

    bool allThumbnailsShown(const PhotosView& view) const
    {
        for (int row = 0; row < view.gridModel()->rowCount(); ++row)
            if (view.gridModel()->thumbnail(row).isNull())
                return false;
        return true;
    }

    std::vector<int64_t> m_ids;
};

}  // namespace

TEST_F(PhotosViewFixture, ShowsPageOneInCatalogueOrderFromTheCacheAlone)
{
    addPhotos(120, true);
    // Without originals, any tile that reached past the cache would stay blank.
    for (int number = 0; number < 120; ++number)
        fs::remove(pathOf(number));

    PhotosView view(*m_preferences);
    view.resize(1100, 800);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    EXPECT_EQ(view.currentPage(), 1);
    EXPECT_EQ(view.totalCount(), 120u);
    EXPECT_EQ(view.pageCount(), 3);
    EXPECT_EQ(namesOf(view.currentPageImages()), expectedNames(119, 50));
    EXPECT_EQ(view.emptyStateTitle(), "");
    ASSERT_TRUE(waitUntil([&] { return allThumbnailsShown(view); }));
    for (int row = 0; row < 50; ++row)
        EXPECT_TRUE(isGreenish(view.gridModel()->thumbnail(row))) << "row " << row;

    const std::vector<coreapi::ImageRecord> firstPage = view.currentPageImages();
    QCoro::waitFor(view.loadPage(3));
    EXPECT_EQ(namesOf(view.currentPageImages()), expectedNames(19, 20));
    QCoro::waitFor(view.loadPage(1));
    EXPECT_EQ(view.currentPageImages(), firstPage);

    QCoro::waitFor(view.loadPage(7));
    EXPECT_EQ(view.currentPage(), 3) << "a page past the end shows the last one";
    QCoro::waitFor(view.loadPage(0));
    EXPECT_EQ(view.currentPage(), 3) << "page 0 changes nothing";
}

// A photo that left the catalogue leaves the detail panel empty at the width it had for it.
TEST_F(PhotosViewFixture, ADetailPanelEmptiedOfAPhotoThatLeftTheCatalogueKeepsItsWidth)
{
    addPhotos(2, true);
    PhotosView view(*m_preferences);
    view.resize(1100, 800);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    coreapi::ImageRecord landscape = view.currentPageImages().front();
    landscape.pixelWidth = 4000;
    landscape.pixelHeight = 3000;
    view.presentInDetailPanel(landscape);
    ASSERT_EQ(view.panelLayout()->openDetailWidth(), GalleryPanelLayout::detailPanelLandscapeWidth);
    ASSERT_FALSE(view.panelLayout()->detailPanelWidthOverride());
    view.deselectPaths({landscape.filePath});
    EXPECT_FALSE(view.detailPanelFilePath());
    EXPECT_EQ(view.panelLayout()->detailPanelWidthOverride(), GalleryPanelLayout::detailPanelLandscapeWidth);
}

TEST_F(PhotosViewFixture, MakesAndShowsTheThumbnailOfAPhotoWithoutACacheFile)
{
    addPhotos(3, false);
    PhotosView view(*m_preferences);
    view.resize(900, 600);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    ASSERT_EQ(view.currentPageImages().size(), 3u);
    ASSERT_TRUE(waitUntil([&] { return allThumbnailsShown(view); }));
    for (int number = 0; number < 3; ++number) {
        SCOPED_TRACE(number);
        const fs::path cache = ThumbnailCacheBuilder::cacheURL(pathOf(number));
        EXPECT_TRUE(fs::exists(cache));
        const QImage shown = view.gridModel()->thumbnail(2 - number);
        const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
        EXPECT_GT(centre.red(), 180) << "made from the red original";
        EXPECT_EQ(shown.size(), QSize(64, 48)) << "never enlarged past the original";
    }
}

TEST_F(PhotosViewFixture, EmptyCatalogueSaysWhyTheGalleryIsEmpty)
{
    PhotosView view(*m_preferences);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    EXPECT_EQ(view.emptyStateTitle(), "No photos yet.");
    EXPECT_FALSE(view.catalogReadFailed());
    auto* detail = view.findChild<QLabel*>("galleryEmptyDetail");
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->text(), "Use File > Import to add a folder.");

    view.setImportRunning(true);
    EXPECT_EQ(view.emptyStateTitle(), "Importing…");
    EXPECT_EQ(detail->text(), "Photos appear when the import finishes.");
    view.setImportRunning(false);
    EXPECT_EQ(view.emptyStateTitle(), "No photos yet.");

    // While the next answer is on its way an empty page says it is loading, not why it is empty.
    auto* loading = view.findChild<QLabel*>("galleryLoading");
    auto* empty = view.findChild<QWidget*>("galleryEmptyState");
    ASSERT_TRUE(loading && empty);
    auto reloading = view.loadPage(1);
    EXPECT_TRUE(loading->isVisible());
    EXPECT_FALSE(empty->isVisible());
    QCoro::waitFor(reloading);
    EXPECT_FALSE(loading->isVisible());
    EXPECT_TRUE(empty->isVisible());
}

TEST_F(PhotosViewFixture, OfTwoQuickPageChangesOnlyTheLastIsShown)
{
    addPhotos(120, true);
    PhotosView view(*m_preferences);
    view.show();
    QSignalSpy shown(&view, &PhotosView::pageShown);
    auto second = view.loadPage(2);
    auto third = view.loadPage(3);
    QCoro::waitFor(second);
    QCoro::waitFor(third);
    EXPECT_EQ(view.currentPage(), 3);
    EXPECT_EQ(namesOf(view.currentPageImages()), expectedNames(19, 20));
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown.at(0).at(0).toInt(), 3);
    EXPECT_FALSE(view.isLoading());
}

TEST_F(PhotosViewFixture, ClicksSelectByTheirKindAndTheSelectionOutlivesPageChanges)
{
    addPhotos(60, true);
    PhotosView view(*m_preferences);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    const auto& records = view.currentPageImages();
    auto pathsAt = [&](std::initializer_list<int> rows) {
        std::set<std::string> paths;
        for (int row : rows)
            paths.insert(view.currentPageImages()[static_cast<size_t>(row)].filePath);
        return paths;
    };

    view.handleShiftClick(4);
    EXPECT_EQ(view.selection(), pathsAt({4})) << "a shift click without an anchor is a plain click";
    view.handleShiftClick(2);
    EXPECT_EQ(view.selection(), pathsAt({2, 3, 4})) << "backwards from the anchor";
    view.handleShiftClick(6);
    EXPECT_EQ(view.selection(), pathsAt({2, 3, 4, 5, 6})) << "a second range adds to the first";
    EXPECT_EQ(view.selectionAnchorIndex(), 4);
    view.handleCmdClick(3);
    EXPECT_EQ(view.selection(), pathsAt({2, 4, 5, 6}));
    view.handlePlainClick(9);
    EXPECT_EQ(view.selection(), pathsAt({9}));
    view.handleCmdClick(9);
    EXPECT_TRUE(view.selection().empty());
    EXPECT_EQ(view.selectionAnchorIndex(), 9);
    view.handlePlainClick(50);
    view.handleCmdClick(-1);
    EXPECT_TRUE(view.selection().empty()) << "clicks past the page are ignored";

    view.handlePlainClick(1);
    const std::string kept = records[1].filePath;
    QCoro::waitFor(view.loadPage(2));
    EXPECT_EQ(view.selection(), std::set<std::string>{kept});
    QCoro::waitFor(view.loadPage(1));
    EXPECT_TRUE(view.gridModel()->isSelected(1));
}

TEST_F(PhotosViewFixture, MouseClicksAreHitTestedByTheTile)
{
    addPhotos(10, true);
    PhotosView view(*m_preferences);
    view.resize(1100, 800);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    GalleryGridView* grid = view.grid();
    const GalleryTileGeometry geometry(grid->tileWidth());
    auto centreOf = [&](int row) { return grid->visualRect(grid->model()->index(row, 0)).center(); };

    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centreOf(1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(3));
    EXPECT_EQ(view.selection().size(), 2u);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, centreOf(5));
    EXPECT_EQ(view.selection().size(), 4u) << "shift wins over Ctrl: rows 1, 3, 4, 5";

    QSignalSpy rated(grid->tileDelegate(), &GalleryTileDelegate::starClicked);
    const QPoint star = grid->visualRect(grid->model()->index(7, 0)).topLeft() + geometry.starRect(3).center().toPoint();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, star);
    ASSERT_EQ(rated.count(), 1);
    EXPECT_EQ(rated.at(0).at(0).toInt(), 7);
    EXPECT_EQ(rated.at(0).at(1).toInt(), 3);
    EXPECT_EQ(view.selection().size(), 4u) << "a star click never selects";
}

TEST_F(PhotosViewFixture, SelectionAndThumbnailChangesRepaintWithoutReloading)
{
    addPhotos(12, true);
    PhotosView view(*m_preferences);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    ASSERT_TRUE(waitUntil([&] { return allThumbnailsShown(view); }));
    QSignalSpy resets(view.gridModel(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(view.gridModel(), &QAbstractItemModel::dataChanged);
    view.handlePlainClick(2);
    view.handleCmdClick(5);
    view.gridModel()->setThumbnail(view.currentPageImages()[4].filePath, QImage(8, 8, QImage::Format_RGBA8888));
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
    ASSERT_TRUE(waitUntil([&] { return allThumbnailsShown(view); }));
    GalleryThumbnailLoader& loader = *view.thumbnailLoader();
    loader.waitForIdle();
    QCoreApplication::sendPostedEvents();
    QSignalSpy finished(&loader, &GalleryThumbnailLoader::tileSourceFinished);
    // Two cache refreshes in a row: the second replaces the first for every tile.
    view.thumbnailCacheDidChange();
    view.thumbnailCacheDidChange();
    ASSERT_TRUE(waitUntil([&] { return finished.count() >= 3; }));
    for (int stage = 0; stage < 2; ++stage) {  // the cache read, then the freshness check
        loader.waitForIdle();
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_EQ(finished.count(), 3) << "the replaced loads report nothing";
}

TEST_F(PhotosViewFixture, CatalogueChangeDropsSelectedPhotosThatLeftTheCatalogue)
{
    addPhotos(5, true);
    m_preferences->setInteger("imagesPerPage", 2);
    PhotosView view(*m_preferences);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    view.handlePlainClick(0);
    view.handleCmdClick(1);
    const std::string stays = view.currentPageImages()[1].filePath;
    auto removing = coreapi::removeImagesByIds({view.currentPageImages()[0].id});
    ASSERT_EQ(QCoro::waitFor(removing), 1u);

    // A change that arrives while another page is on its way drops that answer.
    QSignalSpy shown(&view, &PhotosView::pageShown);
    auto pending = view.loadPage(2);
    QCoro::waitFor(view.followUpCatalogueChange());
    QCoro::waitFor(pending);
    EXPECT_EQ(view.currentPage(), 1);
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown.at(0).at(0).toInt(), 1);
    EXPECT_EQ(view.totalCount(), 4u);
    EXPECT_EQ(view.selection(), std::set<std::string>{stays});
}

TEST_F(PhotosViewFixture, ScreenReadersReadTheTilesRowsAndSelection)
{
    addPhotos(8, true);
    PhotosView view(*m_preferences);
    view.resize(1100, 800);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(view.grid());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->role(), QAccessible::List);
    EXPECT_EQ(grid->text(QAccessible::Name), "Photos");
    ASSERT_NE(grid->tableInterface(), nullptr);
    EXPECT_EQ(grid->tableInterface()->rowCount(), 8);
    ASSERT_EQ(grid->childCount(), 8);
    for (int row = 0; row < 8; ++row) {
        QAccessibleInterface* tile = grid->child(row);
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->text(QAccessible::Name).toStdString(), view.currentPageImages()[static_cast<size_t>(row)].fileName);
        EXPECT_EQ(tile->role(), QAccessible::ListItem);
        EXPECT_EQ(grid->indexOfChild(tile), row);
    }

    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.grid()->setFocus();
    view.grid()->setCurrentIndex(view.gridModel()->index(0));
    QTest::keyClick(view.grid(), Qt::Key_Right);
    EXPECT_EQ(view.selection(), std::set<std::string>{view.currentPageImages()[1].filePath});
    EXPECT_TRUE(grid->child(1)->state().focused);
    QTest::keyClick(view.grid(), Qt::Key_Down, Qt::ShiftModifier);
    const int below = std::min(1 + view.grid()->columnCount(), 7);
    EXPECT_EQ(grid->tableInterface()->selectedRowCount(), below);
    EXPECT_TRUE(grid->child(below)->state().focused);
    EXPECT_FALSE(grid->child(1)->state().focused);
    EXPECT_TRUE(grid->child(1)->state().selected);
    EXPECT_FALSE(grid->child(0)->state().selected);
}

TEST_F(PhotosViewFixture, ReplacingAStaleTileThumbnailMarksItsSearchVectorStaleOnce)
{
    addPhotos(1, false);
    auto reading = coreapi::getImagesForIds(m_ids);
    const std::vector<coreapi::ImageRecord> records = QCoro::waitFor(reading);
    ASSERT_EQ(records.size(), 1u);
    GalleryThumbnailWriteFence fence;
    search::ImageVectorStaleCoalescer& marks = search::ImageVectorStaleCoalescer::shared();
    QObject watching;
    int written = 0;
    QObject::connect(&marks, &search::ImageVectorStaleCoalescer::staleMarksWritten, &watching, [&] { ++written; });

    ASSERT_FALSE(GalleryThumbnailLoader::makeThumbnailUnderFence(fence, records[0], 50).isNull());
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(400)));
    EXPECT_EQ(written, 0) << "a first thumbnail replaces nothing";

    ASSERT_FALSE(GalleryThumbnailLoader::makeThumbnailUnderFence(fence, records[0], 50, true).isNull());
    // Marked before and after the write, in one batch.
    EXPECT_TRUE(waitUntil([&] { return written == 1 && !marks.hasPendingWork(); }));
}

TEST_F(PhotosViewFixture, TilesMoveAFileInPlaceOfTheThumbnailFolderAsideAndSayWhyWhenNoneCanBeMade)
{
    addPhotos(3, false);
    const fs::path folder = ThumbnailCacheBuilder::cacheFolder();
    fs::remove_all(folder);
    fs::create_directories(folder.parent_path());
    std::ofstream(folder) << "stray bytes";
    ASSERT_TRUE(fs::is_regular_file(folder));
    {
        PhotosView view(*m_preferences);
        view.resize(900, 700);
        view.show();
        QCoro::waitFor(view.loadPage(1));
        ASSERT_TRUE(waitUntil([&] { return allThumbnailsShown(view); })) << "the tiles made their thumbnails";
        EXPECT_TRUE(fs::is_directory(folder));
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
    const QModelIndex tile = view.gridModel()->index(0);
    ASSERT_TRUE(waitUntil([&] {
        return tile.data(Qt::ToolTipRole).toString().contains(QStringLiteral("Thumbnails cannot be saved"));
    })) << tile.data(Qt::ToolTipRole).toString().toStdString();
    EXPECT_TRUE(tile.data(Qt::ToolTipRole).toString().contains(QString::fromStdString(folder.string())));
    EXPECT_TRUE(tile.data(Qt::AccessibleDescriptionRole).toString().contains(QStringLiteral("Thumbnails cannot be saved")));
    EXPECT_TRUE(view.gridModel()->thumbnail(0).isNull());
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

    fence.beginBackupSnapshot();
    EXPECT_TRUE(GalleryThumbnailLoader::makeThumbnailUnderFence(fence, records[0], 50).isNull());
    EXPECT_FALSE(fs::exists(cacheFile)) << "nothing is written during a backup snapshot";
    fence.endBackupSnapshot();

    const auto update = fence.beginExclusiveUpdate({cacheFile});
    EXPECT_TRUE(GalleryThumbnailLoader::makeThumbnailUnderFence(fence, records[0], 50).isNull());
    EXPECT_FALSE(fs::exists(cacheFile)) << "nothing is written while the editor replaces the file";
    fence.endExclusiveUpdate(update);

    const QImage made = GalleryThumbnailLoader::makeThumbnailUnderFence(fence, records[0], 50);
    EXPECT_FALSE(made.isNull());
    EXPECT_TRUE(fs::exists(cacheFile));

    const auto replacing = fence.beginExclusiveUpdate({cacheFile});
    EXPECT_TRUE(GalleryThumbnailLoader::cachedThumbnailIfCurrent(fence, records[0].filePath).isNull())
        << "a file being replaced is not shown";
    fence.endExclusiveUpdate(replacing);
    EXPECT_FALSE(GalleryThumbnailLoader::cachedThumbnailIfCurrent(fence, records[0].filePath).isNull());
}

TEST_F(PhotosViewFixture, ShowsSimilarStacksAsOneTileWithTheirCount)
{
    addPhotos(4, true);
    // Photos 3, 2 and 1 form one stack; the core picks the photo that shows it.
    auto reading = coreapi::getImagesForIds(m_ids);
    std::map<std::string, int64_t> idOf;
    for (const coreapi::ImageRecord& record : QCoro::waitFor(reading))
        idOf[record.fileName] = record.id;
    std::vector<coreapi::SimilarPhotoGroupMember> members;
    for (uint32_t rank = 0; rank < 3; ++rank)
        members.push_back({.imageId = idOf["IMG_000" + std::to_string(3 - rank) + ".jpg"], .groupId = 1,
                           .representativeId = idOf["IMG_0003.jpg"], .memberRank = rank,
                           .distanceToRepresentative = 0.1 * rank, .threshold = 0.5});
    auto grouping = coreapi::upsertSimilarPhotoGroupsForIds(m_ids, members, kSimilarGroupingIdentifier);
    QCoro::waitFor(grouping);

    PhotosView view(*m_preferences);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    ASSERT_EQ(view.currentPageImages().size(), 2u);
    EXPECT_NE(view.currentPageImages()[0].fileName, "IMG_0000.jpg");
    EXPECT_EQ(view.currentPageImages()[1].fileName, "IMG_0000.jpg");
    EXPECT_EQ(view.totalCount(), 2u);
    EXPECT_EQ(view.gridModel()->stackCount(0), 3u);
    EXPECT_EQ(view.gridModel()->stackCount(1), 0u);

    QSignalSpy shown(&view, &PhotosView::pageShown);
    m_preferences->setBool("collapseSimilarPhotos", false);
    ASSERT_TRUE(waitUntil([&] { return shown.count() == 1; })) << "a display setting reloads the page";
    EXPECT_EQ(view.currentPageImages().size(), 4u);
    EXPECT_EQ(view.gridModel()->stackCount(0), 0u);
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
    fs::resize_file(pathOf(2), 0);

    PhotosView view(*m_preferences);
    const int64_t staleID = idOf(0);
    view.thumbnailLoader()->setStampCoverage([staleID](int64_t id) { return id == staleID; });
    view.resize(1100, 800);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    const int stale = rowOf(view, pathOf(0));
    const int missing = rowOf(view, pathOf(1));
    const int empty = rowOf(view, pathOf(2));
    ASSERT_TRUE(waitUntil([&] {
        const QImage shown = view.gridModel()->thumbnail(stale);
        return !shown.isNull() && shown.pixelColor(shown.width() / 2, shown.height() / 2).red() > 180;
    })) << "the refresh remakes the stale thumbnail from the red photo";
    EXPECT_EQ(fileStamp(staleCache), fileStamp(pathOf(0)));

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
    std::vector<std::pair<int, bool>> turned;
    PhotosView view(*m_preferences);
    PhotosViewHooks hooks;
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
    turned.pop_back();

    view.setMaterializing(pathOf(0), true);
    EXPECT_FALSE(photoActions->actionNames().contains("Rotate left")) << "disabled while the original downloads";
    QTest::mouseClick(view.grid()->viewport(), Qt::LeftButton, {}, pointIn(view, photo, geometry.rotateLeftRect().center()));
    view.startRotateTask(photo, true);
    QTest::qWait(200);
    EXPECT_EQ(turned.size(), 1u) << "nothing turns while the original downloads";
}

TEST_F(PhotosViewFixture, DoubleClickOpensTheDetailPanelAndEmptyFilesAreRefused)
{
    addPhotos(2, true);
    fs::resize_file(pathOf(0), 0);
    std::vector<std::pair<std::string, bool>> decoded;
    int turns = 0;
    PhotosView view(*m_preferences);
    PhotosViewHooks hooks;
    hooks.decodeDetailPanelImage = [&decoded](const coreapi::ImageRecord& record, bool skipCloudCheck) {
        decoded.emplace_back(record.fileName, skipCloudCheck);
    };
    hooks.rotatePhoto = [&turns](coreapi::ImageRecord, bool) -> QCoro::Task<void> {
        ++turns;
        co_return;
    };
    view.setHooks(std::move(hooks));
    view.resize(1100, 800);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    ASSERT_TRUE(view.detailPanelCollapsed());

    const int local = rowOf(view, pathOf(1));
    QTest::mouseDClick(view.grid()->viewport(), Qt::LeftButton, {}, pointIn(view, local, QPointF(60, 80)));
    ASSERT_TRUE(waitUntil([&] { return view.detailPanelRecord().has_value(); }));
    EXPECT_EQ(view.selection(), std::set<std::string>{pathOf(1)});
    EXPECT_FALSE(view.detailPanelCollapsed());
    EXPECT_EQ(view.detailPanelFilePath(), pathOf(1));
    EXPECT_EQ(decoded, (std::vector<std::pair<std::string, bool>>{{"IMG_0001.jpg", true}})) << "no second cloud check";

    {
        ovelmere::testing::AlertAnswerer answerer({"OK", "OK"});
        // With the panel open, the double click's plain click shows and decodes the photo first.
        view.handleDoubleClick(rowOf(view, pathOf(0)));
        ASSERT_TRUE(waitUntil([&] { return answerer.seen().size() == 1 && decoded.size() == 3; }));
        EXPECT_EQ(decoded[1], (std::pair<std::string, bool>{"IMG_0000.jpg", false}));
        EXPECT_EQ(view.detailPanelFilePath(), pathOf(0));
        view.startRotateTask(rowOf(view, pathOf(0)), true);
        ASSERT_TRUE(waitUntil([&] { return answerer.seen().size() == 2; }));
        EXPECT_EQ(answerer.seen()[0].title, "This photo can’t be opened");
        EXPECT_EQ(answerer.seen()[0].informativeText, "The file on disk is 0 bytes. There is nothing to download.");
        EXPECT_EQ(answerer.seen()[0].buttons, QStringList{"OK"});
        EXPECT_EQ(answerer.seen()[1].title, "This photo can’t be rotated");
    }
    EXPECT_EQ(decoded.back(), (std::pair<std::string, bool>{"IMG_0000.jpg", false})) << "after an alert, with the check";
    EXPECT_EQ(turns, 0) << "an empty file is never turned";
    view.startRotateTask(rowOf(view, pathOf(1)), false);
    ASSERT_TRUE(waitUntil([&] { return turns == 1; }));
}

TEST_F(PhotosViewFixture, AFaceSearchAndPickedCollectionsChooseThePhotos)
{
    addPhotos(6, true);
    PhotosView view(*m_preferences);
    view.show();
    QCoro::waitFor(view.loadPage(1));

    const std::vector<int64_t> faces{idOf(1), idOf(3), idOf(5), idOf(0)};
    const std::vector<int64_t> trip{idOf(2), idOf(4)};
    auto removing = coreapi::removeImagesByIds({idOf(3)});
    ASSERT_EQ(QCoro::waitFor(removing), 1u);
    m_preferences->setInteger("imagesPerPage", 2);
    QTest::qWait(50);
    view.tabState().faceSearchTitle = "Ana · 4 photos";
    view.tabState().faceSearchResultIDs = faces;
    QCoro::waitFor(view.loadPage(1));
    EXPECT_EQ(view.totalCount(), 4u);
    EXPECT_EQ(namesOf(view.currentPageImages()), (std::vector<std::string>{"IMG_0001.jpg"}))
        << "in the face search's order; a gone photo leaves a gap";
    QCoro::waitFor(view.loadPage(2));
    EXPECT_EQ(namesOf(view.currentPageImages()), (std::vector<std::string>{"IMG_0005.jpg", "IMG_0000.jpg"}));
    // The page pill under the grid follows the page and moves between pages.
    EXPECT_EQ(view.pagePill()->pageText(), QStringLiteral("Page 2 of 2"));
    for (QPushButton* button : view.pagePill()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("First"))
            button->click();
    ASSERT_TRUE(waitUntil([&] { return view.currentPage() == 1 && !view.isLoading(); }));
    EXPECT_EQ(view.pagePill()->pageText(), QStringLiteral("Page 1 of 2"));

    view.tabState().clearFaceSearch();
    auto labelling = coreapi::addCollectionLabelsForIds(trip, {"Trip"});
    QCoro::waitFor(labelling);
    view.tabState().collectionLabels = {"Trip"};
    QCoro::waitFor(view.loadPage(1));
    EXPECT_EQ(view.totalCount(), 2u);
    EXPECT_EQ(namesOf(view.currentPageImages()), (std::vector<std::string>{"IMG_0004.jpg", "IMG_0002.jpg"}));

    view.tabState().collectionLabels.clear();
    view.tabState().sourceGalleryReachabilityScope = {};
    QCoro::waitFor(view.loadPage(1));
    EXPECT_TRUE(view.currentPageImages().empty()) << "an unsettled sidebar shows nothing";
    EXPECT_EQ(view.totalCount(), 0u);
}

TEST_F(PhotosViewFixture, KeepingThePlaceLeavesAnIdenticalPageAloneAndAnAnchorIsHeld)
{
    addPhotos(20, true);
    PhotosView view(*m_preferences);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    const int published = view.gridReloadToken();
    QCoro::waitFor(view.loadPage(1, true));
    EXPECT_EQ(view.gridReloadToken(), published) << "unchanged";
    QCoro::waitFor(view.loadPage(1));
    EXPECT_EQ(view.gridReloadToken(), published + 1) << "published again";

    const int anchorToken = view.galleryAnchorToken();
    QCoro::waitFor(view.loadPage(1, false, int64_t{-5}));
    EXPECT_EQ(view.galleryAnchorToken(), anchorToken) << "an anchor off the page moves nothing";
    QCoro::waitFor(view.loadPage(1, false, idOf(7)));
    EXPECT_EQ(view.galleryAnchorPath(), pathOf(7));
    EXPECT_EQ(view.galleryAnchorPlacement(), GalleryAnchorPlacement::hold);

    // A held photo stays where it is on screen when its page comes back changed.
    view.resize(700, 420);
    QScrollBar* bar = view.grid()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
    const auto tileOf = [&](int number) {
        return view.grid()->visualRect(view.gridModel()->index(rowOf(view, pathOf(number))));
    };
    bar->setValue(std::min(bar->maximum(), bar->value() + tileOf(7).top() - 40));
    view.handlePlainClick(rowOf(view, pathOf(7)));  // the place kept is the selected photo's
    const int top = tileOf(7).top();
    ASSERT_GT(top, 0);
    QCoro::waitFor(coreapi::updateRatingForIds({idOf(7)}, 3));
    const int before = view.gridReloadToken();
    QCoro::waitFor(view.loadPage(1, false, idOf(7)));
    ASSERT_EQ(view.gridReloadToken(), before + 1) << "the changed page was published";
    EXPECT_EQ(tileOf(7).top(), top);

    // Photos selected on another page join the page selection when their page shows.
    view.offPageSelectionIDs() = {idOf(3)};
    QCoro::waitFor(view.loadPage(1));
    EXPECT_TRUE(view.selection().contains(pathOf(3)));
}

TEST_F(PhotosViewFixture, APairingToggleKeepsEachSelectedPhotoOrItsPartner)
{
    addPhotos(3, true);
    const std::string jpeg = (m_folders.root() / "roll" / "PAIR.jpg").string();
    const std::string raw = (m_folders.root() / "roll" / "PAIR.nef").string();
    ASSERT_TRUE(platform::writeImage(solidImage(64, 48, 220, 20, 20), jpeg, {}).ok());
    { std::ofstream(raw) << "raw bytes"; }
    catalogue({jpeg, raw});
    m_preferences->setBool("showRawJpegPairsAsOne", false);
    PhotosView view(*m_preferences);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    ASSERT_EQ(view.totalCount(), 5u);
    view.handlePlainClick(rowOf(view, raw));
    view.handleCmdClick(rowOf(view, pathOf(1)));
    const int epoch = view.gallerySelectionEpoch();

    QSignalSpy shown(&view, &PhotosView::pageShown);
    m_preferences->setBool("showRawJpegPairsAsOne", true);
    ASSERT_TRUE(waitUntil([&] { return shown.count() >= 1 && !view.isLoading(); }));
    EXPECT_EQ(view.totalCount(), 4u);
    EXPECT_EQ(view.selection(), (std::set<std::string>{jpeg, pathOf(1)})) << "the RAW's partner stands for it";
    EXPECT_EQ(view.gallerySelectionEpoch(), epoch + 1);

    shown.clear();
    m_preferences->setBool("showRawJpegPairsAsOne", false);
    ASSERT_TRUE(waitUntil([&] { return shown.count() >= 1 && !view.isLoading(); }));
    EXPECT_EQ(view.selection(), (std::set<std::string>{jpeg, pathOf(1)})) << "still in scope, kept as they are";
}

TEST_F(PhotosViewFixture, TheTileMenuActsOnItsPhotoAndTheDetailMenuWaitsForABackup)
{
    addPhotos(2, true);
    const std::string video = (m_folders.root() / "roll" / "CLIP.MOV").string();
    ovelmere::testing::writeVideoFixture(video, {});
    catalogue({video});
    bool backingUp = false;
    std::vector<std::string> edited;
    PhotosView view(*m_preferences);
    CatalogueCurationLease lease;
    EditorSaveDestinationCoordinator editorSaves;
    view.installCommands(lease, editorSaves);
    PhotosViewHooks hooks;
    hooks.backupOrRestoreRunning = [&backingUp] { return backingUp; };
    hooks.openInEditor = [&edited](const coreapi::ImageRecord& record, bool) { edited.push_back(record.fileName); };
    view.setHooks(std::move(hooks));
    view.show();
    QCoro::waitFor(view.loadPage(1));

    std::unique_ptr<QMenu> photoMenu(view.galleryTileMenu(rowOf(view, pathOf(1)), nullptr));
    ASSERT_TRUE(photoMenu);
    EXPECT_EQ(titlesOf(*photoMenu).mid(0, 4), (QStringList{"Open in Ovelmere Editor…", "Open", "Open With", "-"}));
    actionNamed(*photoMenu, "Open in Ovelmere Editor…")->trigger();
    EXPECT_EQ(edited, std::vector<std::string>{"IMG_0001.jpg"});
    QMenu* ratings = actionNamed(*photoMenu, "Set Rating (1)")->menu();
    ASSERT_NE(ratings, nullptr);
    actionNamed(*ratings, QStringLiteral("\u2605\u2605\u2605"))->trigger();
    ASSERT_TRUE(waitUntil([&] {
        return view.currentPageImages()[static_cast<size_t>(rowOf(view, pathOf(1)))].rating == std::optional<uint8_t>(3);
    }));

    std::unique_ptr<QMenu> videoMenu(view.galleryTileMenu(rowOf(view, video), nullptr));
    EXPECT_FALSE(titlesOf(*videoMenu).contains("Open in Ovelmere Editor…")) << "an upper-case MOV is a video";
    EXPECT_FALSE(titlesOf(*videoMenu).contains("Rotate Left"));
    EXPECT_EQ(view.galleryTileMenu(99, nullptr), nullptr);

    EXPECT_EQ(view.detailPanelContextMenu(nullptr), nullptr) << "no photo in the panel";
    view.presentInDetailPanel(view.currentPageImages()[static_cast<size_t>(rowOf(view, pathOf(0)))]);
    backingUp = true;
    std::unique_ptr<QMenu> detailMenu(view.detailPanelContextMenu(nullptr));
    EXPECT_EQ(titlesOf(*detailMenu), (QStringList{"Open in Ovelmere Editor…", "Open", "Open With", "-",
                                                  "Reveal in File Manager", "-", "Set Flag", "Set Color Label",
                                                  "Set Rating", "Keyword…"}));
    for (const QString curation : {"Set Flag", "Set Color Label", "Set Rating", "Keyword…"})
        EXPECT_FALSE(actionNamed(*detailMenu, curation)->isEnabled()) << curation.toStdString();
    EXPECT_TRUE(actionNamed(*detailMenu, "Open")->isEnabled());

    // The companion application is offered where it applies, for the panel's photo only.
    std::vector<std::string> handedOver;
    GalleryActionRoutes& routes = view.actions().routes();
    routes.offersCompanion = [video](const coreapi::ImageRecord& record) { return record.filePath == video; };
    routes.openInCompanion = [&handedOver](const coreapi::ImageRecord& record) { handedOver.push_back(record.fileName); };
    backingUp = false;
    std::unique_ptr<QMenu> photoDetail(view.detailPanelContextMenu(nullptr));
    EXPECT_FALSE(titlesOf(*photoDetail).contains("Open in Vantelle"));
    view.presentInDetailPanel(view.currentPageImages()[static_cast<size_t>(rowOf(view, video))]);
    std::unique_ptr<QMenu> videoDetail(view.detailPanelContextMenu(nullptr));
    EXPECT_EQ(titlesOf(*videoDetail).mid(0, 3), (QStringList{"Open in Vantelle", "Open", "Open With"}))
        << "no editor for an upper-case MOV";
    actionNamed(*videoDetail, "Open in Vantelle")->trigger();
    EXPECT_EQ(handedOver, std::vector<std::string>{"CLIP.MOV"});

    // Open and Reveal go through the file check: a file that went away is reported, not handed on.
    std::filesystem::remove(video);
    std::vector<ovelmere::testing::SeenAlert> seen;
    {
        ovelmere::testing::AlertAnswerer answerer({"OK", "OK"});
        actionNamed(*videoDetail, "Open")->trigger();
        actionNamed(*videoDetail, "Reveal in File Manager")->trigger();
        seen = answerer.seen();
    }
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& alert : seen)
        EXPECT_TRUE((alert.title + alert.informativeText).contains(QStringLiteral("“CLIP.MOV” could not be found")))
            << (alert.title + alert.informativeText).toStdString();
}

TEST_F(PhotosViewFixture, ScopePageSizeAndFinishedJobsReloadAsTheirTriggersSay)
{
    addPhotos(120, true);
    PhotosView view(*m_preferences);
    view.show();
    QCoro::waitFor(view.loadPage(3));
    QSignalSpy shown(&view, &PhotosView::pageShown);
    m_preferences->setInteger("imagesPerPage", 20);
    ASSERT_TRUE(waitUntil([&] { return shown.count() == 1 && !view.isLoading(); }));
    EXPECT_EQ(view.currentPage(), 6) << "the first photo of old page 3 (the 101st) is on new page 6";
    EXPECT_EQ(namesOf(view.currentPageImages()).front(), "IMG_0019.jpg");

    // The sidebar scope: pending shows nothing; settling it loads page 1; a settled scope that
    // differs from the last settled one resets the selection.
    view.handlePlainClick(0);
    shown.clear();
    view.setSourceScope({}, false);
    ASSERT_TRUE(waitUntil([&] { return shown.count() == 1 && !view.isLoading(); }));
    EXPECT_EQ(view.currentPage(), 1);
    EXPECT_TRUE(view.currentPageImages().empty());
    EXPECT_EQ(view.emptyStateTitle(), "") << "the loading view stands while the scope is pending";
    view.setSourceScope(SourceGalleryReachabilityScope::ordinary(), false);
    ASSERT_TRUE(waitUntil([&] { return shown.count() == 2 && !view.isLoading(); }));
    EXPECT_EQ(view.currentPageImages().size(), 20u);
    EXPECT_EQ(view.selection().size(), 1u) << "no scope was settled before";
    view.setSourceScope({SourceGalleryReachabilityScope::Kind::unavailableSelection, {}, {}, {"/gone"}}, false);
    ASSERT_TRUE(waitUntil([&] { return shown.count() == 3 && !view.isLoading(); }));
    EXPECT_TRUE(view.selection().empty()) << "a different settled scope resets the selection";
    EXPECT_TRUE(view.currentPageImages().empty());

    view.setSourceScope(SourceGalleryReachabilityScope::ordinary(), false);
    ASSERT_TRUE(waitUntil([&] { return shown.count() == 4 && !view.isLoading(); }));
    view.handlePlainClick(1);
    view.tabDidChange();
    EXPECT_TRUE(view.selection().empty()) << "a tab switch clears the selection";

    view.tabState().collectionLabels = {"Trip"};
    view.tabState().faceSearchTitle = "Ana";
    view.handlePlainClick(1);
    view.lightroomImportDidComplete();
    EXPECT_TRUE(view.tabState().collectionLabels.empty());
    EXPECT_FALSE(view.tabState().faceSearchTitle);
    EXPECT_TRUE(view.selection().empty());
    ASSERT_TRUE(waitUntil([&] { return shown.count() == 5 && !view.isLoading(); }));
    EXPECT_EQ(view.totalCount(), 120u);

    // The sidebar: a new source folder waits for its scope; one date narrows by capture time.
    view.handlePlainClick(0);
    view.setSourceSelection({(m_folders.root() / "roll").string()});
    EXPECT_TRUE(view.selection().empty());
    EXPECT_EQ(view.tabState().sourceGalleryReachabilityScope.kind, SourceGalleryReachabilityScope::Kind::pending);
    view.setSourceScope(SourceGalleryReachabilityScope::ordinary(), false);
    ASSERT_TRUE(waitUntil([&] { return view.totalCount() == 120u && !view.isLoading(); }));
    view.setDateSelection(std::set<std::string>{"2024:01:01 00:00:0"});
    EXPECT_EQ(view.tabState().sourceGalleryReachabilityScope.kind, SourceGalleryReachabilityScope::Kind::pending)
        << "leaving a source selection returns the scope to pending";
    ASSERT_TRUE(waitUntil([&] { return view.totalCount() == 10u && !view.isLoading(); }))
        << "while dates are browsed the pending source scope does not apply";
    EXPECT_EQ(namesOf(view.currentPageImages()), expectedNames(9, 10));
}

TEST_F(PhotosViewFixture, ALibraryPhotoWithoutItsOriginalIsBadgedOverItsCachedThumbnail)
{
    // Two photos of a photo library whose originals live only in cloud storage: one with a cached
    // thumbnail, one without.
    const fs::path library = m_folders.root() / "Family.photoslibrary" / "originals";
    fs::create_directories(library);
    const std::string cached = (library / "A.jpg").string();
    const std::string bare = (library / "B.jpg").string();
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

TEST_F(PhotosViewFixture, ACatalogueChangePrunesFaceSearchResultsAndOffPageSelections)
{
    addPhotos(4, true);
    PhotosView view(*m_preferences);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    view.tabState().faceSearchTitle = "Ana · 3 photos";
    view.tabState().faceSearchResultIDs = {idOf(0), idOf(1), idOf(2)};
    view.offPageSelectionIDs() = {idOf(1), idOf(3)};
    const int64_t gone = idOf(1);
    auto removing = coreapi::removeImagesByIds({gone});
    ASSERT_EQ(QCoro::waitFor(removing), 1u);

    QCoro::waitFor(view.followUpCatalogueChange());
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }));
    EXPECT_EQ(view.tabState().faceSearchTitle, "Ana · 2 photos");
    EXPECT_EQ(view.tabState().faceSearchResultIDs, (std::vector<int64_t>{idOf(0), idOf(2)}));
    EXPECT_EQ(view.offPageSelectionIDs(), std::set<int64_t>{idOf(3)});
    EXPECT_EQ(view.totalCount(), 2u);
}

TEST_F(PhotosViewFixture, ATurnedPhotosTileIsMadeAgainTurnedWithoutAReload)
{
    addPhotos(2, false);
    PhotosView view(*m_preferences);
    view.resize(1100, 800);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    ASSERT_TRUE(waitUntil([&] { return allThumbnailsShown(view); }));
    const int row = rowOf(view, pathOf(1));
    ASSERT_EQ(view.gridModel()->thumbnail(row).size(), QSize(64, 48));

    // The rotate command stores the turn and drops the cache file; the tile then makes it again.
    coreapi::ImageRecord turned = view.currentPageImages()[static_cast<size_t>(row)];
    turned.rotation = 90;
    fs::remove(ThumbnailCacheBuilder::cacheURL(turned.filePath));
    QSignalSpy resets(view.gridModel(), &QAbstractItemModel::modelReset);
    view.photoRotated(turned);
    ASSERT_TRUE(waitUntil([&] { return view.gridModel()->thumbnail(row).size() == QSize(48, 64); }));
    EXPECT_EQ(view.currentPageImages()[static_cast<size_t>(row)].rotation, 90);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(view.gridModel()->thumbnail(rowOf(view, pathOf(0))).size(), QSize(64, 48)) << "the other tile stays";
}

TEST_F(PhotosViewFixture, AFindQueryChangeNamesItsLookAlikeSeedsOnceAndReleasesTheSearchWhenItEnds)
{
    addPhotos(3, true);
    int ended = 0;
    PhotosView view(*m_preferences);
    PhotosViewHooks hooks;
    hooks.descriptionSearchDidEnd = [&ended] { ++ended; };
    view.setHooks(std::move(hooks));
    view.show();
    QCoro::waitFor(view.loadPage(1));
    view.handlePlainClick(0);

    const int64_t seed = idOf(2);
    view.tabState().findPredicates = {{.kind = "similar_to", .op = "medium", .value = std::to_string(seed)}};
    view.findQueryDidChange();
    EXPECT_TRUE(view.selection().empty()) << "a new query sentence clears the selection";
    ASSERT_TRUE(waitUntil([&] { return view.tabState().seedNamesByID.contains(seed); }));
    EXPECT_EQ(view.tabState().seedNamesByID.at(seed), "IMG_0002.jpg");
    EXPECT_EQ(view.tabState().seedPathsByID.at(seed), pathOf(2));
    EXPECT_TRUE(view.tabState().pendingSimilarSeedIDs().empty());
    EXPECT_EQ(ended, 0);

    view.tabState().findPredicates = {{.kind = "rating", .op = ">=", .stars = 1}};
    view.findQueryDidChange();
    EXPECT_EQ(ended, 1) << "the look-alike condition is gone";
    view.findQueryDidChange();
    EXPECT_EQ(ended, 1) << "only when it goes";
}

TEST_F(PhotosViewFixture, TheBottomBarCentresThePagePillAndTurnsCompactWhenNarrow)
{
    addPhotos(3, true);
    m_preferences->setInteger("imagesPerPage", 2);
    m_preferences->setInteger("textSizePreference", 0);
    PhotosView view(*m_preferences);
    view.resize(1600, 600);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    GalleryPageBar* bar = view.pageBar();
    ASSERT_TRUE(bar);
    ASSERT_TRUE(waitUntil([&] { return view.pagePill()->isVisible() && bar->width() > 1000; }));
    EXPECT_FALSE(bar->isCompact());
    const auto pillCentre = [&] { return view.pagePill()->mapTo(bar, view.pagePill()->rect().center()).x(); };
    EXPECT_NEAR(pillCentre(), bar->width() / 2, 2) << "the page pill is kept centred";

    view.resize(420, 600);
    ASSERT_TRUE(waitUntil([&] { return bar->isCompact(); })) << "a narrow gallery shows the compact pill";
    EXPECT_TRUE(view.sizePill()->isVisible());
    // Either pill sets the tile size, and the other follows.
    view.sizePill()->slider()->setValue(300);
    view.resize(1600, 600);
    ASSERT_TRUE(waitUntil([&] { return !bar->isCompact(); }));
    EXPECT_EQ(view.sizePill()->thumbnailSize(), 300);

    // The bar follows the text scale.
    const int small = view.sizePill()->sizeHint().width();
    m_preferences->setInteger("textSizePreference", 3);
    PhotosView large(*m_preferences);
    EXPECT_GT(large.sizePill()->sizeHint().width(), small);
}

TEST_F(PhotosViewFixture, TheColumnInsetsItsContentAndKeepsThePillsClearOfStripsReportingWork)
{
    addPhotos(3, true);
    PhotosView view(*m_preferences);
    view.resize(1200, 700);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    auto* column = view.findChild<QWidget*>("galleryColumn");
    auto* bottomBar = view.findChild<QWidget*>("galleryBottomBar");
    ASSERT_TRUE(column && bottomBar);
    EXPECT_EQ(column->palette().color(QPalette::Window), QColor(26, 26, 26));
    const QRect grid(view.grid()->mapTo(column, QPoint()), view.grid()->size());
    EXPECT_EQ(grid.left(), 8);
    EXPECT_EQ(grid.top(), 8);
    EXPECT_EQ(column->width() - grid.right() - 1, 8);
    EXPECT_EQ(bottomBar->mapTo(column, QPoint()).y() - grid.bottom() - 1, 8);
    // The query header heads the column, a divider parting it from what it asks about.
    auto* header = new QLabel(QStringLiteral("Query"));
    view.setQueryHeader(header);
    auto* divider = view.findChild<QFrame*>("galleryHeaderDivider");
    ASSERT_TRUE(divider);
    ASSERT_TRUE(waitUntil([&] { return divider->isVisible() && header->isVisible() && header->height() > 0; }));
    column->layout()->activate();
    EXPECT_EQ(header->parentWidget(), column);
    EXPECT_EQ(header->geometry(), QRect(0, 0, column->width(), header->height()));
    EXPECT_EQ(divider->y(), header->geometry().bottom() + 1);
    EXPECT_EQ(view.grid()->mapTo(column, QPoint()).y(), divider->geometry().bottom() + 1 + 8);

    const auto bottomInset = [&] { return bottomBar->layout()->contentsMargins().bottom(); };
    EXPECT_EQ(bottomInset(), 0) << "nothing reported: the pills sit on the bottom edge";
    view.setSelectAllReadFailed(true);
    EXPECT_EQ(bottomInset(), 0) << "a note about the selection is not work";

    GalleryJobStripInputs inputs{.thumbnailsBuilding = true};
    view.bottomStrips()->addJobStrip(new QLabel(QStringLiteral("Building thumbnails")));
    view.bottomStrips()->setJobStripInputs([&inputs] { return inputs; });
    EXPECT_EQ(bottomInset(), 8);
    column->layout()->activate();
    EXPECT_LT(bottomBar->mapTo(column, QPoint()).y(), view.bottomStrips()->mapTo(column, QPoint()).y())
        << "the strips stand under the pills";
    inputs = {};
    view.bottomStrips()->refresh();
    EXPECT_EQ(bottomInset(), 0);
}

TEST_F(PhotosViewFixture, TheSidebarLimitsAndTheFittedWindowWidthFollowTheTextScale)
{
    m_preferences->setInteger("textSizePreference", 3);  // the largest text, 1.55 times
    PhotosView view(*m_preferences);
    const auto* split = view.findChild<StablePanelSplitView*>();
    ASSERT_TRUE(split);
    EXPECT_DOUBLE_EQ(split->configuration().sidebarMinimumWidth, 240 * 1.55);
    EXPECT_DOUBLE_EQ(split->configuration().sourcesDragMinimumWidth, 120 * 1.25) << "the drag limit stops growing";
    EXPECT_DOUBLE_EQ(split->configuration().sidebarMaximumWidth, 720 * 1.55);
    // Open sources at their scaled minimum, collapsed dates, the grid's 560 × 1.25, a 456-point panel.
    EXPECT_DOUBLE_EQ(view.panelLayout()->requiredWindowWidth(false, true, 456), 240 * 1.55 + 44 + 700 + 456 + 12);
}
