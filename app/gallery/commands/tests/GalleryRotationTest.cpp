/*
 * Checks turning a gallery photo, from the angle arithmetic to the catalogue row, the page record,
 * the redrawn tile and the alerts shown when a turn is refused. The fixture lays down two photos
 * with ready-made thumbnails and installs the commands on a shown PhotosView, and the tests then
 * read results from both the catalogue and the page. Commands are coroutines run to their end with
 * QCoro::waitFor, while thumbnails and the watch on them finish on their own and are polled with
 * waitUntil. The lease and the save coordinator live in the fixture, so a test can block the
 * catalogue or reserve a file before asking for a turn. The later tests enter through the cloud
 * flows, with the test playing the provider and AlertAnswerer playing the user.
 */
#include "app/gallery/commands/GalleryRotation.h"

#include <atomic>
#include <filesystem>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/cloud/SinglePhotoDownload.h"
#include "app/cloud/testing/CloudPlaceholderFiles.h"
#include "app/collections/CatalogueCurationLease.h"
#include "app/gallery/commands/GalleryCloudOnlyFlows.h"
#include "app/gallery/commands/GallerySelectionCommands.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/gallery/grid/GalleryGridModel.h"
#include "app/gallery/tests/GalleryTestCatalogue.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"

using namespace ovelmere;
using ovelmere::testing::waitUntil;

TEST(GalleryRotation, QuarterTurnsStayWithinOneTurn)
{
    struct Case { int32_t from; bool reverse; int32_t to; };
    // Both wraps are covered: 0 turned back gives 270 rather than -90, and 270 turned on gives 0
    // rather than 360.
    const Case cases[] = {{0, true, 270}, {270, false, 0}, {0, false, 90}, {90, true, 0}, {180, true, 90}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + (c.reverse ? " back" : " on"));
        EXPECT_EQ(quarterTurned(c.from, c.reverse), c.to);
    }
}

namespace {

// Tests start with page one loaded, the first tile already drawn and both photos at rotation 0, so
// any other angle or tile colour comes from the command under test.
class GalleryRotationFixture : public ovelmere::testing::GalleryCatalogueFixture {
protected:
    void SetUp() override
    {
        // The base goes first: the catalogue and m_preferences used below are inherited from it.
        GalleryCatalogueFixture::SetUp();
        m_ids = addPhotos(roll("roll", 2));
        // A green cache file stands for the thumbnail made before the turn.
        for (const ovelmere::testing::TestPhoto& photo : roll("roll", 2))
            ASSERT_TRUE(writeThumbnailPNG(ovelmere::testing::solidImage(32, 24, 20, 230, 20),
                                          ThumbnailCacheBuilder::cacheURL(pathOf(photo)), std::nullopt));
        // The view is made only after the cache files are written, so its first thumbnails can
        // come from them.
        m_view = std::make_unique<PhotosView>(*m_preferences);
        m_view->resize(900, 600);
        m_view->show();
        // The application installs its writers' check at start; here no other writer is ever busy.
        m_editorSaves.setWritersBusyCheck([] { return std::optional(false); });
        // Commands exist only from here on; rotation() reaches through them and must not be called
        // earlier.
        m_view->installCommands(m_lease, m_editorSaves);
        QCoro::waitFor(m_view->loadPage(1));
        // Thumbnails arrive after the page itself. Waiting for the first keeps a late initial draw
        // from being taken for the redraw a turn causes.
        ASSERT_TRUE(waitUntil([&] { return !m_view->gridModel()->thumbnail(0).isNull(); }));
        // A short interval lets the thumbnail watch notice the new cache file quickly, within the
        // time waitUntil allows.
        rotation().setWatchInterval(std::chrono::milliseconds(20));
    }

    GalleryRotation& rotation() { return m_view->commands()->rotation(); }
    // Returns a copy, so a record taken before a turn keeps its old rotation; call again to see
    // the new one. The row counts from 0 within the current page and must exist.
    coreapi::ImageRecord shown(int row) const { return m_view->currentPageImages()[static_cast<size_t>(row)]; }
    // Asks the catalogue rather than the page, so a test can tell a stored turn from one that only
    // changed the record on show.
    int32_t storedRotation(int64_t id)
    {
        auto reading = coreapi::getImagesForIds({id});
        return QCoro::waitFor(reading).at(0).rotation;
    }

