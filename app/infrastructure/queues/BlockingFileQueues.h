#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace ovelmere {

// Process-wide pools for blocking file calls, created on first use and never released.
// Concurrent: callers that need ordering or a bound bring their own.
QThreadPool& blockingMetadataQueue();         // file facts, metadata and bookmark work
QThreadPool& blockingCopyQueue();             // file copies
QThreadPool& blockingWholeMachineScanQueue(); // directory walking
QThreadPool& duplicateFallbackProbeQueue();   // readability probes, one at a time

// Waits, up to `limit` in all, for the tasks on these pools to end. The pools outlive the
// application object, so the program calls this before exit: a task still running while the
// libraries' statics are destroyed would crash. True when every pool is idle.
bool waitForBlockingQueues(std::chrono::milliseconds limit);

// Runs a blocking closure on the metadata pool; the calling task suspends, the main thread stays free.
template <typename Work>
auto runOnBlockingMetadataQueue(Work work) -> QCoro::Task<decltype(work())>
{
    auto running = QtConcurrent::run(&blockingMetadataQueue(), std::move(work));
    co_return co_await running;
}

// The ids whose files cannot be read: missing, not a regular local file, or refused by access(R_OK).
std::set<int64_t> unreadableIDsNow(const std::vector<std::pair<int64_t, std::string>>& files);
// The same on the probe queue; the caller suspends until it answers.
QCoro::Task<std::set<int64_t>> unreadableIDs(std::vector<std::pair<int64_t, std::string>> files);

}  // namespace ovelmere
