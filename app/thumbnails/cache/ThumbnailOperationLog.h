#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ovelmere {

// What the thumbnail units need of the operation log: one run per job, events appended to it,
// and the run closed with its outcome. The recorder itself lives with the operation log; this
// is the seam it is reached through. Main thread.
class ThumbnailOperationLog {
public:
    enum class Severity { info, warning, error };
    struct Event {
        Severity severity = Severity::warning;
        std::optional<std::string> filePath{};
        std::string reasonCode{};
        std::string message{};
        bool readsFileFacts = true;
        bool operator==(const Event&) const = default;
    };

    virtual ~ThumbnailOperationLog() = default;
    // Resumes once new jobs are admitted.
    virtual QCoro::Task<void> waitForNewJobAdmission() = 0;
    // The new run's id, or nothing when it could not be opened.
    virtual QCoro::Task<std::optional<int64_t>> beginRun(std::string kindToken) = 0;
    // Nothing happens without a run id.
    virtual void appendEvents(std::vector<Event> events, std::optional<int64_t> runId) = 0;
    // Closes the run with "completed", "cancelled" or "failed" and announces the change;
    // nothing happens without a run id.
    virtual void finishRun(std::optional<int64_t> runId, std::string outcome, int64_t total, int64_t succeeded,
                           int64_t skipped, int64_t failed, std::string summary) = 0;
};

}  // namespace ovelmere
