/*
 * Checks the processing status from a snapshot of service states down to the widgets in the panel.
 * The tests change single fields of a snapshot and either ask the content for active stages, rows
 * and work in progress, or hand the snapshot to the sources and read titles, details and bars back
 * from a built view. A view works from what the sources were given, so a changed snapshot needs
 * setSnapshot and a rebuild before it can show. Idle rows also depend on the preferences, so the
 * fixture gives each test a file of its own.
 */
#include "app/operationlog/processingstatus/ProcessingStatusContent.h"

#include <limits>
#include <map>
#include <optional>

#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/infrastructure/widgets/TextScale.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/operationlog/processingstatus/ProcessingStatusContentView.h"
#include "app/operationlog/processingstatus/ProcessingStatusFooter.h"
#include "app/operationlog/processingstatus/ProcessingStatusRowView.h"
#include "app/operationlog/processingstatus/ProcessingStatusSources.h"
#include "app/operationlog/processingstatus/ProcessingStatusWindowController.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using Stage = ProcessingStage;

// A snapshot in which every service exists and is idle.
ProcessingStatusSnapshot everyServiceIdle()
{
    // removableImport and buildPlan stay empty here, so a test that writes through them has to
    // fill them first. Designated initializers must follow the order in which the fields are
    // declared.
    return {.wholeMachine = WholeMachineState{}, .savedScan = SavedScanState{}, .lightroom = LightroomImportState{},
            .applePhotos = ApplePhotosImportState{}, .folderScan = FolderScanState{},
            .thumbnails = ThumbnailBuilderState{}, .thumbnailCache = ThumbnailCacheBuilderState{},
            .culling = CullingState{}, .faces = FaceIndexState{}, .search = SearchIndexState{},
            .negatives = NegativeDetectionState{}};
}

class ContentTest : public ::testing::Test {
protected:
    // The expected texts contain grouped numbers such as 1,234, which would change with the
    // system's locale. The default set here holds for the whole process.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    ProcessingStatusContent content(const ProcessingStatusSnapshot& snapshot)
    {
        // The waiting facts are worked out from the same snapshot as the rows, so an idle row
        // cannot wait for a pass that the snapshot shows as not running.
        return ProcessingStatusContent(snapshot, {.preferences = &m_preferences,
                                                  .waitingFacts = ProcessingStatusContent::waitingFacts(snapshot)});
    }

    // Shows the panel tall enough for every row, with its rows built and laid out.
    static void showBuilt(ProcessingStatusContentView& view)
    {
        // rebuildNow builds the rows at once, and the pass through the event loop afterwards lets
        // the layouts place them. Tests that measure positions depend on both steps.
        view.resize(500, 1600);
        view.show();
        view.rebuildNow();
        QCoreApplication::processEvents();
    }

    // Declared before the preferences because their initializer uses the folder's path. Members
    // are destroyed in reverse order, so the folder also outlives the preferences.
    ovelmere::testing::TempDir m_folder;
    platform::Preferences m_preferences{m_folder / "preferences.json"};
};

TEST_F(ContentTest, LiveKindsComeFirstThenTheRestInDeclarationOrder)
{
    ProcessingStatusSnapshot snapshot = everyServiceIdle();
    EXPECT_EQ(orderedStages(content(snapshot).activeStages()),
              std::vector<Stage>(std::begin(kAllProcessingStages), std::end(kAllProcessingStages)));
    // The preparation kind has its place in the order even when it has no row to show.
    EXPECT_TRUE(content(snapshot).rows(Stage::preparation).empty());

    // Culling is switched on before the cache, yet the cache comes first in the result, so the
    // order in which the fields are set plays no part. The nine kinds that are not live keep their
    // relative order behind the two live ones.
    snapshot.culling->isAnalyzing = true;
    snapshot.thumbnailCache->isBuilding = true;
    const std::vector<Stage> ordered = orderedStages(content(snapshot).activeStages());
    const std::vector<Stage> expected = {Stage::cache,       Stage::culling, Stage::preparation, Stage::scan,
                                         Stage::lightroom,   Stage::applePhotos, Stage::folder, Stage::thumbnails,
                                         Stage::faces,       Stage::search,  Stage::negatives};
    EXPECT_EQ(ordered, expected);
}

