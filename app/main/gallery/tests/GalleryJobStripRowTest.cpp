/*
 * Drives the gallery's job-strip row by feeding it states and services, then checks which strip it
 * shows, what the strip says and what its buttons do. Most tests push plain state structs into
 * ProcessingStatusSources and read shownStrip() straight afterwards, so the row has to react
 * within the setter call. The others attach a real service, such as a backup, a copy or a cloud
 * download, and wait on the event loop while it runs. Button clicks are checked through counters,
 * through the service's cancel flag, or through callbacks that write a cleared state back into the
 * sources. States persist in the sources until they are overwritten, so the order of the setter
 * calls within a test is part of what it checks.
 */
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QLocale>
#include <QTest>
#include <QTimer>
#include <qcoro/qcorotimer.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "app/backup/BackupRestoreService.h"
#include "app/cloud/CloudMaterializeTriggerRegistry.h"
#include "app/cloud/CopyCloudGate.h"
#include "app/cloud/SinglePhotoDownload.h"
#include "app/cloud/testing/CloudPlaceholderFiles.h"
#include "app/export/CopyPlanner.h"
#include "app/export/CopyService.h"
#include "app/export/ResizedExportService.h"
#include "app/export/ZipExportService.h"
#include "app/fileimport/materialize/MaterializeService.h"
#include "app/fileimport/unfinished/FileImportCarryOnStatus.h"
#include "app/gallery/panes/FolderSyncRollupProbe.h"
#include "app/gallery/panes/GalleryBottomStrips.h"
#include "app/gallery/panes/GalleryLongJobStrips.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/main/gallery/GalleryExportStrips.h"
#include "app/main/gallery/GalleryJobStripRow.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/ImportInterruptionNotice.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/operationlog/strip/BackupRestoreStatus.h"
#include "app/operationlog/strip/BuildProgressStatus.h"
#include "app/operationlog/strip/BuildSummaryStatus.h"
#include "app/operationlog/strip/DownloadProgressStatus.h"
#include "app/operationlog/strip/ImportInterruptionStatus.h"
#include "app/operationlog/strip/NegativeDetectionStripStatus.h"
#include "app/operationlog/strip/PhotosThumbnailBuildStatus.h"
#include "app/operationlog/strip/ScanProgressStatus.h"
#include "app/operationlog/strip/SearchIndexStripStatus.h"
#include "app/operationlog/strip/SimilarStackFileTypeSplitStripStatus.h"
#include "app/operationlog/strip/SinglePhotoDownloadStatus.h"
#include "app/operationlog/strip/StripItemStyle.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

// The gallery's job-strip row with the copy, ZIP and resized export services its strips follow.
struct ExportStripsRow {
    // Members are built in the order of their declaration below, whatever the order of this list.
    // The row needs the strips and sources first, and the export strips need the three services
    // and the row, so exports comes last.
    ExportStripsRow()
        : row(strips, sources, {}, 1.0)
        , copy({})
        , zip(nullptr)
        , resized(nullptr)
        , exports(new GalleryExportStrips(strips, copy, zip, resized, 1.0, &row))
    {
        // The row and the export strips refer to each other: exports takes the row's address in
        // its constructor, so the row can be told about exports only once both exist.
        row.setExportStrips(exports);
    }
    // Keep this order when adding members. It also fixes teardown, which runs backwards: the
    // services go first, then the row, and the strips and sources that the row was built on go
    // last.
    GalleryBottomStrips strips;
    ProcessingStatusSources sources;
    GalleryJobStripRow row;
    CopyService copy;
    ZipExportService zip;
    ResizedExportService resized;
    GalleryExportStrips* exports;
};

// Takes the jobs one after another on a single row. Each job is ended by setting its state back
// before the next is checked, because a state left running could outrank the one under test.
TEST(GalleryJobStripRow, ShowsTheChosenStripWhileAJobRunsAndHidesTheRowAfter)
{
    ovelmere::testing::ensureApplication();
    GalleryBottomStrips strips;
    ProcessingStatusSources sources;
    int pauses = 0;
    int faceIndexStops = 0;
    GalleryJobStripRow row(strips, sources,
                           {.pauseScan = [&] { ++pauses; }, .pauseThumbnails = {}, .stopCulling = {}, .stopNegativeDetection = {},
                            .stopFaceIndex = [&] { ++faceIndexStops; }},
                           1.0);
    // QWidget::isVisible() is true only when the widget and its ancestors up to the window are
    // shown, so without this call the visibility checks below would fail whichever strip the row
    // chose.
    strips.show();
    auto* scan = strips.findChild<ScanProgressStatus*>();
    auto* thumbnails = strips.findChild<PhotosThumbnailBuildStatus*>();
    ASSERT_NE(scan, nullptr);
    ASSERT_NE(thumbnails, nullptr);
    EXPECT_FALSE(strips.jobStripRow()->isVisible()) << "nothing runs at first";

    // No event loop turn lies between these setters and the checks, so the row must choose its
    // strip and update the text synchronously.
    sources.setFolderScan(FolderScanState{.isScanning = true, .processedFiles = 40, .totalFiles = 3000});
    sources.setThumbnails(ThumbnailBuilderState{.isBuilding = true});
    EXPECT_TRUE(strips.jobStripRow()->isVisible());
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::scan) << "an import outranks the thumbnail build";
    EXPECT_TRUE(scan->isVisible());
    EXPECT_FALSE(thumbnails->isVisible());
    EXPECT_EQ(scan->text()->text().toStdString(), "Scanning… 40 of 3,000");
    ASSERT_NE(scan->pauseButton(), nullptr);
    scan->pauseButton()->click();
    EXPECT_EQ(pauses, 1) << "Pause asks the scan service to pause";

    // The thumbnail build set earlier is still running, so ending the scan uncovers it: the row
    // re-evaluates every source and does not merely hide the strip that ended.
    sources.setFolderScan(FolderScanState{.isScanning = false});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::photosThumbnailBuild);
    EXPECT_FALSE(scan->isVisible());
    EXPECT_TRUE(thumbnails->isVisible());

    sources.setThumbnails(ThumbnailBuilderState{.isBuilding = false});
    EXPECT_FALSE(strips.jobStripRow()->isVisible());
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::none);

    // Culling, and a film-negative pass once it knows what it checks.
    auto* culling = strips.findChild<GalleryLongJobStrip*>();
    // Several jobs share the GalleryLongJobStrip class, and findChild returns just one match. The
    // visibility and text checks below confirm that this one belongs to culling.
    ASSERT_NE(culling, nullptr);
    sources.setCulling(CullingState{.isAnalyzing = true, .analyzedCount = 3, .totalCandidateCount = 10});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::culling);
    EXPECT_TRUE(culling->isVisible());
    // The expected text comes from the same function and the stored snapshot, so this checks that
    // the strip carries the culling wording without fixing the wording itself.
    EXPECT_EQ(culling->text(), intelligentCullingStrip(*sources.snapshot().culling).text);
    sources.setCulling(CullingState{});
    // The candidate count keeps its default here, so a running flag alone does not bring up the
    // strip; with 5 candidates, as set next, it does.
    sources.setNegatives(NegativeDetectionState{.isRunning = true});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::none) << "a pass with nothing to check stays out of sight";
    sources.setNegatives(NegativeDetectionState{.isRunning = true, .totalCandidateCount = 5});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::negativeDetection);
    EXPECT_TRUE(strips.jobStripRow()->isVisible());

    // The face index build, with its counts and a Cancel that stops it.
    sources.setNegatives(NegativeDetectionState{});
    const FaceIndexState faces{.isBuilding = true, .processedFaces = 4, .totalFaces = 10, .embeddedFaces = 3};
    sources.setFaces(faces);
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::faceIndex);
    // The long-job strips of the other jobs are children of the same widget, so the one in use is
    // found by its visibility.
    GalleryLongJobStrip* shown = nullptr;
    for (GalleryLongJobStrip* strip : strips.findChildren<GalleryLongJobStrip*>())
        if (strip->isVisible())
            shown = strip;
    ASSERT_NE(shown, nullptr);
    // The second argument, 3, is the embeddedFaces value set above; the two have to be changed
    // together.
    EXPECT_EQ(shown->text(), faceIndexStrip(faces, 3).text);
    shown->button()->click();
    EXPECT_EQ(faceIndexStops, 1);
    sources.setFaces(FaceIndexState{});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::none);

    // The one-time separation of stacks that mix file types, once it splits.
    sources.setStackSplit(StackSplitState{.isRunning = true, .totalStacks = 10, .splitStacks = 3});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::stackSplit);
    auto* split = strips.findChild<SimilarStackFileTypeSplitStripStatus*>();
    ASSERT_NE(split, nullptr);
    EXPECT_TRUE(split->isVisible());
    EXPECT_EQ(split->text()->text().toStdString(), "Separating JPEG and RAW stacks… 3 of 10");
    // The counts stay at 10 of 10 and just isRunning changes, which shows that the flag, not the
    // counts, takes the strip away.
    sources.setStackSplit(StackSplitState{.isRunning = false, .totalStacks = 10, .splitStacks = 10});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::none);
}

