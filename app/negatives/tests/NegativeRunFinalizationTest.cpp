/*
 * Feeds hand-filled tallies to the functions that close a run and checks the events, counts,
 * failure and log line they derive. No catalogue or event loop is involved: one inputs struct is
 * changed step by step, so each expectation depends on the assignments above it.
 */
#include "app/negatives/NegativeRunFinalization.h"

#include <gtest/gtest.h>

using namespace ovelmere;
using namespace ovelmere::negatives;

TEST(NegativeRunFinalization, ClosingEventsCountTheirPhotos)
{
    NegativeRunTallyInputs inputs;
    EXPECT_TRUE(closingEvents(inputs).empty());
    // The counts all differ, so a sum shows its parts: the failed-photos event says 5, from 2
    // detector errors and 3 timeouts, while the 1 unreadable photo and the 4 dropped rows get
    // events of their own.
    inputs.outcome.unreadableCount = 1;
    inputs.outcome.detectorErrorCount = 2;
    inputs.outcome.timeoutCount = 3;
    inputs.outcome.firstDetectorError = "visionFailed";
    inputs.droppedRows = 4;
    const std::vector<OperationLogEvent> events = closingEvents(inputs);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].reasonCode, "negative_detection_no_thumbnail");
    EXPECT_EQ(events[1].reasonCode, "negative_detection_failed_photos");
    EXPECT_EQ(events[1].message,
              "5 photo(s) could not be checked and were recorded as failed; a later run tries them again. 3 exceeded "
              "the 60 s per-photo limit. First detector error: visionFailed");
    EXPECT_EQ(events[2].reasonCode, "negative_detection_rows_unreadable");
    EXPECT_TRUE(events[2].message.starts_with("4 catalog record(s)"));
    // Dropped rows count as failed in the completion, not in the writer's own count.
    EXPECT_EQ(assembleCompletion(inputs).failedCount, 4);
}

TEST(NegativeRunFinalization, AJobThatCannotBeFinishedFailsTheRun)
{
    NegativeRunTallyInputs inputs;
    inputs.jobID = 9;
    inputs.jobFinished = false;
    inputs.wasCancelled = true;
    // A job left unfinished is a failure even when the run was cancelled, and the tally line then
    // carries both marks.
    const std::optional<NegativeDetectionRunFailure> own = finishRule(inputs);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->stage, "job_finalize");
    EXPECT_EQ(own->diagnostic, "Unable to finalize the film-negative detection analysis job 9 in the catalog.");
    const std::string line = tallyLine(inputs);
    EXPECT_TRUE(line.starts_with("[negative tally] job 9 (negative_detection): processed=0 complete=0"));
    EXPECT_TRUE(line.ends_with("contention=no [cancelled] [failed]")) << line;
    EXPECT_NE(line.find(" rollAdopted=0 rollReleased=0 "), std::string::npos);

    // An earlier failure keeps its stage, and its diagnostic comes first with the finalize text
    // appended.
    inputs.failure = NegativeDetectionRunFailure{.stage = "probe", .reasonCode = "r", .diagnostic = "Gone."};
    EXPECT_EQ(finishRule(inputs)->diagnostic,
              "Gone. Unable to finalize the film-negative detection analysis job 9 in the catalog.");
    EXPECT_EQ(finishRule(inputs)->stage, "probe");
}
