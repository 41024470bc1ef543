/*
 * Follows one culling run from start to end: a start call stores a shared record and launches a
 * coroutine that resolves the catalogue baseline if needed, runs the sampling action and then
 * drops the record. Samples that arrive meanwhile are checked against that record, saved through
 * the core and announced. Ending a run cancels its token and waits for the action to finish. Since
 * the run can change at any co_await, the methods keep their own reference to the record and check
 * again after resuming.
 */
#include "app/operationlog/records/CullingProgressTracker.h"

#include <QPointer>
#include <qcoro/qcorosignal.h>

#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

// Shared by m_tracked and the suspended coroutines, so it outlives both a reset of m_tracked and
// the tracker itself. That lets endSampling() still see `ended` after the run has been dropped.
struct CullingProgressTracker::Tracked {
    int64_t runId = 0;
    std::string analysisRunId{};
    std::optional<CullingBaseline> baseline{};
    std::shared_ptr<AdmissionCancellationToken> cancellation = std::make_shared<AdmissionCancellationToken>();
    bool ended = false;
};

CullingProgressTracker::CullingProgressTracker(OperationLogNotifier& notifier, CullingBindingView binding,
                                               QObject* parent)
    : QObject(parent)
    , m_notifier(notifier)
    , m_binding(std::move(binding))
{
}

bool CullingProgressTracker::invalidating() const
{
    return m_binding.isInvalidating && m_binding.isInvalidating();
}

std::optional<int64_t> CullingProgressTracker::trackedRunId() const
{
    return m_tracked ? std::optional(m_tracked->runId) : std::nullopt;
}

std::optional<CullingBaseline> CullingProgressTracker::trackedBaseline() const
{
    return m_tracked ? m_tracked->baseline : std::nullopt;
}

bool CullingProgressTracker::startCullingProgressTracking(int64_t runId, std::string analysisRunId,
                                                          Sampling operation)
{
    if (m_tracked || invalidating())
        return false;
    // A new record per run, with its own token: cancelling an old run cannot touch a later one.
    auto tracked = std::make_shared<Tracked>();
    tracked->runId = runId;
    tracked->analysisRunId = std::move(analysisRunId);
    tracked->baseline = m_binding.baseline ? m_binding.baseline() : std::nullopt;
    // Stored before the action starts: the action's first samples look the tracker up.
    m_tracked = tracked;
    // The coroutine starts running inside this call. If nothing in it suspends, the run is already
    // over when true is returned.
    runSampling(tracked, !tracked->baseline, std::move(operation));
    return true;
}

QCoro::Task<void> CullingProgressTracker::runSampling(std::shared_ptr<Tracked> tracked, bool resolveBaseline,
                                                      Sampling operation)
{
    QPointer self(this);
    // The result is ignored on purpose of order, not success: a baseline that cannot be resolved
    // does not stop the action, and a later sample asks for it again.
    if (resolveBaseline)
        co_await cullingBaseline(tracked->runId, tracked->analysisRunId);
    if (self && operation)
        co_await operation(tracked->cancellation);
    // Set before the tracker is checked and before the signal, because the loop in endSampling()
    // tests this flag when the signal wakes it.
    tracked->ended = true;
    if (!self)
        co_return;
    // Matched by id, so if this run was dropped earlier and another has started, the newer one
    // stays tracked.
    stopCullingProgressTracking(tracked->analysisRunId);
    emit samplingEnded();
}

QCoro::Task<std::optional<CullingBaseline>> CullingProgressTracker::cullingBaseline(int64_t runId,
                                                                                    std::string analysisRunId)
{
    // This copy keeps the record alive across the co_await below, even if m_tracked is reset or
    // replaced.
    const std::shared_ptr<Tracked> tracked = m_tracked;
    if (!tracked || tracked->runId != runId || tracked->analysisRunId != analysisRunId)
        co_return std::nullopt;
    if (tracked->cancellation->isCancelled() || invalidating())
        co_return std::nullopt;
    // Copies: QCoro moves from an lvalue handed to co_return, and the tracker keeps its baseline.
    if (tracked->baseline)
        co_return std::optional<CullingBaseline>(tracked->baseline);
    QPointer self(this);
    const coreapi::CatalogueIncarnationResult answer = co_await coreapi::catalogueIncarnation();
    // The run may have been finished, the binding invalidated or another run started meanwhile.
    if (!self || tracked->cancellation->isCancelled() || !m_tracked || m_tracked->analysisRunId != analysisRunId
        || invalidating() || answer.error || answer.incarnation.empty() || answer.fileIdentity.empty())
        co_return std::nullopt;
    tracked->baseline = CullingBaseline{answer.incarnation, answer.fileIdentity};
    co_return std::optional<CullingBaseline>(tracked->baseline);
}

QCoro::Task<bool> CullingProgressTracker::recordCullingSample(int64_t runId, coreapi::CullingSample sample)
{
    QPointer self(this);
    // Samples of a run that is no longer tracked, or was cancelled, stop here and never reach the
    // core.
    const std::optional<CullingBaseline> baseline = co_await cullingBaseline(runId, sample.analysisRunId);
    if (!self || !baseline)
        co_return false;
    // The binding key ties the sample to the catalogue instance seen when the baseline was
    // resolved.
    const coreapi::CullingSampleResult answer = co_await coreapi::saveCullingSample(baseline->bindingKey(), runId, sample);
    if (!self || answer.errorMessage || answer.runId != runId || !answer.entryId)
        co_return false;
    // The run may have ended while the core was saving. The sample then still counts as stored and
    // true is returned, but observers are not told.
    if (m_tracked && m_tracked->analysisRunId == sample.analysisRunId && !m_tracked->cancellation->isCancelled())
        m_notifier.postProgressDidChange({.runID = runId, .entryID = *answer.entryId, .sample = sample});
    co_return true;
}

void CullingProgressTracker::stopCullingProgressTracking(const std::string& analysisRunId)
{
    if (m_tracked && m_tracked->analysisRunId == analysisRunId)
        m_tracked.reset();
}

QCoro::Task<void> CullingProgressTracker::endSampling(int64_t runId)
{
    const std::shared_ptr<Tracked> tracked = m_tracked;
    if (!tracked || tracked->runId != runId)
        co_return;
    tracked->cancellation->cancel();
    QPointer self(this);
    // samplingEnded carries no run id, so the flag of this particular record decides whether to
    // wait again. An action that has already ended is not waited for.
    while (self && !tracked->ended)
        co_await qCoro(this, &CullingProgressTracker::samplingEnded);
}

}  // namespace ovelmere
