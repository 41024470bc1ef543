#include "app/main/application/OvelmereApp.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <variant>

#include <QApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app/applephotos/ApplePhotosImportCommands.h"
#include "app/browse/dates/DateCopyActions.h"
#include "app/browse/view/BrowseView.h"
#include "app/collections/CatalogueCurationLease.h"
#include "app/collections/KeywordStore.h"
#include "app/export/CopyCatalogueImporter.h"
#include "app/export/CopyPlanner.h"
#include "app/export/CopyService.h"
#include "app/export/ExportServices.h"
#include "app/export/ResizedExportService.h"
#include "app/fileimport/commands/FileImportCommands.h"
#include "app/fileimport/unfinished/UnfinishedJobs.h"
#include "app/folders/access/FolderAccessGrant.h"
#include "app/folders/access/GrantRegistry.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/infrastructure/queues/FileMenuCommands.h"
#include "app/infrastructure/queues/WriterBusyRules.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/launch/LaunchSequence.h"
#include "app/launch/MainWindow.h"
#include "app/lightroom/LightroomImportCommand.h"
#include "app/lightroom/testing/LightroomCatalogFixture.h"
#include "app/main/library/FolderSyncInstallation.h"
#include "app/main/photos/CollectionsInstallation.h"
#include "app/main/tests/LaunchedApplication.h"
#include "app/negatives/NegativeDetectionService.h"
#include "app/negatives/NegativeKeywordIndex.h"
#include "app/operationlog/logviewer/OperationLogWindowController.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/operationlog/records/OperationLogViewerModel.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/savedscan/ScanCatalogueBinding.h"
#include "app/scan/service/ScanCompletionInfo.h"
#include "app/scan/service/ScanService.h"
#include "app/scan/testing/FileImportFixtures.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

using ovelmere::testing::waitUntil;


QCoro::Task<void> importAndMark(FileImportCommands* imports, std::vector<std::string> items, std::shared_ptr<bool> done)
{
    co_await imports->importItems(std::move(items));
    *done = true;
}

// Catalogues the chosen folder's one photo under the attempt, then runs `afterRead`.
QCoro::Task<ImportResult> catalogueOnePhoto(std::string url, FileImportAttempt attempt, QUuid itemID,
                                            std::function<void()> afterRead)
{
    auto storing = coreapi::ingestFileImportBatch(attempt.binding.key(), attempt.runId, attempt.attemptText(),
                                                  ovelmere::testing::photoRecords({url + "/photo.jpg"}));
    const coreapi::FileImportBatchResult stored = co_await std::move(storing);
    EXPECT_TRUE(stored.ok) << url;
    ImportResult result;
    result.imported = 1;
    result.rootResults.push_back({.path = url, .itemID = itemID, .discovered = 1, .verified = 1});
    afterRead();
    co_return result;
}

// A processing stage that stays in flight until `mayEnd` holds.
QCoro::Task<FileImportProcessingResult> stageUntil(std::shared_ptr<bool> mayEnd)
{
    while (!*mayEnd)
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
}

QCoro::Task<void> markWhenAdmitted(std::function<QCoro::Task<void>()> wait, std::shared_ptr<bool> admitted)
{
    co_await wait();
    *admitted = true;
}

// A launched application whose "Pictures" folder is granted and holds `photoCount` JPEGs that a
// catalog lists, ten photos to a gallery page.
class ImportWiringTest : public ::testing::Test {
protected:
    static constexpr int photoCount = 25;

