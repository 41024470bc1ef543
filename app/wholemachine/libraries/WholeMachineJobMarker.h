#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

namespace ovelmere {

namespace platform {
class Preferences;
}
class OperationLogRecorder;

// The preference record of a library import run in progress: written once its operation-log
// run is open, removed when it ends. One still present at launch means the app quit during
// the run; the launch then closes that operation-log run as failed.
namespace WholeMachineJobMarker {

inline constexpr const char* kKey = "pendingWholeMachineScanRun";

struct Record {
    int64_t runId = 0;
    std::string startedAt{};  // ISO 8601, UTC, whole seconds, "Z"
    std::optional<std::string> phase{};
    bool operator==(const Record&) const = default;
};

std::string encode(const Record& record);
std::optional<Record> decode(const std::string& json);

void save(platform::Preferences& preferences, int64_t runId);
void clear(platform::Preferences& preferences);
// Leaves the stored value as it is; none when nothing decodes.
std::optional<Record> load(const platform::Preferences& preferences);

// "Interrupted", " during <phase>" when known, and what the next run does.
std::string interruptedSummary(const std::optional<std::string>& phase);

// At launch: removes a marker and finishes its run as failed; does nothing without one.
QCoro::Task<void> recoverInterruptedRun(platform::Preferences& preferences, OperationLogRecorder& log);

}  // namespace WholeMachineJobMarker

}  // namespace ovelmere