TEST_F(ContentTest, WhatCountsAsActiveAndAsWorkInProgress)
{
    // The two expectations answer different questions: stageActive whether this one kind counts as
    // live, workInProgress whether the whole snapshot holds work. They differ in both directions.
    // Thumbnails waiting for the writer are work but not live, while finding libraries is live but
    // not work.
    struct Case {
        const char* name;
        std::function<void(ProcessingStatusSnapshot&)> change;
        bool stageActive;
        Stage stage;
        bool workInProgress;
    };
    const Case cases[] = {
        {"nothing runs", [](auto&) {}, false, Stage::thumbnails, false},
        {"thumbnails wait for the writer: not active, still work", [](auto& s) {
             s.thumbnails->isPreparingRecords = true;
             s.thumbnails->preparationWaitingForWriter = true;
         }, false, Stage::thumbnails, true},
        {"only resolving records is work", [](auto& s) { s.thumbnails->isResolvingRecords = true; }, true,
         Stage::thumbnails, true},
        {"search paused for another job", [](auto& s) {
             // A pause reason outweighs isBuilding, which stays true during the pause, so the
             // search counts neither as live nor as work.
             s.search->isBuilding = true;
             s.search->pausedFor = "face recognition indexing";
         }, false, Stage::search, false},
        {"search rebuild doing its work", [](auto& s) { s.search->isPerformingRebuildWork = true; }, true,
         Stage::search, true},
        {"finding libraries alone", [](auto& s) {
             s.wholeMachine->phase = WholeMachinePhase::choosing;
             s.wholeMachine->isFindingLibraries = true;
         }, true, Stage::scan, false},
        {"a folder import pausing", [](auto& s) {
             // The request alone is enough: isScanning is still true, but the import no longer
             // counts as live or as work.
             s.folderScan->isScanning = true;
             s.folderScan->isPauseRequested = true;
         }, false, Stage::folder, false},
        {"a folder import", [](auto& s) { s.folderScan->isScanning = true; }, true, Stage::folder, true},
        {"deferred post-import preparations", [](auto& s) { s.wholeMachine->deferredPostImportPreparations = 1; },
         false, Stage::preparation, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from an idle snapshot, because hasWorkInProgress covers every
        // kind and a flag left over from an earlier case could decide the result.
        ProcessingStatusSnapshot snapshot = everyServiceIdle();
        c.change(snapshot);
        EXPECT_EQ(content(snapshot).activeStages().count(c.stage) == 1, c.stageActive);
        EXPECT_EQ(content(snapshot).hasWorkInProgress(), c.workInProgress);
    }
}

TEST_F(ContentTest, KindsWithoutTheirServiceShowNothing)
{
    // An absent service is not the same as an idle one. Idle thumbnails, for example, still get a
    // row, while a kind whose state is empty gets none.
    ProcessingStatusSnapshot onlyScan{.folderScan = FolderScanState{.isScanning = true, .totalFiles = 10}};
    for (Stage stage : kAllProcessingStages) {
        if (stage != Stage::folder) {
            EXPECT_TRUE(content(onlyScan).rows(stage).empty());
        }
    }
    ASSERT_EQ(content(onlyScan).rows(Stage::folder).size(), 1u);
    EXPECT_TRUE(content(onlyScan).hasWorkInProgress());
    EXPECT_TRUE(applicationHasActiveWork(onlyScan));
    // With no service at all the answer must be false, reached without reading through an empty
    // state.
    EXPECT_FALSE(applicationHasActiveWork({}));
}

// Uses no fixture, since applicationHasActiveWork takes nothing but the snapshot. Its answer can
// differ from hasWorkInProgress: deferred post-import preparations count as work there but do not
// hold off sleep here.
TEST(ActiveWork, EachLongJobHoldsOffIdleSleepOnItsOwn)
{
    struct Case {
        const char* name;
        std::function<void(ProcessingStatusSnapshot&)> change;
        bool active;
    };
    // Many cases come in pairs, in which a second flag turns a running job into a waiting one. A
    // thumbnail build counts by itself, but not while it prepares its records or waits for the
    // writer; a search build or a negatives run stops counting once pausedFor is set. isRebuilding
    // alone means a rebuild that is merely owed, and isPerformingRebuildWork makes it count. A
    // finished Lightroom import counts again while its post-import work is performed.
    const Case cases[] = {
        {"folder scan", [](auto& s) { s.folderScan->isScanning = true; }, true},
        {"Lightroom import", [](auto& s) { s.lightroom->phase = LightroomPhase::importingKeywords; }, true},
        {"Lightroom waiting to prepare its post-import work",
         [](auto& s) { s.lightroom->phase = LightroomPhase::cataloguingSidecars; s.lightroom->isPreparingPostImport = true; },
         false},
        {"Lightroom post-import work", [](auto& s) { s.lightroom->phase = LightroomPhase::done; s.lightroom->isPerformingPostImportWork = true; }, true},
        {"Lightroom done", [](auto& s) { s.lightroom->phase = LightroomPhase::done; }, false},
        {"Apple Photos import", [](auto& s) { s.applePhotos->phase = ApplePhotosPhase::importingAlbums; }, true},
        {"Apple Photos failed", [](auto& s) { s.applePhotos->phase = ApplePhotosPhase::failed; }, false},
        {"removable-storage import", [](auto& s) { s.removableImport->isRunning = true; }, true},
        {"thumbnail build", [](auto& s) { s.thumbnails->isBuilding = true; }, true},
        {"thumbnail build preparing its records",
         [](auto& s) { s.thumbnails->isBuilding = true; s.thumbnails->isPreparingRecords = true; }, false},
        {"thumbnail build waiting for the writer",
         [](auto& s) { s.thumbnails->isBuilding = true; s.thumbnails->preparationWaitingForWriter = true; }, false},
        {"thumbnail records resolving", [](auto& s) { s.thumbnails->isResolvingRecords = true; }, true},
        {"thumbnail cache", [](auto& s) { s.thumbnailCache->isBuilding = true; }, true},
        {"thumbnail build plan download", [](auto& s) { s.buildPlan->isMaterializing = true; }, true},
        {"culling", [](auto& s) { s.culling->isAnalyzing = true; }, true},
        {"face index", [](auto& s) { s.faces->isBuilding = true; }, true},
        {"search index", [](auto& s) { s.search->isBuilding = true; }, true},
        {"search index paused", [](auto& s) { s.search->isBuilding = true; s.search->pausedFor = "culling"; }, false},
        {"search index rebuild work", [](auto& s) { s.search->isRebuilding = true; s.search->isPerformingRebuildWork = true; }, true},
        {"search index rebuild owed", [](auto& s) { s.search->isRebuilding = true; }, false},
        {"film negatives", [](auto& s) { s.negatives->isRunning = true; }, true},
        {"film negatives paused", [](auto& s) { s.negatives->isRunning = true; s.negatives->pausedFor = "faces"; }, false},
        {"drive discovery", [](auto& s) { s.wholeMachine->phase = WholeMachinePhase::discovering; }, true},
        {"streamed discovery", [](auto& s) { s.wholeMachine->isStreamingDiscovery = true; }, true},
        {"drives being chosen", [](auto& s) { s.wholeMachine->phase = WholeMachinePhase::choosing; }, false},
        {"deferred post-import reads", [](auto& s) { s.wholeMachine->deferredPostImportReads = 1; }, true},
        {"deferred preparations only", [](auto& s) { s.wholeMachine->deferredPostImportPreparations = 1; }, false},
        {"general ingest", [](auto& s) { s.wholeMachine->ingestIsRunning = true; }, true},
        {"general ingest waiting for the writer",
         [](auto& s) { s.wholeMachine->ingestIsRunning = true; s.wholeMachine->ingestIsWaitingForWriter = true; }, false},
        {"saved-scan thumbnail download", [](auto& s) { s.savedScan->materializationLive = true; }, true},
    };
    // The two states that everyServiceIdle leaves empty are filled in here, because some cases
    // write through them and doing that on an empty optional is undefined behaviour.
    ProcessingStatusSnapshot idle = everyServiceIdle();
    idle.removableImport = RemovableImportState{};
    idle.buildPlan = ThumbnailBuildPlanState{};
    // The starting point must be inactive, or the cases that expect true would prove nothing about
    // their own flag.
    EXPECT_FALSE(applicationHasActiveWork(idle));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessingStatusSnapshot snapshot = idle;
        c.change(snapshot);
        EXPECT_EQ(applicationHasActiveWork(snapshot), c.active);
    }
}