    // Declared before m_view and so destroyed after it: the view is handed both of these and must
    // go first.
    CatalogueCurationLease m_lease;
    EditorSaveDestinationCoordinator m_editorSaves;
    std::unique_ptr<PhotosView> m_view;
    std::vector<int64_t> m_ids;
};

}  // namespace

TEST_F(GalleryRotationFixture, TurnsThePhotoAndRedrawsItsTileFromANewThumbnail)
{
    // The spy has to be connected before the turn, since it records only signals sent after it was
    // made.
    QSignalSpy watched(&rotation(), &GalleryRotation::thumbnailWatchEnded);
    const coreapi::ImageRecord photo = shown(0);
    // True turns back, so the stored angle goes from 0 to 270.
    QCoro::waitFor(rotation().rotatePhoto(photo, true));
    EXPECT_EQ(storedRotation(photo.id), 270);
    EXPECT_EQ(shown(0).rotation, 270) << "the page record follows";
    // The token counts turns that took effect: 1 here, 2 after the second turn, and still 2 after
    // the one that fails.
    EXPECT_EQ(rotation().rotationToken(), 1u);
    EXPECT_EQ(rotation().rotatedPath(), photo.filePath);

    // The tile is drawn again from the red original, turned upright, and the watch sees the new cache file.
    ASSERT_TRUE(waitUntil([&] {
        // The centre pixel tells old from new: the earlier cache image has a red value of 20, far
        // below the 180 asked for. A null image means the tile is between thumbnails, so polling
        // goes on.
        const QImage image = m_view->gridModel()->thumbnail(0);
        return !image.isNull() && image.pixelColor(image.width() / 2, image.height() / 2).red() > 180;
    }));
    const QImage redrawn = m_view->gridModel()->thumbnail(0);
    EXPECT_GT(redrawn.height(), redrawn.width()) << "a quarter turn makes the landscape photo portrait";
    // The watch ends separately from the redraw and gets its own wait; its signal carries true
    // when the new file was seen.
    ASSERT_TRUE(waitUntil([&] { return watched.count() == 1; }));
    EXPECT_TRUE(watched.at(0).at(0).toBool());
    EXPECT_TRUE(std::filesystem::exists(ThumbnailCacheBuilder::cacheURL(photo.filePath)));

    // The record is read afresh because the earlier copy still says 0, while the turn on must
    // start from 270.
    QCoro::waitFor(rotation().rotatePhoto(shown(0), false));
    EXPECT_EQ(storedRotation(photo.id), 0) << "270 turned on is 0";
    EXPECT_FALSE(m_editorSaves.hasCatalogueMutationInProgress()) << "the mutation ends with the command";

    // A photo the catalogue no longer holds: the write answers false and nothing changes.
    coreapi::ImageRecord gone = shown(1);
    // Only the path is changed and the id still belongs to a real row, so the write has to find
    // its photo by path for this to fail.
    gone.filePath += ".gone";
    QCoro::waitFor(rotation().rotatePhoto(gone, false));
    EXPECT_EQ(rotation().rotationToken(), 2u);
    EXPECT_EQ(shown(1).rotation, 0);
    EXPECT_FALSE(m_editorSaves.hasCatalogueMutationInProgress());
}

