/*
 * Each test runs a whole application over isolated user folders and checks that the end of one
 * pass, a change to the catalogue or a running backup has the right effect on the other services.
 * The fixture writes preferences before the application exists, because the launch reads from them
 * which passes are owed, and then waits for the launch to finish. A test connects to signals
 * before it sets anything going and records what it sees in local flags, since a pass can begin
 * and end between two polls. It then waits on those flags with waitUntil. At the end, settle keeps
 * the application alive until culling, film-negative detection, the face index and the search
 * index are at rest.
 */
#include "app/main/application/OvelmereApp.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <gtest/gtest.h>

#include "app/backup/BackupRestoreService.h"
#include "app/browse/view/BrowseView.h"
#include "app/culling/IntelligentCullingService.h"
#include "app/faces/FaceRecognitionIndexBuilder.h"
#include "app/folders/access/FolderAccessGrant.h"
#include "app/fileimport/commands/FileImportCommands.h"
#include "app/fileimport/unfinished/FileImportThumbnailHandoff.h"
#include "app/fileimport/unfinished/UnfinishedJobs.h"
#include "app/gallery/commands/GalleryRotation.h"
#include "app/gallery/commands/GalleryActions.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/gallery/faces/GalleryFaceRecognitionMenu.h"
#include "app/gallery/panes/GalleryBottomStrips.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/launch/LaunchSequence.h"
#include "app/launch/MainWindow.h"
#include "app/main/passes/SearchIndexInstallation.h"
#include "app/main/tests/LaunchedApplication.h"
#include "app/negatives/NegativeDetectionCommands.h"
#include "app/negatives/NegativeDetectionService.h"
#include "app/ovelmerecore/testing/CataloguedJpegs.h"
#include "app/search/ImageVectorStaleCoalescer.h"
#include "app/search/SearchIndexBuilder.h"
#include "app/search/SearchModelHolder.h"
#include "app/search/SearchModelFiles.h"
#include "app/search/SearchModelIdentity.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "app/thumbnails/cache/ThumbnailCacheVolume.h"

// After the negatives headers, which include it with Qt's signals macro set aside.
#include "EditingCore/NegativeDetection/NegativeDetector.h"
#include "platform/ml/ModelStore.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

using ovelmere::testing::waitUntil;


// A real application over isolated user folders; its launch makes the catalogue file.
class AnalysisWiring : public ::testing::Test {
protected:
    // Runs before each test body, so Qt's application object is there before a test makes the
    // windows, actions and images it needs.
    void SetUp() override { ovelmere::testing::ensureApplication(); }

    // Preferences the launch reads, written before the application exists.
    static void storePreferences(const std::function<void(platform::Preferences&)>& write)
    {
        // This is a second Preferences object on the file the application will open later. The
        // fixture's folders are already in place when a test body runs, so the default file is the
        // isolated one.
        platform::Preferences stored(platform::Preferences::defaultFile());
        write(stored);
        // The values must be in the file before the application opens its own preferences, or the
        // launch would decide what is owed from older ones.
        stored.synchronize();
    }

    // The checks in here are EXPECT because gtest's ASSERT macros return without a value, which a
    // function that hands back the application can't do. A failed launch is therefore recorded as
    // a failure and the caller still gets the application.
    std::unique_ptr<OvelmereApp> launchApp()
    {
        // The terminate callback does nothing, so an application that calls it leaves the test
        // process running.
        auto app = std::make_unique<OvelmereApp>(OvelmereApp::Options{.terminate = [] {}});
        EXPECT_TRUE(ovelmere::testing::startAndAwaitLaunch(*app));
        // The launch hands on the passes owed from before, then lets File Import carry on.
        EXPECT_TRUE(waitUntil([&] { return app->imports().jobs()->carryOnAllowed(); }));
        return app;
    }

    // An application whose earlier runs owe no search or film-negative pass, its launch's work done.
    std::unique_ptr<OvelmereApp> launchOwingNothing()
    {
        // Both walked versions are stored as the current ones, so the launch finds no older walk
        // to make up for. They have to be written before launchApp, which reads them as it starts.
        storePreferences([](platform::Preferences& stored) {
            stored.setString(search::kSearchIndexWalkedVersion, std::string(search::kSearchWalkedVersion));
            stored.setString(negatives::NegativeDetectionService::kWalkedVersionKey,
                             std::string(editing::NegativeDetector::currentVersion));
        });
        auto app = launchApp();
        // Whatever the launch did start is let out first. A flag that a test sets up afterwards
        // then shows only what the test itself caused.
        settle(*app);
        return app;
    }

    // Lets every pass the test set going come to its end before the application goes.
    static void settle(OvelmereApp& app)
    {
        // The four services are asked in one condition because the end of one pass can start
        // another: culling's end starts an owed film-negative pass, and so does the end of a
        // search index build. The outcome of the wait is not checked, so running out of time here
        // fails nothing by itself.
        waitUntil([&] {
            return !app.culling().isAnalyzing() && !app.negativeDetectionService().isRunning() &&
                   !app.faceIndex().isBuilding() && !app.searchIndex().builder().isBuilding();
        });
    }

    // The search pass that follows culling on its own ends, on a machine without the description
    // search model, with a notice newer than culling's result line: the person dismisses it.
    static void dismissSearchPassNotice(OvelmereApp& app)
    {
        // Where the search model is installed the pass may leave no notice, and then there is
        // nothing to dismiss.
        if (app.searchIndex().builder().state().lastFailureNotice)
            app.searchIndex().builder().dismissFailureNotice();
    }

    // As a member of the fixture it outlives the `app` local of a test body, so what the
    // application writes while it is being destroyed still lands in the isolated folders.
    ovelmere::testing::IsolatedUserFolders m_folders;
};

}  // namespace

