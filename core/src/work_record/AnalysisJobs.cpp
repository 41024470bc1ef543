/*
 * Keeps one row per analysis job in the analysis_jobs table and moves it through its statuses. The
 * functions ending in Impl take a Connection and hold the SQL; the plain-named ones at the end run
 * them through directOperation, which takes the catalogue lock first. A row starts as queued,
 * turns running at its first progress report, may turn cancelling, and ends through a finish or a
 * recovery. The updates carry the kOpen condition, so a row that has ended is no longer matched.
 * Failures come back as an empty optional, false, 0 or an empty list.
 */
#include "work_record/AnalysisJobs.h"

#include "catalogue/CatalogueLock.h"
#include "sql/RowCollect.h"
#include "support/Diagnostics.h"
#include "support/UnicodeText.h"
#include "work_record/OperationLog.h"

namespace ovelmere::core {
namespace {

// readJob reads these columns by position, 0 for id up to 24 for last_timeout_at. A column added,
// removed or moved here needs the same change there. The timestamps are cast to text because the
// job holds them as strings.
constexpr const char* kJobColumns =
    "id, job_kind, scope_kind, scope_value, algorithm_version, analysis_run_id, status, total_candidate_count, "
    "processed_count, completed_count, skipped_count, failed_count, updated_count, cancel_requested, CAST(created_at AS "
    "VARCHAR), CAST(started_at AS VARCHAR), CAST(updated_at AS VARCHAR), CAST(finished_at AS VARCHAR), last_error, "
    "current_image_id, current_file_path, CAST(current_started_at AS VARCHAR), last_timeout_image_id, "
    "last_timeout_file_path, CAST(last_timeout_at AS VARCHAR)";
// The statuses a job can still leave, appended after "AND " or "WHERE " in the statements below.
// Together with isTerminalStatus it must cover every status: one in neither list could no longer
// be updated, finished or listed as active.
constexpr const char* kOpen = "status IN ('queued', 'running', 'cancelling')";

// The comparison is exact, so "Completed" or " failed" does not match; the finish and recovery
// functions trim their input before asking.
bool isTerminalStatus(const std::string& status)
{
    return status == "completed" || status == "failed" || status == "cancelled";
}

// Turns a row selected with kJobColumns into a job. The reads are not checked one by one: the
// single check after the last column decides, so a half-filled job is not handed out.
Expected<AnalysisJob> readJob(const Row& row)
{
    RowReader read(row);
    AnalysisJob job;
    job.id = read.get<int64_t>(0);
    job.jobKind = read.get<std::string>(1);
    job.scopeKind = read.get<std::string>(2);
    job.scopeValue = read.get<std::optional<std::string>>(3);
    job.algorithmVersion = read.get<std::string>(4);
    job.analysisRunId = read.get<std::string>(5);
    job.status = read.get<std::string>(6);
    job.totalCandidateCount = nonNegativeCount(read.get<int64_t>(7));
    job.processedCount = nonNegativeCount(read.get<int64_t>(8));
    job.completedCount = nonNegativeCount(read.get<int64_t>(9));
    job.skippedCount = nonNegativeCount(read.get<int64_t>(10));
    job.failedCount = nonNegativeCount(read.get<int64_t>(11));
    job.updatedCount = nonNegativeCount(read.get<int64_t>(12));
    job.cancelRequested = read.get<bool>(13);
    job.createdAt = read.get<std::string>(14);
    job.startedAt = read.get<std::optional<std::string>>(15);
    job.updatedAt = read.get<std::optional<std::string>>(16);
    job.finishedAt = read.get<std::optional<std::string>>(17);
    job.lastError = read.get<std::optional<std::string>>(18);
    job.currentImageId = read.get<std::optional<int64_t>>(19);
    job.currentFilePath = read.get<std::optional<std::string>>(20);
    job.currentStartedAt = read.get<std::optional<std::string>>(21);
    job.lastTimeoutImageId = read.get<std::optional<int64_t>>(22);
    job.lastTimeoutFilePath = read.get<std::optional<std::string>>(23);
    job.lastTimeoutAt = read.get<std::optional<std::string>>(24);
    if (!read.ok())
        return fail(read.error());
    return job;
}

// Runs an update of one job and reads the row back when it changed.
std::optional<AnalysisJob> updateAndRead(Connection& connection, int64_t jobId, const std::string& label, const std::string& sql,
                                         const std::vector<SqlParam>& params)
{
    Expected<uint64_t> changed = connection.run(sql, params);
    if (!changed.ok()) {
        writeDiagnostic(label + ": update failed: " + changed.error());
        return std::nullopt;
    }
    // The callers' WHERE clauses ask for the id and an open status, so no change means that the
    // job does not exist or has already ended. The two cases look the same to the caller, and
    // neither writes a diagnostic.
    if (*changed == 0)
        return std::nullopt;
    // The new values are worked out inside the SQL (added counters, kept start time, current
    // timestamp), so the row has to be read again to report them.
    return analysisJobById(connection, jobId);
}

// Runs work on the catalogue's connection while the guard is held, and answers with `empty` when
// the catalogue is not open. The guard is a local that outlives the call to work, so the
// connection is not used after the lock is given up. T is deduced from `empty`, and the result of
// work must convert to it.
template <class T, class Work>
T directOperation(const char* name, T empty, Work work)
{
    CatalogueGuard guard = lockCatalogue();
    if (!guard.isOpen()) {
        writeDiagnostic(std::string(name) + ": catalogue not initialized");
        return empty;
    }
    return work(guard.connection());
}

}  // namespace

bool isAnalysisJobStatus(const std::string& status)
{
    return status == "queued" || status == "running" || status == "cancelling" || isTerminalStatus(status);
}

// A failed query, a missing id and an unreadable row all give an empty optional without a
// diagnostic. An empty answer from an update function therefore does not prove that the row was
// left as it was.
std::optional<AnalysisJob> analysisJobById(Connection& connection, int64_t id)
{
    Expected<Rows> rows = connection.query(std::string("SELECT ") + kJobColumns + " FROM analysis_jobs WHERE id = ?1", {id});
    if (!rows.ok() || !rows->next())
        return std::nullopt;
    Expected<AnalysisJob> job = readJob(rows->row());
    if (!job.ok())
        return std::nullopt;
    return *job;
}

// Kind and scope must pass isKindToken after trimming, while version and run id need only be
// non-empty. The scope value is stored exactly as given, and may be absent.
std::optional<AnalysisJob> createAnalysisJobImpl(Connection& connection, const std::string& jobKind, const std::string& scopeKind,
                                                 const std::optional<std::string>& scopeValue,
                                                 const std::string& algorithmVersion, const std::string& analysisRunId,
                                                 uint64_t totalCandidateCount)
{
    const std::string kind = trimUnicodeWhiteSpace(jobKind);
    const std::string scope = trimUnicodeWhiteSpace(scopeKind);
    const std::string version = trimUnicodeWhiteSpace(algorithmVersion);
    const std::string runId = trimUnicodeWhiteSpace(analysisRunId);
    if (!isKindToken(kind) || !isKindToken(scope) || version.empty() || runId.empty()) {
        writeDiagnostic("create_analysis_job: invalid job metadata");
        return std::nullopt;
    }
    // The five progress counters start at 0 because later progress reports add to them. The start
    // time is left out here and set by the first progress report.
    Expected<uint64_t> inserted = connection.run(
        "INSERT INTO analysis_jobs ( job_kind, scope_kind, scope_value, algorithm_version, analysis_run_id, status, "
        "total_candidate_count, processed_count, completed_count, skipped_count, failed_count, updated_count, "
        "cancel_requested ) VALUES (?1, ?2, ?3, ?4, ?5, 'queued', ?6, 0, 0, 0, 0, 0, FALSE)",
        {kind, scope, scopeValue, version, runId, clampToSigned(totalCandidateCount)});
    if (!inserted.ok()) {
        writeDiagnostic("create_analysis_job: insert failed: " + inserted.error());
        return std::nullopt;
    }
    // The new row is found again by its run id, using the trimmed text that was just inserted.
    // Callers therefore need a run id of its own for each job.
    Expected<int64_t> id = connection.queryValue<int64_t>("SELECT id FROM analysis_jobs WHERE analysis_run_id = ?1", {runId});
    if (!id.ok()) {
        writeDiagnostic("create_analysis_job: id lookup failed: " + id.error());
        return std::nullopt;
    }
    return analysisJobById(connection, *id);
}

// The five counters in progress are amounts to add, not new totals: a row with processed_count 10
// that receives processed = 5 ends at 15. Only a queued status changes, to running; a cancelling
// job keeps its status, so a late progress report does not undo a cancel request. started_at is
// filled once and then kept.
std::optional<AnalysisJob> updateAnalysisJobProgressImpl(Connection& connection, int64_t jobId, const AnalysisJobProgress& progress)
{
    // Left null when no total is given, so that COALESCE keeps the stored one. A given total of 0
    // is not null and does replace it.
    std::optional<int64_t> total;
    if (progress.totalCandidateCount)
        total = clampToSigned(*progress.totalCandidateCount);
    return updateAndRead(connection, jobId, "update_analysis_job_progress",
        std::string("UPDATE analysis_jobs SET status = CASE WHEN status = 'queued' THEN 'running' ELSE status END, "
                    "started_at = COALESCE(started_at, CURRENT_TIMESTAMP), updated_at = CURRENT_TIMESTAMP, "
                    "total_candidate_count = COALESCE(?7, total_candidate_count), processed_count = processed_count + ?2, "
                    "completed_count = completed_count + ?3, skipped_count = skipped_count + ?4, failed_count = failed_count "
                    "+ ?5, updated_count = updated_count + ?6 WHERE id = ?1 AND ") + kOpen,
        {jobId, clampToSigned(progress.processed), clampToSigned(progress.completed), clampToSigned(progress.skipped),
            clampToSigned(progress.failed), clampToSigned(progress.updated), total});
}

// Records which image the job is working on. With (7, "a.jpg", false) the current columns are set;
// with timedOut true the same pair is also copied to the last_timeout columns and stamped; with
// (none, none, false) the current columns are cleared and the last timeout stays readable. Unlike
// a progress report, this does not move a queued job to running.
std::optional<AnalysisJob> updateAnalysisJobBreadcrumbImpl(Connection& connection, int64_t jobId,
                                                           const std::optional<int64_t>& imageId,
                                                           const std::optional<std::string>& filePath, bool timedOut)
{
    // Id and path describe the same image, so they must both be given or both be absent. Half a
    // pair would leave a row whose id and path do not belong together.
    if (imageId.has_value() != filePath.has_value()) {
        writeDiagnostic("update_analysis_job_breadcrumb: image id/path mismatch");
        return std::nullopt;
    }
    return updateAndRead(connection, jobId, "update_analysis_job_breadcrumb",
        std::string("UPDATE analysis_jobs SET updated_at = CURRENT_TIMESTAMP, current_image_id = ?2, current_file_path = ?3, "
                    "current_started_at = CASE WHEN ?2 IS NULL THEN NULL ELSE CURRENT_TIMESTAMP END, "
                    "last_timeout_image_id = CASE WHEN ?4 THEN ?2 ELSE last_timeout_image_id END, "
                    "last_timeout_file_path = CASE WHEN ?4 THEN ?3 ELSE last_timeout_file_path END, "
                    "last_timeout_at = CASE WHEN ?4 THEN CURRENT_TIMESTAMP ELSE last_timeout_at END WHERE id = ?1 AND ") +
            kOpen,
        {jobId, imageId, filePath, timedOut});
}

// Only marks the request: the job stays open until finishAnalysisJobImpl or a recovery ends it.
// Asking again while the job is cancelling still matches the row and returns true. False means the
// job is missing, has already ended, or the update failed.
bool requestCancelAnalysisJobImpl(Connection& connection, int64_t jobId)
{
    Expected<uint64_t> changed = connection.run(
        std::string("UPDATE analysis_jobs SET cancel_requested = TRUE, status = CASE WHEN status IN ('queued', 'running') "
                    "THEN 'cancelling' ELSE status END, updated_at = CURRENT_TIMESTAMP WHERE id = ?1 AND ") + kOpen,
        {jobId});
    if (!changed.ok()) {
        writeDiagnostic("request_cancel_analysis_job: update failed: " + changed.error());
        return false;
    }
    return *changed > 0;
}

// Ends a job from any open status, including one that is still queued, whose start time then stays
// null. A second call matches no row and returns empty, so the first outcome and its error text
// stand.
std::optional<AnalysisJob> finishAnalysisJobImpl(Connection& connection, int64_t jobId, const std::string& status,
                                                 const std::optional<std::string>& lastError)
{
    const std::string trimmed = trimUnicodeWhiteSpace(status);
    if (!isTerminalStatus(trimmed)) {
        writeDiagnostic("finish_analysis_job: invalid terminal status '" + trimmed + "'");
        return std::nullopt;
    }
    // Ending as cancelled sets cancel_requested even if nobody asked for it; the other outcomes
    // leave the flag alone, so a completed job may still show a request that came too late. The
    // current image is cleared, while the last timeout is kept. A missing lastError stores null
    // over any earlier text.
    return updateAndRead(connection, jobId, "finish_analysis_job",
        std::string("UPDATE analysis_jobs SET status = ?2, cancel_requested = CASE WHEN ?2 = 'cancelled' THEN TRUE ELSE "
                    "cancel_requested END, updated_at = CURRENT_TIMESTAMP, finished_at = CURRENT_TIMESTAMP, last_error = ?3, "
                    "current_image_id = NULL, current_file_path = NULL, current_started_at = NULL WHERE id = ?1 AND ") + kOpen,
        {jobId, trimmed, lastError});
}

// Ends every open job of one kind in a single statement. It cannot tell a leftover job from one
// still being worked on, so it belongs before new work of that kind begins. With two open jobs and
// one completed job of the kind it returns 2; 0 stands for nothing to recover as well as for a
// refusal or failure.
uint64_t recoverInterruptedAnalysisJobsImpl(Connection& connection, const std::string& jobKind, const std::string& status,
                                            const std::optional<std::string>& lastError)
{
    const std::string kind = trimUnicodeWhiteSpace(jobKind);
    const std::string trimmedStatus = trimUnicodeWhiteSpace(status);
    if (!isKindToken(kind) || !isTerminalStatus(trimmedStatus)) {
        writeDiagnostic("recover_interrupted_analysis_jobs: invalid recovery metadata");
        return 0;
    }
    Expected<uint64_t> changed = connection.run(
        std::string("UPDATE analysis_jobs SET status = ?2, cancel_requested = CASE WHEN ?2 = 'cancelled' THEN TRUE ELSE "
                    "cancel_requested END, updated_at = CURRENT_TIMESTAMP, finished_at = CURRENT_TIMESTAMP, last_error = ?3, "
                    "current_image_id = NULL, current_file_path = NULL, current_started_at = NULL WHERE job_kind = ?1 AND ") +
            kOpen,
        {kind, trimmedStatus, lastError});
    if (!changed.ok()) {
        writeDiagnostic("recover_interrupted_analysis_jobs: update failed: " + changed.error());
        return 0;
    }
    return *changed;
}

// Several jobs of one kind may be open, and the one with the highest id is returned. An invalid
// kind gives an empty answer without a diagnostic.
std::optional<AnalysisJob> activeAnalysisJobImpl(Connection& connection, const std::string& jobKind)
{
    const std::string kind = trimUnicodeWhiteSpace(jobKind);
    if (!isKindToken(kind))
        return std::nullopt;
    Expected<Rows> rows = connection.query(
        std::string("SELECT ") + kJobColumns + " FROM analysis_jobs WHERE job_kind = ?1 AND " + kOpen + " ORDER BY id DESC LIMIT 1",
        {kind});
    if (!rows.ok() || !rows->next())
        return std::nullopt;
    Expected<AnalysisJob> job = readJob(rows->row());
    if (!job.ok())
        return std::nullopt;
    return *job;
}

std::vector<AnalysisJob> activeAnalysisJobsImpl(Connection& connection)
{
    Expected<Statement> statement =
        connection.prepare(std::string("SELECT ") + kJobColumns + " FROM analysis_jobs WHERE " + kOpen + " ORDER BY id DESC");
    if (!statement.ok()) {
        writeDiagnostic("active_analysis_jobs: prepare failed: " + statement.error());
        return {};
    }
    Expected<Rows> rows = statement->query();
    if (!rows.ok()) {
        writeDiagnostic("active_analysis_jobs: query failed: " + rows.error());
        return {};
    }
    // Rows that readJob cannot read are left out and only the values are used, so the list may
    // hold fewer jobs than there are open rows.
    return collectReadableRows<AnalysisJob>(*rows, "active_analysis_jobs", readJob).values;
}

std::optional<AnalysisJob> createAnalysisJob(const std::string& jobKind, const std::string& scopeKind,
                                             const std::optional<std::string>& scopeValue, const std::string& algorithmVersion,
                                             const std::string& analysisRunId, uint64_t totalCandidateCount)
{
    // The arguments can be captured by reference because directOperation runs the lambda before it
    // returns.
    return directOperation("create_analysis_job", std::optional<AnalysisJob>{}, [&](Connection& connection) {
        return createAnalysisJobImpl(connection, jobKind, scopeKind, scopeValue, algorithmVersion, analysisRunId,
            totalCandidateCount);
    });
}

std::optional<AnalysisJob> updateAnalysisJobProgress(int64_t jobId, const AnalysisJobProgress& progress)
{
    return directOperation("update_analysis_job_progress", std::optional<AnalysisJob>{},
        [&](Connection& connection) { return updateAnalysisJobProgressImpl(connection, jobId, progress); });
}

std::optional<AnalysisJob> updateAnalysisJobBreadcrumb(int64_t jobId, const std::optional<int64_t>& imageId,
                                                       const std::optional<std::string>& filePath, bool timedOut)
{
    return directOperation("update_analysis_job_breadcrumb", std::optional<AnalysisJob>{},
        [&](Connection& connection) { return updateAnalysisJobBreadcrumbImpl(connection, jobId, imageId, filePath, timedOut); });
}

// Also false when the catalogue is not open, so false alone does not say that the job has ended.
bool requestCancelAnalysisJob(int64_t jobId)
{
    return directOperation("request_cancel_analysis_job", false,
        [&](Connection& connection) { return requestCancelAnalysisJobImpl(connection, jobId); });
}

std::optional<AnalysisJob> finishAnalysisJob(int64_t jobId, const std::string& status, const std::optional<std::string>& lastError)
{
    return directOperation("finish_analysis_job", std::optional<AnalysisJob>{},
        [&](Connection& connection) { return finishAnalysisJobImpl(connection, jobId, status, lastError); });
}

uint64_t recoverInterruptedAnalysisJobs(const std::string& jobKind, const std::string& status,
                                        const std::optional<std::string>& lastError)
{
    // The fallback is spelled uint64_t{0} because it sets the return type; a plain 0 would make it
    // int and narrow the count.
    return directOperation("recover_interrupted_analysis_jobs", uint64_t{0},
        [&](Connection& connection) { return recoverInterruptedAnalysisJobsImpl(connection, jobKind, status, lastError); });
}

std::optional<AnalysisJob> activeAnalysisJob(const std::string& jobKind)
{
    return directOperation("active_analysis_job", std::optional<AnalysisJob>{},
        [&](Connection& connection) { return activeAnalysisJobImpl(connection, jobKind); });
}

std::vector<AnalysisJob> activeAnalysisJobs()
{
    // The store function already takes just a connection, so it is passed as it is, without a
    // lambda.
    return directOperation("active_analysis_jobs", std::vector<AnalysisJob>{}, activeAnalysisJobsImpl);
}

}  // namespace ovelmere::core
