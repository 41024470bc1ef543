#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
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
// The same for any pools, in turn, up to `limit` in all.
bool waitForPools(std::initializer_list<QThreadPool*> pools, std::chrono::milliseconds limit);

// Asks `question` on the main thread from a pool thread and waits for the answer. Once the main
// thread's event loop has ended (markMainLoopEnded) nothing answers there any more: the answer is
// then false, at once or as soon as the end is marked, so that the program's end does not wait
// for the pools until its limit.
bool askOnMainThread(const std::function<bool()>& question);
// Called once the main thread's event loop has returned; for good.
void markMainLoopEnded();

// Runs a blocking closure on the metadata pool; the calling task suspends, the main thread stays free.
template <typename Work>
auto runOnBlockingMetadataQueue(Work work) -> QCoro::Task<decltype(work())>
{
    auto running = QtConcurrent::run(&blockingMetadataQueue(), std::move(work));
    co_return co_await running;
}

// Whether a file's bytes are on the local disk (the cloud-file classifier's "local"), asked
// from file-system metadata alone. Any thread.
using LocalFileTest = std::function<bool(const std::string& path)>;

// The ids whose files cannot be read: no path, not a regular file, not on the local disk by
// `isLocal`, or refused by access(R_OK). Blocks on the file system.
std::set<int64_t> unreadableIDsNow(const std::vector<std::pair<int64_t, std::string>>& files,
                                   const LocalFileTest& isLocal);
// The same on the probe queue, one probe at a time; the caller suspends until it answers.
QCoro::Task<std::set<int64_t>> unreadableIDs(std::vector<std::pair<int64_t, std::string>> files, LocalFileTest isLocal);

}  // namespace ovelmere
