/*
 * Checks the status texts under the gallery and the choice of which one shows. Plain activity
 * structs go into chooseGalleryJobStrip(), which returns a single strip by priority, with
 * GalleryOutcomeOrder supplying the age of finished outcomes. Other functions turn job states and
 * results into a line of text with a symbol, a bar or a button title, and GalleryLongJobStrip
 * displays such content. The last test feeds sweep states to FolderSyncRollupProbe and counts its
 * signals. Most tests need no widget, and only those that create a QObject call
 * ensureApplication().
 */
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

#include "app/gallery/panes/FolderSyncRollupProbe.h"
#include "app/gallery/panes/GalleryJobStripChooser.h"
#include "app/gallery/panes/GalleryLongJobStrips.h"
#include "app/gallery/panes/GalleryResultLines.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/infrastructure/widgets/TextScale.h"

using namespace ovelmere;

namespace {

class GalleryStatusLines : public ::testing::Test {
protected:
    // The expected texts contain grouped numbers such as 1,204, so the default locale is fixed and
    // the machine's settings cannot change them.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

}  // namespace

TEST_F(GalleryStatusLines, TheJobStripRowShowsTheFirstRowThatHolds)
{
    using S = GalleryJobStrip;
    struct Case {
        const char* name;
        GalleryJobActivity activity;
        GalleryJobStrip strip;
    };
    // Most cases set several flags at once, because the subject is which one wins. The pairs show
    // that a backup hides a copy, and that a running zip hides a finished copy's result.
    const Case cases[] = {
        {"nothing", {}, S::none},
        {"a backup during a copy", {.backingUp = true, .copying = true}, S::backupRestore},
        {"the copy after the backup", {.copying = true}, S::copying},
        {"an import line asking for the person beats every job but backup",
         {.carryOnAttention = true, .scanning = true, .copying = true}, S::fileImportAttention},
        {"Lightroom preparing has no strip of its own: the scan decides",
         {.lightroomPhase = LightroomPhase::preparing, .scanning = true}, S::scan},
        {"Lightroom importing keywords", {.lightroomPhase = LightroomPhase::importingKeywords}, S::lightroomImport},
        {"Apple Photos preparing", {.applePhotosPhase = ApplePhotosPhase::preparing}, S::applePhotosImport},
        {"a zip running after a copy ended", {.zipping = true, .copyResultShown = true}, S::zipping},
        {"the copy result when the zip ended", {.copyResultShown = true}, S::copyResult},
        {"a plain carried-on line before the interrupted import",
         {.carryOnShownLine = true, .importInterruptionPending = true, .folderSyncRollupPending = true},
         S::fileImportCarryOn},
        {"the cloud notice", {.launchCloudNoticeCount = 1, .folderSyncRollupPending = true}, S::cloudNotice},
        {"sync pending alone", {.folderSyncRollupPending = true}, S::syncPending},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chooseGalleryJobStrip(c.activity), c.strip);
    }
}