TEST_F(AnalysisWiring, AFirstLaunchOwesAndStartsAWholeCataloguePassOnItsOwn)
{
    // No film-negative walk was ever recorded; the search index owes nothing.
    storePreferences([](platform::Preferences& stored) {
        stored.setString(search::kSearchIndexWalkedVersion, std::string(search::kSearchWalkedVersion));
    });
    // The application is built here and not through launchApp, because the connection below has to
    // exist before the launch starts the pass. Connected afterwards, it could miss the start.
    auto app = std::make_unique<OvelmereApp>(OvelmereApp::Options{.terminate = [] {}});
    negatives::NegativeDetectionService& negatives = app->negativeDetectionService();
    bool startedOwingTheWholeCatalogue = false;
    QObject::connect(&negatives, &negatives::NegativeDetectionService::stateChanged, [&] {
        // The flag latches: once true, it stays true. All three conditions must hold at the same
        // signal: the pass runs, it covers the whole catalogue, and the pending key is still set,
        // so the pass counts as owed while it is under way.
        startedOwingTheWholeCatalogue =
            startedOwingTheWholeCatalogue ||
            (negatives.isRunning() && negatives.liveScopeIsWholeCatalogue() &&
             app->preferences().boolValue(negatives::NegativeDetectionService::kPassPendingKey));
    });
    ASSERT_TRUE(ovelmere::testing::startAndAwaitLaunch(*app));
    EXPECT_TRUE(waitUntil([&] { return startedOwingTheWholeCatalogue; }))
        << "the launch owes a pass and starts it over the whole catalogue";
    settle(*app);
    // This fails only when a summary exists and carries a notice; having no summary at all passes.
    EXPECT_FALSE(negatives.lastSummary() && negatives.lastSummary()->notice) << "nothing was deferred or refused";
}

TEST_F(AnalysisWiring, TheEndOfACullingPassStartsTheFilmNegativePassItOwed)
{
    auto app = launchOwingNothing();
    negatives::NegativeDetectionService& negatives = app->negativeDetectionService();
    // Latched in the signal handler because a pass over a nearly empty catalogue may be over
    // before waitUntil polls isRunning.
    bool started = false;
    QObject::connect(&negatives, &negatives::NegativeDetectionService::stateChanged,
                     [&] { started = started || negatives.isRunning(); });
    // A pass owed while culling ran (the search index's end hands it over, for one): nothing
    // else runs now, and only culling's end is left to start it.
    app->preferences().setBool(negatives::NegativeDetectionService::kPassPendingKey, true);

    // The signal is emitted by hand, without a culling pass, so the start can be traced to the end
    // signal alone and not to anything a real pass does on its way.
    emit app->culling().intelligentCullingDidComplete();
    ASSERT_TRUE(waitUntil([&] { return started; })) << "culling's end starts the owed film-negative pass";
    ASSERT_TRUE(waitUntil([&] { return !negatives.isRunning(); }));
    // Read only after the pass has stopped running: the key has to be cleared by the pass that
    // paid the debt, or the next launch would find it still owed.
    EXPECT_FALSE(app->preferences().boolValue(negatives::NegativeDetectionService::kPassPendingKey));
    settle(*app);
}

TEST_F(AnalysisWiring, AStaleSearchVectorMarkAsksForTheAutomaticReindex)
{
    // A search index already walked at this version: nothing is owed at launch.
    storePreferences([](platform::Preferences& stored) {
        stored.setString(search::kSearchIndexWalkedVersion, std::string(search::kSearchWalkedVersion));
        stored.setString(negatives::NegativeDetectionService::kWalkedVersionKey, std::string(editing::NegativeDetector::currentVersion));
    });
    auto app = launchApp();
    settle(*app);
    search::SearchIndexBuilder& builder = app->searchIndex().builder();
    // The key must be clear beforehand, or finding it set after the mark would prove nothing.
    ASSERT_FALSE(app->preferences().boolValue(search::kSearchIndexPassPending));
    // Only the catalogue row matters here: the test writes no picture at this path and needs just
    // the id to mark.
    const std::vector<int64_t> ids = ovelmere::testing::catalogueJpegs({"/photos/turned.jpg"});
    ASSERT_EQ(ids.size(), 1u);

    bool started = false;
    // Connected before the mark is made, so an automatic pass is seen however soon or late it
    // begins.
    QObject::connect(&builder, &search::SearchIndexBuilder::changed,
                     [&] { started = started || builder.isBuilding(); });
    // What a rotation writes before it rewrites the thumbnail.
    QCoro::waitFor(search::recordSearchVectorStaleness(ids, "rotation", search::StaleMarkMoment::beforeThumbnailWrite));

    // QCoro::waitFor has returned, so the mark's task is complete and the key can be read at once,
    // without polling.
    EXPECT_TRUE(app->preferences().boolValue(search::kSearchIndexPassPending)) << "the index owes the photo a pass";
    EXPECT_TRUE(builder.state().isIndexOwed) << "and the Processing Status says so";
    // After the builder's quiet period it starts an automatic pass.
    EXPECT_TRUE(waitUntil([&] { return started; }, 120000));
    settle(*app);
}