TEST_F(GalleryRotationFixture, ABusyCatalogueOrAnEditorSaveRefusesWithAnAlert)
{
    struct Case { const char* name; bool busy; bool reserved; const char* body; };
    const Case cases[] = {
        {"catalogue busy", true, false,
         "The catalog is being updated by another operation. Wait for it to finish, then rotate the photo again."},
        {"editor save destination", false, true,
         "This photo is the destination of an editor save. Wait for that save and its curation step to finish before "
         "changing its catalog rotation."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const coreapi::ImageRecord photo = shown(1);
        m_editorSaves.setCatalogueBusy(c.busy);
        // Stays empty in the busy case, so the clean-up at the end of the loop has nothing to
        // release.
        std::optional<EditorSaveDestinationCoordinator::Reservation> held;
        coreapi::ImageRecord asked = photo;
        if (c.reserved) {
            // The answer is a variant, and only the Reservation alternative means the file is now
            // held; the test stops here on any other.
            const auto reserved = QCoro::waitFor(m_editorSaves.reserve(photo.filePath));
            ASSERT_TRUE(std::holds_alternative<EditorSaveDestinationCoordinator::Reservation>(reserved));
            held = std::get<EditorSaveDestinationCoordinator::Reservation>(reserved);
            // The rotation names the photo through a linked folder: still the reserved file.
            const std::filesystem::path folder = std::filesystem::path(photo.filePath).parent_path();
            // The link gives the same file a second spelling. Comparing path text alone would miss
            // the reservation and let the turn through.
            const std::filesystem::path linked = folder.parent_path() / (folder.filename().string() + "-linked");
            std::filesystem::create_directory_symlink(folder, linked);
            asked.filePath = (linked / std::filesystem::path(photo.filePath).filename()).string();
        }
        // Must be in place before the command, which waits on its modal alert. A new one for each
        // case also starts with an empty list of seen alerts.
        ovelmere::testing::AlertAnswerer answerer({"OK"});
        QCoro::waitFor(rotation().rotatePhoto(asked, false));
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].title, "Can’t rotate this photo yet");
        EXPECT_EQ(answerer.seen()[0].informativeText, QString::fromUtf8(c.body));
        EXPECT_EQ(answerer.seen()[0].buttons, QStringList{"OK"});
        EXPECT_EQ(storedRotation(photo.id), 0);
        EXPECT_EQ(shown(1).rotation, 0);
        // A refusal comes before anything is written, so the token has not moved from 0.
        EXPECT_EQ(rotation().rotationToken(), 0u);
        EXPECT_TRUE(std::filesystem::exists(ThumbnailCacheBuilder::cacheURL(photo.filePath))) << "the cache stays";
        // Both blocks are lifted before the next case; a catalogue left busy could answer the
        // reservation case with the wrong alert.
        m_editorSaves.setCatalogueBusy(false);
        if (held)
            m_editorSaves.releaseReservation(*held);
    }
}

// A download the user stops is not reported; one that fails says the photo was not turned. Either
// way the photo keeps its rotation and its tile loses the downloading mark.
TEST_F(GalleryRotationFixture, AnOnlineOnlyPhotoIsDownloadedFirstAndAnUnfinishedDownloadLeavesItUnturned)
{
    // The tracker is shared by the whole process, so each block checks that no download stays
    // listed, and a replaced registry is put back.
    SinglePhotoDownloadTracker& tracker = SinglePhotoDownloadTracker::shared();
    {
        SCOPED_TRACE("stopped by the user");
        const coreapi::ImageRecord photo = shown(1);
        // Cutting to 0 first drops the real bytes; growing alone would keep them at the front. The
        // second call then gives the full size, filled with zeros.
        std::filesystem::resize_file(photo.filePath, 0);
        std::filesystem::resize_file(photo.filePath, 5'000'000);  // its bytes are elsewhere now
        ASSERT_TRUE(ovelmere::testing::markCloudPlaceholder(photo.filePath));
        std::vector<std::string> listed;
        // The handler refers to locals of this block, so it is disconnected as soon as the flow
        // returns. Cancelling from inside the signal stops the download while it is certainly
        // listed.
        const QMetaObject::Connection stopping =
            QObject::connect(&tracker, &SinglePhotoDownloadTracker::downloadsChanged, [&] {
                for (const auto& download : tracker.downloads()) {
                    listed.push_back(download->filePath());
                    download->requestCancel();  // the user stops it from the status strip
                }
            });
        // The "OK" is for a failure alert that should not come: if one did, it would be answered
        // and the count below would fail instead of the test hanging.
        ovelmere::testing::AlertAnswerer answerer({QStringLiteral("Download"), QStringLiteral("OK")});
        QCoro::waitFor(GalleryCloudOnlyFlows::rotateFromGallery(m_view.get(), photo, true));
        QObject::disconnect(stopping);
        ASSERT_EQ(answerer.seen().size(), 1u) << "a stopped download is not reported";
        EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("Download this photo to rotate it?"));
        ASSERT_FALSE(listed.empty());
        EXPECT_EQ(listed.front(), photo.filePath) << "the download was listed while it ran";
        EXPECT_TRUE(tracker.downloads().empty());
        EXPECT_EQ(storedRotation(photo.id), photo.rotation);
        EXPECT_FALSE(m_view->materializingPaths().contains(photo.filePath));
    }
    {
        SCOPED_TRACE("failed");
        // A placeholder is one wherever it lies: inside a photo library's folder too, its provider
        // is asked for the bytes, and here refuses.
        coreapi::ImageRecord photo = shown(0);
        const std::filesystem::path inLibrary =
            std::filesystem::path(photo.filePath).parent_path() / "Trip.photoslibrary" / "originals" / "a.jpg";
        std::filesystem::create_directories(inLibrary.parent_path());
        ASSERT_TRUE(ovelmere::testing::makeCloudPlaceholder(inLibrary, 5'000'000));
        photo.filePath = inLibrary.string();
        // Kept so the shared tracker can be given back its own registry after this block.
        const std::shared_ptr<CloudMaterializeTriggerRegistry> installed = tracker.registry();
        // Atomic, so the count holds whichever thread the trigger is called on.
        std::atomic<int> asked = 0;
        // A returned string is the reason the request failed, which ends the download as an error
        // and not as a user's stop.
        tracker.setRegistry(std::make_shared<CloudMaterializeTriggerRegistry>([&asked](const std::filesystem::path&) {
            ++asked;
            return std::optional<std::string>("the provider refused");
        }));
        ovelmere::testing::AlertAnswerer answerer({QStringLiteral("Download"), QStringLiteral("OK")});
        QCoro::waitFor(GalleryCloudOnlyFlows::rotateFromGallery(m_view.get(), photo, true));
        // Restored before the checks, because a failing ASSERT leaves the function and would
        // strand a registry that refers to a dead counter.
        tracker.setRegistry(installed);
        EXPECT_EQ(asked, 1) << "the provider was asked for the bytes";
        // Two alerts here against one for a stopped download: the question, then the report of the
        // failure.
        ASSERT_EQ(answerer.seen().size(), 2u);
        EXPECT_EQ(answerer.seen()[1].title, QStringLiteral("Can\u2019t rotate this photo yet"));
        EXPECT_EQ(answerer.seen()[1].informativeText,
                  QStringLiteral("The download didn\u2019t finish, so the photo wasn\u2019t rotated. Check it in your "
                                 "cloud app, then try again."));
        EXPECT_EQ(storedRotation(photo.id), shown(0).rotation);
        EXPECT_TRUE(tracker.downloads().empty());
        EXPECT_FALSE(m_view->materializingPaths().contains(photo.filePath));
    }
}