    void SetUp() override
    {
        ovelmere::testing::ensureApplication();
        std::filesystem::create_directories(m_dir / "Pictures" / "2024");
        m_pictures = std::filesystem::canonical(m_dir / "Pictures").string();
        {
            platform::Preferences stored(platform::Preferences::defaultFile());
            stored.setInteger("imagesPerPage", 10);
            FolderAccessGrant grants(stored);
            ASSERT_FALSE(grants.stores().updateStoredBookmarks({{m_pictures, platform::mintBookmark(m_pictures).data}}, {}));
            ASSERT_TRUE(stored.synchronize().ok());
        }
        m_catalog = m_dir / "Trips.lrcat";
        ovelmere::testing::LightroomCatalogFixture fixture(m_catalog);
        const int64_t folder = fixture.addFolder(fixture.addRoot(m_pictures + "/"), "2024/");
        for (int index = 1; index <= photoCount; ++index) {
            const std::string name = "IMG_" + std::to_string(index);
            ovelmere::testing::writeJpegFixture(m_dir / "Pictures" / "2024" / (name + ".JPG"), 32, 24, nullptr);
            fixture.addImage({.folder = folder, .baseName = name, .captureTime = "2024-05-01T10:00:00"});
        }
    }

    // The application's background work ends before it goes, so none of it runs into the next test.
    void TearDown() override
    {
        if (!m_app)
            return;
        QCoro::waitFor(m_app->thumbnailBuilder().waitUntilIdle());
        waitUntil([&] { return !m_app->readWriterActivity().photosThumbnailsBuilding; }, 30000);
        m_app.reset();
        for (int turn = 0; turn < 50; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    void launch()
    {
        m_app = std::make_unique<OvelmereApp>(
            OvelmereApp::Options{.metadataWorker = OVELMERE_TAGWELL_PATH, .terminate = [] {}});
        ASSERT_TRUE(ovelmere::testing::startAndAwaitLaunch(*m_app));
        m_photos = m_app->mainWindow().findChild<PhotosView*>();
        ASSERT_TRUE(m_photos);
    }

    // A File > Import of one folder through the application's jobs, whose read ends with
    // `afterRead` and whose later stages the jobs carry on by themselves: each counted in
    // `stagesBegun` and in flight until `stagesMayEnd` holds.
    void importOneFolder(std::function<void()> afterRead, std::shared_ptr<int> stagesBegun,
                         std::shared_ptr<bool> stagesMayEnd)
    {
        UnfinishedJobs* jobs = m_app->imports().jobs();
        ASSERT_TRUE(jobs);
        const std::filesystem::path folder = m_dir / "Card";
        std::filesystem::create_directories(folder);
        ovelmere::testing::writeJpegFixture(folder / "photo.jpg", 16, 12, nullptr);
        const FileImportPick pick = ovelmere::testing::withIdentities(ovelmere::testing::folderPick(folder));
        jobs->installItemReader([itemID = pick.itemID, afterRead](std::vector<std::string> urls, FileImportAttempt attempt,
                                                                  std::vector<std::shared_ptr<FileImportScopedPick>>) {
            return catalogueOnePhoto(urls.front(), std::move(attempt), itemID, afterRead);
        });
        jobs->installProcessingRunner([stagesBegun, stagesMayEnd](FileImportStage, FileImportAttempt) {
            ++*stagesBegun;
            return stageUntil(stagesMayEnd);
        });
        // The launch's own work (thumbnail dates) ends first.
        ASSERT_TRUE(waitUntil([&] { return !catalogueWriterBusyReason(m_app->readWriterActivity()); }));
        const UnfinishedJobs::MenuReservation reserved = jobs->reserveMenuImport();
        ASSERT_TRUE(std::holds_alternative<FileImportReservation>(reserved));
        const UnfinishedJobs::MenuImportOutcome outcome =
            QCoro::waitFor(jobs->beginMenuImport({{pick.path, pick}}, std::get<FileImportReservation>(reserved)));
        ASSERT_FALSE(outcome.refusal);
        ASSERT_TRUE(outcome.result);
    }

    // One catalog import through the application's own command, to its end and its thumbnail hand-off.
    void importCatalog() { importCatalog(m_catalog); }
    void importCatalog(const std::filesystem::path& catalog)
    {
        auto* command = m_app->findChild<LightroomImportCommand*>();
        ASSERT_TRUE(command);
        LightroomImportCoordinator& coordinator = command->coordinator();
        coordinator.startImport({.catalog = catalog, .stopToken = std::make_shared<LightroomStopToken>()});
        ASSERT_TRUE(waitUntil([&] {
            return coordinator.phase().kind == LightroomImportPhaseKind::done && !coordinator.isPreparingPostImport() &&
                   !coordinator.isPerformingPostImportWork();
        })) << static_cast<int>(coordinator.phase().kind) << " " << coordinator.phase().failureMessage;
    }

    // Page 3 of the whole library, then a find condition and a collection that match nothing,
    // set the way the search sheet and the collection picker leave them before their reload.
    void leaveGalleryFilteredOnPageThree()
    {
        ASSERT_TRUE(waitUntil([&] { return !m_photos->isLoading() && m_photos->totalCount() == photoCount; }))
            << m_photos->totalCount();
        m_photos->loadPage(3);
        ASSERT_TRUE(waitUntil([&] { return !m_photos->isLoading() && m_photos->currentPage() == 3; }));
        m_photos->tabState().findPredicates = {{.kind = "path_prefix", .value = "/nowhere/"}};
        m_photos->tabState().findConnectors = {};
        m_photos->tabState().collectionLabels = {"Trip"};
    }

    void expectWholeLibraryOnPageOne()
    {
        EXPECT_TRUE(waitUntil([&] {
            return !m_photos->isLoading() && m_photos->currentPage() == 1 && m_photos->totalCount() == photoCount;
        })) << "page " << m_photos->currentPage() << " of " << m_photos->totalCount() << " photos";
        EXPECT_TRUE(m_photos->tabState().findPredicates.empty());
        EXPECT_TRUE(m_photos->tabState().collectionLabels.empty());
        EXPECT_EQ(m_photos->pageRecords().size(), 10u);
    }

    ovelmere::testing::IsolatedUserFolders m_folders;
    ovelmere::testing::TempDir m_dir;
    std::string m_pictures;
    std::filesystem::path m_catalog;
    std::unique_ptr<OvelmereApp> m_app;
    PhotosView* m_photos = nullptr;
};

}  // namespace

TEST_F(ImportWiringTest, ACatalogImportThatEndsReturnsTheGalleryToPageOneWithItsFiltersCleared)
{
    launch();
    importCatalog();
    leaveGalleryFilteredOnPageThree();

    // Imported again: the photos are updated, and the run's end resets the gallery's query.
    importCatalog();
    expectWholeLibraryOnPageOne();
}

TEST_F(ImportWiringTest, TheEndOfAFilmNegativePassReloadsTheShownPageAndTellsTheKeywordReaders)
{
    launch();
    importCatalog();
    m_photos->loadPage(3);
    ASSERT_TRUE(waitUntil([&] { return !m_photos->isLoading() && m_photos->currentPage() == 3; }));
    KeywordStore& keywords = m_app->collections().keywords();
    const int64_t token = keywords.changeToken();
    std::vector<int> shown;
    QObject::connect(m_photos, &PhotosView::pageShown, [&](int page) { shown.push_back(page); });

    emit m_app->negativeDetectionService().negativeDetectionDidComplete();
    ASSERT_TRUE(waitUntil([&] { return !shown.empty() && !m_photos->isLoading(); }));
    EXPECT_EQ(shown, std::vector<int>{3}) << "the page shown is reloaded, not page 1";
    EXPECT_EQ(m_photos->currentPage(), 3);
    EXPECT_EQ(m_photos->pageRecords().size(), 5u);
    EXPECT_EQ(keywords.changeToken(), token + 1);
}

// A photo that gains a film-negative keyword outside the keyword store (here straight in the
// catalogue) is known to the keyword index once the catalogue announces a change.
TEST_F(ImportWiringTest, AChangedCatalogueRebuildsTheFilmNegativeKeywordIndex)
{
    launch();
    importCatalog();
    auto* index = m_app->findChild<negatives::NegativeKeywordIndex*>();
    ASSERT_TRUE(index);
    ASSERT_TRUE(waitUntil([&] { return index->hasRefreshed() && !m_photos->isLoading(); }));
    ASSERT_FALSE(m_photos->pageRecords().empty());
    // The import's thumbnail build announces a catalogue change when it ends: it ends, and the
    // index's refresh for it settles, before the keyword is written.
    QCoro::waitFor(m_app->thumbnailBuilder().waitUntilIdle());
    ASSERT_TRUE(waitUntil([&] { return !m_app->readWriterActivity().photosThumbnailsBuilding; }, 30000));
    for (int turn = 0; turn < 80; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const std::vector<int64_t> ids{m_photos->pageRecords().front().id};
    ASSERT_GE(QCoro::waitFor(coreapi::assignKeywordForIds({ids.front()}, {"film negative"})), 1u);
    for (int turn = 0; turn < 80; ++turn)  // nothing else announces it: the index keeps its set
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_FALSE(index->imageIDs().contains(ids.front()));

    m_photos->catalogueDidChange();
    EXPECT_TRUE(waitUntil([&] { return index->imageIDs().contains(ids.front()); }, 60000));
}

TEST_F(ImportWiringTest, AnEmptyGallerySaysACatalogImportIsRunningUntilItEnds)
{
    launch();
    ASSERT_TRUE(waitUntil([&] { return !m_photos->isLoading() && m_photos->emptyStateTitle() == "No photos yet."; }))
        << m_photos->emptyStateTitle().toStdString();
    auto* command = m_app->findChild<LightroomImportCommand*>();
    ASSERT_TRUE(command);
    LightroomImportCoordinator& coordinator = command->coordinator();
    std::vector<std::string> seenWhileRunning;
    QObject watching;
    QObject::connect(&coordinator, &LightroomImportCoordinator::changed, &watching, [&] {
        if (coordinator.phase().isRunning() && m_photos->totalCount() == 0)
            seenWhileRunning.push_back(m_photos->emptyStateTitle().toStdString());
    });
    importCatalog();
    ASSERT_FALSE(seenWhileRunning.empty());
    for (const std::string& title : seenWhileRunning)
        EXPECT_EQ(title, "Importing\u2026");
    EXPECT_TRUE(waitUntil([&] { return !m_photos->isLoading() && m_photos->totalCount() == photoCount; }));
}

TEST_F(ImportWiringTest, APhotoLibraryImportThatEndsResetsTheGalleryAsACatalogImportDoes)
{
    launch();
    importCatalog();
    leaveGalleryFilteredOnPageThree();

    auto* applePhotos = m_app->findChild<ApplePhotosImportCommands*>();
    ASSERT_TRUE(applePhotos);
    QCoro::waitFor(applePhotos->coordinator().finishImport({}));
    expectWholeLibraryOnPageOne();
}

TEST_F(ImportWiringTest, ThePhotoLibraryRunsRecordsReachTheOpenLoggingWindow)
{
    launch();
    m_app->operationLogWindow().show();
    OperationLogWindow* window = m_app->operationLogWindow().window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return window->model().isObserving(); }));
    const auto hasLibraryRun = [&] {
        const auto& runs = window->model().runs();
        return std::any_of(runs.begin(), runs.end(),
                           [](const coreapi::OperationLogRun& run) { return run.kind == "apple_import"; });
    };
    ASSERT_FALSE(hasLibraryRun());

    // The photo library's run opens its record in the catalogue itself, then says so.
    ASSERT_TRUE(QCoro::waitFor(coreapi::beginOperationLog("apple_import")).has_value());
    auto* applePhotos = m_app->findChild<ApplePhotosImportCommands*>();
    ASSERT_TRUE(applePhotos);
    emit applePhotos->coordinator().operationLogDidChange();
    EXPECT_TRUE(waitUntil(hasLibraryRun, 20000));
}