TEST_F(AnalysisWiring, AStaleMarkMadeDuringABackupWaitsAndIsWrittenInsideTheBackupsSnapshot)
{
    auto app = launchOwingNothing();
    // The photo is catalogued before the backup starts, so the mark is the only catalogue work the
    // test asks for while it runs.
    const std::vector<int64_t> ids = ovelmere::testing::catalogueJpegs({"/photos/during-backup.jpg"});
    ASSERT_EQ(ids.size(), 1u);
    auto* backup = app->findChild<BackupRestoreService*>();
    ASSERT_TRUE(backup);
    ovelmere::testing::TempDir target;
    ASSERT_TRUE(backup->storeBackupLocation(target.path()));
    // Has to be in place before the backup starts and stay until its end: it takes the alert the
    // backup finishes with, which is read from seen() below.
    ovelmere::testing::AlertAnswerer alerts({});
    // The shared instance is the one recordSearchVectorStaleness hands its marks to, so its
    // pending work tells whether a mark still waits.
    search::ImageVectorStaleCoalescer& marks = search::ImageVectorStaleCoalescer::shared();

    bool handedOver = false;
    bool waitedDuringBackup = false;
    // Three outcomes are kept apart: empty when the checkpoint was not seen, false when it was
    // seen with the mark still waiting or not owed, true when the mark was written in time.
    // Comparing with an optional true fails for the first two.
    std::optional<bool> writtenBeforeCheckpoint;
    bool ended = false;
    // One handler follows the whole backup, as stateChanged fires several times. The first signal
    // with the backup running makes the mark, the first one with the checkpoint text takes the
    // reading, and the first one after it has stopped sets `ended`.
    QObject::connect(backup, &BackupRestoreService::stateChanged, [&] {
        if (backup->isBackingUp() && !handedOver) {
            // Set before the mark is made, so a state change brought about by the call can't make
            // a second one.
            handedOver = true;
            // What a rotation writes while the backup prepares: handed over, not written now.
            search::recordSearchVectorStaleness(ids, "rotation", search::StaleMarkMoment::beforeThumbnailWrite);
            // The task returned by the call is not awaited. The question is whether the mark is
            // still pending right after it was handed over, while the backup is running.
            waitedDuringBackup = marks.hasPendingWork();
        }
        // The status text is the only sign used here for the moment before the checkpoint, so a
        // change to that wording leaves the reading empty and fails the test. Both halves are
        // needed: nothing pending could also mean that the mark was dropped, and the preference
        // shows that it was recorded.
        if (backup->statusText() == "Preparing backup: checkpointing the catalog\u2026" && !writtenBeforeCheckpoint)
            writtenBeforeCheckpoint = !marks.hasPendingWork() &&
                                      app->preferences().boolValue(search::kSearchIndexPassPending);
        // Without `handedOver`, a signal that comes before the backup starts would count as its
        // end, since isBackingUp is false then too.
        if (handedOver && !backup->isBackingUp())
            ended = true;
    });
    // A backup is refused while another writer is busy; it is asked for once they are idle.
    ASSERT_TRUE(waitUntil([&] { return backup->confirmWritersIdleQuietly(); }));
    backup->backUp(BackupMode::catalogueOnly);
    ASSERT_TRUE(waitUntil([&] { return ended; }, 60000));
    EXPECT_TRUE(waitedDuringBackup) << "nothing is marked while a backup runs";
    EXPECT_EQ(writtenBeforeCheckpoint, std::optional<bool>(true)) << "the backup's drain writes it into its snapshot";
    // Exactly one alert is demanded before front() is read, so the title checked next is that of
    // the only alert shown.
    ASSERT_EQ(alerts.seen().size(), 1u);
    EXPECT_TRUE(alerts.seen().front().title.startsWith("Catalog only backup complete")) << "the backup was written";
    settle(*app);
}

TEST_F(AnalysisWiring, NoOtherCatalogueEditIsAdmittedWhileABackupRuns)
{
    auto app = launchOwingNothing();
    auto* backup = app->findChild<BackupRestoreService*>();
    ASSERT_TRUE(backup);
    ASSERT_TRUE(app->editorSaves());
    EditorSaveDestinationCoordinator& saves = *app->editorSaves();
    ovelmere::testing::TempDir target;
    ASSERT_TRUE(backup->storeBackupLocation(target.path()));
    ovelmere::testing::AlertAnswerer alerts({});
    // Empty means that the question was not asked yet, which differs from an answer of false.
    std::optional<bool> admittedDuringBackup;
    bool ended = false;
    QObject::connect(backup, &BackupRestoreService::stateChanged, [&] {
        // The second condition tests whether the optional holds an answer, not what the answer is.
        // After a refusal it holds false, which still makes `!admittedDuringBackup` false, so the
        // question is put only once.
        if (backup->isBackingUp() && !admittedDuringBackup) {
            // What a rotation or the post-save tagging sheet asks for before it writes.
            const auto edit = saves.beginExternalCatalogueMutation();
            admittedDuringBackup = edit.has_value();
            // An admission that was granted is given back even though the test will fail, so it
            // doesn't hold the catalogue while the backup goes on.
            if (edit)
                saves.endExternalCatalogueMutation(*edit);
        }
        // Again this asks only whether an answer exists. With the expected refusal the optional
        // holds false and the condition is still met once the backup stops.
        if (admittedDuringBackup && !backup->isBackingUp())
            ended = true;
    });
    // A backup is refused while another writer is busy; it is asked for once they are idle.
    ASSERT_TRUE(waitUntil([&] { return backup->confirmWritersIdleQuietly(); }));
    backup->backUp(BackupMode::catalogueOnly);
    ASSERT_TRUE(waitUntil([&] { return ended; }, 60000));
    EXPECT_EQ(admittedDuringBackup, std::optional<bool>(false));
    // The other writers must be at rest before the second request. Otherwise a refusal could come
    // from one of them and would say nothing about the backup.
    ASSERT_TRUE(ovelmere::testing::writersSettled(*app));
    const auto after = saves.beginExternalCatalogueMutation();
    EXPECT_TRUE(after) << "admitted again once the backup has ended";
    // Each admission has to be ended with the value that was handed out for it, or later writers
    // would find the catalogue still held.
    if (after)
        saves.endExternalCatalogueMutation(*after);
    settle(*app);
}

TEST_F(AnalysisWiring, TheEndOfAFileImportsFollowUpResumesTheOwedSearchIndexPass)
{
    auto app = launchOwingNothing();
    search::SearchIndexBuilder& builder = app->searchIndex().builder();
    bool started = false;
    QObject::connect(&builder, &search::SearchIndexBuilder::changed,
                     [&] { started = started || builder.isBuilding(); });
    // A pass owed while the import ran; nothing else is owed, so the follow-up's end starts it.
    app->preferences().setBool(search::kSearchIndexPassPending, true);
    // The follow-ups are run directly, with no import behind them. Only the search index is named
    // as owed, so no other follow-up stands between this call and the start of the index pass.
    app->imports().jobs()->thumbnailHandoff().runOwedFollowUps({.searchIndex = true}, false);
    EXPECT_TRUE(waitUntil([&] { return started; })) << "the owed search-index pass is resumed there";
    settle(*app);
}