// Among the finished outcomes the newest shows first; a running job still comes before them, and
// the rows after them wait until none holds.
TEST_F(GalleryStatusLines, TheNewestFinishedOutcomeShowsFirst)
{
    using S = GalleryJobStrip;
    GalleryOutcomeOrder order;
    // Each note() call passes the full list of outcomes that hold at that moment, with their
    // texts; one left out of the list counts as gone.
    order.note({{S::thumbnailFailureNotice, "A thumbnail could not be made for 1 file."}});
    // The notice is repeated with the same text and keeps its age, while the culling summary is
    // new and so becomes the newest.
    order.note({{S::thumbnailFailureNotice, "A thumbnail could not be made for 1 file."}, {S::cullingSummary, "done"}});
    // The interrupted import is pending throughout, so each check that returns an outcome also
    // proves that outcomes come before it.
    GalleryJobActivity activity{.thumbnailFailureNotice = true, .cullingSummary = true,
                                .importInterruptionPending = true, .outcomeStamps = order.stamps()};
    EXPECT_EQ(chooseGalleryJobStrip(activity), S::cullingSummary) << "the culling result came after the notice";
    activity.culling = true;
    EXPECT_EQ(chooseGalleryJobStrip(activity), S::culling) << "a running pass comes before every outcome";
    activity.culling = false;

    // The notice says something new: it is the newest now. The same text again changes nothing.
    order.note({{S::thumbnailFailureNotice, "A thumbnail could not be made for 2 files."}, {S::cullingSummary, "done"}});
    // Neither text differs from the previous call, so no age may change. It was the change from 1
    // file to 2 files that made the notice the newest.
    order.note({{S::thumbnailFailureNotice, "A thumbnail could not be made for 2 files."}, {S::cullingSummary, "done"}});
    // The chooser reads ages from the activity, not from `order`, so they are handed over again
    // after the notes.
    activity.outcomeStamps = order.stamps();
    EXPECT_EQ(chooseGalleryJobStrip(activity), S::thumbnailFailureNotice);

    // Dismissed, an outcome is forgotten; one that comes back is new.
    order.note({{S::thumbnailFailureNotice, "A thumbnail could not be made for 2 files."}});
    // The summary returns with the same text "done" but was missing from the call before, so it
    // counts as new and overtakes the notice.
    order.note({{S::thumbnailFailureNotice, "A thumbnail could not be made for 2 files."}, {S::cullingSummary, "done"}});
    activity.outcomeStamps = order.stamps();
    EXPECT_EQ(chooseGalleryJobStrip(activity), S::cullingSummary);

    // Outcomes that came together keep the table's order; with none left, the later rows decide.
    GalleryOutcomeOrder together;
    // The summary is listed first here, yet the notice wins below: outcomes from one call are
    // equally new, and their place in the list does not break the tie.
    together.note({{S::cullingSummary, "done"}, {S::thumbnailFailureNotice, "notice"}, {S::searchIndexFailure, "x"}});
    activity.searchIndexFailureNotice = true;
    activity.outcomeStamps = together.stamps();
    EXPECT_EQ(chooseGalleryJobStrip(activity), S::thumbnailFailureNotice);
    // A fresh activity with no outcome and no running job, so the pending import finally gets the
    // row.
    EXPECT_EQ(chooseGalleryJobStrip({.importInterruptionPending = true}), S::importInterruption);
}

TEST_F(GalleryStatusLines, TheExportDismissButtonWaitsForEveryJob)
{
    // The button needs a result to dismiss and nothing that still wants the row: a running scan
    // hides it, and so does an import line asking for attention. With no result at all there is no
    // button either.
    EXPECT_TRUE(showsExportDismissButton({.copyResultShown = true}));
    EXPECT_FALSE(showsExportDismissButton({.scanning = true, .copyResultShown = true}));
    EXPECT_FALSE(showsExportDismissButton({.carryOnAttention = true, .zipResultShown = true}));
    EXPECT_FALSE(showsExportDismissButton({}));
    EXPECT_TRUE(isImportAgainDisabled({.lightroomPhase = LightroomPhase::preparing}));
    EXPECT_FALSE(isImportAgainDisabled({.lightroomPhase = LightroomPhase::done}));
    // The post-import preparation blocks a new import on its own flag, with the Lightroom phase
    // left at its default.
    EXPECT_TRUE(isImportAgainDisabled({.lightroomPreparingPostImport = true}));
}

TEST_F(GalleryStatusLines, ExportResultLines)
{
    // The skipped-photos note carries the id "other" and the result is "a", so its 4 photos stay
    // out of the line. The two failures are what turn the symbol into a warning.
    GalleryResultLine line = copyResultLine({.id = "a", .copiedCount = 118, .totalSlots = 120, .failureCount = 2,
                                             .identicalAtDestinationSkipped = 5},
                                            SkippedRawOnlyNote{"other", 4});
    EXPECT_EQ(line.text, "Copied 118 of 120 · 2 failed · 5 already there") << "a note of another copy is not shown";
    EXPECT_EQ(line.symbol, kResultWarningSymbol);
    // Here the ids match, so the note appears, and its count of 1 uses the singular "photo".
    // Skipped files alone do not make the result a warning.
    line = copyResultLine({.id = "a", .copiedCount = 1204, .totalSlots = 1204, .sourceSkippedOnlineOnly = 3,
                           .sourceSkippedUnchecked = 1},
                          SkippedRawOnlyNote{"a", 1});
    EXPECT_EQ(line.text, "Copied 1,204 of 1,204 · 3 online-only skipped · 1 unchecked skipped · 1 photo without a "
                         "JPEG skipped (JPEG only)");
    EXPECT_EQ(line.symbol, kResultDoneSymbol);

    // All ten files were zipped, but the finalize error still turns the line into a warning. The
    // error's own text, "disk full", is not shown.
    line = zipResultLine({.id = "z", .zippedCount = 10, .totalSlots = 10, .finalizeError = "disk full"}, std::nullopt);
    EXPECT_EQ(line.text, "Zipped 10 of 10 · zip failed");
    EXPECT_EQ(line.symbol, kResultWarningSymbol);

    // A cancelled resized export says so at the end of its line, while the same termination on a
    // copy leaves only the counts.
    line = resizedExportResultLine({.termination = ExportTermination::cancelled, .exportedCount = 3, .totalSlots = 9});
    EXPECT_EQ(line.text, "Exported 3 of 9 resized · cancelled");
    EXPECT_EQ(copyResultLine({.termination = ExportTermination::cancelled, .copiedCount = 3, .totalSlots = 9},
                             std::nullopt)
                  .text,
              "Copied 3 of 9") << "copies do not mention cancellation";
}

