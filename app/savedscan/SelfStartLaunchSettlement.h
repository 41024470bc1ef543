#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/savedscan/SavedScanSelfStartRecord.h"

namespace ovelmere {

// Settles, at launch, the self-start record of a run that was under way when the saved scan
// could not be read. The scan is read again after pauses of 1, 2, 4 … seconds (at most 60 each)
// for at most 600 seconds in all; once it can be read the earlier run is settled against its
// position, and if it never can, against the record's own position at start, so the run
// counts as not having got further. Main thread.
struct SavedScanStandingRead {
    std::string jobID{};
    SavedScanSelfStartRecord::Position position{};
};

using SavedScanStandingReader = std::function<QCoro::Task<std::optional<SavedScanStandingRead>>()>;
using LaunchPause = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

// Absent when the record says no run was under way (nothing to settle). `pause` empty: a timer.
QCoro::Task<std::optional<SavedScanSelfStartRecord>> settleSelfStartWhenReadable(
    platform::Preferences* preferences, SavedScanStandingReader read, LaunchPause pause = {},
    std::chrono::seconds limit = std::chrono::seconds(600));

}  // namespace ovelmere
