#include "app/thumbnails/builder/ThumbnailBuildRunRecord.h"

#include <algorithm>

#include <QPointer>

#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "platform/log/Logger.h"

namespace ovelmere {

bool ThumbnailBuildRunFacts::problem() const
{
    return diskGateTripped || writeFailures >= 10 || importedRecordResolutionFailed;
}

QCoro::Task<void> recordThumbnailBuildRun(OperationLogRecorder& recorder, ThumbnailFilesWithoutThumbnail files,
                                          ThumbnailBuildRunFacts facts,
                                          std::shared_ptr<AdmissionCancellationToken> stop)
{
    if (files.counts.empty())
        co_return;
    const bool stopped = stop && stop->isCancelled();
    const bool problem = facts.problem();
    const int64_t notReached = files.notReachedCount();
    const int64_t notSaved = files.notSavedCount();
    const std::string summary =
        buildEndedLine(problem || stopped, facts.completed, facts.built, files);
    const platform::Logger log(std::string(platform::kAppLogSubsystem), "Thumbnails");
    if (notReached + notSaved > 0 || problem)
        log.error(summary);
    else
        log.notice(summary);

    // The recorder may go with the application while the record is being written.
    QPointer recorderGuard(&recorder);
    // The recorder waits for new-job admission and begins nothing once the build is stopped.
    const std::optional<int64_t> runId = co_await recorder.beginOperationLogRun(OperationLogRunKind::thumbnailBuild, stop);
    if (!runId || !recorderGuard)
        co_return;
    co_await recorder.appendOperationLogEvents(runId, buildEndedEvents(files));
    if (!recorderGuard)
        co_return;
    // The stop as the summary line saw it: one arriving while the run opens does not recast it.
    const OperationLogOutcome outcome = stopped   ? OperationLogOutcome::cancelled
                                        : problem ? OperationLogOutcome::failed
                                                  : OperationLogOutcome::completed;
    co_await recorder.finishOperationLogRun(runId, outcome, facts.completed, facts.built + facts.alreadyThere,
                                            files.withoutThumbnailCount() - notReached, notReached + notSaved, summary);
}

}  // namespace ovelmere