// Builds up several outcomes at once and then clears them from the top, so each check also proves
// that the next one was waiting underneath. The dismissal callbacks here only count; they clear
// nothing, so the test removes each outcome itself through the sources.
TEST(GalleryJobStripRow, TheSearchIndexBuildAndTheLastNoticesAndSummariesShowWithTheirButtons)
{
    ovelmere::testing::ensureApplication();
    GalleryBottomStrips strips;
    ProcessingStatusSources sources;
    int pauses = 0;
    int searchDismissals = 0;
    int thumbnailDismissals = 0;
    int negativeDismissals = 0;
    GalleryJobStripRow row(strips, sources,
                           {.pauseSearchIndex = [&] { ++pauses; },
                            .dismissSearchIndexFailure = [&] { ++searchDismissals; },
                            .dismissNegativeSummary = [&] { ++negativeDismissals; },
                            .dismissThumbnailFailure = [&] { ++thumbnailDismissals; }},
                           1.0);
    strips.show();
    // Looks for a visible button whose accessible name begins with "Dismiss", since hidden strips
    // may have such buttons too. The cast on the last return is needed because both returns of the
    // lambda must deduce the same pointer type, which a bare nullptr would not.
    const auto visibleDismiss = [&] {
        for (QPushButton* button : strips.findChildren<QPushButton*>())
            if (button->isVisible() && button->accessibleName().startsWith(QStringLiteral("Dismiss")))
                return button;
        return static_cast<QPushButton*>(nullptr);
    };

    // Running flag and old notice are set in one state on purpose: the row has to choose between
    // two strips that the same source could fill.
    sources.setSearch(SearchIndexState{.isBuilding = true, .phase = SearchIndexPhase::indexing, .totalCount = 10,
                                       .processedCount = 4, .lastFailureNotice = "an older failure"});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::searchIndex) << "a running build outranks its last failure";
    auto* search = strips.findChild<SearchIndexStripStatus*>();
    ASSERT_NE(search, nullptr);
    EXPECT_TRUE(search->isVisible());
    ASSERT_NE(search->pauseButton(), nullptr);
    search->pauseButton()->click();
    EXPECT_EQ(pauses, 1);

    // A failed thumbnail build's notice outranks the search index's.
    const std::string notice = "12 thumbnails could not be saved. The thumbnail folder may be full or unwritable.";
    // A setter replaces the whole state, so leaving out isBuilding ends the index build and just
    // the notice remains.
    sources.setSearch(SearchIndexState{.lastFailureNotice = "The search index could not be built."});
    sources.setThumbnails(ThumbnailBuilderState{.lastFailureMessage = notice});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::thumbnailFailureNotice);
    EXPECT_TRUE(strips.jobStripRow()->isVisible());
    EXPECT_FALSE(search->isVisible());
    // The notice is found by its exact text among the visible labels, so the check does not depend
    // on which widget class shows it.
    bool noticeShown = false;
    for (QLabel* label : strips.findChildren<QLabel*>())
        noticeShown = noticeShown || (label->isVisible() && label->text().toStdString() == notice);
    EXPECT_TRUE(noticeShown);
    ASSERT_NE(visibleDismiss(), nullptr);
    visibleDismiss()->click();
    EXPECT_EQ(thumbnailDismissals, 1);

    // The last film-negative pass's summary comes before the search index's notice.
    sources.setNegatives(NegativeDetectionState{.lastSummary = NegativeDetectionSummary{.message = "Checked 40 photos."}});
    sources.setThumbnails(ThumbnailBuilderState{});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::negativeDetectionSummary);
    auto* negatives = strips.findChild<NegativeDetectionSummaryStatus*>();
    ASSERT_NE(negatives, nullptr);
    EXPECT_TRUE(negatives->isVisible());
    negatives->dismissButton()->click();
    EXPECT_EQ(negativeDismissals, 1);

    sources.setNegatives(NegativeDetectionState{});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::searchIndexFailure);
    // A notice replaced while the services changed goes later; the one in the slot is shown.
    SearchIndexFailureStatus* failure = nullptr;
    // isHidden() tells whether this widget itself was hidden, regardless of its ancestors, so it
    // sorts out a replaced notice that is still a child and awaiting deletion. Visibility on
    // screen is then checked separately.
    for (SearchIndexFailureStatus* made : strips.findChildren<SearchIndexFailureStatus*>())
        if (!made->isHidden())
            failure = made;
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->isVisible());
    // Only the start is compared, because the strip adds a hint after the notice's own text.
    EXPECT_TRUE(failure->text()->text().startsWith(QStringLiteral("The search index could not be built.")))
        << failure->text()->text().toStdString();
    failure->dismissButton()->click();
    EXPECT_EQ(searchDismissals, 1);
    // The thumbnail counter must still be 1 from the earlier click: a Dismiss button calls its own
    // callback and no other.
    EXPECT_EQ(thumbnailDismissals, 1);

    sources.setSearch(SearchIndexState{});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::none);
    EXPECT_FALSE(strips.jobStripRow()->isVisible());
}

