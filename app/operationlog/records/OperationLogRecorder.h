#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/operationlog/records/OperationLogRecords.h"

namespace ovelmere {

class CullingProgressTracker;
class NewJobAdmission;
class OperationLogNotifier;

// The one way every long job records itself: begin a run (after new-job admission), append
// events with the facts of their files, finish with an outcome and four counts. A job passes
// the run id on unchanged even when it is absent; appending and finishing then do nothing,
// so a job whose run was not begun runs unrecorded. Main thread; file facts are read on the
// blocking metadata queue. Failures of the catalogue are answers, never retried or shown.
class OperationLogRecorder : public QObject {
    Q_OBJECT
public:
    OperationLogRecorder(OperationLogNotifier& notifier, NewJobAdmission& admission, CullingProgressTracker& culling,
                         QObject* parent = nullptr);

    OperationLogNotifier& notifier() const { return m_notifier; }
    NewJobAdmission& admission() const { return m_admission; }
    CullingProgressTracker& culling() const { return m_culling; }

    // Waits for admission, then begins a run; none when the caller was cancelled (the catalogue
    // is then not touched) or the core did not begin the run. Posts nothing.
    QCoro::Task<std::optional<int64_t>> beginOperationLogRun(
        OperationLogRunKind kind, std::shared_ptr<AdmissionCancellationToken> cancellation = {});
    // Appends in the given order and posts operationLogDidChange; an absent run id or an empty
    // list returns before any suspension.
    QCoro::Task<void> appendOperationLogEvents(std::optional<int64_t> runId, std::vector<OperationLogEvent> events);
    // The facts of every event, read in one work item off the main thread.
    QCoro::Task<std::vector<OperationLogFileFacts>> metadata(std::vector<OperationLogEvent> events);
    // Ends the culling sampling of the run first, clamps negative counts to 0, finishes the
    // run and posts operationLogDidChange whatever the catalogue answered.
    QCoro::Task<void> finishOperationLogRun(std::optional<int64_t> runId, OperationLogOutcome outcome, int64_t total,
                                            int64_t succeeded, int64_t skipped, int64_t failed,
                                            std::optional<std::string> summary);
    // The same without the sampling check; answers whether the catalogue finished the run.
    QCoro::Task<bool> finishOperationLogRunConfirmed(int64_t runId, OperationLogOutcome outcome, int64_t total,
                                                     int64_t succeeded, int64_t skipped, int64_t failed,
                                                     std::optional<std::string> summary);
    // Finishes every open run as cancelled with `summary`: the number closed, none on failure.
    // Posts only when at least one run was closed.
    QCoro::Task<std::optional<int64_t>> closeInterruptedOperationLogRuns(std::string summary);

private:
    QCoro::Task<bool> finishInCatalogue(int64_t runId, OperationLogOutcome outcome, int64_t total, int64_t succeeded,
                                        int64_t skipped, int64_t failed, std::optional<std::string> summary);

    OperationLogNotifier& m_notifier;
    NewJobAdmission& m_admission;
    CullingProgressTracker& m_culling;
};

}  // namespace ovelmere
