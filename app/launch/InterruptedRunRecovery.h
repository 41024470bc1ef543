#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ovelmere {

class ImportInterruptionNotice;
class OperationLogRecorder;
namespace coreapi {
struct OperationLogRun;
}

// When this process started, from the kernel's record; none when it cannot be read.
std::optional<std::chrono::system_clock::time_point> processStartTime();

// A catalogue timestamp: "yyyy-MM-dd HH:mm:ss" in UTC with optional fractional seconds.
std::optional<std::chrono::system_clock::time_point> catalogueTimestamp(const std::string& text);

// Marks interrupted focus-analysis jobs cancelled and closes every operation-log run an earlier
// process left open (culling always; face-index and the copy, zip, resized-export, scan, sync and
// materialize runs only when they started more than 2 seconds before this process). Each closed
// run gets a warning event, the outcome "failed", its counts unchanged and a summary.
// Events and finishes go through `recorder`, which outlives the call. Main thread; every core
// call is awaited before the next.
QCoro::Task<void> recoverInterruptedRunsAtLaunch(std::optional<std::chrono::system_clock::time_point> processStart,
                                                 OperationLogRecorder& recorder);

// Closes the Apple Photos and Lightroom import runs (among `runs`, up to 500 as listed) that an
// earlier process left open: each gets the warning "<kind>_interrupted", the outcome "failed"
// with its counts unchanged, and the notice then names the first of them, saved for the next
// launches too. Runs of this process (started less than 2 seconds before it) and every other
// kind are left alone; without a process start time nothing is taken. Main thread.
QCoro::Task<void> recoverInterruptedImports(std::vector<coreapi::OperationLogRun> runs,
                                            std::optional<std::chrono::system_clock::time_point> processStart,
                                            OperationLogRecorder& recorder, ImportInterruptionNotice& notice);

}  // namespace ovelmere