TEST_F(ContentTest, RowsFollowTheirServices)
{
    // Waiting for the writer removes both the fraction and the estimated bar, so the row is text
    // alone. The waiting sentence, the ingest's own progress text and the problem count each take
    // a line.
    WholeMachineState ingest{.phase = WholeMachinePhase::ingesting, .ingestIsWaitingForWriter = true,
                             .ingestProgressText = "12 of 40 files", .ingestProblemCount = 1234};
    const auto waiting = scanEverythingRows(ingest, false).front();
    EXPECT_EQ(waiting.detail, "Waiting for another job to finish saving.\n12 of 40 files\n1,234 files have had problems "
                              "so far.");
    EXPECT_FALSE(waiting.fraction.has_value());
    EXPECT_FALSE(waiting.estimateWhenUnknown);

    // The two messages differ just in the closing full stop, and the title turns on it: without it
    // the scan is said to have stopped, with it not to have started. A change to the wording where
    // the message is produced can therefore change the title too.
    WholeMachineState failed{.phase = WholeMachinePhase::failed, .failureMessage = "No mounted volumes were found"};
    EXPECT_EQ(scanEverythingRows(failed, false).front().title, "Scan Everything stopped");
    failed.failureMessage = "No mounted volumes were found.";
    EXPECT_EQ(scanEverythingRows(failed, false).front().title, "Scan Everything did not start");

    // With no total for the videos, the detail says so and an estimated bar is asked for. The
    // inserted count of -2 is shown as 0.
    const auto videos = lightroomRows({.phase = LightroomPhase::importingVideos, .catalogName = "Main",
                                       .insertedImages = -2});
    ASSERT_EQ(videos.size(), 1u);
    EXPECT_TRUE(videos.front().detail.starts_with("Adding videos: Total not yet available.\nPhotos: 0 added"));
    EXPECT_TRUE(videos.front().estimateWhenUnknown);
    // Different identities keep the row for videos from being taken for the row for images.
    EXPECT_NE(lightroomRows({.phase = LightroomPhase::importingImages}).front().identity, videos.front().identity);
    // A failed import whose post-import work is still being prepared gives two rows, one for the
    // result and one for the work after it. A finished import with nothing left to do gives none.
    EXPECT_EQ(lightroomRows({.phase = LightroomPhase::failed, .isPreparingPostImport = true}).size(), 2u);
    EXPECT_TRUE(lightroomRows({.phase = LightroomPhase::done}).empty());

    // The counts cover both word forms, 1 photo and 2 photos. The fraction follows the
    // comparisons, 3 of 10 or 0.3, and not the number of photos checked.
    CullingState grouping{.isAnalyzing = true, .phase = CullingPhase::groupingSimilarPhotos,
                          .similarGroupingStage = SimilarGroupingStage::comparing, .similarFeaturePrintCount = 1,
                          .similarComparisonCount = 3, .similarComparisonTotal = 10, .similarGroupMemberCount = 2};
    EXPECT_EQ(cullingRows(grouping, {}).front().detail,
              "Comparing photos. 1 photo checked; 3 of 10 comparisons done; 2 photos placed in groups.");
    EXPECT_EQ(cullingRows(grouping, {}).front().fraction, 0.3);

    FaceIndexSummary summary{.storeStatus = "work_set_unreadable",
                             .storeMessage = "Ovelmere could not read the face records in its catalog, so no faces were "
                                             "embedded. This is not the same as the index being up to date — the app "
                                             "does not know which faces still need indexing. It will try again the next "
                                             "time the index builds.\n\n",
                             .totalStoredCount = std::numeric_limits<uint64_t>::max()};
    // The status text decides the kind of failure: work_set_unreadable is a failed read and leaves
    // saveFailed false, while disk_full below sets it.
    const auto facts = faceBuildFacts(summary);
    EXPECT_EQ(facts.unreadablePart, 1);
    EXPECT_FALSE(facts.saveFailed);
    // The stored count is unsigned and the fact is signed. A plain conversion of the largest
    // uint64_t would give -1, so the value is held at the largest int64_t instead.
    EXPECT_EQ(facts.readyCount, std::numeric_limits<int64_t>::max());
    summary.storeStatus = "disk_full";
    EXPECT_TRUE(faceBuildFacts(summary).saveFailed);

    // While it finds its work or loads the model, the search build has no count to show, so a
    // second row carries a bar that runs on time, with an estimate of 10 s for finding and 6 s for
    // loading.
    SearchIndexState finding{.isBuilding = true, .phase = SearchIndexPhase::finding};
    const auto searchRowsFinding = searchRows(finding, {});
    ASSERT_EQ(searchRowsFinding.size(), 2u);
    EXPECT_EQ(searchRowsFinding[1].estimateSeconds, 10.0);
    finding.phase = SearchIndexPhase::loadingModel;
    EXPECT_EQ(searchRows(finding, {})[1].estimateSeconds, 6.0);
    // Paused while indexing, the build is down to one row without any bar, because an estimated
    // bar would go on filling while nothing is done.
    finding.phase = SearchIndexPhase::indexing;
    finding.pausedFor = "face recognition indexing";
    const auto pausedRows = searchRows(finding, {});
    ASSERT_EQ(pausedRows.size(), 1u);
    EXPECT_FALSE(pausedRows[0].fraction.has_value());
    EXPECT_FALSE(pausedRows[0].estimateWhenUnknown);

    // Cancelled and paused at once, the row first says that it is stopping, then why it waits,
    // then the counts. The reason is not shown as it stands: "an owed search index build" becomes
    // "the search index still has to be built". The counts stay in the text as 3 of 10, but no bar
    // goes with them.
    NegativeDetectionState paused{.isRunning = true, .isCancelling = true, .pausedFor = "an owed search index build",
                                  .completeCount = 3, .totalCandidateCount = 10};
    const auto negative = negativeRows(paused, {}).front();
    EXPECT_TRUE(negative.detail.starts_with("Stopping. Waiting: the search index still has to be built. 3 of 10. "));
    EXPECT_FALSE(negative.fraction.has_value());
}