TEST_F(AnalysisWiring, FindFilmNegativesHandsAJpegsResultToItsRawPartner)
{
    auto app = launchOwingNothing();
    // The JPEG and the RAW catalogued further down share the folder and the stem F01 and differ
    // only in their extension, which is what makes them partners.
    const std::vector<int64_t> jpegs = ovelmere::testing::catalogueJpegs({"/photos/roll/F01.jpg"});
    ASSERT_EQ(jpegs.size(), 1u);
    // One version string serves both the stored verdict and the later query for partners, so both
    // speak of the same detector.
    const std::string version(editing::NegativeDetector::currentVersion);
    // The JPEG's verdict, as an earlier pass wrote it, before its RAW partner was catalogued.
    coreapi::NegativeDetectionResult verdict{.id = jpegs[0], .detectorVersion = version, .analysisRunId = "earlier",
                                             .status = "complete", .negativeConfidence = 0.9,
                                             .negativeKind = "color", .signalsJson = "{}"};
    auto writing = coreapi::updateNegativeDetectionResults({verdict});
    const coreapi::NegativeDetectionWritebackResult written = QCoro::waitFor(writing);
    // The message is evaluated only when the check fails, and that is exactly when the optional
    // holds a reason to dereference.
    ASSERT_FALSE(written.failedReason) << *written.failedReason;
    ASSERT_EQ(written.updated, 1u);
    coreapi::ImageMetadata raw = ovelmere::testing::jpegMetadata("/photos/roll/F01.nef");
    // The helper fills in a JPEG's metadata, so the extension has to be changed to match the .nef
    // path. The row is added after the verdict was written, so that write could not have reached
    // it and the gap is left for the pass to close.
    raw.fileExtension = "nef";
    auto ingesting = coreapi::ingestMetadataWithResult({raw});
    const std::vector<int64_t> raws = QCoro::waitFor(ingesting).imageIds;
    ASSERT_EQ(raws.size(), 1u);
    // Lists the RAW photos whose JPEG partner has a negative result that they lack. It is asked
    // twice: before the pass it must name exactly the new RAW, and afterwards nobody.
    const auto blankPartners = [&] {
        auto reading = coreapi::rawPartnerRepairStep(coreapi::RawPartnerAnalysisStep::negatives, version);
        const coreapi::RawPartnerRepairCandidates candidates = QCoro::waitFor(reading);
        EXPECT_TRUE(candidates.ok) << candidates.error.value_or("");
        return candidates.rawIds;
    };
    // Shows that the gap is really there, since an empty list after the pass would otherwise prove
    // nothing.
    ASSERT_EQ(blankPartners(), raws);

    negatives::NegativeDetectionService& negatives = app->negativeDetectionService();
    bool ended = false;
    // The completion signal is awaited, and not just the start, because the partners are read
    // again right after it.
    QObject::connect(&negatives, &negatives::NegativeDetectionService::negativeDetectionDidComplete,
                     [&] { ended = true; });
    app->negativeDetection().findFilmNegativesAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_TRUE(blankPartners().empty()) << "the pass's partner repair gave the RAW the JPEG's verdict";
    settle(*app);
}

TEST_F(AnalysisWiring, CullingResultsAndChangedStacksReloadTheGalleryAndTheBrowseTab)
{
    auto app = launchOwingNothing();
    // Gives the catalogue row a real file to point at. The folder is deleted when the test body
    // ends.
    ovelmere::testing::TempDir photos;
    const std::string path = (photos / "kept.jpg").string();
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(QString::fromStdString(path), "JPEG"));
    ASSERT_EQ(ovelmere::testing::catalogueJpegs({path}).size(), 1u);

    auto* gallery = app->mainWindow().findChild<PhotosView*>();
    auto* browse = app->mainWindow().findChild<BrowseView*>();
    ASSERT_TRUE(gallery && browse);
    int galleryPages = 0;
    int browseLoads = 0;
    QObject::connect(gallery, &PhotosView::pageShown, [&] { ++galleryPages; });
    QObject::connect(browse, &BrowseView::loadFinished, [&] { ++browseLoads; });
    bool ended = false;
    // The counts go back to zero at culling's end, because the views may already have loaded pages
    // when the photo was catalogued or while the pass ran. Only loads reported after this point
    // can satisfy the wait below.
    QObject::connect(&app->culling(), &IntelligentCullingService::intelligentCullingDidComplete, [&] {
        ended = true;
        galleryPages = 0;
        browseLoads = 0;
    });
    app->culling().start(FocusAnalysisScope::wholeCatalogue());
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_TRUE(waitUntil([&] { return galleryPages > 0 && browseLoads > 0; })) << "the pass's results are shown";
    // The passes that follow culling may reload the views as well, so they come to rest before the
    // counts are cleared for the second half.
    settle(*app);

    galleryPages = 0;
    browseLoads = 0;
    // Emitted by hand with no pass behind it, so the reloads that follow answer this signal alone.
    // Both views must report one; either alone is not enough.
    emit app->culling().similarPhotoStacksDidChange();
    EXPECT_TRUE(waitUntil([&] { return galleryPages > 0 && browseLoads > 0; })) << "the changed stacks are shown";
}