TEST_F(ImportWiringTest, APhotoLibraryRunWaitsForNewJobAdmissionUntilItOpensOrTheWaitIsCancelled)
{
    launch();
    auto* applePhotos = m_app->findChild<ApplePhotosImportCommands*>();
    ASSERT_TRUE(applePhotos);
    const ApplePhotosImportCatalogue& catalogue = applePhotos->coordinator().catalogue();
    ASSERT_TRUE(catalogue.waitForNewJobAdmission);
    ASSERT_TRUE(catalogue.waitForNewJobAdmissionUnlessCancelled);
    NewJobAdmission& admission = m_app->operationLog().admission();
    admission.setOpen(false);
    auto admitted = std::make_shared<bool>(false);
    markWhenAdmitted(catalogue.waitForNewJobAdmission, admitted);
    auto cancellation = std::make_shared<AdmissionCancellationToken>();
    auto cancelledWaitEnded = std::make_shared<bool>(false);
    markWhenAdmitted([wait = catalogue.waitForNewJobAdmissionUnlessCancelled,
                      cancellation] { return wait(cancellation); },
                     cancelledWaitEnded);
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(*admitted);
    EXPECT_FALSE(*cancelledWaitEnded);

    cancellation->cancel();
    EXPECT_TRUE(waitUntil([&] { return *cancelledWaitEnded; }, 60000)) << "a cancel ends the wait";
    EXPECT_FALSE(*admitted) << "while admission stays closed";
    admission.setOpen(true);
    EXPECT_TRUE(waitUntil([&] { return *admitted; }, 60000));
}