// Intelligent Culling ends while an older thumbnail notice stands: its result line shows in the
// notice's place and says what it made and marked and where to see them; dismissed, the notice
// is back, and a newer notice in turn comes first.
TEST(GalleryJobStripRow, TheNewestOutcomeShowsFirstAndAnOlderOneWaitsUnderIt)
{
    ovelmere::testing::ensureApplication();
    GalleryBottomStrips strips;
    ProcessingStatusSources sources;
    // This callback clears the culling state the way a real dismissal would, so one click runs the
    // full circle: button, callback, sources, row. The sources are declared before the row and
    // therefore outlive the callback that refers to them.
    GalleryJobStripRow row(strips, sources, {.dismissCullingSummary = [&] { sources.setCulling(CullingState{}); }}, 1.0);
    strips.show();
    // Matches on the start of the text, and needs the written return type because one of its
    // returns is a plain nullptr.
    const auto visibleLine = [&](const QString& start) -> QLabel* {
        for (QLabel* label : strips.findChildren<QLabel*>())
            if (label->isVisible() && label->text().startsWith(start))
                return label;
        return nullptr;
    };
    const std::string notice =
        "A thumbnail could not be made for 1 file, because it could not be opened as a picture or video.";
    // Set first so that it counts as the older outcome once culling has ended. The test is about
    // the order in which outcomes arrive, so moving this line below the culling states would
    // change what it proves.
    sources.setThumbnails(ThumbnailBuilderState{.lastFailureMessage = notice});
    ASSERT_EQ(row.shownStrip(), GalleryJobStrip::thumbnailFailureNotice);

    sources.setCulling(CullingState{.isAnalyzing = true, .phase = CullingPhase::analyzing, .totalCandidateCount = 12});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::culling);
    // With isAnalyzing left false and a summary present, this is a finished run. Its numbers
    // reappear in the expected line: 12 of 12 processed, 12 analyzed, 3 stacks, and 12 photos
    // marked.
    const CullingState ended{.analyzedCount = 12,
                             .totalCandidateCount = 12,
                             .lastSummary = CullingSummary{.analyzedCount = 12, .similarStackCount = 3}};
    sources.setCulling(ended);
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::cullingSummary) << "the newest result shows, not the older notice";
    EXPECT_FALSE(row.thumbnailFailureText()->isVisible());
    QLabel* line = visibleLine(QStringLiteral("Intelligent Culling complete"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("Intelligent Culling complete: 12 of 12 processed · 12 analyzed · 3 "
                                           "similar-photo stacks made · 12 photos marked with a Focus Quality score — "
                                           "see the stacks in Photos; find the marked photos with Query… ▸ Analysis ▸ "
                                           "Focus Quality"));

    QPushButton* dismiss = nullptr;
    // The search stays within the line's own parent, so the click cannot land on the Dismiss
    // button of another strip, such as the waiting thumbnail notice.
    for (QPushButton* button : line->parentWidget()->findChildren<QPushButton*>())
        if (button->isVisible() && button->accessibleName() == QStringLiteral("Dismiss"))
            dismiss = button;
    ASSERT_NE(dismiss, nullptr);
    // The click clears just the culling state. The thumbnail message was never touched in the
    // sources, which is why the older notice can come back with its text unchanged.
    dismiss->click();
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::thumbnailFailureNotice) << "the older notice waited under it";
    EXPECT_TRUE(row.thumbnailFailureText()->isVisible());
    EXPECT_EQ(row.thumbnailFailureText()->text().toStdString(), notice);

    // The same finished state arrives again after having been cleared, so it counts as the newest
    // outcome once more. The thumbnail message that follows has a new text, and that change moves
    // it in front.
    sources.setCulling(ended);
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::cullingSummary);
    sources.setThumbnails(ThumbnailBuilderState{.lastFailureMessage = std::string("A thumbnail could not be made for 2 files.")});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::thumbnailFailureNotice) << "a newer notice comes first in turn";
}

// Runs a real backup in a temporary folder while a scan state stands in the sources, and looks at
// the row from inside the backup's own signal.
TEST(GalleryJobStripRow, ABackupsStripOutranksEveryOtherJobAndOffersCancelWhileItRuns)
{
    ovelmere::testing::ensureApplication();
    // Declared first so that it is destroyed last, after the preferences and the backup service
    // that work inside it.
    ovelmere::testing::TempDir folder;
    platform::Preferences preferences(folder.path() / "preferences.json");
    BackupRestoreService::Environment environment;
    environment.temporaryFolder = folder.path() / "tmp";
    std::filesystem::create_directories(environment.temporaryFolder);
    std::filesystem::create_directories(folder.path() / "backups");
    // The folder and alert callbacks answer at once, so no dialog opens and the test cannot stall
    // waiting for a person. The same folder is returned whatever purpose is asked for.
    environment.chooseFolder = [&](BackupRestoreService::FolderPurpose) -> std::optional<std::filesystem::path> {
        return folder.path() / "backups";
    };
    environment.alert = [](const BackupAlert&) { return 0; };
    BackupRestoreService backup(preferences, std::move(environment));
    // Reports that no writer is busy, so the check has nothing to hold against starting the
    // backup.
    backup.setWritersBusyCheck([] { return false; });

    GalleryBottomStrips strips;
    ProcessingStatusSources sources;
    GalleryJobStripRow row(strips, sources, {}, 1.0);
    // The row is attached before the test connects its own handler below. Qt calls directly
    // connected slots in the order of connection, so whatever the row connected here has run by
    // the time the handler reads it.
    row.setBackup(backup);
    strips.show();
    sources.setFolderScan(FolderScanState{.isScanning = true, .processedFiles = 1, .totalFiles = 9});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::scan);
    auto* status = strips.findChild<BackupRestoreStatus*>();
    ASSERT_NE(status, nullptr);

    // Seen as the backup starts, before it can end.
    bool shownWhileRunning = false;
    // Both flags are taken at the same moment. Once shownWhileRunning is true, later signals
    // return early, so cancelShown cannot be overwritten by a state seen after the backup's end.
    bool cancelShown = false;
    // Serves as the connection's context object. It is declared after the backup and the flags and
    // so is destroyed before them, which ends the connection while everything the handler refers
    // to is still alive.
    QObject watching;
    QObject::connect(&backup, &BackupRestoreService::stateChanged, &watching, [&] {
        if (!backup.isBackingUp() || shownWhileRunning)
            return;
        shownWhileRunning = row.shownStrip() == GalleryJobStrip::backupRestore && status->isVisible();
        cancelShown = status->cancelButton()->isVisible();
    });
    // Runs an event loop until the backup's coroutine has finished, so the checks after it see the
    // ended state. That is why the running state must be caught in the signal handler.
    QCoro::waitFor(backup.backUp(BackupMode::catalogueOnly));
    EXPECT_TRUE(shownWhileRunning) << "the backup's strip shows ahead of the scan";
    EXPECT_TRUE(cancelShown);
    EXPECT_FALSE(backup.isBackingUp());
    // The scan state was never changed during the backup, so its strip returns without a new
    // setter call.
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::scan) << "the scan's strip returns when the backup ends";
    EXPECT_FALSE(status->isVisible());
}

