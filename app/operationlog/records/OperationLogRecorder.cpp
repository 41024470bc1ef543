/*
 * Takes a job through its life in the catalogue with coroutines: wait for admission, begin a run,
 * append its events with file facts, finish it. The id from the begin step is what the later steps
 * work on. Both ways of finishing meet in finishInCatalogue, which clamps the counts and announces
 * the change. The recorder may be destroyed while a coroutine is suspended, so those that use its
 * members afterwards hold a QPointer and test it first.
 */
#include "app/operationlog/records/OperationLogRecorder.h"

#include <algorithm>

#include <QPointer>

#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogFileFacts.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {
namespace {

// Turns a signed count into the unsigned one the core takes. Cast directly, -1 would become
// 18446744073709551615; here it becomes 0, while 7 stays 7.
uint64_t clampedCount(int64_t count)
{
    return uint64_t(std::max<int64_t>(count, 0));
}

}  // namespace

// The three collaborators are held by reference and not owned, so they must outlive the recorder.
OperationLogRecorder::OperationLogRecorder(OperationLogNotifier& notifier, NewJobAdmission& admission,
                                           CullingProgressTracker& culling, QObject* parent)
    : QObject(parent)
    , m_notifier(notifier)
    , m_admission(admission)
    , m_culling(culling)
{
}

QCoro::Task<std::optional<int64_t>> OperationLogRecorder::beginOperationLogRun(
    OperationLogRunKind kind, std::shared_ptr<AdmissionCancellationToken> cancellation)
{
    // Taken before the first suspension; it turns null if the recorder is destroyed during the
    // wait.
    QPointer self(this);
    co_await m_admission.waitForAdmission(cancellation);
    // Tested after the wait, so a token cancelled while waiting still prevents the run. A null
    // token means the caller cannot cancel. Once the core has been asked to begin, the token is no
    // longer looked at.
    if (!self || (cancellation && cancellation->isCancelled()))
        co_return std::nullopt;
    auto beginning = coreapi::beginOperationLog(std::string(runKindToken(kind)));
    co_return co_await std::move(beginning);
}

// The events arrive by value and move into the work item, so the worker thread shares no data with
// the caller.
QCoro::Task<std::vector<OperationLogFileFacts>> OperationLogRecorder::metadata(std::vector<OperationLogEvent> events)
{
    // Named before co_await: GCC 12 double-frees a capturing lambda built inside a co_await expression.
    auto reading = QtConcurrent::run(&blockingMetadataQueue(), [events = std::move(events)] { return fileFactsOf(events); });
    co_return co_await reading;
}

QCoro::Task<void> OperationLogRecorder::appendOperationLogEvents(std::optional<int64_t> runId,
                                                                 std::vector<OperationLogEvent> events)
{
    if (!runId || events.empty())
        co_return;
    QPointer self(this);
    // Hands over a copy, because the events themselves are needed again below beside their facts.
    const std::vector<OperationLogFileFacts> facts = co_await metadata(events);
    // Goes ahead even if the recorder was destroyed during the reading: the call uses locals only,
    // and just the announcement needs the object.
    co_await coreapi::appendOperationLogEntries(*runId, entryInputs(events, facts));
    if (self)
        m_notifier.postDidChange();
}

QCoro::Task<bool> OperationLogRecorder::finishInCatalogue(int64_t runId, OperationLogOutcome outcome, int64_t total,
                                                          int64_t succeeded, int64_t skipped, int64_t failed,
                                                          std::optional<std::string> summary)
{
    QPointer self(this);
    const bool finished = co_await coreapi::finishOperationLog(runId, std::string(outcomeToken(outcome)),
                                                               clampedCount(total), clampedCount(succeeded),
                                                               clampedCount(skipped), clampedCount(failed),
                                                               std::move(summary));
    if (self)
        m_notifier.postDidChange();
    co_return finished;
}

QCoro::Task<void> OperationLogRecorder::finishOperationLogRun(std::optional<int64_t> runId, OperationLogOutcome outcome,
                                                              int64_t total, int64_t succeeded, int64_t skipped,
                                                              int64_t failed, std::optional<std::string> summary)
{
    if (!runId)
        co_return;
    QPointer self(this);
    // No sample may be stored for the run after its outcome is written.
    co_await m_culling.endSampling(*runId);
    // The next call needs a live object, so the run is left open if the recorder went away while
    // sampling ended.
    if (!self)
        co_return;
    co_await finishInCatalogue(*runId, outcome, total, succeeded, skipped, failed, std::move(summary));
}

// Does not call endSampling, so a caller whose run may still be sampled has to end that
// beforehand.
QCoro::Task<bool> OperationLogRecorder::finishOperationLogRunConfirmed(int64_t runId, OperationLogOutcome outcome,
                                                                       int64_t total, int64_t succeeded,
                                                                       int64_t skipped, int64_t failed,
                                                                       std::optional<std::string> summary)
{
    co_return co_await finishInCatalogue(runId, outcome, total, succeeded, skipped, failed, std::move(summary));
}

QCoro::Task<std::optional<int64_t>> OperationLogRecorder::closeInterruptedOperationLogRuns(std::string summary)
{
    QPointer self(this);
    const int64_t closed = co_await coreapi::closeOpenOperationLogs(std::move(summary));
    // A negative answer means failure and is kept apart from 0, which means nothing was open: -1
    // gives none, 0 gives 0 without an announcement, 3 gives 3 with one.
    if (closed < 0)
        co_return std::nullopt;
    if (closed > 0 && self)
        m_notifier.postDidChange();
    co_return closed;
}

}  // namespace ovelmere