TEST_F(ImportWiringTest, CopyResizedOfAWholeDayIsTheResizedExportServicesRunOfOnePhotoPerPair)
{
    // IMG_1's RAW half, listed by a second catalog; its file is never read.
    const std::filesystem::path rawCatalog = m_dir / "Raw.lrcat";
    {
        ovelmere::testing::LightroomCatalogFixture fixture(rawCatalog);
        const int64_t folder = fixture.addFolder(fixture.addRoot(m_pictures + "/"), "2024/");
        fixture.addImage({.folder = folder, .baseName = "IMG_1", .extension = "CR2", .fileFormat = "RAW",
                          .captureTime = "2024-05-01T10:00:00"});
    }
    launch();
    importCatalog();
    importCatalog(rawCatalog);
    auto* dateCopies = m_app->findChild<DateCopyActions*>();
    ASSERT_TRUE(dateCopies) << "the date tree has its copy commands";
    m_app->preferences().setBool("copyOrganizeByDate", true);
    for (const bool visibleOnly : {true, false}) {
        SCOPED_TRACE(visibleOnly ? "as the gallery shows them" : "every still photo");
        m_app->preferences().setBool("resizedExportVisibleOnly", visibleOnly);
        const std::filesystem::path out = m_dir / (visibleOnly ? "Visible" : "All");
        std::filesystem::create_directories(out);
        ResizedExportService& resized = m_app->exports().resized();
        bool ended = false;
        const QMetaObject::Connection watch =
            QObject::connect(&resized, &ResizedExportService::runFinished, [&] { ended = true; });
        QCoro::waitFor(dateCopies->runDateResized({"2024:05:01"}, ResizedExportPreset::small, out));
        ASSERT_TRUE(waitUntil([&] { return ended; }));
        QObject::disconnect(watch);
        ASSERT_TRUE(resized.lastResult());
        EXPECT_EQ(resized.lastResult()->totalSlots, photoCount) << "the RAW half is not exported";
        EXPECT_EQ(resized.lastResult()->exportedCount, photoCount);
        EXPECT_TRUE(resized.lastResult()->failures.empty());
        int files = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
            if (!entry.is_regular_file())
                continue;
            ++files;
            EXPECT_NE(entry.path().parent_path(), out) << "copies go into dated folders";
        }
        EXPECT_EQ(files, photoCount);
    }
    const std::vector<coreapi::OperationLogRun> runs = QCoro::waitFor(coreapi::listOperationLogs(100));
    EXPECT_EQ(std::count_if(runs.begin(), runs.end(),
                            [](const coreapi::OperationLogRun& run) { return run.kind == "resized_export"; }),
              2);
}