// Follows one copy through three strips: preparing, copying and the result line, which then goes
// away by itself.
TEST(GalleryJobStripRow, ACopyShowsItsProgressThenItsResultLine)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir folder;
    std::vector<coreapi::ImageRecord> records;
    for (int n = 0; n < 3; ++n) {
        coreapi::ImageRecord record;
        record.id = n + 1;
        record.fileName = "IMG_" + std::to_string(n) + ".jpg";
        record.filePath = (folder.path() / record.fileName).string();
        // The temporary stream is closed at the end of the statement, so the file is complete on
        // the disk before the plan or the copy looks at it.
        std::ofstream(record.filePath) << "photo " << n;
        // "photo " and one digit make 7 bytes. This holds for n from 0 to 2; a two-digit n would
        // need 8.
        record.fileSize = 7;
        records.push_back(record);
    }
    ExportStripsRow f;
    f.strips.show();
    EXPECT_FALSE(f.strips.jobStripRow()->isVisible());

    f.copy.setPreparing(true);
    EXPECT_EQ(f.row.shownStrip(), GalleryJobStrip::copyPreparing);
    GalleryLongJobStrip* preparing = nullptr;
    // Matches on the text as well as on visibility, which tells the preparing strip from the other
    // long-job strips of the same class.
    for (auto* strip : f.strips.findChildren<GalleryLongJobStrip*>())
        if (strip->isVisible() && strip->text() == QStringLiteral("Preparing copy\u2026"))
            preparing = strip;
    ASSERT_TRUE(preparing);
    EXPECT_EQ(preparing->bar()->width(), 180) << "a full-width bar, not a spinner";
    // In Qt a progress bar whose minimum and maximum are both 0 shows a busy state instead of a
    // percentage, which is how the strip says that the amount of work is not yet known.
    EXPECT_EQ(preparing->bar()->maximum(), 0) << "with no fraction";
    const std::filesystem::path destination = folder.path() / "copies";
    // Noted before the run, for the same destination that the copy is given. The 2 comes back in
    // the result text below, beside the count of copied files.
    f.exports->noteSkippedRawOnly(destination.string(), 2);
    const CopyPlanner::Plan plan =
        CopyPlanner::planNow(records, destination, false, CopyPlanner::CopyMode::withoutDuplicates);
    std::vector<GalleryJobStrip> seen;
    // Three tiny files may be copied faster than a polling wait would notice, so the strip is
    // recorded on every state signal and the list is searched afterwards for the copying strip.
    QObject::connect(&f.copy, &CopyService::stateChanged, [&] { seen.push_back(f.row.shownStrip()); });
    f.copy.start(plan.groups, 3, destination, 0, {}, false, records);
    // qWaitFor keeps processing events while it polls, which the copy needs in order to go on; a
    // plain sleep would not do that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.row.shownStrip() == GalleryJobStrip::copyResult; }, 20000));
    EXPECT_NE(std::find(seen.begin(), seen.end(), GalleryJobStrip::copying), seen.end()) << "progress showed";
    // The 3 of 3 comes from the run itself and the 2 from the note made before it, so the line
    // joins two sources.
    EXPECT_EQ(f.exports->resultText(GalleryJobStrip::copyResult).toStdString(),
              "Copied 3 of 3 · 2 photos without a JPEG skipped (JPEG only)");
    EXPECT_TRUE(f.strips.jobStripRow()->isVisible());
    // A run that went well leaves its line for a moment only.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.strips.jobStripRow()->isVisible(); }, 10000));
    EXPECT_TRUE(std::filesystem::exists(destination / "IMG_2.jpg"));
}

// The copies up to `open` go ahead, the rest wait until `released`. Each held copy keeps the gate
// alive: a copy cancelled with the run may still wake after the test that held it has ended.
struct CopyGate {
    // Compared with the number in a copy's file name: with 1000, copies 0 to 999 pass at once and
    // copy 1000 is the first to wait.
    int open = 1000;
    bool released = false;
};

// Asked before each copy.
QCoro::Task<bool> heldSave(std::string destination, std::shared_ptr<const CopyGate> gate)
{
    // The copy's number is read from its file name, so ".../1005.jpg" gives 1005. std::stoi throws
    // on a name that does not start with a number, so destinations used with this check need
    // numeric names. The parameters are taken by value so that they live in the coroutine across
    // its waits.
    const int index = std::stoi(std::filesystem::path(destination).stem().string());
    while (index >= gate->open && !gate->released) {
        // Waits 10 ms and looks again. Awaiting the timer hands control back to the event loop, so
        // the interface, the click on Cancel and the other copies can proceed meanwhile.
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(10);
        co_await timer;
    }
    // The test counts on this answer letting the copy go ahead: the copies that pass the gate are
    // the ones counted as copied.
    co_return false;
}

// Runs two copies on the same service: an empty one, to see the strip at zero, and one of 1200
// files held at 1000, so that the count, the bar and the effect of Cancel can be read at a known
// point.
TEST(GalleryJobStripRow, ACopyCountsItsFilesAndCancelStopsTheRun)
{
    ovelmere::testing::ensureApplication();
    // Fixes the digit grouping, since the text expected below writes "1,000 of 1,200" with commas.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ovelmere::testing::TempDir folder;
    const std::filesystem::path source = folder.path() / "IMG.jpg";
    std::ofstream(source) << "photo";
    const std::filesystem::path destination = folder.path() / "copies";
    // Every way out of the test lets the held copies go before the fixture is torn down.
    const auto gate = std::make_shared<CopyGate>();
    ExportStripsRow f;
    // A shared_ptr made with a deleter calls it even when the pointer is null, so this releases
    // the gate on any exit, including the early return of a failed ASSERT. It is declared after
    // the fixture and so runs before the fixture is destroyed.
    const std::shared_ptr<void> letGo(nullptr, [gate](void*) { gate->released = true; });
    f.strips.show();
    const auto shownStrip = [&]() -> GalleryLongJobStrip* {
        for (GalleryLongJobStrip* strip : f.strips.findChildren<GalleryLongJobStrip*>())
            if (strip->isVisible())
                return strip;
        return nullptr;
    };

    // A run with nothing to copy shows its empty counts and an empty bar while it copies. It may end
    // before the call returns, so the row is read as the run announces its start.
    std::optional<GalleryJobStrip> shownAtStart;
    // Filled in during the empty run and used again for the second one, so the test also expects
    // the row to keep the same strip widget between the runs.
    GalleryLongJobStrip* copying = nullptr;
    std::string textAtStart;
    // A value the bar is not expected to have, so a bar that was never read fails the comparison
    // with 0.
    int barAtStart = -1;
    const QMetaObject::Connection started = QObject::connect(&f.copy, &CopyService::stateChanged, [&] {
        // Records just the first signal sent while the service is copying. Later signals, such as
        // the one at the end, must not overwrite what was seen at the start.
        if (shownAtStart || !f.copy.state().isCopying)
            return;
        shownAtStart = f.row.shownStrip();
        copying = shownStrip();
        if (copying) {
            textAtStart = copying->text().toStdString();
            barAtStart = copying->bar()->value();
        }
    });
    f.copy.start({}, 0, destination, 0, {}, false, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.copy.lastResult().has_value(); }, 10000));
    QObject::disconnect(started);
    // An optional without a value is unequal to any strip, so this also fails when the start was
    // never seen.
    ASSERT_EQ(shownAtStart, GalleryJobStrip::copying);
    ASSERT_NE(copying, nullptr);
    EXPECT_EQ(textAtStart, "Copying\u2026 0 of 0");
    EXPECT_EQ(barAtStart, 0);

    // Installed after the empty run and before the large one. The lambda holds its own share of
    // the gate and passes it on to each waiting copy.
    f.copy.setEditorSaveCheck([gate](const std::string& path) { return heldSave(path, gate); });
    std::vector<CopyGroup> groups;
    // The destinations are named "0.jpg" to "1199.jpg" because heldSave reads the copy's number
    // from the name. They all copy the same small source file, which keeps the run cheap.
    for (int n = 0; n < 1200; ++n)
        groups.push_back({.destinationRelativePaths = {std::to_string(n) + ".jpg"}, .candidates = {source.string()}});
    f.copy.start(groups, 1200, destination, 0, {}, false, {});
    // The count can rest at 1000 because the remaining 200 copies wait at the gate, so the checks
    // below do not race with the run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.copy.state().processedFiles == 1000; }, 60000));
    ASSERT_EQ(f.row.shownStrip(), GalleryJobStrip::copying);
    EXPECT_EQ(copying->text().toStdString(), "Copying\u2026 1,000 of 1,200");
    // 1000 of 1200 is 5/6. Multiplying before dividing keeps the integer arithmetic from losing
    // the fraction.
    EXPECT_EQ(copying->bar()->value(), copying->bar()->maximum() * 5 / 6);
    ASSERT_NE(copying->button(), nullptr);
    EXPECT_EQ(copying->button()->text().toStdString(), "Cancel");
    // Cancel has to come before the release. In the opposite order the 200 waiting copies could
    // pass the gate and be made, and the count of 1000 below would no longer hold.
    copying->button()->click();
    gate->released = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.copy.lastResult().has_value(); }, 20000));
    // The empty run left a result as well; the cancelled termination and the 1000 copies tell this
    // result from that one.
    EXPECT_EQ(f.copy.lastResult()->termination, CopyResult::Termination::cancelled);
    EXPECT_EQ(f.copy.lastResult()->copiedCount, 1000) << "the copies still waiting were not made";
}

}  // namespace