TEST_F(AnalysisWiring, TheFaceIndexBuildACullingPassAsksForCountsAsAutomatic)
{
    auto app = launchOwingNothing();
    ovelmere::testing::TempDir photos;
    const std::string path = (photos / "faces.jpg").string();
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkYellow);
    ASSERT_TRUE(picture.save(QString::fromStdString(path), "JPEG"));
    ASSERT_EQ(ovelmere::testing::catalogueJpegs({path}).size(), 1u);
    negatives::NegativeDetectionService& negatives = app->negativeDetectionService();
    std::vector<negatives::FaceIndexBuildOrigin> origins;
    // Records an origin only when it differs from the last one noted. Three signals with automatic
    // leave one entry; automatic, another origin and automatic again leave three. The order of the
    // conditions matters: the optional is checked before it is dereferenced, and empty() before
    // back().
    QObject::connect(&app->faceIndex(), &faces::FaceRecognitionIndexBuilder::changed, [&] {
        if (app->faceIndex().isBuilding() && negatives.faceIndexBuildOrigin() &&
            (origins.empty() || origins.back() != *negatives.faceIndexBuildOrigin()))
            origins.push_back(*negatives.faceIndexBuildOrigin());
    });
    bool ended = false;
    QObject::connect(&app->culling(), &IntelligentCullingService::intelligentCullingDidComplete, [&] { ended = true; });
    app->culling().start(FocusAnalysisScope::wholeCatalogue());
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    // The face index build may still be going when culling reports its end, so the list is read
    // only after everything has settled.
    settle(*app);
    // An empty list would also differ from the expected one, but this check tells a build that was
    // not started from one with the wrong origin.
    ASSERT_FALSE(origins.empty()) << "culling asks for the face index";
    // So a Find Film Negatives the user starts pauses it instead of waiting behind it.
    EXPECT_EQ(origins, std::vector<negatives::FaceIndexBuildOrigin>{negatives::FaceIndexBuildOrigin::automatic});
}

TEST_F(AnalysisWiring, TheEndOfASearchIndexBuildHandsFilmNegativeDetectionItsPass)
{
    // Nothing is owed at launch: the film-negative pass of this version was walked.
    auto app = launchOwingNothing();
    negatives::NegativeDetectionService& negatives = app->negativeDetectionService();
    // With the key clear beforehand, a film-negative pass that starts later was handed over by the
    // search index's end and not left from the launch.
    ASSERT_FALSE(app->preferences().boolValue(negatives::NegativeDetectionService::kPassPendingKey));
    // Connected before the build begins. The film-negative pass may start inside the search
    // index's end signal, and the latch keeps that start for the later wait.
    bool negativesStarted = false;
    QObject::connect(&negatives, &negatives::NegativeDetectionService::stateChanged,
                     [&] { negativesStarted = negativesStarted || negatives.isRunning(); });
    bool searchEnded = false;
    QObject::connect(&app->searchIndex().builder(), &search::SearchIndexBuilder::searchIndexDidComplete,
                     [&] { searchEnded = true; });

    app->searchIndex().buildFromMenu();
    ASSERT_TRUE(waitUntil([&] { return searchEnded; }));
    EXPECT_TRUE(waitUntil([&] { return negativesStarted; })) << "the search index's end starts the film-negative pass";
    settle(*app);
}

TEST_F(AnalysisWiring, FindFilmNegativesWaitsForARunningCullingPassAndStartsWhenItEnds)
{
    auto app = launchOwingNothing();
    negatives::NegativeDetectionService& negatives = app->negativeDetectionService();
    // Stays empty both when there is no summary and when the summary has no notice, so either case
    // fails the comparison with the expected sentence.
    std::optional<std::string> noticeWhileCulling;
    bool asked = false;
    // The command is triggered from inside culling's own change signal, which is a moment when
    // culling is certain to be running. Asked for after start() returned to the test, it could
    // come too late on an empty catalogue.
    QObject::connect(&app->culling(), &IntelligentCullingService::changed, [&] {
        if (asked || !app->culling().isAnalyzing())
            return;
        // Set before the trigger, so further change signals from culling can't choose the command
        // a second time.
        asked = true;
        app->negativeDetection().findFilmNegativesAction()->trigger();
        noticeWhileCulling = negatives.lastSummary() ? negatives.lastSummary()->notice : std::nullopt;
        EXPECT_FALSE(negatives.isRunning()) << "it does not run beside culling";
    });
    bool cullingEnded = false;
    bool startedAfterCulling = false;
    QObject::connect(&app->culling(), &IntelligentCullingService::intelligentCullingDidComplete,
                     [&] { cullingEnded = true; });
    // A running pass counts only once culling's end was seen, so one that ran beside culling would
    // leave the flag false.
    QObject::connect(&negatives, &negatives::NegativeDetectionService::stateChanged,
                     [&] { startedAfterCulling = startedAfterCulling || (cullingEnded && negatives.isRunning()); });

    app->culling().start(FocusAnalysisScope::wholeCatalogue());
    // Checked without waiting: culling has to report that it is analyzing before start() returns.
    ASSERT_TRUE(asked);
    EXPECT_EQ(noticeWhileCulling,
              std::optional<std::string>("Film-negative detection will start on its own when Intelligent Culling finishes."));
    EXPECT_TRUE(waitUntil([&] { return startedAfterCulling; }));
    settle(*app);
}