// The rows as the panel shows them: title, detail, and which progress part sits where.
struct ShownRow {
    std::string detail;
    std::optional<double> bar;  // the fraction a progress bar shows
    bool estimate = false;
    // Has a meaning only if the row has a bar or an estimate; without either it stays false.
    bool barBeforeDetail = false;
};

std::map<std::string, ShownRow> shownRows(const ProcessingStatusContentView& view)
{
    std::map<std::string, ShownRow> shown;
    for (ProcessingStatusRowView* row : view.rowViews()) {
        // The map is keyed by title, so a row without a title label cannot be entered. If two rows
        // had the same title, the later one would replace the earlier.
        if (!row->titleLabel())
            continue;
        ShownRow entry;
        entry.detail = row->detailLabel()->text().toStdString();
        entry.estimate = row->estimate() != nullptr;
        // The real bar is taken first and the estimate otherwise; the result is null if the row
        // has neither. The cast gives both branches the common type QWidget*.
        QWidget* progress = row->progressBar() ? static_cast<QWidget*>(row->progressBar()) : row->estimate();
        if (row->progressBar())
            entry.bar = progressFraction(*row->progressBar());
        // Compares places in the row's layout and not pixels, so the answer does not depend on the
        // view having been laid out.
        if (progress)
            entry.barBeforeDetail = row->layout()->indexOf(progress) < row->layout()->indexOf(row->detailLabel());
        shown[row->titleLabel()->text().toStdString()] = entry;
    }
    return shown;
}