// Uses a real MaterializeService whose download step is replaced by a coroutine that the test lets
// through one file at a time.
TEST(GalleryJobStripRow, AMaterializeRunShowsItsCountAndCancelReachesTheService)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::IsolatedUserFolders folders;
    // The catalogue is created inside the isolated folder, and the test stops here if that fails,
    // before anything is built on it.
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "catalogue.db").string())));
    OperationLogNotifier notifier;
    NewJobAdmission admission;
    admission.setOpen(true);
    CullingProgressTracker culling(notifier, {});
    OperationLogRecorder recorder(notifier, admission, culling);
    CloudMaterializeTriggerRegistry registry;

    // Three placeholders: their sizes stand, none of their bytes are on the disk.
    std::vector<coreapi::ImageRecord> records;
    for (int64_t id = 1; id <= 3; ++id) {
        coreapi::ImageRecord record;
        record.id = id;
        record.filePath = (folders.root() / ("p" + std::to_string(id) + ".jpg")).string();
        record.fileSize = 4096;
        { std::ofstream created(record.filePath); }
        // The scope above closes the empty file first. Resizing then gives it its 4096 bytes of
        // length without any content being written, as the record's size requires.
        std::filesystem::resize_file(record.filePath, record.fileSize);
        ASSERT_TRUE(ovelmere::testing::markCloudPlaceholder(record.filePath));
        records.push_back(record);
    }
    int allowed = 0;  // how many downloads may finish
    int finished = 0;
    MaterializeService::Services services;
    // Both dialog callbacks return at once, so the run goes on without a person.
    services.ask = [](const CloudPromptText&) { return 1; };
    services.inform = [](const std::string&, const std::string&) {};
    // Lets a download finish only while finished is below allowed. With allowed at 1 the first
    // passes and raises finished to 1, and the next waits because 1 >= 1. A coroutine lambda's
    // captures live in the lambda, not in the coroutine, so the service that holds it must outlive
    // the calls, and the two counters must outlive the service.
    services.download = [&allowed, &finished](std::filesystem::path file, double, std::function<bool()> cancelled)
        -> QCoro::Task<MaterializeService::DownloadResult> {
        while (finished >= allowed && !cancelled()) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(10);
            co_await timer;
        }
        // Asked again after the loop, because cancellation also ends the waiting. Returning here
        // keeps a stopped download from writing its file or raising the count.
        if (cancelled())
            co_return MaterializeService::DownloadResult::cancelled;
        std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(4096, 'x');
        ++finished;
        co_return MaterializeService::DownloadResult::healed;
    };
    MaterializeService service(recorder, registry, std::move(services));

    GalleryBottomStrips strips;
    ProcessingStatusSources sources;
    GalleryJobStripRow row(strips, sources, {}, 1.0);
    row.setMaterialize(&service);
    strips.show();
    EXPECT_FALSE(strips.jobStripRow()->isVisible());

    // The task is kept so that the test can wait for the run's end after cancelling it.
    auto running = service.materialize(records);
    ASSERT_TRUE(QTest::qWaitFor([&] { return row.shownStrip() == GalleryJobStrip::materialize; }, 10000));
    EXPECT_TRUE(strips.jobStripRow()->isVisible());
    GalleryLongJobStrip* shown = nullptr;
    for (GalleryLongJobStrip* strip : strips.findChildren<GalleryLongJobStrip*>())
        if (strip->isVisible())
            shown = strip;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text().toStdString(), "Materializing… 0 of 3");

    // The waiting download sees this on its next 10 ms look. One file goes through and the rest
    // keep waiting, so the count stays at 1 for the checks.
    allowed = 1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.processedCount() == 1; }, 10000));
    EXPECT_EQ(shown->text().toStdString(), "Materializing… 1 of 3");
    // Sets the service's cancel flag, which the waiting download reads through its cancelled
    // function; this is what lets the held run end.
    shown->button()->click();
    EXPECT_TRUE(service.cancelRequested());
    // QCoro tasks can be moved but not copied. Waiting here matters beyond the checks: the
    // coroutine refers to locals of this test and has to end before they are destroyed.
    QCoro::waitFor(std::move(running));
    EXPECT_NE(row.shownStrip(), GalleryJobStrip::materialize);
    EXPECT_FALSE(shown->isVisible());
}

