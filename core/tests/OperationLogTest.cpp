// Operation-log runs and events, and analysis jobs, on a real catalogue.
#include "work_record/OperationLog.h"

#include <gtest/gtest.h>

#include "OpenCatalogueFixture.h"
#include "platform/log/testing/LogLines.h"
#include "work_record/AnalysisJobs.h"

namespace ovelmere::core {
namespace {

// Follows operation runs and analysis jobs through their life and checks what each step stores or
// refuses. A run is begun, takes events and counts while it is open, and is closed by finishing it
// or by a sweep over open runs. A job goes from queued to running, perhaps to cancelling, and then
// to a final status that refuses further changes. Both trim the text they are given and limit
// counts to the signed 64-bit range.
constexpr uint64_t kHuge = UINT64_MAX;
// The largest count that can be stored: a count of UINT64_MAX reads back as this value instead of
// wrapping to a negative number.
constexpr int64_t kLargestSigned = INT64_MAX;

class OperationLogRuns : public testing::OpenCatalogue {};

TEST_F(OperationLogRuns, KindsAreTrimmedTokens)
{
    EXPECT_TRUE(beginOperationLog("  scan ").has_value());
    EXPECT_EQ(listOperationLogs(10).front().kind, "scan");
    platform::testing::startLogLines();
    // A capital letter, a hyphen, an empty kind and a length of 97 are each refused. Below, 96
    // letters pass, so the limit is inclusive.
    for (const std::string& bad : std::vector<std::string>{"Scan", "file-import", "", std::string(97, 'a')})
        EXPECT_FALSE(beginOperationLog(bad).has_value()) << bad;
    EXPECT_NE(platform::testing::takeLogLines().find("begin_operation_log: invalid kind token: Scan"), std::string::npos);
    EXPECT_TRUE(beginOperationLog(std::string(96, 'a')).has_value());
}

TEST_F(OperationLogRuns, EventsAreNormalisedAndStoredAllOrNone)
{
    const int64_t run = *beginOperationLog("scan");
    EXPECT_EQ(appendOperationLogEntries(run, {}), 0u);
    // An event is repaired instead of refused. " warning " is trimmed, "Warning" is not recognised
    // because case counts and becomes "info", and a blank reason code becomes "unspecified".
    const uint64_t stored = appendOperationLogEntries(run, {
        {.severity = " warning ", .reasonCode = "metadata_read_failed", .message = "a"},
        {.severity = "Warning", .filePath = "/a.jpg", .reasonCode = "  ", .message = "b", .fileByteSize = 12},
        {.severity = "error", .reasonCode = "x", .message = "c"},
    });
    EXPECT_EQ(stored, 3u);
    const auto entries = operationLogEntries(run, std::nullopt, 10, 0);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].severity, "warning");
    EXPECT_EQ(entries[1].severity, "info");
    EXPECT_EQ(entries[1].reasonCode, "unspecified");
    EXPECT_EQ(entries[1].fileByteSize, 12);
    EXPECT_EQ(operationLogEntries(run, std::string("error"), 10, 0).size(), 1u);
    // A blank filter counts as no filter and lists all three events, whereas an unknown severity
    // such as "fatal" matches none.
    EXPECT_EQ(operationLogEntries(run, std::string("  "), 10, 0).size(), 3u);
    EXPECT_TRUE(operationLogEntries(run, std::string("fatal"), 10, 0).empty());
    // With a limit of 2 and an offset of 1 the first event listed is "b", so events come back in
    // the order they were appended.
    EXPECT_EQ(operationLogEntries(run, std::nullopt, 2, 1).front().message, "b");

    // A failure on the last insert leaves none of the batch.
    exec("CREATE UNIQUE INDEX one_message ON operation_log_entry(message)");
    platform::testing::startLogLines();
    EXPECT_EQ(appendOperationLogEntries(run, {{.severity = "info", .reasonCode = "x", .message = "new"},
                                                  {.severity = "info", .reasonCode = "x", .message = "a"}}),
        0u);
    EXPECT_NE(platform::testing::takeLogLines().find("append_operation_log_entries: insert failed: "), std::string::npos);
    EXPECT_EQ(operationLogEntries(run, std::nullopt, 10, 0).size(), 3u);
}

