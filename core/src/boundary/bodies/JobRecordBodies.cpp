// Bodies of the analysis-job, carry-on-job and operation-log operations. Their
// catalogue functions take the catalogue lock themselves; each runs on a thread
// of its own so that the polling thread never waits for the lock.
#include "boundary/CoreOperationBodies.h"
#include "boundary/OffloadedOperation.h"
#include "work_record/AnalysisJobs.h"
#include "work_record/CarryOnJobs.h"
#include "work_record/OperationLog.h"

namespace ovelmere::core::api::bodies {

namespace {

using boundary::offloadedOperation;
using boundary::OperationPtr;

// Binds four numbers of the same type to named fields, so the order matters at the call: total,
// succeeded, skipped, failed. For example counts(10, 7, 2, 1) gives total 10, succeeded 7, skipped
// 2 and failed 1. The sum is not compared with the total, and a swapped pair would compile
// unnoticed.
OperationLogCounts counts(uint64_t total, uint64_t succeeded, uint64_t skipped, uint64_t failed)
{
    return {.total = total, .succeeded = succeeded, .skipped = skipped, .failed = failed};
}

}  // namespace

// The texts are copied into the closure as they came, and a scope_value of nullopt stays distinct
// from an empty text. The job comes back as an optional, so a caller must test it before reading
// the job.
OperationPtr<std::optional<AnalysisJob>> create_analysis_job(std::string job_kind, std::string scope_kind,
                                                             std::optional<std::string> scope_value,
                                                             std::string algorithm_version,
                                                             std::string analysis_run_id,
                                                             uint64_t total_candidate_count)
{
    return offloadedOperation<std::optional<AnalysisJob>>([=] {
        return createAnalysisJob(job_kind, scope_kind, scope_value, algorithm_version, analysis_run_id,
                                 total_candidate_count);
    });
}

OperationPtr<std::optional<AnalysisJob>> active_analysis_job(std::string job_kind)
{
    return offloadedOperation<std::optional<AnalysisJob>>([=] { return activeAnalysisJob(job_kind); });
}

OperationPtr<std::vector<AnalysisJob>> active_analysis_jobs()
{
    return offloadedOperation<std::vector<AnalysisJob>>([] { return activeAnalysisJobs(); });
}

// The five deltas are gathered into one named struct before the operation starts, so the closure
// holds just job_id and progress. Their order is processed, completed, skipped, failed, updated,
// which differs from the order that counts() takes. A missing total_candidate_count stays nullopt
// and is not turned into 0, so updateAnalysisJobProgress can tell "no total given" from a total of
// zero.
OperationPtr<std::optional<AnalysisJob>> update_analysis_job_progress(int64_t job_id, uint64_t processed_delta,
                                                                      uint64_t completed_delta, uint64_t skipped_delta,
                                                                      uint64_t failed_delta, uint64_t updated_delta,
                                                                      std::optional<uint64_t> total_candidate_count)
{
    const AnalysisJobProgress progress{.processed = processed_delta,
                                       .completed = completed_delta,
                                       .skipped = skipped_delta,
                                       .failed = failed_delta,
                                       .updated = updated_delta,
                                       .totalCandidateCount = total_candidate_count};
    return offloadedOperation<std::optional<AnalysisJob>>([=] { return updateAnalysisJobProgress(job_id, progress); });
}

// The image id and the file path are independent optionals: one may be given without the other. A
// nullopt is handed on as nullopt, not as id 0 or an empty path.
OperationPtr<std::optional<AnalysisJob>> update_analysis_job_breadcrumb(int64_t job_id,
                                                                        std::optional<int64_t> current_image_id,
                                                                        std::optional<std::string> current_file_path,
                                                                        bool timed_out)
{
    return offloadedOperation<std::optional<AnalysisJob>>(
        [=] { return updateAnalysisJobBreadcrumb(job_id, current_image_id, current_file_path, timed_out); });
}

OperationPtr<bool> request_cancel_analysis_job(int64_t job_id)
{
    return offloadedOperation<bool>([=] { return requestCancelAnalysisJob(job_id); });
}

// terminal_status is plain text that is passed on without being matched against a list here, so a
// misspelt status is not caught at this level. last_error may be absent.
OperationPtr<std::optional<AnalysisJob>> finish_analysis_job(int64_t job_id, std::string terminal_status,
                                                             std::optional<std::string> last_error)
{
    return offloadedOperation<std::optional<AnalysisJob>>(
        [=] { return finishAnalysisJob(job_id, terminal_status, last_error); });
}

// Takes a job kind where finish_analysis_job takes a job id, so it is not aimed at one known job.
// The status and error texts are handed on in the same way, and the result is a number instead of
// a job.
OperationPtr<uint64_t> recover_interrupted_analysis_jobs(std::string job_kind, std::string terminal_status,
                                                         std::optional<std::string> last_error)
{
    return offloadedOperation<uint64_t>(
        [=] { return recoverInterruptedAnalysisJobs(job_kind, terminal_status, last_error); });
}

// The choice and the control are carried as JSON text and are not parsed here. Both are strings,
// as is the kind, so their order is not checked by the compiler. The result may be nullopt, in
// which case there is no id to hand to set_carry_on_control.
OperationPtr<std::optional<int64_t>> begin_carry_on_job(std::string kind, std::string choice_json,
                                                        std::string control_json)
{
    return offloadedOperation<std::optional<int64_t>>([=] { return beginCarryOnJob(kind, choice_json, control_json); });
}

OperationPtr<bool> set_carry_on_control(int64_t run_id, std::string control_json)
{
    return offloadedOperation<bool>([=] { return setCarryOnControl(run_id, control_json); });
}

OperationPtr<CarryOnJobsResult> open_carry_on_jobs()
{
    return offloadedOperation<CarryOnJobsResult>([] { return openCarryOnJobs(); });
}

// A value of nullopt means there is no run id, so test it before calling the append, update or
// finish operations, which take a plain int64_t.
OperationPtr<std::optional<int64_t>> begin_operation_log(std::string kind_token)
{
    return offloadedOperation<std::optional<int64_t>>([=] { return beginOperationLog(kind_token); });
}

// The entries are moved into the closure instead of being caught by [=], which would copy every
// entry of what may be a long list.
OperationPtr<uint64_t> append_operation_log_entries(int64_t run_id, std::vector<OperationLogEntryInput> entries)
{
    return offloadedOperation<uint64_t>(
        [run_id, entries = std::move(entries)] { return appendOperationLogEntries(run_id, entries); });
}

// The four counts travel together on each call and none can be left out, so a caller that wants to
// change one must send the other three as well.
OperationPtr<bool> update_open_operation_log_counts(int64_t run_id, uint64_t total_count, uint64_t succeeded_count,
                                                    uint64_t skipped_count, uint64_t failed_count)
{
    return offloadedOperation<bool>([=] {
        return updateOpenOperationLogCounts(run_id, counts(total_count, succeeded_count, skipped_count, failed_count));
    });
}

// Takes the counts in the same order as update_open_operation_log_counts and adds the outcome and
// an optional summary. counts() runs inside the callable, on plain numbers that were captured by
// value.
OperationPtr<bool> finish_operation_log(int64_t run_id, std::string outcome, uint64_t total_count,
                                        uint64_t succeeded_count, uint64_t skipped_count, uint64_t failed_count,
                                        std::optional<std::string> summary)
{
    return offloadedOperation<bool>([=] {
        return finishOperationLog(run_id, outcome, counts(total_count, succeeded_count, skipped_count, failed_count),
                                  summary);
    });
}

// Names no run, unlike finish_operation_log, and its summary is required. The result is a signed
// int64_t, where append_operation_log_entries gives an unsigned one, so take care when comparing
// or adding the two.
OperationPtr<int64_t> close_open_operation_logs(std::string summary)
{
    return offloadedOperation<int64_t>([=] { return closeOpenOperationLogs(summary); });
}

OperationPtr<bool> clear_finished_operation_log()
{
    return offloadedOperation<bool>([] { return clearFinishedOperationLog(); });
}

OperationPtr<bool> clear_operation_log()
{
    return offloadedOperation<bool>([] { return clearOperationLog(); });
}

OperationPtr<std::vector<OperationLogRun>> list_operation_logs(uint32_t limit)
{
    return offloadedOperation<std::vector<OperationLogRun>>([=] { return listOperationLogs(limit); });
}

// limit comes before offset and both are uint32_t, so a swap compiles: a call ending in 50, 100
// passes limit 50 and offset 100. A severity_filter of nullopt stays distinct from an empty text.
OperationPtr<std::vector<OperationLogEntryRecord>> operation_log_entries(int64_t run_id,
                                                                         std::optional<std::string> severity_filter,
                                                                         uint32_t limit, uint32_t offset)
{
    return offloadedOperation<std::vector<OperationLogEntryRecord>>(
        [=] { return operationLogEntries(run_id, severity_filter, limit, offset); });
}

}  // namespace ovelmere::core::api::bodies
