/*
 * Drives one import coordinator by hand through reading, merging, finishing and failing, and
 * checks the texts, symbols and flags that lightroomImportSheetContent derives from it at each
 * stage. No widget is built here. The content is a plain value taken from the coordinator's
 * current state, so the test derives it again after each group of changes before checking it.
 */
#include "app/lightroom/LightroomImportSheetContent.h"

#include <gtest/gtest.h>

#include "app/infrastructure/queues/PollingWriterAdmission.h"
#include "app/lightroom/LightroomImportCoordinator.h"

#include <qcoro/qcorotask.h>

namespace ovelmere {
namespace {

TEST(LightroomImportSheetContent, ShowsProgressThenTheOutcome)
{
    PollingWriterAdmission writers;
    // The start callback does nothing, so no import runs and the calls below alone move the state
    // on.
    LightroomImportCoordinator coordinator(writers, [](LightroomImportRequest) {});
    coordinator.startImport({.catalog = "/c/Wedding 2019.lrcat"});
    LightroomImportSheetContent content = lightroomImportSheetContent(coordinator);
    // The title takes the catalog's file name without its folder or extension: "/c/Wedding
    // 2019.lrcat" gives "Wedding 2019".
    EXPECT_EQ(content.title, QString::fromUtf8("Importing \u201CWedding 2019\u201D\u2026"));
    EXPECT_EQ(content.stepLabel, QString::fromUtf8("Reading the catalog\u2026"));
    EXPECT_TRUE(content.showsEstimatedBar);
    EXPECT_FALSE(content.estimatedBarComplete);
    EXPECT_FALSE(content.showsDone);

    coordinator.setTotal(200);
    coordinator.setPhase({LightroomImportPhaseKind::importingImages});
    // The first count is the progress, 50 of 200 or 0.25; the other four return in the summary as
    // 48 photos added, 2 updated, and no videos added or updated.
    coordinator.applyMergeCounts(50, 48, 2, 0, 0);
    content = lightroomImportSheetContent(coordinator);
    EXPECT_EQ(content.stepLabel, QString::fromUtf8("Importing photos\u2026"));
    EXPECT_EQ(content.countLine, "50 of 200");
    EXPECT_DOUBLE_EQ(content.progressFraction, 0.25);

    coordinator.setRolledBackRecords(1);
    coordinator.finishSmartCollectionPass({.imported = {"Best"},
                                           .skipped = {{.name = "Zero", .reason = "a 0-star bound doesn't translate"}}});
    // finishCompletedRun is a coroutine, so the test waits for it to end before reading the
    // outcome.
    QCoro::waitFor(coordinator.finishCompletedRun({}));
    content = lightroomImportSheetContent(coordinator);
    EXPECT_EQ(content.title, "Import Finished with Problems");
    EXPECT_TRUE(content.showsDone);
    EXPECT_TRUE(coordinator.showsImportSheet());
    EXPECT_EQ(content.summaryLines,
              (QStringList{QString::fromUtf8("1 record could not be written \u2014 see View \u25B8 Logging"),
                           QString::fromUtf8("48 photos added \u00B7 2 updated"),
                           QString::fromUtf8("0 videos added \u00B7 0 updated"), "0 keyword assignments",
                           "0 collection memberships",
                           QString::fromUtf8("1 smart collections imported as saved queries \u00B7 1 skipped")}));
    // Symbols pair with the summary lines by position, so both lists need the same order and
    // length.
    EXPECT_EQ(content.summarySymbols, (QStringList{"exclamationmark.triangle", "photo", "film", "tag", "rectangle.stack",
                                                   "line.3.horizontal.decrease.circle"}));
    // The index counts from zero: 5 is the sixth and last line, after the problem, photo, video,
    // keyword and collection lines.
    EXPECT_EQ(content.smartCollectionLine, 5) << "the divider stands before the smart-collection line";
    EXPECT_EQ(content.smartCollectionRows,
              (QStringList{QString::fromUtf8("\u2713 Best"),
                           QString::fromUtf8("\u2014 Zero: a 0-star bound doesn't translate")}));

    // The failure arrives on the same coordinator without a new start, and its text must reach the
    // message unchanged.
    coordinator.failRun("Could not open the Lightroom catalog: unable to open database file");
    content = lightroomImportSheetContent(coordinator);
    EXPECT_EQ(content.title, "Import Failed");
    EXPECT_EQ(content.message, "Could not open the Lightroom catalog: unable to open database file");
    EXPECT_TRUE(content.messageIsError);
}

}  // namespace
}  // namespace ovelmere