TEST_F(ImportWiringTest, AFolderSyncThatWroteNothingDoesNotReloadTheViews)
{
    launch();
    int reloads = 0;
    QObject::connect(&m_app->imports(), &FileImportCommands::scanDidComplete, [&] { ++reloads; });
    ScanService& scan = m_app->imports().scan();
    scan.postScanCompletion(folderSyncCompletionInfo(0, std::vector<int64_t>{}));
    EXPECT_EQ(reloads, 0);
    scan.postScanCompletion(folderSyncCompletionInfo(2, std::vector<int64_t>{1, 2}));
    EXPECT_EQ(reloads, 1);
    scan.postScanCompletion(importCompletionInfo({3}, std::nullopt));
    EXPECT_EQ(reloads, 2);
}

TEST_F(ImportWiringTest, AFinishedScanAndThumbnailBuildsReachTheBrowseTab)
{
    launch();
    BrowseView* browse = m_app->mainWindow().findChild<BrowseView*>();
    ASSERT_TRUE(browse);
    ASSERT_TRUE(waitUntil([&] { return !browse->isLoading(); }));
    int loads = 0;
    QObject::connect(browse, &BrowseView::loadingChanged, [&](bool loading) { loads += loading; });
    // A scan pass that wrote rows returns the tab to its first page.
    m_app->imports().scan().postScanCompletion(folderSyncCompletionInfo(2, std::vector<int64_t>{1, 2}));
    EXPECT_EQ(loads, 1);
    ASSERT_TRUE(waitUntil([&] { return !browse->isLoading(); }));
    // Saved thumbnails refresh its cells without reading the page; written capture details read it again.
    const int64_t token = browse->thumbnailRefreshToken();
    emit m_app->thumbnailBuilder().thumbnailCacheDidChange();
    EXPECT_EQ(browse->thumbnailRefreshToken(), token + 1);
    EXPECT_EQ(loads, 1);
    emit m_app->thumbnailBuilder().catalogueDidChange();
    EXPECT_EQ(loads, 2);
    ASSERT_TRUE(waitUntil([&] { return !browse->isLoading(); }));
}