TEST_F(OperationLogRuns, FinishingCountingAndClosing)
{
    const int64_t run = *beginOperationLog("culling");
    EXPECT_TRUE(updateOpenOperationLogCounts(run, {10, 7, 2, 1}));
    // An outcome the log does not know is stored as "failed" and does not leave the run open. The
    // first count is the total and the second the succeeded ones.
    EXPECT_TRUE(finishOperationLog(run, " interrupted ", {kHuge, 1, 0, 0}, std::string("Stopped.")));
    const OperationLogRun finished = listOperationLogs(1).front();
    EXPECT_EQ(finished.outcome, "failed");
    EXPECT_EQ(finished.totalCount, static_cast<uint64_t>(kLargestSigned));
    EXPECT_EQ(finished.summary, "Stopped.");
    // A finished run takes no more counts, and the false answer tells the caller that nothing was
    // updated.
    EXPECT_FALSE(updateOpenOperationLogCounts(run, {1, 1, 1, 1}));
    EXPECT_EQ(listOperationLogs(1).front().succeededCount, 1u);
    EXPECT_FALSE(finishOperationLog(9999, "completed", {}, std::nullopt));

    // The only run so far is finished, so there is nothing to close. The two begun next are open
    // and both get the outcome "cancelled" with the given summary.
    EXPECT_EQ(closeOpenOperationLogs("Closed at launch."), 0);
    const int64_t a = *beginOperationLog("scan");
    const int64_t b = *beginOperationLog("scan");
    EXPECT_EQ(closeOpenOperationLogs("Closed at launch."), 2);
    // Three runs exist and the two newest are the ones listed, so runs come newest first, the
    // opposite of events.
    for (const OperationLogRun& closed : listOperationLogs(2)) {
        EXPECT_TRUE(closed.id == a || closed.id == b);
        EXPECT_EQ(closed.outcome, "cancelled");
        EXPECT_EQ(closed.summary, "Closed at launch.");
    }
    EXPECT_EQ(listOperationLogs(0).size(), 1u);  // a limit of 0 lists one run
}

TEST_F(OperationLogRuns, ATrackedFileImportKeepsItsDurableAddedCount)
{
    // The row is inserted directly because the test needs a run that already has a work attempt
    // and a stored added count of 40.
    exec("INSERT INTO operation_log (id, kind, total_count, succeeded_count, skipped_count, failed_count, work_attempt, "
         "file_import_added_count) VALUES (50, 'file_import', 0, 0, 0, 0, 'ATTEMPT', 40)");
    // The caller reports 12 succeeded, but for such a run succeeded_count takes the stored 40,
    // both on this update and on finishing.
    EXPECT_TRUE(updateOpenOperationLogCounts(50, {60, 12, 0, 0}));
    EXPECT_EQ(value<int64_t>("SELECT succeeded_count FROM operation_log WHERE id = 50"), 40);
    EXPECT_TRUE(finishOperationLog(50, "completed", {60, 12, 0, 0}, std::nullopt));
    EXPECT_EQ(value<int64_t>("SELECT succeeded_count FROM operation_log WHERE id = 50"), 40);
}

TEST_F(OperationLogRuns, ClearingFinishedRunsKeepsOpenOnes)
{
    const int64_t open = *beginOperationLog("scan");
    const int64_t done = *beginOperationLog("scan");
    appendOperationLogEntries(open, {{.severity = "info", .reasonCode = "x", .message = "open"}});
    appendOperationLogEntries(done, {{.severity = "info", .reasonCode = "x", .message = "done"}});
    // No run has this id. After the clearing one event is left, the open run's, so events without
    // a run are removed along with those of finished runs.
    appendOperationLogEntries(777, {{.severity = "info", .reasonCode = "x", .message = "orphan"}});
    exec("INSERT INTO file_import_settled_input VALUES (?, '/a', 'added'), (?, '/b', 'added')", {open, done});
    finishOperationLog(done, "completed", {}, std::nullopt);

    EXPECT_TRUE(clearFinishedOperationLog());
    const auto runs = listOperationLogs(10);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].id, open);
    EXPECT_EQ(runs[0].entryCount, 1u);
    EXPECT_EQ(value<int64_t>("SELECT count(*) FROM operation_log_entry"), 1);
    EXPECT_EQ(value<int64_t>("SELECT count(*) FROM file_import_settled_input"), 1);

    // This clears open runs too, so the list is empty afterwards. The next id is still above the
    // earlier ones and so cannot be derived from the rows that remain.
    EXPECT_TRUE(clearOperationLog());
    EXPECT_TRUE(listOperationLogs(10).empty());
    EXPECT_GT(*beginOperationLog("scan"), done);  // ids are never reused
}

class AnalysisJobRows : public testing::OpenCatalogue {};