TEST(GalleryJobStripRow, ACopysCloudDownloadShowsItsCountsAndBytesAndCancelStopsIt)
{
    ovelmere::testing::ensureApplication();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ovelmere::testing::TempDir folder;
    std::vector<CopyCloudItem> items;
    for (int n = 0; n < 2; ++n) {
        const auto path = folder.path() / ("cloud" + std::to_string(n) + ".jpg");
        { std::ofstream created(path); }
        // Each file claims 2,000,000 bytes, and the same figure goes into its item, so the two
        // items together give the 4 MB in the strip's text.
        std::filesystem::resize_file(path, 2'000'000);
        ASSERT_TRUE(ovelmere::testing::markCloudPlaceholder(path));
        items.push_back({path.string(), 2'000'000});
    }
    // The provider delivers the first file only; the second waits until the run is stopped.
    CloudMaterializeTriggerRegistry registry{[first = items[0].filePath](const std::filesystem::path& path)
                                                 -> std::optional<std::string> {
        // The first path was copied into the lambda, so the comparison does not depend on the item
        // list. A match gets its content and loses its placeholder mark; any other path is left as
        // it was and its download stays pending.
        if (path.string() == first) {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
            ovelmere::testing::clearCloudPlaceholderMark(path);
        }
        return std::nullopt;
    }};
    // Answers the question in code, so the download starts without a dialog.
    CopyCloudGate gate(registry, [](const CopyCloudQuestion&) { return CopyCloudChoice::download; });
    ExportStripsRow f;
    // The export strips have to follow the gate before the run begins, so that its first changes
    // reach the row.
    f.exports->followCopyDownloads(gate);
    f.strips.show();
    EXPECT_FALSE(f.strips.jobStripRow()->isVisible());

    auto running = gate.offerDownloadBeforeCopy(items);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.processedCount() == 1; }, 20000));
    EXPECT_EQ(f.row.shownStrip(), GalleryJobStrip::copyCloudDownload);
    GalleryLongJobStrip* shown = nullptr;
    for (GalleryLongJobStrip* strip : f.strips.findChildren<GalleryLongJobStrip*>())
        if (strip->isVisible())
            shown = strip;
    ASSERT_NE(shown, nullptr);
    // The 2 MB counted as done is the first item's stated size; the callback wrote just 8192 bytes
    // to the file.
    EXPECT_EQ(shown->text().toStdString(), "Downloading\u2026 1 of 2  (2 MB of 4 MB)");
    ASSERT_NE(shown->button(), nullptr);
    EXPECT_EQ(shown->button()->text().toStdString(), "Cancel");
    shown->button()->click();
    EXPECT_TRUE(gate.cancelRequested());
    // Waiting returns the gate's answer and also makes sure that the run has ended before the gate
    // and registry are destroyed.
    EXPECT_FALSE(QCoro::waitFor(std::move(running))) << "a stopped download refuses the copy";
    EXPECT_NE(f.row.shownStrip(), GalleryJobStrip::copyCloudDownload);
    EXPECT_FALSE(shown->isVisible());
}

TEST(GalleryJobStripRow, SinglePhotoDownloadsShowWhileListedAndCancelStopsEachOfThem)
{
    ovelmere::testing::ensureApplication();
    GalleryBottomStrips strips;
    ProcessingStatusSources sources;
    GalleryJobStripRow row(strips, sources, {}, 1.0);
    // The tracker is shared by the whole process, so downloads left in it would still be listed
    // for a later test. That is one reason why both are finished at the end.
    SinglePhotoDownloadTracker& tracker = SinglePhotoDownloadTracker::shared();
    row.setSinglePhotoDownloads(tracker);
    strips.show();
    EXPECT_FALSE(strips.jobStripRow()->isVisible());

    // Nothing is downloaded and the paths need not exist: begin() merely lists an entry. The
    // second has no known size, so the strip must also cope with that.
    const auto first = tracker.begin("/p/IMG_1.jpg", 5'000'000, false);
    const auto second = tracker.begin("/p/IMG_2.jpg", std::nullopt, false);
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::singlePhotoDownload);
    EXPECT_TRUE(strips.jobStripRow()->isVisible());
    auto* status = strips.findChild<SinglePhotoDownloadStatus*>();
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isVisible());
    // The strip has one Cancel button for the whole list, so a single click has to reach both
    // entries.
    status->cancelButton()->click();
    EXPECT_TRUE(first->isCancelRequested());
    EXPECT_TRUE(second->isCancelRequested());
    EXPECT_FALSE(status->cancelButton()->isEnabled()) << "every listed download was asked to stop";

    // A cancel request does not end an entry by itself; the strip is expected to go once both have
    // been reported as finished.
    tracker.finish(first);
    tracker.finish(second);
    EXPECT_NE(row.shownStrip(), GalleryJobStrip::singlePhotoDownload);
    EXPECT_FALSE(status->isVisible());
}

TEST(GalleryJobStripRow, TheCarriedOnImportsLineShowsFirstWhenItAsksForThePersonAndLateOtherwise)
{
    ovelmere::testing::ensureApplication();
    GalleryBottomStrips strips;
    ProcessingStatusSources sources;
    GalleryJobStripRow row(strips, sources, {}, 1.0);
    FileImportCarryOnStatus status;
    // A plain label is enough here, because the row decides just when the line is seen and leaves
    // its content alone.
    auto* line = new QLabel("carry-on line");
    row.setFileImportStatus(&status, line);
    strips.show();
    auto* scan = strips.findChild<ScanProgressStatus*>();
    ASSERT_NE(scan, nullptr);
    EXPECT_FALSE(line->isVisible());

    // Its pass names itself in the scan strip.
    status.setPassInFlight(true, true);
    // The sentence about the unfinished import is put on a line of its own above the usual scan
    // count, so the scan strip speaks for the import while the pass runs.
    sources.setFolderScan(FolderScanState{.isScanning = true, .processedFiles = 1, .totalFiles = 2});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::scan);
    EXPECT_EQ(scan->text()->text().toStdString(),
              "This File Import was not finished when Ovelmere was last closed. It is carrying on by itself.\n"
              "Scanning… 1 of 2");

    // The same line can take two places in the order. Needing the person lifts it above a running
    // scan; otherwise the scan wins and the line appears when nothing else is shown.
    struct Case { const char* name; bool needsPerson; bool scanning; GalleryJobStrip shown; };
    const Case cases[] = {
        {"asks for the person during a scan", true, true, GalleryJobStrip::fileImportAttention},
        {"waits by itself during a scan", false, true, GalleryJobStrip::scan},
        {"waits by itself with nothing else shown", false, false, GalleryJobStrip::fileImportCarryOn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both inputs are set anew for each case, since the status and the sources keep their
        // values from the previous one. Between the two calls the row may briefly show something
        // else, so it is read after both.
        status.setWaitingItems({{.runID = 4, .itemID = "A", .message = "waiting", .needsPerson = c.needsPerson}});
        sources.setFolderScan(FolderScanState{.isScanning = c.scanning, .processedFiles = 1, .totalFiles = 2});
        EXPECT_EQ(row.shownStrip(), c.shown);
        EXPECT_TRUE(strips.jobStripRow()->isVisible());
        // fileImportAttention and fileImportCarryOn both show this one widget, so it is visible in
        // every case except the one that the scan wins.
        EXPECT_EQ(line->isVisible(), c.shown != GalleryJobStrip::scan);
        EXPECT_EQ(scan->isVisible(), c.shown == GalleryJobStrip::scan);
    }

    // The last case left no scan running, so dismissing the line leaves the row with nothing to
    // show.
    status.dismissShownLine();
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::none);
    EXPECT_FALSE(line->isVisible());
}