TEST_F(AnalysisWiring, TheGalleryKeepsTheEndedCullingPassesResultLineUntilItIsDismissed)
{
    auto app = launchOwingNothing();
    ovelmere::testing::TempDir photos;
    std::vector<std::string> paths;
    // Makes p0.jpg in the colour (0, 90, 160) and p1.jpg in (40, 90, 160), so the two files don't
    // hold the same picture.
    for (int number = 0; number < 2; ++number) {
        const std::string path = (photos / ("p" + std::to_string(number) + ".jpg")).string();
        QImage picture(96, 64, QImage::Format_RGB32);
        picture.fill(QColor(40 * number, 90, 160));
        ASSERT_TRUE(picture.save(QString::fromStdString(path), "JPEG"));
        paths.push_back(path);
    }
    ASSERT_EQ(ovelmere::testing::catalogueJpegs(paths).size(), 2u);
    auto* gallery = app->mainWindow().findChild<PhotosView*>();
    ASSERT_TRUE(gallery && gallery->bottomStrips());
    // Finds the label by its text in the gallery's strips and gives null when there is none.
    // isVisibleTo asks whether it would show if the gallery did, so the answer doesn't depend on
    // the window being on screen. The return type is spelled out because a QLabel* and nullptr
    // can't be deduced to one type.
    const auto resultLine = [&]() -> QLabel* {
        for (QLabel* label : gallery->bottomStrips()->findChildren<QLabel*>())
            if (label->isVisibleTo(gallery) && label->text().startsWith(QStringLiteral("Intelligent Culling complete")))
                return label;
        return nullptr;
    };
    bool ended = false;
    QObject::connect(&app->culling(), &IntelligentCullingService::intelligentCullingDidComplete, [&] { ended = true; });
    bool searchEnded = false;
    QObject::connect(&app->searchIndex().builder(), &search::SearchIndexBuilder::searchIndexDidComplete,
                     [&] { searchEnded = true; });
    app->culling().start(FocusAnalysisScope::wholeCatalogue());
    // Both ends are awaited because the search pass runs after culling. If only culling were
    // awaited, the search notice could arrive after the dismissal below and cover the result line.
    ASSERT_TRUE(waitUntil([&] { return ended && searchEnded; }));
    dismissSearchPassNotice(*app);
    ASSERT_TRUE(waitUntil([&] { return resultLine() != nullptr; })) << "the ended pass's result line shows";
    // Photos with no thumbnail yet are counted as skipped.
    EXPECT_EQ(resultLine()->text(), QStringLiteral("Intelligent Culling complete: 2 of 2 processed \u00b7 2 skipped \u00b7 "
                                                   "no similar-photo stacks made \u00b7 no photos marked"));

    QPushButton* dismiss = nullptr;
    // The search is limited to the widget that holds the result line, since another strip may have
    // a Dismiss button of its own.
    for (QPushButton* button : resultLine()->parentWidget()->findChildren<QPushButton*>())
        if (button->accessibleName() == QStringLiteral("Dismiss"))
            dismiss = button;
    ASSERT_TRUE(dismiss);
    dismiss->click();
    EXPECT_TRUE(waitUntil([&] { return resultLine() == nullptr; })) << "Dismiss clears the line";
    // Dismissing has to clear the summary kept by the service too. If only the label were hidden,
    // the next refresh could bring the line back.
    EXPECT_FALSE(app->culling().lastSummary());
    settle(*app);
}

