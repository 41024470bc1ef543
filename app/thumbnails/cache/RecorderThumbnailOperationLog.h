#pragma once

#include "app/thumbnails/cache/ThumbnailOperationLog.h"

namespace ovelmere {

class OperationLogRecorder;

// The prune's and the stamp backfill's operation-log runs, recorded through the operation log's
// recorder: new-job admission, the facts of each event's file and the change notices come
// with it. A kind token the log does not know begins no run. Main thread.
class RecorderThumbnailOperationLog : public ThumbnailOperationLog {
public:
    explicit RecorderThumbnailOperationLog(OperationLogRecorder& recorder);

    QCoro::Task<void> waitForNewJobAdmission() override;
    QCoro::Task<std::optional<int64_t>> beginRun(std::string kindToken) override;
    void appendEvents(std::vector<Event> events, std::optional<int64_t> runId) override;
    void finishRun(std::optional<int64_t> runId, std::string outcome, int64_t total, int64_t succeeded,
                   int64_t skipped, int64_t failed, std::string summary) override;

private:
    OperationLogRecorder& m_recorder;
};

}  // namespace ovelmere