// Checks the enabled state of Import Again against the other sources, apart from whether the
// notice is the strip on show.
TEST(GalleryJobStripRow, ImportAgainWaitsWhileALibraryImportPreparesOrAScanRuns)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir folder;
    platform::Preferences preferences(folder.path() / "preferences.json");
    GalleryBottomStrips strips;
    ProcessingStatusSources sources;
    GalleryJobStripRow row(strips, sources, {}, 1.0);
    ImportInterruptionNotice notice(preferences);
    int importsAgain = 0;
    auto* interruption = new ImportInterruptionStatus(1.0, notice, false, [&] { ++importsAgain; });
    row.setImportInterruption(notice, interruption);
    strips.show();
    notice.setPending(ImportInterruptionPending{.runId = 7, .kindToken = "apple_import", .startedAt = "x"});
    ASSERT_EQ(row.shownStrip(), GalleryJobStrip::importInterruption);
    EXPECT_TRUE(interruption->importButton()->isEnabled());

    // A Lightroom import still preparing has no strip of its own, so the notice stays on show, dimmed.
    sources.setLightroom(LightroomImportState{.phase = LightroomPhase::preparing});
    ASSERT_EQ(row.shownStrip(), GalleryJobStrip::importInterruption);
    EXPECT_FALSE(interruption->importButton()->isEnabled());
    // QAbstractButton::click() does nothing on a disabled button, so the counter staying at 0
    // confirms that the button is really disabled and not just drawn dimmed.
    interruption->importButton()->click();
    EXPECT_EQ(importsAgain, 0);
    EXPECT_TRUE(interruption->dismissButton()->isEnabled()) << "dismissing stays possible";

    sources.setLightroom(LightroomImportState{.phase = LightroomPhase::done});
    EXPECT_TRUE(interruption->importButton()->isEnabled());
    // From here the button itself is examined rather than the strip shown, because its enabled
    // state can be read even when another strip holds the row.
    sources.setFolderScan(FolderScanState{.isScanning = true});
    EXPECT_FALSE(interruption->importButton()->isEnabled()) << "a scan runs";
    sources.setFolderScan(FolderScanState{});
    interruption->importButton()->click();
    // Of the two clicks in this test, just the one made with nothing else running reached the
    // callback.
    EXPECT_EQ(importsAgain, 1);
}

// Builds the order up from the bottom and takes it down again. The lower entries stay set while
// higher ones come and go, so their return at the end shows that they were waiting and not lost.
TEST(GalleryJobStripRow, TheLibraryImportsSearchIndexNoticesInterruptedImportsAndFolderChangesTakeTheirTurn)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir folder;
    platform::Preferences preferences(folder.path() / "preferences.json");
    GalleryBottomStrips strips;
    ProcessingStatusSources sources;
    int searchPauses = 0, searchDismissals = 0, negativeDismissals = 0, thumbnailDismissals = 0;
    GalleryJobStripRow row(strips, sources,
                           {.pauseSearchIndex = [&] { ++searchPauses; },
                            .dismissSearchIndexFailure = [&] { ++searchDismissals; },
                            .dismissNegativeSummary = [&] { ++negativeDismissals; },
                            .dismissThumbnailFailure = [&] { ++thumbnailDismissals; }},
                           1.0);
    ImportInterruptionNotice notice(preferences);
    // Bare widgets are enough for the interruption and folder lines, since this test looks only at
    // their visibility.
    auto* interruption = new QWidget;
    row.setImportInterruption(notice, interruption);
    FolderSyncRollupProbe probe;
    auto* syncPending = new QWidget;
    row.setFolderSyncPending(probe, syncPending);
    strips.show();
    EXPECT_FALSE(strips.jobStripRow()->isVisible()) << "nothing to report at first";

    // Last of all: folders Folder Sync found changed.
    probe.observe(FolderSyncSweepState{.changedDirCounts = {{"/photos/2024", {3, 0}}}});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::syncPending);
    EXPECT_TRUE(strips.jobStripRow()->isVisible());
    EXPECT_TRUE(syncPending->isVisible());

    // An interrupted import comes before it.
    notice.setPending(ImportInterruptionPending{.runId = 4, .kindToken = "lr_import", .startedAt = "x"});
    // The folder changes are still reported by the probe; they are covered, not cleared, and are
    // expected back at the end.
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::importInterruption);
    EXPECT_TRUE(interruption->isVisible());
    EXPECT_FALSE(syncPending->isVisible());

    // The notices of the thumbnail builder, film-negative detection and the search index, in that order.
    sources.setSearch(SearchIndexState{.lastFailureNotice = std::string("The search index could not be built.")});
    // All three outcomes are set before the first check, so clearing them one by one below
    // uncovers the next without any further state being supplied.
    sources.setNegatives(NegativeDetectionState{.lastSummary = NegativeDetectionSummary{.message = "2 film negatives found in 9 photos"}});
    sources.setThumbnails(ThumbnailBuilderState{.lastFailureMessage = std::string("The thumbnail folder is a file.")});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::thumbnailFailureNotice);
    EXPECT_FALSE(interruption->isVisible());
    ASSERT_NE(row.thumbnailFailureText(), nullptr);
    EXPECT_TRUE(row.thumbnailFailureText()->isVisible());
    EXPECT_EQ(row.thumbnailFailureText()->text().toStdString(), "The thumbnail folder is a file.");
    // Clicks whatever buttons the notice's container holds; a count of exactly 1 shows that one of
    // them dismisses and that it does so once. The callback just counts, so the notice stays until
    // the source is cleared below.
    for (QPushButton* button : row.thumbnailFailureText()->parentWidget()->findChildren<QPushButton*>())
        button->click();
    EXPECT_EQ(thumbnailDismissals, 1);

    sources.setThumbnails(ThumbnailBuilderState{});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::negativeDetectionSummary);
    ASSERT_NE(row.negativeSummary(), nullptr);
    EXPECT_TRUE(row.negativeSummary()->isVisible());
    EXPECT_EQ(row.searchIndexFailure(), nullptr) << "a notice not shown is not made";
    for (QPushButton* button : row.negativeSummary()->findChildren<QPushButton*>())
        button->click();
    EXPECT_EQ(negativeDismissals, 1);

    sources.setNegatives(NegativeDetectionState{});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::searchIndexFailure);
    // The row made this widget when the notice's turn came; it was still null while the
    // film-negative summary was showing.
    auto* failure = qobject_cast<SearchIndexFailureStatus*>(row.searchIndexFailure());
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->isVisible());
    // The row of text is the notice as given, followed by a hint on where to look further.
    EXPECT_EQ(failure->text()->text().toStdString(), "The search index could not be built. · check View ▸ Logging");
    failure->dismissButton()->click();
    EXPECT_EQ(searchDismissals, 1);

    // A running index build and a Photos library import outrank every notice.
    sources.setSearch(SearchIndexState{.isBuilding = true, .totalCount = 10, .processedCount = 2});
    // This state no longer carries a failure notice, so what the build outranks here is the
    // interrupted import and the folder changes, both of which still stand.
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::searchIndex);
    auto* building = strips.findChild<SearchIndexStripStatus*>();
    ASSERT_NE(building, nullptr);
    EXPECT_TRUE(building->isVisible());
    // Both jobs are running now, so this compares two active jobs rather than a job and a notice.
    sources.setApplePhotos(ApplePhotosImportState{.phase = ApplePhotosPhase::importingAssets, .total = 40, .processed = 5});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::applePhotosImport);
    EXPECT_FALSE(building->isVisible());
    bool importShown = false;
    for (GalleryLongJobStrip* strip : strips.findChildren<GalleryLongJobStrip*>())
        if (strip->isVisible())
            importShown = strip->text() == applePhotosImportStrip(*sources.snapshot().applePhotos).text;
    EXPECT_TRUE(importShown);

    // Clears everything above the folder changes, one source at a time. An empty optional
    // withdraws the interrupted import, which has no idle state of its own to set.
    sources.setApplePhotos(ApplePhotosImportState{});
    sources.setSearch(SearchIndexState{});
    notice.setPending(std::nullopt);
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::syncPending);
    // A sweep that reports no changed folders takes the last strip away, and with it the row.
    probe.observe(FolderSyncSweepState{});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::none);
    EXPECT_FALSE(strips.jobStripRow()->isVisible());
}