// The Scan Everything row keeps its identity in every phase; its estimated bar starts when the bar
// first shows, not when the panel first showed the row.
TEST_F(ContentTest, AnEstimatedBarStartsWhenItIsFirstShown)
{
    ProcessingStatusSources sources;
    ProcessingStatusSnapshot snapshot = everyServiceIdle();
    sources.setSnapshot(snapshot);
    ProcessingStatusContentView view(sources, m_preferences, nullptr, {});
    view.rebuildNow();
    // Looks the row up afresh on each call, because a rebuild may replace the row widgets and a
    // pointer kept from before could then dangle.
    const auto scanRow = [&view]() -> ProcessingStatusRowView* {
        for (ProcessingStatusRowView* row : view.rowViews())
            if (row->titleLabel() && row->titleLabel()->text() == "Scan Everything")
                return row;
        return nullptr;
    };
    ASSERT_TRUE(scanRow());
    EXPECT_EQ(scanRow()->estimate(), nullptr) << "not running: no bar";
    const QDateTime firstShown = QDateTime::currentDateTimeUtc();
    // Lets the clock move past firstShown. The strict comparison below would fail if the bar
    // started in the same millisecond.
    while (QDateTime::currentDateTimeUtc() <= firstShown)
        QCoreApplication::processEvents();

    snapshot.wholeMachine->phase = WholeMachinePhase::loading;
    sources.setSnapshot(snapshot);
    view.rebuildNow();
    ASSERT_TRUE(scanRow() && scanRow()->estimate());
    const QDateTime barShown = scanRow()->estimate()->startedAt();
    EXPECT_GT(barShown, firstShown);
    // Nothing in the snapshot has changed, so the bar must keep its start time; a new one would
    // throw it back to the beginning at every rebuild.
    view.rebuildNow();
    EXPECT_EQ(scanRow()->estimate()->startedAt(), barShown) << "a rebuilt panel keeps the bar's clock";
}