TEST_F(ImportWiringTest, AHeldFileImportReservationKeepsOtherLibraryWritersWaiting)
{
    launch();
    UnfinishedJobs* jobs = m_app->imports().jobs();
    ASSERT_TRUE(jobs);
    // The launch's own work (thumbnail dates) ends first.
    ASSERT_TRUE(waitUntil([&] { return !catalogueWriterBusyReason(m_app->readWriterActivity()); }));
    const UnfinishedJobs::MenuReservation reserved = jobs->reserveMenuImport();
    ASSERT_TRUE(std::holds_alternative<FileImportReservation>(reserved))
        << UnfinishedJobs::refusalMessage(std::get<UnfinishedJobs::MenuRefusal>(reserved));
    const FileImportReservation held = *jobs->reservation();

    const WriterActivity activity = m_app->readWriterActivity();
    EXPECT_EQ(activity.heldFileImportReservation, held.token);
    EXPECT_FALSE(activity.heldReservationInThumbnailStage);
    EXPECT_EQ(catalogueWriterBusyReason(activity), "an import is still using your library");
    EXPECT_EQ(catalogueWriterBusyReason(activity, held.token), std::nullopt);
    EXPECT_EQ(scanEverythingBusyReason(activity), "a File Import is in progress");
    EXPECT_TRUE(backupWritersBusy(activity));
    // Folder Sync's cataloguing of new files does not start either.
    auto* folderSync = m_app->findChild<FolderSyncInstallation*>();
    ASSERT_TRUE(folderSync);
    // A sync behind an editor save waits for the admission of the coordinator every writer shares.
    ASSERT_TRUE(m_app->editorSaves());
    EXPECT_EQ(folderSync->applyServices().editorSaves.data(), m_app->editorSaves());
    const std::filesystem::path added = m_dir / "Synced" / "new.jpg";
    std::filesystem::create_directories(added.parent_path());
    ovelmere::testing::writeJpegFixture(added, 16, 12, nullptr);
    EXPECT_TRUE(QCoro::waitFor(folderSync->applyServices().catalogueFiles({added.string()})).admissionDeferred);

    jobs->releaseLibrary(held);
    EXPECT_EQ(m_app->readWriterActivity().heldFileImportReservation, std::nullopt);
    EXPECT_EQ(catalogueWriterBusyReason(m_app->readWriterActivity()), std::nullopt);
    const ImportResult synced = QCoro::waitFor(folderSync->applyServices().catalogueFiles({added.string()}));
    EXPECT_FALSE(synced.admissionDeferred);
    EXPECT_EQ(synced.imported, 1u);
}

