#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/negatives/NegativeDetectionRecords.h"
#include "app/operationlog/records/OperationLogRecords.h"

namespace ovelmere::negatives {

// What a pass's run, lanes and writer ask of the service around them. Main thread.
struct NegativeRunHooks {
    // The passes in the way (face index not excluded); nothing when none.
    std::function<std::optional<std::string>(BlockingPassMode mode)> blockingPassWording{};
    // Re-applies a user-started pass's priority over the automatic index builds.
    std::function<void()> pauseAutomaticIndexBuilds{};
    // Applies a progress snapshot to the service; empty: nothing is published.
    std::function<void(const NegativeDetectionRunnerProgress&)> progress{};
    // Appends to the pass's operation-log run; does nothing without a run id or events.
    std::function<QCoro::Task<void>(std::optional<int64_t> runId, std::vector<OperationLogEvent> events)>
        appendEvents{};
    // One diagnostic line for the terminal.
    std::function<void(const std::string& line)> print{};
};

}  // namespace ovelmere::negatives