TEST_F(ContentTest, FolderThumbnailCacheCullingAndFaceRowsInThePanel)
{
    ProcessingStatusSources sources;
    ProcessingStatusSnapshot snapshot = everyServiceIdle();
    // No total is set, so the row falls back to an estimated bar even though a pause has been
    // requested.
    snapshot.folderScan = FolderScanState{.isScanning = true, .isPauseRequested = true};
    snapshot.thumbnails = ThumbnailBuilderState{.isBuilding = true, .isResolvingRecords = true,
                                                .preparationWaitingForWriter = true};
    // More files are completed than the total allows for. The text shows the raw 12 of 10, while
    // the bar is held at 1.0.
    snapshot.thumbnailCache = ThumbnailCacheBuilderState{.isBuilding = true, .totalFiles = 10, .completedFiles = 12,
                                                         .builtCount = 3};
    // 1,200 of 2,400 gives a bar at 0.5, and the skipped count of -1 is shown as 0. Cancelling
    // puts "Stopping." in front but leaves the bar in place.
    snapshot.culling = CullingState{.isAnalyzing = true, .phase = CullingPhase::analyzing, .isCancelling = true,
                                    .analyzedCount = 1200, .skippedCount = -1, .failedCount = 1,
                                    .totalCandidateCount = 2400};
    // Four faces are processed but the total is missing, so the text does not mention the four and
    // an estimated bar stands in for the fraction.
    snapshot.faces = FaceIndexState{.isBuilding = true, .processedFaces = 4};
    sources.setSnapshot(snapshot);
    ProcessingStatusContentView view(sources, m_preferences, nullptr, {});
    showBuilt(view);

    std::map<std::string, ShownRow> rows = shownRows(view);
    // operator[] on a map adds an empty entry for a missing title. Checking with count first makes
    // a missing row fail as missing and not as a wrong detail.
    ASSERT_TRUE(rows.count("Folder import"));
    EXPECT_EQ(rows["Folder import"].detail, "Pausing. Total not yet available");
    EXPECT_TRUE(rows["Folder import"].estimate);
    ASSERT_TRUE(rows.count("Thumbnails"));
    EXPECT_EQ(rows["Thumbnails"].detail, "Waiting for another job to finish saving.")
        << "resolving records wins over building";
    EXPECT_FALSE(rows["Thumbnails"].bar.has_value());
    EXPECT_FALSE(rows["Thumbnails"].estimate) << "no bar at all while waiting for the writer";
    ASSERT_TRUE(rows.count("Thumbnail cache"));
    EXPECT_EQ(rows["Thumbnail cache"].detail, "12 of 10; 3 thumbnails made.");
    EXPECT_EQ(rows["Thumbnail cache"].bar, 1.0);
    EXPECT_FALSE(rows["Thumbnail cache"].barBeforeDetail);
    ASSERT_TRUE(rows.count("Intelligent Culling"));
    EXPECT_EQ(rows["Intelligent Culling"].detail, "Stopping. 1,200 of 2,400. 1,200 analyzed, 0 skipped, 1 failed.");
    EXPECT_EQ(rows["Intelligent Culling"].bar, 0.5);
    ASSERT_TRUE(rows.count("Face recognition index"));
    EXPECT_EQ(rows["Face recognition index"].detail, "Total not yet available faces checked.");
    EXPECT_TRUE(rows["Face recognition index"].estimate);

    // Making thumbnails: the bar sits between title and detail in the panel.
    snapshot.thumbnails = ThumbnailBuilderState{.isBuilding = true, .completed = 5, .recordsTotal = 20, .built = 4,
                                                .total = 18, .writeFailures = 1};
    sources.setSnapshot(snapshot);
    view.rebuildNow();
    QCoreApplication::processEvents();
    rows = shownRows(view);
    // Two totals meet in this text: the files checked, 5 of 20, and the thumbnails made, 4 of
    // about 18. The bar follows the files, which gives 0.25.
    EXPECT_EQ(rows["Thumbnails"].detail, "Files checked: 5 of 20.\n4 thumbnails made, of about 18. 1 could not be saved.");
    EXPECT_EQ(rows["Thumbnails"].bar, 0.25);
    EXPECT_TRUE(rows["Thumbnails"].barBeforeDetail);

    // Finished work leaves the folder and cache rows out; idle thumbnails keep a row without a bar.
    snapshot.folderScan = FolderScanState{};
    snapshot.thumbnailCache = ThumbnailCacheBuilderState{};
    snapshot.thumbnails = ThumbnailBuilderState{};
    sources.setSnapshot(snapshot);
    view.rebuildNow();
    // shownRows returns copies of what the widgets showed, so the map has to be read again after
    // each rebuild.
    rows = shownRows(view);
    EXPECT_FALSE(rows.count("Folder import"));
    EXPECT_FALSE(rows.count("Thumbnail cache"));
    ASSERT_TRUE(rows.count("Thumbnails"));
    EXPECT_FALSE(rows["Thumbnails"].bar.has_value());
    EXPECT_FALSE(rows["Thumbnails"].estimate);
}