TEST_F(GalleryStatusLines, CullingSummaryLines)
{
    // What a pass made and marked, and where to see it.
    struct Case {
        const char* name;
        CullingSummary summary;
        // The upper limit for the processed number, which is analyzed plus skipped plus failed: 40
        // + 2 + 1 = 43 of 43. With 45 analyzed and 43 candidates it shows 43, although the
        // analyzed and marked parts still say 45.
        int64_t candidates;
        const char* text;
    };
    // The parts depend on how the pass ended. "No similar-photo stacks made" appears only for a
    // complete pass; the cancelled and stopped cases leave it out. The hint to see the stacks
    // needs at least one stack, and the hint to find marked photos needs at least one analyzed
    // photo. Parts with a count of zero, such as skipped or failed, are dropped.
    const Case cases[] = {
        {"stacks and marks",
         {.analyzedCount = 40, .skippedCount = 2, .failedCount = 1, .similarStackCount = 3}, 43,
         "Intelligent Culling complete: 43 of 43 processed · 40 analyzed · 2 skipped · 1 failed · 3 similar-photo "
         "stacks made · 40 photos marked with a Focus Quality score — see the stacks in Photos; find the marked photos "
         "with Query… ▸ Analysis ▸ Focus Quality"},
        {"capped at the candidates, one stack", {.analyzedCount = 45, .similarStackCount = 1}, 43,
         "Intelligent Culling complete: 43 of 43 processed · 45 analyzed · 1 similar-photo stack made · 45 photos "
         "marked with a Focus Quality score — see the stacks in Photos; find the marked photos with Query… ▸ Analysis "
         "▸ Focus Quality"},
        {"nothing alike", {.analyzedCount = 1}, 1,
         "Intelligent Culling complete: 1 of 1 processed · 1 analyzed · no similar-photo stacks made · 1 photo marked "
         "with a Focus Quality score — find the marked photos with Query… ▸ Analysis ▸ Focus Quality"},
        {"nothing readable", {.skippedCount = 2}, 2,
         "Intelligent Culling complete: 2 of 2 processed · 2 skipped · no similar-photo stacks made · no photos marked"},
        {"cancelled after some", {.analyzedCount = 5, .wasCancelled = true}, 10,
         "Intelligent Culling cancelled: 5 of 10 processed · 5 analyzed · 5 photos marked with a Focus Quality score "
         "— find the marked photos with Query… ▸ Analysis ▸ Focus Quality"},
        {"stopped with nothing written", {.skippedCount = 3, .failureMessage = "x", .failureStage = "grouping"}, 3,
         "Intelligent Culling stopped (grouping — check View ▸ Logging): 3 of 3 processed · 3 skipped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stage is passed as text of its own beside the summary; cases without a failure stage
        // pass an empty string.
        EXPECT_EQ(cullingSummaryLine(c.summary, c.candidates, QString::fromUtf8(c.summary.failureStage.value_or(""))).text,
                  QString::fromUtf8(c.text));
    }

    // Cancelled before anything was processed, the line is a short sentence without counts, even
    // though 10 candidates were waiting.
    GalleryResultLine line = cullingSummaryLine({.wasCancelled = true}, 10, {});
    EXPECT_EQ(line.text, "Intelligent Culling cancelled.");
    EXPECT_EQ(line.symbol, kResultCancelledSymbol);
    // With nothing processed, the stage moves into the sentence itself, and willResumeAtNextLaunch
    // adds the promise to resume. The failure message "x" does not appear.
    line = cullingSummaryLine({.failureMessage = "x", .willResumeAtNextLaunch = true}, 0, "reading photos");
    EXPECT_EQ(line.text, "Intelligent Culling stopped — reading photos. It will resume at the next launch; check View "
                         "▸ Logging for available details.");
    // An empty summary with no candidates is neither a failure nor a cancellation, so it gets its
    // own sentence.
    EXPECT_EQ(cullingSummaryLine({}, 0, {}).text, "No photos needed Intelligent Culling.");
}

TEST_F(GalleryStatusLines, LongJobStripTexts)
{
    // Counts are shown even when the total is not known yet, hence "0 of 0".
    EXPECT_EQ(applePhotosImportStrip({.phase = ApplePhotosPhase::preparing}).text, "Reading Apple Photos… 0 of 0");
    EXPECT_EQ(applePhotosImportStrip({.phase = ApplePhotosPhase::liftingThumbnails, .total = 1250, .processed = 40}).text,
              "Lifting thumbnails… 40 of 1,250");
    EXPECT_TRUE(applePhotosImportStrip({}).buttonTitle.isEmpty()) << "imports have no button";
    // Lightroom progress is printed as it arrives, so 7 of 5 stays; face and export counts are
    // limited to their total further down.
    EXPECT_EQ(lightroomImportStrip({.phase = LightroomPhase::liftingPreviews, .total = 5, .processed = 7}).text,
              "Lifting Lightroom previews... 7 of 5") << "import counts are not clamped";

    // The processed number is analyzed plus skipped: 1,186 + 14 = 1,200. The skipped ones are then
    // named again on their own.
    CullingState culling{.isAnalyzing = true, .phase = CullingPhase::analyzing, .analyzedCount = 1186,
                         .skippedCount = 14, .totalCandidateCount = 5000};
    EXPECT_EQ(intelligentCullingStripText(culling), "Running Intelligent Culling… 1,200 of 5,000 processed · 14 skipped");
    // With nothing processed, a known chunk size gives "starting first 200"; without one, the next
    // check falls back to "0 of 5,000 processed".
    EXPECT_EQ(intelligentCullingStripText({.totalCandidateCount = 5000, .currentChunkCount = 200}), "Running Intelligent Culling… starting first 200");
    EXPECT_EQ(intelligentCullingStripText({.totalCandidateCount = 5000}), "Running Intelligent Culling… 0 of 5,000 processed");
    // Assigning a whole new state clears the earlier counts, so only the cancellation decides the
    // text. The button then offers a harder stop.
    culling = {.phase = CullingPhase::analyzing, .isCancelling = true};
    EXPECT_EQ(intelligentCullingStripText(culling), "Cancelling Intelligent Culling... finishing current checkpoint");
    EXPECT_EQ(intelligentCullingStrip(culling).buttonTitle, "Stop Now");
    // The phase is still `analyzing` and the cancellation is still on; setting the grouping stage
    // is enough to change the wording from the checkpoint to the comparison counts.
    culling.similarGroupingStage = SimilarGroupingStage::comparing;
    culling.similarComparisonCount = 12000;
    culling.similarComparisonTotal = 40000;
    culling.similarGroupMemberCount = 220;
    EXPECT_EQ(intelligentCullingStripText(culling), "Stopping similar-photo grouping… comparing 12,000 of 40,000 · 220 stack records");
    // The new state drops the cancellation, so the text goes back to "Grouping". Loading
    // candidates has no total to measure against and uses a spinner.
    culling = {.phase = CullingPhase::groupingSimilarPhotos, .similarGroupingStage = SimilarGroupingStage::loadingCandidates};
    EXPECT_EQ(intelligentCullingStripText(culling), "Grouping similar photos… loading candidates");
    EXPECT_EQ(intelligentCullingStrip(culling).bar, LongJobStripContent::Bar::spinner);

    // While the total is zero no fraction can be shown, so the text says only that faces are being
    // searched.
    EXPECT_EQ(faceIndexStripText({.isBuilding = true}, 0), "Finding faces to index…");
    EXPECT_EQ(faceIndexStripText({.isBuilding = true, .processedFaces = 6000, .totalFaces = 5000}, 0),
              "Building face recognition index… 5,000 of 5,000 faces processed · 0 embedded");
    // Materializing prints its counts unlimited, 3 of 2, whereas the export below cuts 5,200
    // processed files to its total of 5,000.
    EXPECT_EQ(materializeStrip({.processedCount = 3, .totalCount = 2}, false).text, "Materializing… 3 of 2");
    // The second argument chooses the wording: true for resized copies, false for a zip.
    EXPECT_EQ(exportStrip({.totalFiles = 5000, .processedFiles = 5200}, true).text, "Exporting resized copies… 5,000 of 5,000");
    EXPECT_EQ(exportStrip({.totalFiles = 10, .processedFiles = 4}, false).text, "Zipping… 4 of 10");
}

TEST_F(GalleryStatusLines, TheStripWidgetNamesItsTextAndButton)
{
    ovelmere::testing::ensureApplication();
    GalleryLongJobStrip strip;
    strip.setContent(exportStrip({.totalFiles = 10, .processedFiles = 4}, false));
    // The visible text doubles as the strip's accessible name, so it has to change with each
    // setContent().
    EXPECT_EQ(strip.accessibleName(), "Zipping… 4 of 10");
    EXPECT_EQ(strip.button()->accessibleName(), "Cancel");
    // The strip is reused after content with a Cancel button, so an empty button title must hide
    // the existing button.
    strip.setContent(applePhotosImportStrip({}));
    // The strip itself is never shown, so isVisible() would be false in any case; isHidden() tells
    // whether the button was hidden on purpose.
    EXPECT_TRUE(strip.button()->isHidden());
}

TEST_F(GalleryStatusLines, TheStripScalesItsTextAndBarsAndFillsAnEstimateBeforeFacesAreCounted)
{
    ovelmere::testing::ensureApplication();
    GalleryLongJobStrip strip(1.4);
    strip.setContent(faceIndexStrip({.isBuilding = true}, 0));
    EXPECT_EQ(strip.text(), "Finding faces to index…");
    EXPECT_DOUBLE_EQ(strip.findChild<QLabel*>()->font().pointSizeF(), scaledFontPointSize(TextStyle::callout, 1.4));
    EXPECT_DOUBLE_EQ(strip.button()->font().pointSizeF(), scaledFontPointSize(TextStyle::callout, 1.4));
    // The bar's width follows the text scale: 180 × 1.4 = 252.
    EXPECT_EQ(strip.bar()->width(), 252);
    EXPECT_EQ(strip.bar()->maximum(), 1000) << "an estimate is a bar that fills, not a spinner";
    // The estimate advances while the event loop runs, so the test waits for the first step
    // instead of reading the value at once.
    EXPECT_TRUE(ovelmere::testing::waitUntil([&] { return strip.bar()->value() > 0; }));

    // Counted faces replace the estimate with their fraction.
    strip.setContent(faceIndexStrip({.isBuilding = true, .processedFaces = 5, .totalFaces = 10}, 2));
    // The bar runs to 1000, so 5 of 10 faces is 500. The estimate's own value must not remain once
    // real counts arrive.
    EXPECT_EQ(strip.bar()->value(), 500);

    CullingState grouping;
    grouping.phase = CullingPhase::groupingSimilarPhotos;
    grouping.similarGroupingStage = SimilarGroupingStage::loadingCandidates;
    strip.setContent(intelligentCullingStrip(grouping));
    EXPECT_EQ(strip.text(), "Grouping similar photos… loading candidates");
    // QProgressBar shows a busy indicator when its minimum and maximum are both 0. The same bar
    // object changes over from the filling form and becomes narrower as well.
    EXPECT_EQ(strip.bar()->maximum(), 0) << "a spinner";
    EXPECT_EQ(strip.bar()->width(), 34);
}

// The probe reduces a sweep's changed folders to one flag and signals only when that flag flips,
// so repeated observations do not disturb listeners.
TEST_F(GalleryStatusLines, TheFolderSyncProbeWritesOnlyChanges)
{
    ovelmere::testing::ensureApplication();
    FolderSyncRollupProbe probe;
    int announced = 0;
    QObject::connect(&probe, &FolderSyncRollupProbe::isPendingChanged, [&] { ++announced; });
    FolderSyncSweepState sweep;
    // An empty sweep matches the flag's starting value, so even the first observation stays
    // silent.
    probe.observe(sweep);
    EXPECT_EQ(announced, 0);
    sweep.changedDirCounts["/a"] = {1, 0};
    probe.observe(sweep);
    // A second folder joins while the first is still listed: the state differs, but the flag was
    // already true, so the count stays at 1.
    sweep.changedDirCounts["/b"] = {0, 2};
    probe.observe(sweep);
    EXPECT_TRUE(probe.isPending());
    EXPECT_EQ(announced, 1) << "more changed folders leave the flag alone";
    // Emptying the map is what ends the pending state; the next observation announces that as the
    // second and last change.
    sweep.changedDirCounts.clear();
    probe.observe(sweep);
    EXPECT_FALSE(probe.isPending());
    EXPECT_EQ(announced, 2);
}