TEST_F(ImportWiringTest, AFolderSyncThatWroteUnnamedRowsStartsAWholeLibraryThumbnailPass)
{
    launch();
    importCatalog();
    PhotosThumbnailBuilder& builder = m_app->thumbnailBuilder();
    QCoro::waitFor(builder.waitUntilIdle());
    int builds = 0;
    QObject::connect(&builder, &PhotosThumbnailBuilder::buildEnded, [&] { ++builds; });

    // Rows written without their ids: the library is read and a whole-library pass runs.
    m_app->imports().scan().postScanCompletion(folderSyncCompletionInfo(3, std::nullopt));
    EXPECT_TRUE(waitUntil([&] { return builds >= 1 && !builder.isBuilding(); }));
}

// The folder a Copy and Import copies into becomes one the catalogue holds a grant for: its new
// photos are not met later as photos in a folder without access.
TEST_F(ImportWiringTest, ACopyAndImportGrantsTheFolderItCopiedInto)
{
    launch();
    importCatalog();
    std::vector<int64_t> ids;
    for (int64_t id = 1; id <= photoCount; ++id)
        ids.push_back(id);
    std::vector<coreapi::ImageRecord> records = QCoro::waitFor(coreapi::getImagesForIds(ids));
    records.resize(3);
    const std::filesystem::path out = m_dir / "Copies";
    std::filesystem::create_directories(out);
    const std::string copies = std::filesystem::canonical(out).string();
    EXPECT_FALSE(GrantRegistry::isCovered(copies + "/x.jpg", m_app->folderAccess().activatedRoots()));

    CopyService& service = m_app->exports().copy();
    bool catalogued = false;
    QObject::connect(&m_app->exports().importer(), &CopyCatalogueImporter::catalogueDidChange, [&] { catalogued = true; });
    const CopyPlanner::Plan plan = CopyPlanner::planNow(records, copies, false, CopyPlanner::CopyMode::withDuplicates);
    service.start(plan.groups, 3, copies, 0, {}, true, records);
    ASSERT_TRUE(waitUntil([&] { return catalogued && !service.state().isCopying && !service.state().isFinishing; }));
    EXPECT_TRUE(GrantRegistry::isCovered(copies + "/" + records[0].fileName, m_app->folderAccess().activatedRoots()));
}