// The thumbnail cache's build (Stop asks first), the build plan's download of online-only
// originals, the Apple Photos originals' download and the last cache build's summary each show
// their strip, in the table's order, and keep the row up on their own.
TEST(GalleryJobStripRow, TheThumbnailCacheItsDownloadsAndItsSummaryShowTheirStrips)
{
    ovelmere::testing::ensureApplication();
    GalleryBottomStrips strips;
    ProcessingStatusSources sources;
    int stops = 0;
    // The stop callback counts, while the summary's dismissal writes an empty builder state into
    // the sources. The row is not told of the dismissal directly; it follows from the state
    // change.
    GalleryJobStripRow row(strips, sources,
                           {.stopThumbnailCacheBuild = [&] { ++stops; },
                            .dismissThumbnailBuildSummary = [&] { sources.setThumbnailCache(ThumbnailCacheBuilderState{}); }},
                           1.0);
    strips.show();
    const auto visibleLongJob = [&]() -> GalleryLongJobStrip* {
        for (GalleryLongJobStrip* strip : strips.findChildren<GalleryLongJobStrip*>())
            if (strip->isVisible())
                return strip;
        return nullptr;
    };

    // The numbers give the text expected below: 4 of 10 done and 2 without access, while the 1
    // failed fits 4 completed less 3 built.
    sources.setThumbnailCache(ThumbnailCacheBuilderState{.isBuilding = true, .totalFiles = 10, .completedFiles = 4,
                                                         .builtCount = 3, .noAccessSkipped = 2});
    // All three sources are active together, so clearing them from the top also shows the order
    // between the two downloads.
    sources.setBuildPlan(ThumbnailBuildPlanState{.isMaterializing = true});
    sources.setApplePhotosMaterialize(ApplePhotosMaterializeState{.isMaterializing = true});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::thumbnailCacheBuild) << "the cache build comes first of the three";
    EXPECT_TRUE(strips.jobStripRow()->isVisible());
    auto* build = strips.findChild<BuildProgressStatus*>();
    ASSERT_NE(build, nullptr);
    EXPECT_TRUE(build->isVisible());
    EXPECT_EQ(build->text()->text().toStdString(), "Building thumbnails… 4 of 10 · 2 no access · 1 failed");
    {
        // The answers are used in turn, one for each alert, and must be in place before the click,
        // because a modal alert holds up the code that opened it. The first click gets Keep
        // Building and leaves the counter at 0; the second gets Stop and raises it to 1.
        ovelmere::testing::AlertAnswerer answerer({QStringLiteral("Keep Building"), QStringLiteral("Stop")});
        build->cancelButton()->click();
        EXPECT_EQ(stops, 0) << "Keep Building leaves the build be";
        build->cancelButton()->click();
        EXPECT_EQ(stops, 1);
        // An ASSERT rather than an EXPECT, because reading the first alert from an empty list
        // would be undefined.
        ASSERT_EQ(answerer.seen().size(), 2u);
        const ovelmere::testing::SeenAlert& alert = answerer.seen().front();
        EXPECT_EQ(alert.title, QStringLiteral("Stop building thumbnails?"));
        EXPECT_EQ(alert.informativeText, QStringLiteral("Thumbnails already built are kept; you can resume later."));
        EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("Stop"), QStringLiteral("Keep Building")}));
    }

    sources.setThumbnailCache(std::nullopt);
    // The Apple Photos download set earlier is still active, so this also shows that the build
    // plan's download comes before it.
    sources.setBuildPlan(ThumbnailBuildPlanState{
        .isMaterializing = true,
        .download = {.processedCount = 2, .totalCount = 5, .bytesDone = 2'000'000, .bytesTotal = 5'000'000}});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::buildDownload);
    auto* download = strips.findChild<DownloadProgressStatus*>();
    ASSERT_NE(download, nullptr);
    EXPECT_TRUE(download->isVisible());
    EXPECT_EQ(download->text()->text().toStdString(), downloadProgressText(sources.snapshot().buildPlan->download));
    // Fixes the count at the start of the text and leaves the wording of the byte amounts to the
    // function compared above.
    EXPECT_TRUE(download->text()->text().startsWith(QStringLiteral("Downloading… 2 of 5  (")));
    EXPECT_FALSE(download->cancelButton()->isVisible()) << "the plan takes no request to stop its download";

    sources.setBuildPlan(ThumbnailBuildPlanState{});
    sources.setApplePhotosMaterialize(
        ApplePhotosMaterializeState{.isMaterializing = true, .processedCount = 1, .totalCount = 3});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::applePhotosMaterialize);
    EXPECT_TRUE(strips.jobStripRow()->isVisible());
    EXPECT_FALSE(download->isVisible());
    GalleryLongJobStrip* iCloud = visibleLongJob();
    ASSERT_NE(iCloud, nullptr);
    EXPECT_EQ(iCloud->text().toStdString(), "Downloading from iCloud… 1 of 3");
    EXPECT_FALSE(iCloud->button()->isVisible()) << "the gate takes no request to stop";
    // The counts stay at 3 of 3 and the running flag falls back to false, which is enough to empty
    // the row.
    sources.setApplePhotosMaterialize(ApplePhotosMaterializeState{.processedCount = 3, .totalCount = 3});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::none);
    EXPECT_FALSE(strips.jobStripRow()->isVisible());

    // The last build's summary stays until dismissed; the dismissal clears it in the builder.
    sources.setThumbnailCache(
        ThumbnailCacheBuilderState{.lastBuildSummary = ThumbnailCacheBuildSummary{.built = 1204, .noAccess = 3}});
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::thumbnailBuildSummary);
    EXPECT_TRUE(strips.jobStripRow()->isVisible());
    BuildSummaryStatus* summary = nullptr;
    // The summary is chosen by its visibility, so another widget of the same class that is not on
    // show is passed over.
    for (BuildSummaryStatus* made : strips.findChildren<BuildSummaryStatus*>())
        if (made->isVisible())
            summary = made;
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->text()->text().toStdString(), "Built 1,204 · 3 no access");
    // The click clears the builder state through the callback given to the row. Nothing else is
    // active by now, so the whole row is expected to disappear.
    summary->dismissButton()->click();
    EXPECT_EQ(row.shownStrip(), GalleryJobStrip::none);
    EXPECT_FALSE(strips.jobStripRow()->isVisible());
}
