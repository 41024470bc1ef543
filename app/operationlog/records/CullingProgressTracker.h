#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/operationlog/records/OperationLogRecords.h"

namespace ovelmere {

class OperationLogNotifier;

// The catalogue instance culling samples belong to.
struct CullingBaseline {
    std::string incarnation{};
    std::string fileIdentity{};
    bool operator==(const CullingBaseline&) const = default;
    // What the core checks a sample against: "incarnation:fileIdentity".
    std::string bindingKey() const { return incarnation + ":" + fileIdentity; }
};

// What the tracker reads of the shared catalogue binding; an empty function reads as "not
// invalidating" and "no baseline".
struct CullingBindingView {
    std::function<bool()> isInvalidating{};
    std::function<std::optional<CullingBaseline>()> baseline{};
};

// Ties the live progress samples of one intelligent-culling run to its operation-log run and
// to the catalogue instance, runs the culling service's sampling action, stores each sample
// through the core and announces it. At most one run is tracked. Main thread.
class CullingProgressTracker : public QObject {
    Q_OBJECT
public:
    // The sampling action; it should end soon after `cancellation` is cancelled.
    using Sampling = std::function<QCoro::Task<void>(std::shared_ptr<AdmissionCancellationToken> cancellation)>;

    CullingProgressTracker(OperationLogNotifier& notifier, CullingBindingView binding, QObject* parent = nullptr);

    // Starts tracking and the sampling action; false (and nothing started) while another run
    // is tracked or the binding is invalidating.
    bool startCullingProgressTracking(int64_t runId, std::string analysisRunId, Sampling operation);
    // The tracked run's baseline, resolved through the core once; none when the run is not the
    // tracked one, its sampling was cancelled, or the binding is invalidating.
    QCoro::Task<std::optional<CullingBaseline>> cullingBaseline(int64_t runId, std::string analysisRunId);
    // Stores one sample for the tracked run; true when the core stored it for this run.
    QCoro::Task<bool> recordCullingSample(int64_t runId, coreapi::CullingSample sample);
    // Forgets the tracker when it tracks `analysisRunId`; the sampling is not cancelled.
    void stopCullingProgressTracking(const std::string& analysisRunId);

    std::optional<int64_t> trackedRunId() const;
    std::optional<CullingBaseline> trackedBaseline() const;
    // When `runId` is tracked: cancels its sampling and returns once the action has ended.
    QCoro::Task<void> endSampling(int64_t runId);

signals:
    void samplingEnded();

private:
    struct Tracked;
    QCoro::Task<void> runSampling(std::shared_ptr<Tracked> tracked, bool resolveBaseline, Sampling operation);
    bool invalidating() const;

    OperationLogNotifier& m_notifier;
    CullingBindingView m_binding;
    std::shared_ptr<Tracked> m_tracked;
};

}  // namespace ovelmere