// File > Import waits while another writer (here a gallery rotation's hold) mutates the catalogue,
// and catalogues the chosen folder once that writer is done.
TEST_F(ImportWiringTest, FileImportWaitsForACatalogueMutationInProgressAndThenCataloguesTheFolder)
{
    launch();
    ASSERT_TRUE(waitUntil([&] { return m_app->imports().jobs() && m_app->imports().jobs()->carryOnAllowed(); }, 30000));
    const std::filesystem::path folder = m_dir / "Chosen";
    std::filesystem::create_directories(folder);
    ovelmere::testing::writeJpegFixture(folder / "harbour.jpg", 32, 24, nullptr);
    EditorSaveDestinationCoordinator* saves = m_app->editorSaves();
    ASSERT_TRUE(saves);
    ASSERT_TRUE(ovelmere::testing::writersSettled(*m_app));
    const std::optional<EditorSaveDestinationCoordinator::ExternalCatalogueMutation> mutation =
        saves->beginExternalCatalogueMutation();
    ASSERT_TRUE(mutation);

    ovelmere::testing::AlertAnswerer alerts({});
    auto done = std::make_shared<bool>(false);
    importAndMark(&m_app->imports(), {std::filesystem::canonical(folder).string()}, done);
    QElapsedTimer held;
    held.start();
    while (held.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(*done);
    EXPECT_FALSE(m_app->imports().scan().isScanning()) << "the pass has not started";
    EXPECT_TRUE(QCoro::waitFor(coreapi::imagesPageById("harbour.jpg")).empty());

    saves->endExternalCatalogueMutation(*mutation);
    ASSERT_TRUE(waitUntil([&] { return *done; }, 30000));
    EXPECT_FALSE(QCoro::waitFor(coreapi::imagesPageById("harbour.jpg")).empty());
    EXPECT_FALSE(saves->hasDeferredWriterAdmission()) << "the admission was given back";
    // The catalogue admissions taken while the job's saved control changed are all given back,
    // so that a later restore or reset is not refused.
    const ScanCatalogueBinding* binding = m_app->findChild<ScanCatalogueBinding*>();
    ASSERT_TRUE(binding);
    EXPECT_TRUE(waitUntil([&] { return binding->reservations().empty() && binding->reservationIDs().empty(); }, 30000));
    for (const ovelmere::testing::SeenAlert& alert : alerts.seen())
        ADD_FAILURE() << "unexpected alert: " << alert.title.toStdString();
}

TEST_F(ImportWiringTest, ACarriedOnStageWaitsWhileAnotherCatalogueWriterIsBusy)
{
    launch();
    auto stagesBegun = std::make_shared<int>(0);
    auto stagesMayEnd = std::make_shared<bool>(false);
    // A rating starts to be saved as the import's read ends.
    std::optional<CatalogueCurationLease::Claim> rating;
    CatalogueCurationLease& lease = m_app->curationLease();
    importOneFolder([&] { rating = lease.claim(); }, stagesBegun, stagesMayEnd);
    ASSERT_TRUE(rating);
    ASSERT_EQ(catalogueWriterBusyReason(m_app->readWriterActivity()),
              "a rating, flag, color label or keyword is being saved");

    QElapsedTimer held;
    held.start();
    while (held.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(*stagesBegun, 0) << "no stage of the job runs under the save";

    rating->release();
    EXPECT_TRUE(waitUntil([&] { return *stagesBegun == 1; }, 30000));
    *stagesMayEnd = true;
    EXPECT_TRUE(waitUntil([&] { return !m_app->imports().jobs()->status().isCarryingOnByItself(); }, 30000));
}

// A carried-on stage keeps the File > Import family back, but holds nothing a card import waits for.
TEST_F(ImportWiringTest, TheRemovableImportItemsStayEnabledWhileACarriedOnStageRuns)
{
    launch();
    auto stagesBegun = std::make_shared<int>(0);
    auto stagesMayEnd = std::make_shared<bool>(false);
    importOneFolder([] {}, stagesBegun, stagesMayEnd);
    ASSERT_TRUE(waitUntil([&] { return *stagesBegun == 1; }, 30000));

    const WriterActivity activity = m_app->readWriterActivity();
    EXPECT_TRUE(activity.carryOnStageInFlight);
    EXPECT_FALSE(activity.carryOnHoldingLibrary);
    EXPECT_FALSE(fileMenuItemDisabled(FileMenuItem::importFromRemovableStorage, activity));
    EXPECT_FALSE(fileMenuItemDisabled(FileMenuItem::importFromRemovableStorageIncludingDuplicates, activity));
    EXPECT_TRUE(fileMenuItemDisabled(FileMenuItem::import, activity));
    EXPECT_TRUE(fileMenuItemDisabled(FileMenuItem::importLightroomCatalog, activity));

    *stagesMayEnd = true;
    EXPECT_TRUE(waitUntil([&] { return !m_app->imports().jobs()->status().isCarryingOnByItself(); }, 30000));
}