// The rows of one kind stay together: the search build's row and its estimated bar closer than
// two kinds are, the Lightroom rows as far apart as kinds.
TEST_F(ContentTest, TheRowsOfOneKindFormOneStack)
{
    // Fixes the text size, so that the gaps are measured at a known scale.
    m_preferences.setInteger(kTextSizePreferenceKey, 2);
    struct Case {
        const char* name;
        std::function<void(ProcessingStatusSnapshot&)> change;
        std::string first, second;
        // The expected distance in pixels from the bottom edge of the first row to the top edge of
        // the second.
        int gap;
    };
    const Case cases[] = {
        {"search build", [](auto& s) { s.search = SearchIndexState{.isBuilding = true, .phase = SearchIndexPhase::finding}; },
         "search-building", "search-finding", 5},
        {"Lightroom after a failed import",
         [](auto& s) { s.lightroom = LightroomImportState{.phase = LightroomPhase::failed, .isPreparingPostImport = true}; },
         "lightroom-after", "lightroom-result", 14},
    };
    for (const Case& c : cases) {
        // Each case builds its own sources and view, so no row of the search case is left over
        // when the Lightroom rows are measured.
        SCOPED_TRACE(c.name);
        ProcessingStatusSources sources;
        ProcessingStatusSnapshot snapshot = everyServiceIdle();
        c.change(snapshot);
        sources.setSnapshot(snapshot);
        ProcessingStatusContentView view(sources, m_preferences, nullptr, {});
        showBuilt(view);
        std::map<std::string, ProcessingStatusRowView*> rows;
        // Rows are found by identity here and not by title, which also reaches a row that has no
        // title label.
        for (ProcessingStatusRowView* row : view.rowViews())
            rows[row->model().identity] = row;
        ASSERT_TRUE(rows.count(c.first) && rows.count(c.second));
        // A row's own position is relative to its parent, so both edges are mapped into the view
        // before they are compared. The point at y = height() lies just below the row's last
        // pixel, so two rows that touch would give a gap of 0.
        const int firstBottom = rows[c.first]->mapTo(&view, QPoint(0, rows[c.first]->height())).y();
        const int secondTop = rows[c.second]->mapTo(&view, QPoint(0, 0)).y();
        EXPECT_EQ(secondTop - firstBottom, c.gap);
        // A common parent shows that both rows belong to one stack. That parent needs an
        // accessible name, so that a screen reader can tell which kind the stack is for.
        EXPECT_EQ(rows[c.first]->parentWidget(), rows[c.second]->parentWidget());
        EXPECT_FALSE(rows[c.first]->parentWidget()->accessibleName().isEmpty());
    }
}

// The search build's own estimated bar has its caption below it, a secondary caption at the
// panel's text size.
TEST_F(ContentTest, TheSearchBuildsEstimatedBarHasASecondaryCaptionBelowIt)
{
    // Size 3 means a scale of 1.55, against 1.1 when nothing is set, so a caption that ignored the
    // preference would fail the font check.
    m_preferences.setInteger(kTextSizePreferenceKey, 3);
    ProcessingStatusSources sources;
    ProcessingStatusSnapshot snapshot = everyServiceIdle();
    snapshot.search = SearchIndexState{.isBuilding = true, .phase = SearchIndexPhase::loadingModel};
    sources.setSnapshot(snapshot);
    ProcessingStatusContentView view(sources, m_preferences, nullptr, {});
    showBuilt(view);
    // The build has two rows in this phase, and the one with the estimated bar is known by its
    // identity. It stays null if no row matches, which the assertion catches before the pointer is
    // used.
    ProcessingStatusRowView* barRow = nullptr;
    for (ProcessingStatusRowView* row : view.rowViews())
        if (row->model().identity == "search-loading")
            barRow = row;
    ASSERT_TRUE(barRow && barRow->estimate());
    const QLabel* caption = barRow->estimate()->labelView();
    EXPECT_EQ(caption->text(), "Estimated progress");
    EXPECT_DOUBLE_EQ(caption->font().pointSizeF(), scaledFontPointSize(TextStyle::caption, 1.55));
    // The secondary look comes from a palette role and not from a fixed colour, so it follows a
    // change of palette.
    EXPECT_EQ(caption->foregroundRole(), QPalette::PlaceholderText);
    // Geometry has a meaning only after the layout has run, which showBuilt takes care of.
    EXPECT_GT(caption->geometry().top(), barRow->estimate()->bar()->geometry().top());
}