TEST_F(AnalysisJobRows, TheStatusMachineMovesOnlyForward)
{
    platform::testing::startLogLines();
    EXPECT_FALSE(createAnalysisJob("Focus", "whole_catalogue", std::nullopt, "v7", "run-1", 10));
    EXPECT_NE(platform::testing::takeLogLines().find("create_analysis_job: invalid job metadata"), std::string::npos);

    const auto job = createAnalysisJob(" focus_quality ", "whole_catalogue", std::string("{}"), "v7", "run-1", kHuge);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->jobKind, "focus_quality");
    EXPECT_EQ(job->status, "queued");
    EXPECT_EQ(job->totalCandidateCount, static_cast<uint64_t>(kLargestSigned));
    // The kind and run id repeat those of the job above, and no second job is made. The recovery
    // test creates two jobs of one kind without trouble because their run ids differ.
    EXPECT_FALSE(createAnalysisJob("focus_quality", "whole_catalogue", std::nullopt, "v7", "run-1", 1));

    // A progress report with no values in it is enough to move a queued job to running and to set
    // its start time.
    const auto running = updateAnalysisJobProgress(job->id, {});
    ASSERT_TRUE(running);
    EXPECT_EQ(running->status, "running");
    EXPECT_TRUE(running->startedAt);
    // The processed count is limited to what can be stored and not to the total, so it may exceed
    // the 5 candidates given in the same call.
    EXPECT_EQ(updateAnalysisJobProgress(job->id, {.processed = kHuge, .totalCandidateCount = 5})->processedCount,
        static_cast<uint64_t>(kLargestSigned));

    // An image id without its file path is refused; a breadcrumb carries both or neither.
    EXPECT_FALSE(updateAnalysisJobBreadcrumb(job->id, int64_t{3}, std::nullopt, false));
    const auto timedOut = updateAnalysisJobBreadcrumb(job->id, int64_t{3}, std::string("/a.jpg"), true);
    EXPECT_EQ(timedOut->currentImageId, 3);
    EXPECT_EQ(timedOut->lastTimeoutFilePath, "/a.jpg");
    // With neither given, the current image and its start time are cleared, while the last timeout
    // stays on record for whoever looks at the job later.
    const auto between = updateAnalysisJobBreadcrumb(job->id, std::nullopt, std::nullopt, false);
    EXPECT_FALSE(between->currentImageId);
    EXPECT_FALSE(between->currentStartedAt);
    EXPECT_EQ(between->lastTimeoutImageId, 3);

    EXPECT_TRUE(requestCancelAnalysisJob(job->id));
    EXPECT_EQ(activeAnalysisJob("focus_quality")->status, "cancelling");
    // Asking again while the job is cancelling succeeds as well. The job still counts as active
    // until it is finished.
    EXPECT_TRUE(requestCancelAnalysisJob(job->id));
    // An unknown final status is refused and the job stays open, unlike a run's outcome, which
    // falls back to "failed". The next call can therefore still finish it, and a cancelling job
    // may end as completed.
    EXPECT_FALSE(finishAnalysisJob(job->id, "done", std::nullopt));
    const auto finished = finishAnalysisJob(job->id, " completed ", std::string("ok"));
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->status, "completed");
    EXPECT_FALSE(finishAnalysisJob(job->id, "failed", std::nullopt));
    EXPECT_FALSE(updateAnalysisJobProgress(job->id, {.processed = 1}));
    EXPECT_FALSE(requestCancelAnalysisJob(job->id));
    EXPECT_TRUE(activeAnalysisJobs().empty());
}

TEST_F(AnalysisJobRows, RecoveryClosesOpenJobsOfOneKind)
{
    createAnalysisJob("focus_quality", "selection", std::nullopt, "v7", "a", 1);
    createAnalysisJob("focus_quality", "selection", std::nullopt, "v7", "b", 1);
    createAnalysisJob("subject_detection", "selection", std::nullopt, "v1", "c", 1);
    // "running" is not a final status, so nothing is closed. On the next line the capital letter
    // makes the kind invalid, while the padded kind after it is trimmed and closes both jobs.
    EXPECT_EQ(recoverInterruptedAnalysisJobs("focus_quality", "running", std::nullopt), 0u);
    EXPECT_EQ(recoverInterruptedAnalysisJobs("Focus_quality", "failed", std::nullopt), 0u);
    EXPECT_EQ(recoverInterruptedAnalysisJobs(" focus_quality ", "cancelled", std::string("Interrupted.")), 2u);
    const auto open = activeAnalysisJobs();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].jobKind, "subject_detection");
    // Recovery also sets the cancel flag and stores the given text as the last error on both
    // closed jobs.
    EXPECT_EQ(value<int64_t>("SELECT count(*) FROM analysis_jobs WHERE cancel_requested AND last_error = 'Interrupted.'"), 2);
}

}  // namespace
}  // namespace ovelmere::core
