/*
 * Pins the exact sentences of ProcessingStatusWording by comparing whole strings, so a changed
 * comma or plural fails here. The cases pass small aggregates, with unnamed fields left at their
 * defaults, to the functions for earlier runs, last results, the idle search text and thumbnail
 * failures. Many inputs set several fields at once to show which one decides the text. Expected
 * numbers carry English digit grouping, which the fixture arranges before each test.
 */
#include "app/operationlog/processingstatus/ProcessingStatusWording.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace ovelmere {
namespace {

using namespace ProcessingStatusWording;

class Wording : public ::testing::Test {
protected:
    // The default locale is shared by the whole process. Setting it before each test keeps 1,204
    // from turning into 1.204 on a machine with other regional settings.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

TEST_F(Wording, EarlierRunLinesByEndingAndStep)
{
    // The counts add up, 1198 + 4 + 2 = 1204, and the expected text merges skipped and failed: 4 +
    // 2 = 6 files without a thumbnail.
    const EarlierRun finished{.ending = EarlierEnding::finished, .when = "Mar 4, 3:12 PM", .total = 1204, .done = 1198,
                              .skipped = 4, .failed = 2};
    EXPECT_EQ(earlierRunLine(IdleStep::thumbnails, finished),
              "Finished Mar 4, 3:12 PM. 1,204 files checked, 1,198 thumbnails made. 6 files have no thumbnail.");
    // With no ending recorded, the count of 9 must not show up.
    EXPECT_EQ(earlierRunLine(IdleStep::thumbnails, {.ending = EarlierEnding::none, .done = 9}),
              "No earlier run is recorded.");
    // A problem ending gives its time but no counts, even though done is 3.
    EXPECT_EQ(earlierRunLine(IdleStep::faces, {.ending = EarlierEnding::problem, .when = "Jan 9, 2024, 8:05 AM", .done = 3}),
              "Stopped on a problem, Jan 9, 2024, 8:05 AM.");
    // Noun and verb are singular for 1: "1 file has" here, "6 files have" above.
    EXPECT_EQ(earlierCounts(IdleStep::thumbnails, {.total = 1, .done = 1, .skipped = 1}),
              "1 file checked, 1 thumbnail made. 1 file has no thumbnail.");
    // The thumbnails step has no count of its own for what it found.
    EXPECT_EQ(earlierCounts(IdleStep::thumbnails, {.total = 47, .done = 0, .skipped = 1, .found = 46}),
              "47 files checked, 0 thumbnails made. 1 file has no thumbnail.");
    // A negative count reads as 0, and the number form is chosen per sentence: 1 was left out, 2
    // photos could not be added.
    EXPECT_EQ(earlierCounts(IdleStep::search, {.done = -4, .skipped = 1, .failed = 2}),
              "0 photos added to search. 1 was left out. 2 photos could not be added.");
    EXPECT_EQ(earlierCounts(IdleStep::negatives, {.done = 0, .found = 1}), "1 film negative found in 0 photos.");
    // The time text is inserted as given, and counts left unset read as 0.
    EXPECT_EQ(earlierRunLine(IdleStep::culling, {.ending = EarlierEnding::stopped, .when = "w"}),
              "Stopped before finishing, w. 0 analyzed, 0 skipped, 0 failed.");
}

TEST_F(Wording, CullingLastResultByStopReason)
{
    // Cancellation and a failed stage are both set; the cancelled wording wins, and the sentence
    // about another try goes with willResumeAtNextLaunch.
    EXPECT_EQ(cullingLastResult({.analyzedCount = 1, .wasCancelled = true, .failureStage = "grouping",
                                 .willResumeAtNextLaunch = true}).detail,
              "1 photo analyzed. It was stopped before grouping similar photos finished. Ovelmere will try again the next "
              "time it opens.");
    EXPECT_EQ(cullingLastResult({.analyzedCount = 3, .failureStage = "grouping"}).detail,
              "3 photos analyzed. Grouping similar photos did not finish. The details are in View > Logging.");
    // The raw failure message selects this wording but is not quoted in it.
    EXPECT_EQ(cullingLastResult({.failureMessage = "disk full"}).detail,
              "Stopped because its results could not be saved to the catalog. 0 photos analyzed. The details are in "
              "View > Logging.");
    // Nothing analyzed and no failure reads as "No photos needed analyzing", not as the "0 photos
    // analyzed" of the failed case above.
    EXPECT_EQ(cullingLastResult({.similarSetAsideCount = 1}).detail,
              "No photos needed analyzing. 1 photo could not be compared with others, because it has no usable "
              "thumbnail. The details are in View > Logging.");
    EXPECT_EQ(cullingLastResult({.analyzedCount = 5, .skippedCount = 1}).detail,
              "Finished. 5 photos analyzed. 1 had no usable thumbnail and was skipped.");
}

TEST_F(Wording, FaceLastResultFirstMatchingCase)
{
    // A failed save outranks the counts: the 4 embedded faces must not be reported as added.
    EXPECT_EQ(faceLastResult({.saveFailed = true, .embeddedCount = 4}).detail,
              "The faces from this build could not be saved, so none of them were added. Ovelmere will try again the "
              "next time the index builds.");
    // Left-out records add a sentence after the main text instead of replacing it.
    EXPECT_EQ(faceLastResult({.wasCancelled = true, .recordsLeftOut = true, .embeddedCount = 1}).detail,
              "Stopped before finishing. 1 face added so far is saved. The rest are picked up the next time the index "
              "builds. Some face records could not be read from the catalog and were left out, so face search may be "
              "missing some faces.");
    // failedCount includes the face that met the unavailable model, so 3 - 1 = 2 is the number of
    // other faces.
    EXPECT_EQ(faceLastResult({.embeddedCount = 2, .failedCount = 3, .modelUnavailableCount = 1}).detail,
              "Not finished. 2 faces added. Face recognition could not be used during this build, so 1 face was not "
              "added. Ovelmere will try that face again by itself, usually the next time it opens. 2 other faces could "
              "not be added.");
    // Added and ready are both 5, so one number is enough; the next case has 5 added and 1,200
    // ready and names both.
    EXPECT_EQ(faceLastResult({.embeddedCount = 5, .readyCount = 5}).detail, "Finished. 5 faces are ready for face search.");
    EXPECT_EQ(faceLastResult({.embeddedCount = 5, .failedCount = 1, .readyCount = 1200}).detail,
              "Finished. 5 faces added, 1 could not be added. 1,200 faces are ready for face search.");
}

TEST_F(Wording, SearchIdleShowsTheEarlierRunOnlyWithNothingElseToSay)
{
    const EarlierRun none{};
    EXPECT_EQ(searchIdle({.outcome = 3}, none), (Titled{"Search index", "No earlier run is recorded."}));
    // Same outcome as the case above, but remaining work takes the place of the earlier-run text.
    EXPECT_EQ(searchIdle({.outcome = 3, .stillHasWork = true}, none).detail, "The search index still has work to do.");
    // A problem changes the title as well as the detail.
    EXPECT_EQ(searchIdle({.hasProblem = true, .outcome = 0, .failed = 1}, none),
              (Titled{"Search index: last problem", "The search index is built, but 1 photo could not be added."}));
    EXPECT_EQ(searchIdle({.outcome = 1, .added = 3, .leftOut = 1}, none).detail,
              "Paused. 3 photos added to search so far. 1 was left out because it has no usable thumbnail.");
}

TEST_F(Wording, ThumbnailFailureSentenceOneCauseOrAList)
{
    // No failures give an empty string, not a sentence about 0 files.
    EXPECT_EQ(thumbnailFailureSentence(0, 0, 0), "");
    EXPECT_EQ(thumbnailFailureSentence(0, 0, 1),
              "A thumbnail could not be made for 1 file, because it is not reachable: the file or its drive was not "
              "found, or could not be read. The details are in View > Logging.");
    // With two causes the sentence becomes a list under the sum, 2 + 1 = 3, and the verb follows
    // each cause's own count.
    EXPECT_EQ(thumbnailFailureSentence(2, 1, 0),
              "A thumbnail could not be made for 3 files: 2 could not be opened as a picture or video, and 1 is an Apple "
              "Photos original that is not on this computer. The details are in View > Logging.");
    // In a list the explanation of "not reachable" moves into parentheses, since the colon already
    // introduces the causes.
    EXPECT_EQ(thumbnailFailureSentence(1, 2, 3),
              "A thumbnail could not be made for 6 files: 1 could not be opened as a picture or video, 2 are Apple Photos "
              "originals that are not on this computer, and 3 are not reachable (the file or its drive was not found, or "
              "could not be read). The details are in View > Logging.");
}

TEST_F(Wording, DoneOfTotal)
{
    // A negative done count is shown as 0, and a total of 0 counts as not known yet.
    EXPECT_EQ(doneOfTotalText(-3, 1200), "0 of 1,200");
    EXPECT_EQ(doneOfTotalText(5, 0), "Total not yet available");
}

}  // namespace
}  // namespace ovelmere