TEST_F(ContentTest, ThePanelsFooterFollowsATextSizeChangeWhileItIsOpen)
{
    ProcessingStatusSources sources;
    sources.setSnapshot(everyServiceIdle());
    ProcessingStatusWindowController controller;
    // Both callbacks hold references to the sources and the fixture's preferences, so neither may
    // run after those are gone. The test tears the panel down while they still exist.
    controller.configure({.makeContent = [&]() -> QWidget* {
                              return new ProcessingStatusContentView(sources, m_preferences, nullptr, {});
                          },
                          .textScale = [&] { return currentTextScale(m_preferences); }});
    controller.showRequested();
    ASSERT_TRUE(controller.panel());
    // The footer is found once and the pointer is kept, so the checks after the change require
    // this same widget to take on the new size, not a replacement.
    auto* footer = controller.panel()->findChild<ProcessingStatusFooter*>();
    ASSERT_TRUE(footer);
    EXPECT_DOUBLE_EQ(footer->closeButton()->font().pointSizeF(), scaledFontPointSize(TextStyle::callout, 1.1));

    m_preferences.setInteger(kTextSizePreferenceKey, 3);
    const double large = scaledFontPointSize(TextStyle::callout, 1.55);
    // The new size reaches the footer while the event loop runs, so the test polls for it. The
    // wait ends as soon as the size matches, and the 60000 ms are just the upper limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return footer->closeButton()->font().pointSizeF() == large; }, 60000));
    EXPECT_DOUBLE_EQ(footer->note()->font().pointSizeF(), scaledFontPointSize(TextStyle::caption, 1.55));
    controller.tearDown();
}

TEST_F(ContentTest, IdleRowsTellWhatTheyWaitFor)
{
    // The pending flag is what makes the culling pass owe work. With thumbnails being built at the
    // same time, the row says that it waits for them; without the flag it would show the
    // earlier-run line.
    m_preferences.setBool("cullingPassPending", true);
    ProcessingStatusSnapshot snapshot = everyServiceIdle();
    snapshot.thumbnails->isBuilding = true;
    const auto culling = content(snapshot).rows(Stage::culling);
    ASSERT_EQ(culling.size(), 1u);
    EXPECT_EQ(culling.front().detail, "Waiting to start. It runs after thumbnails are made.");
    // No pending flag is set for thumbnails, so once the build is over their row falls back to the
    // earlier-run line. The last problem is added on a line of its own and does not replace it.
    snapshot.thumbnails->isBuilding = false;
    snapshot.thumbnails->lastFailureMessage = "The disk is full.";
    EXPECT_EQ(content(snapshot).rows(Stage::thumbnails).front().detail,
              "No earlier run is recorded.\nLast problem: The disk is full.");
    // The stored stamp names the model for which description search was unavailable, and it counts
    // only while the current stamp is equal to it. With 1.1 (2) against 1.0 (1) the search is no
    // longer held to be unavailable, although the part after the bar is the same.
    m_preferences.setString("searchIndexModelUnavailableStamp", "1.0 (1)|1.0-coreml-fp16");
    snapshot.search->currentModelStamp = "1.1 (2)|1.0-coreml-fp16";
    EXPECT_FALSE(isDescriptionSearchUnavailable(*snapshot.search, m_preferences));
    snapshot.search->currentModelStamp = "1.0 (1)|1.0-coreml-fp16";
    EXPECT_TRUE(isDescriptionSearchUnavailable(*snapshot.search, m_preferences));
}

}  // namespace
}  // namespace ovelmere
