/*
 * Writes a face index report to the operation log in three awaited steps, open, append and close,
 * in that order because the later two need the run id that the first returns.
 */
#include "app/faces/FaceIndexLogRecording.h"

#include <algorithm>
#include <limits>

#include "app/operationlog/records/OperationLogRecorder.h"

namespace ovelmere::faces {
namespace {

// The return after the switch covers a value outside the three enumerators, which then counts as
// info.
OperationLogSeverity eventSeverity(FaceIndexLogReport::Severity severity)
{
    switch (severity) {
    case FaceIndexLogReport::Severity::info: return OperationLogSeverity::info;
    case FaceIndexLogReport::Severity::warning: return OperationLogSeverity::warning;
    case FaceIndexLogReport::Severity::error: return OperationLogSeverity::error;
    }
    return OperationLogSeverity::info;
}

// Counts above the signed maximum stop at 9223372036854775807; a plain cast would turn 2^63 into a
// negative number.
int64_t clampedCount(uint64_t count)
{
    return int64_t(std::min<uint64_t>(count, uint64_t(std::numeric_limits<int64_t>::max())));
}

}  // namespace

// The recorder is held by reference across the suspensions, so it must outlive the coroutine,
// which owns its copy of the report.
QCoro::Task<void> recordFaceIndexLogReport(OperationLogRecorder& recorder, FaceIndexLogReport report,
                                           std::shared_ptr<AdmissionCancellationToken> cancellation)
{
    const std::optional<int64_t> runId =
        co_await recorder.beginOperationLogRun(OperationLogRunKind::faceIndex, std::move(cancellation));
    if (!runId)
        co_return;
    std::vector<OperationLogEvent> events;
    for (const FaceIndexLogReport::Entry& entry : report.entries)
        events.push_back({.severity = eventSeverity(entry.severity),
                          .reasonCode = entry.reasonCode,
                          .message = entry.message,
                          .readsFileFacts = true});
    co_await recorder.appendOperationLogEvents(runId, std::move(events));
    const OperationLogOutcome outcome = report.outcome == FaceIndexLogReport::Outcome::failed
        ? OperationLogOutcome::failed
        : OperationLogOutcome::completed;
    co_await recorder.finishOperationLogRun(runId, outcome, clampedCount(report.total), clampedCount(report.succeeded),
                                            0, clampedCount(report.failed), report.summary);
}

}  // namespace ovelmere::faces