namespace {

// Looks through the menu's own actions, not those inside submenus, and returns the first whose
// text matches exactly, or null when none does. A reworded menu item therefore shows up as a
// failed null check in the caller.
QAction* fileMenuAction(OvelmereApp& app, const QString& text)
{
    for (QAction* action : app.menu(QStringLiteral("File"))->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

}  // namespace

TEST_F(AnalysisWiring, BuildSearchIndexSaysWhichModelFilesAreMissingAndWhere)
{
    auto app = launchOwingNothing();
    ovelmere::testing::TempDir photos;
    const std::string path = (photos / "kept.jpg").string();
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(QString::fromStdString(path), "JPEG"));
    ASSERT_EQ(ovelmere::testing::catalogueJpegs({path}).size(), 1u);
    // Work set off by the launch or the new photo is over before the end signal is connected, so
    // `ended` can only be set by the build chosen from the menu.
    settle(*app);
    // The folder is taken from the running application, so the expected sentence names the place
    // where it really looks for the model.
    const std::string folder = app->searchIndex().models()->modelsFolder().string();
    // All three files are expected to be named, so this describes a computer on which none of them
    // is installed.
    const std::string files =
        "SigLIP2Base256Vision.onnx, SigLIP2SanityReference.png and SigLIP2SanityReference-vision.f32 in " + folder;

    QAction* build = fileMenuAction(*app, QStringLiteral("Build Search Index"));
    ASSERT_TRUE(build);
    bool ended = false;
    QObject::connect(&app->searchIndex().builder(), &search::SearchIndexBuilder::searchIndexDidComplete,
                     [&] { ended = true; });
    build->trigger();
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    // A build that left no notice fails here too, as an empty optional is not equal to any text.
    EXPECT_EQ(app->searchIndex().builder().state().lastFailureNotice,
              "Search isn’t available on this computer right now. The search index was not built: Build Search Index "
              "needs the description search model: put " + files + " and choose it again.");
    settle(*app);
}

// Intelligent Culling from the File menu ends while an older thumbnail notice stands: its result
// line takes the notice's place in the gallery's row and says what the pass made and marked;
// dismissed, the notice is back.
TEST_F(AnalysisWiring, CullingFromTheMenuShowsItsResultOverAnOlderThumbnailNotice)
{
    auto app = launchOwingNothing();
    // The notice it needs is a thumbnail that could not be made; on a disk with less free room
    // than the builder keeps, the builder stops for the room instead.
    if (roomAtThumbnailCacheFolder(1'000'000) == false)
        GTEST_SKIP() << "the thumbnail cache's disk has less free room than thumbnails leave free";
    ovelmere::testing::TempDir photos;
    const std::string fine = (photos / "fine.jpg").string();
    QImage picture(96, 64, QImage::Format_RGB32);
    picture.fill(QColor(40, 90, 160));
    ASSERT_TRUE(picture.save(QString::fromStdString(fine), "JPEG"));
    const std::string broken = (photos / "broken.jpg").string();
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the file is catalogued and read.
    std::ofstream(broken) << "no picture in here";
    // Both files get a row, the one without a picture included, because the catalogue helper goes
    // by path here.
    ASSERT_EQ(ovelmere::testing::catalogueJpegs({fine, broken}).size(), 2u);
    auto* gallery = app->mainWindow().findChild<PhotosView*>();
    ASSERT_TRUE(gallery && gallery->bottomStrips());
    // Takes the beginning of the text as an argument because the test follows two lines in the
    // same strips, the thumbnail notice and culling's result.
    const auto visibleLine = [&](const QString& start) -> QLabel* {
        for (QLabel* label : gallery->bottomStrips()->findChildren<QLabel*>())
            if (label->isVisibleTo(gallery) && label->text().startsWith(start))
                return label;
        return nullptr;
    };
    const QString notice = QStringLiteral("A thumbnail could not be made");
    // The thumbnails come first: the file that holds no picture leaves the builder's notice.
    PhotosThumbnailBuilder& builder = app->thumbnailBuilder();
    // A run that is already going is let finish first, so the notice read below belongs to the run
    // started here.
    QCoro::waitFor(builder.waitUntilIdle());
    builder.start({}, false, true);
    QCoro::waitFor(builder.waitUntilIdle());
    // The builder is checked before the gallery, which tells a notice that was not made from one
    // that is not shown.
    ASSERT_TRUE(builder.lastFailureNotice());
    ASSERT_TRUE(waitUntil([&] { return visibleLine(notice) != nullptr; }));
    settle(*app);

    bool ended = false;
    QObject::connect(&app->culling(), &IntelligentCullingService::intelligentCullingDidComplete, [&] { ended = true; });
    bool searchEnded = false;
    QObject::connect(&app->searchIndex().builder(), &search::SearchIndexBuilder::searchIndexDidComplete,
                     [&] { searchEnded = true; });
    QAction* culling = nullptr;
    for (QAction* action : app->menu(QStringLiteral("File"))->actions())
        if (action->text() == QStringLiteral("Intelligent Culling"))
            culling = action;
    // Triggering a disabled action does nothing in Qt, so without this check the test would only
    // run out of time further on.
    ASSERT_TRUE(culling && culling->isEnabled());
    // The photos' folder is granted, so culling asks for no folder before it starts.
    app->folderAccess().registerActivatedRoot(photos.path().string());
    culling->trigger();
    ASSERT_TRUE(waitUntil([&] { return ended && searchEnded; }));
    dismissSearchPassNotice(*app);
    // The counts in the expected line follow from the two files. fine.jpg got its thumbnail from
    // the build above and is analyzed; broken.jpg has none and is skipped. That makes 1 + 1 = 2 of
    // 2 processed, with one photo marked.
    const QString result = QStringLiteral("Intelligent Culling complete");
    ASSERT_TRUE(waitUntil([&] { return visibleLine(result) != nullptr; })) << "the newest result shows";
    // Can be checked without waiting, because the result line takes the notice's place in the same
    // row.
    EXPECT_EQ(visibleLine(notice), nullptr) << "the older notice waits under it";
    // The photo with no picture is skipped; the other gets its score.
    EXPECT_EQ(visibleLine(result)->text(),
              QStringLiteral("Intelligent Culling complete: 2 of 2 processed \u00b7 1 analyzed \u00b7 1 skipped \u00b7 no "
                             "similar-photo stacks made \u00b7 1 photo marked with a Focus Quality score \u2014 find the "
                             "marked photos with Query\u2026 \u25b8 Analysis \u25b8 Focus Quality"));

    QPushButton* dismiss = nullptr;
    // Only the result line's own row is searched, so the click can't land on the button of another
    // strip.
    for (QPushButton* button : visibleLine(result)->parentWidget()->findChildren<QPushButton*>())
        if (button->accessibleName() == QStringLiteral("Dismiss"))
            dismiss = button;
    ASSERT_TRUE(dismiss);
    dismiss->click();
    EXPECT_TRUE(waitUntil([&] { return visibleLine(notice) != nullptr; })) << "the notice is back once it is dismissed";
    settle(*app);
}

TEST_F(AnalysisWiring, FindFilmNegativesWithoutTheSearchModelSaysWhichFilesGoWhere)
{
    const std::filesystem::path models = platform::modelsFolderBesideProgram();
    // The sentence below names three files, so the test needs all three to be missing. With one or
    // two of them installed it is skipped as well.
    if (search::missingSearchModelFiles(models, search::SearchModelPart::images).size() != 3)
        GTEST_SKIP() << "the search model is installed beside the tests";
    auto app = launchOwingNothing();
    ASSERT_EQ(ovelmere::testing::catalogueJpegs({"/photos/roll/F01.jpg"}).size(), 1u);  // in no search index
    auto* gallery = app->mainWindow().findChild<PhotosView*>();
    ASSERT_TRUE(gallery && gallery->bottomStrips());
    // Built from the same folder that was just checked for the files, and compared as a whole, so
    // a change to a file name, the path or the menu's wording shows.
    const QString sentence = QStringLiteral("Find Film Negatives needs the description search model: put "
                                            "SigLIP2Base256Vision.onnx, SigLIP2SanityReference.png and "
                                            "SigLIP2SanityReference-vision.f32 in ") +
                             QString::fromStdString(models.string()) +
                             QStringLiteral(" and choose File > Build Search Index, then Find Film Negatives again.");
    const auto shown = [&] {
        for (QLabel* label : gallery->bottomStrips()->findChildren<QLabel*>())
            if (label->isVisibleTo(gallery) && label->text() == sentence)
                return true;
        return false;
    };
    app->negativeDetection().findFilmNegativesAction()->trigger();
    EXPECT_TRUE(waitUntil(shown)) << "the gallery's strip says what the command needs";
    settle(*app);
}

TEST_F(AnalysisWiring, NoCullingPassStartsWhileABackupRuns)
{
    auto app = launchOwingNothing();
    const std::vector<int64_t> ids = ovelmere::testing::catalogueJpegs({"/photos/culled-during-backup.jpg"});
    ASSERT_EQ(ids.size(), 1u);
    IntelligentCullingService& culling = app->culling();
    auto* backup = app->findChild<BackupRestoreService*>();
    ASSERT_TRUE(backup);
    ovelmere::testing::TempDir target;
    ASSERT_TRUE(backup->storeBackupLocation(target.path()));
    ovelmere::testing::AlertAnswerer alerts({});

    bool asked = false;
    bool started = false;
    bool ended = false;
    // Culling counts only after the selection was asked for, so an earlier run could not be taken
    // for it.
    QObject::connect(&culling, &IntelligentCullingService::changed,
                     [&] { started = started || (asked && culling.isAnalyzing()); });
    QObject::connect(backup, &BackupRestoreService::stateChanged, [&] {
        if (backup->isBackingUp() && !asked) {
            // Set before the request, so a run begun inside the call would be caught. The call has
            // to return true even though no run follows: during a backup its answer doesn't mean
            // that culling has started.
            asked = true;
            // What the gallery's analysis command asks for while the backup prepares.
            ASSERT_TRUE(culling.startOnSelection(ids));
        }
        if (asked && !backup->isBackingUp())
            ended = true;
    });
    ASSERT_TRUE(waitUntil([&] { return backup->confirmWritersIdleQuietly(); }));
    backup->backUp(BackupMode::catalogueOnly);
    ASSERT_TRUE(waitUntil([&] { return ended; }, 60000));
    // The writers and then the passes come to rest before `started` is read. A selection held back
    // until the backup's end would have begun by then and been noticed.
    ASSERT_TRUE(ovelmere::testing::writersSettled(*app));
    settle(*app);
    EXPECT_TRUE(asked);
    EXPECT_FALSE(started) << "a selection asked for during a backup is dropped, neither run nor held for later";
    ASSERT_EQ(alerts.seen().size(), 1u);
    EXPECT_TRUE(alerts.seen().front().title.startsWith("Catalog only backup complete"));
}

TEST_F(AnalysisWiring, AFaceIndexBuildAskedForDuringAnEditorSaveBeginsUnderTheWriterAdmissionAndGivesItBack)
{
    auto app = launchOwingNothing();
    ASSERT_NE(app->editorSaves(), nullptr);
    EditorSaveDestinationCoordinator& saves = *app->editorSaves();
    faces::FaceRecognitionIndexBuilder& faceIndex = app->faceIndex();
    // An editor save writing its result holds the catalogue.
    ovelmere::testing::TempDir folder;
    // Stands in for the editor's side of a save: first the destination is reserved, then the
    // catalogue is taken under that reservation. Both are given back in the reverse order further
    // down.
    auto reserving = saves.reserve((folder / "edited.jpg").string());
    const EditorSaveDestinationCoordinator::ReservationResult reserved = QCoro::waitFor(std::move(reserving));
    ASSERT_TRUE(std::holds_alternative<EditorSaveDestinationCoordinator::Reservation>(reserved));
    const auto& reservation = std::get<EditorSaveDestinationCoordinator::Reservation>(reserved);
    // An empty result means here that the save got the catalogue. That is the reverse of
    // beginExternalCatalogueMutation, where a value is the admission.
    ASSERT_FALSE(saves.beginCatalogueMutation(reservation).has_value());
    bool saveHolds = true;
    // No build may be under way when the watch begins, or the first one recorded might not be the
    // one chosen from the menu.
    ASSERT_TRUE(waitUntil([&] { return !faceIndex.isBuilding(); }));

    // What held at the moment a build began: whether the coordinator had an admission out for a
    // deferred writer, and whether the test's save still had the catalogue.
    struct Begun {
        bool admissionHeld, saveHolds;
    };
    std::vector<Begun> begun;
    std::vector<bool> admissionHeldAtEnds;
    // The context object of both connections. It is declared after the vectors the handlers write
    // to and so is destroyed before them, which cuts the connections while those vectors still
    // exist.
    QObject watch;
    // `building` lives in the handler and remembers the state at the last signal, so only the step
    // from idle to building is recorded. Signals with isBuilding at false, true, true and false
    // add one entry, not two.
    QObject::connect(&faceIndex, &faces::FaceRecognitionIndexBuilder::changed, &watch, [&, building = false]() mutable {
        if (faceIndex.isBuilding() && !building)
            begun.push_back({saves.hasDeferredWriterAdmission(), saveHolds});
        building = faceIndex.isBuilding();
    });
    QObject::connect(&faceIndex, &faces::FaceRecognitionIndexBuilder::faceRecognitionIndexDidChange, &watch,
                     [&] { admissionHeldAtEnds.push_back(saves.hasDeferredWriterAdmission()); });
    // The gallery's face recognition menu (the File menu's item is off while a save writes).
    auto* photos = app->mainWindow().findChild<PhotosView*>();
    ASSERT_NE(photos, nullptr);
    // Passed as the menu item's owner, and declared before the pointer so that it outlives every
    // use of `build`.
    QObject owner;
    QAction* build = photos->actions().faceMenu().faceIndexMenuItem(QStringLiteral("Build Face Recognition Index"), &owner);
    ASSERT_TRUE(build->isEnabled());
    // In place before the trigger, since the build's summary alert is what the test later waits
    // for.
    ovelmere::testing::AlertAnswerer alerts({});
    build->trigger();
    EXPECT_FALSE(faceIndex.isBuilding()) << "the build waits for the save";
    // The refused start is not forgotten: the pending key keeps the build owed until the save lets
    // go.
    EXPECT_TRUE(app->preferences().boolValue(faces::kFaceIndexPassPending));

    saves.endCatalogueMutation(reservation);
    saves.releaseReservation(reservation);
    // Cleared only after both calls. A build that began inside one of them would be recorded with
    // the save still holding the catalogue, and the check on saveHolds would fail.
    saveHolds = false;
    ASSERT_TRUE(waitUntil([&] { return !alerts.seen().empty(); })) << "the admitted build runs and shows its summary";
    EXPECT_EQ(alerts.seen()[0].title, "Face recognition index build complete");
    // Exactly one start is expected, so a build begun twice, once for the request and once for the
    // owed pass, fails here.
    ASSERT_EQ(begun.size(), 1u);
    EXPECT_TRUE(begun[0].admissionHeld) << "the run began while the face index held the writer admission";
    EXPECT_FALSE(begun[0].saveHolds);
    // The vector has one element, false, so this demands a single end as well as no admission held
    // at it.
    EXPECT_EQ(admissionHeldAtEnds, std::vector<bool>{false}) << "given back as the run began; the run never holds it";
    // Asked once more after the run, because an admission still held would keep other writers from
    // the catalogue.
    EXPECT_FALSE(saves.hasDeferredWriterAdmission());
    settle(*app);
}
