/*
 * Translates the thumbnail log's severities and tokens into the operation log's types and passes
 * them to one recorder, held by reference. The caller waits for admission, begins a run, and hands
 * the returned id back with its events and its finish. No id is remembered here and the order is
 * not enforced; an empty id goes on to the recorder unchanged.
 */
#include "app/thumbnails/cache/RecorderThumbnailOperationLog.h"

#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogRecorder.h"

namespace ovelmere {
namespace {

OperationLogSeverity severityOf(ThumbnailOperationLog::Severity severity)
{
    // Without a default label, a compiler can warn when a severity is added and not mapped. A
    // value outside the enum leaves the switch and is logged as a warning.
    switch (severity) {
    case ThumbnailOperationLog::Severity::info: return OperationLogSeverity::info;
    case ThumbnailOperationLog::Severity::warning: return OperationLogSeverity::warning;
    case ThumbnailOperationLog::Severity::error: return OperationLogSeverity::error;
    }
    return OperationLogSeverity::warning;
}

// Compares against the log's own tokens, so their spelling is not repeated here. Anything
// unmatched, a misspelling included, is recorded as failed rather than passed off as a success.
OperationLogOutcome outcomeOf(const std::string& token)
{
    for (OperationLogOutcome outcome : {OperationLogOutcome::completed, OperationLogOutcome::cancelled})
        if (outcomeToken(outcome) == token)
            return outcome;
    return OperationLogOutcome::failed;
}

}  // namespace

RecorderThumbnailOperationLog::RecorderThumbnailOperationLog(OperationLogRecorder& recorder)
    : m_recorder(recorder)
{
}

QCoro::Task<void> RecorderThumbnailOperationLog::waitForNewJobAdmission()
{
    co_await m_recorder.admission().waitForAdmission({});
}

QCoro::Task<std::optional<int64_t>> RecorderThumbnailOperationLog::beginRun(std::string kindToken)
{
    const std::optional<OperationLogRunKind> kind = runKindFromToken(kindToken);
    if (!kind)
        co_return std::nullopt;
    co_return co_await m_recorder.beginOperationLogRun(*kind);
}

void RecorderThumbnailOperationLog::appendEvents(std::vector<Event> events, std::optional<int64_t> runId)
{
    std::vector<OperationLogEvent> recorded;
    recorded.reserve(events.size());
    // The list was taken by value, so its paths and texts can be moved out instead of copied.
    for (Event& event : events)
        recorded.push_back({.severity = severityOf(event.severity), .filePath = std::move(event.filePath),
                            .reasonCode = std::move(event.reasonCode), .message = std::move(event.message),
                            .readsFileFacts = event.readsFileFacts});
    // Runs on by itself; the recorder outlives the application's jobs.
    m_recorder.appendOperationLogEvents(runId, std::move(recorded));
}

void RecorderThumbnailOperationLog::finishRun(std::optional<int64_t> runId, std::string outcome, int64_t total,
                                              int64_t succeeded, int64_t skipped, int64_t failed, std::string summary)
{
    // The counts go on as given; nothing here checks that the three parts add up to the total.
    m_recorder.finishOperationLogRun(runId, outcomeOf(outcome), total, succeeded, skipped, failed, std::move(summary));
}

}  // namespace ovelmere