// Once the detail panel's download has brought an online-only original onto the disk, its
// thumbnail is asked for, the page is read again and the panel decodes the file without asking
// about the cloud again; a download that ends otherwise leaves the panel to decode with the check.
// The panel shows the download, with its Cancel, until that follow-up is done.
TEST_F(GalleryRotationFixture, TheDetailPanelShowsItsDownloadUntilTheFollowUpOfItsEndIsDone)
{
    // The first two kinds leave a marked file on the disk; the third has a catalogue row but no
    // file at all.
    enum class Kind { placeholder, placeholderInPhotoLibrary, missingFromPhotoLibrary };
    enum class Provider { delivers, isStopped, none };
    struct Case {
        const char* name;
        Kind kind;
        Provider provider;
        bool isApple;
        std::vector<std::string> events;
    };
    // The order matters: the thumbnail request and the page reading come before the decode, and
    // the download leaves the panel last.
    const std::vector<std::string> delivered{"built", "page", "decoded", "download left"};
    const std::vector<std::string> notDelivered{"decoded with the cloud check", "download left"};
    const Case cases[] = {
        {"a placeholder", Kind::placeholder, Provider::delivers, false, delivered},
        {"a placeholder inside a photo library's folder", Kind::placeholderInPhotoLibrary, Provider::delivers, false,
         delivered},
        {"a placeholder whose download the user stops", Kind::placeholder, Provider::isStopped, false, notDelivered},
        {"a photo library's original missing from the disk", Kind::missingFromPhotoLibrary, Provider::none, true,
         notDelivered},
    };
    const std::filesystem::path folder = std::filesystem::path(shown(0).filePath).parent_path();
    const std::filesystem::path saved = folder / "saved-original";
    // A full copy of an original, used as the bytes the provider delivers into each placeholder.
    std::filesystem::copy_file(shown(0).filePath, saved);
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "case-" + std::to_string(++number) + ".jpg";
        // Both photo library kinds get a path inside the library folder, so that folder alone
        // cannot decide which way a photo is fetched.
        const std::filesystem::path path =
            c.kind == Kind::placeholder ? folder / name : folder / "Trip.photoslibrary" / "originals" / name;
        // Placeholder cases borrow the second photo's record and swap in their own path.
        coreapi::ImageRecord photo = shown(1);
        if (c.kind == Kind::missingFromPhotoLibrary) {
            coreapi::ImageMetadata asset;
            asset.filePath = path.string();
            asset.fileName = name;
            asset.fileExtension = "jpg";
            asset.fileSize = 5'000'000;
            // The external source id stands in for the absent file, and this is the case expected
            // to give an Apple download.
            asset.externalSourceId = "ASSET-" + std::to_string(number);
            QCoro::waitFor(coreapi::mergeLightroomRecords({asset}));  // keeps the external source id
            photo = QCoro::waitFor(coreapi::imagesPageById(name)).at(0);
        } else {
            std::filesystem::create_directories(path.parent_path());
            ASSERT_TRUE(ovelmere::testing::makeCloudPlaceholder(path, 5'000'000));  // its bytes are elsewhere
            photo.filePath = path.string();
        }
        std::vector<std::string> events;
        // Starts from the hooks already set, so the ones not replaced below keep working.
        PhotosViewHooks hooks = m_view->hooks();
        hooks.originalDownloaded = [&](const coreapi::ImageRecord& record) {
            EXPECT_EQ(record.filePath, photo.filePath);
            events.push_back("built");
        };
        hooks.decodeDetailPanelImage = [&](const coreapi::ImageRecord&, bool skipCloudCheck) {
            events.push_back(skipCloudCheck ? "decoded" : "decoded with the cloud check");
        };
        m_view->setHooks(std::move(hooks));
        const QMetaObject::Connection reading = QObject::connect(m_view.get(), &PhotosView::pageShown, [&] {
            events.push_back("page");
        });
        // Stays empty if the panel never shows a download, and the comparison below then fails for
        // either expected value.
        std::optional<bool> shownIsApple;
        const QMetaObject::Connection providing = QObject::connect(
            m_view.get(), &PhotosView::detailPanelMaterializeDownloadChanged,
            [&](const std::shared_ptr<SinglePhotoDownload>& download) {
                // A null download is how the panel says it has dropped the one it showed.
                if (!download) {
                    events.push_back("download left");
                    return;
                }
                shownIsApple = download->isApple();
                // Bytes first, mark second: the other order would briefly present an empty file as
                // a local one. For Provider::none nothing is done, and the download ends
                // undelivered by itself.
                if (c.provider == Provider::delivers) {  // it writes the bytes and drops its mark
                    std::filesystem::copy_file(saved, path, std::filesystem::copy_options::overwrite_existing);
                    ovelmere::testing::clearCloudPlaceholderMark(path);
                } else if (c.provider == Provider::isStopped) {
                    download->requestCancel();
                }
            });
        ovelmere::testing::AlertAnswerer answerer({QStringLiteral("Download")});
        QCoro::waitFor(GalleryCloudOnlyFlows::openInDetailPanel(m_view.get(), photo));
        QObject::disconnect(reading);
        QObject::disconnect(providing);
        // One alert even when the download is stopped or fails: the panel's flow reports neither
        // in a second one.
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("Download this photo to view it?"));
        EXPECT_EQ(shownIsApple, c.isApple);
        // Comparing the whole list checks the order and also that no step ran twice.
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(m_view->detailPanelFilePath(), photo.filePath);
        EXPECT_FALSE(m_view->materializingPaths().contains(photo.filePath));
        EXPECT_FALSE(m_view->detailPanelDownload()) << "the ended download left the panel";
    }

    // A download that ends while the panel shows a later one leaves that one shown.
    auto earlier = std::make_shared<SinglePhotoDownload>(shown(1).filePath, 5, false);
    auto later = std::make_shared<SinglePhotoDownload>(shown(0).filePath, 5, false);
    m_view->showDetailPanelDownload(earlier);
    m_view->showDetailPanelDownload(later);
    // Finishing takes away only the download it is given: earlier is no longer the one shown, so
    // later stays until its own end.
    m_view->finishDetailPanelDownload(earlier);
    EXPECT_EQ(m_view->detailPanelDownload(), later);
    m_view->finishDetailPanelDownload(later);
    EXPECT_FALSE(m_view->detailPanelDownload());
}
