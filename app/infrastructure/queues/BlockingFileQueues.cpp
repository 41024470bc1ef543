/*
 * Keeps blocking file work off the main thread, while letting that work put questions to the main
 * thread and be waited for. The accessors hand out pool references that stay valid until the
 * process ends, and the probe coroutine runs its file loop on the single-thread pool. An atomic
 * flag links the two sides: it is set when the main loop is over, and a thread waiting in
 * askOnMainThread reads it between short waits.
 */
#include "app/infrastructure/queues/BlockingFileQueues.h"

#include <atomic>
#include <future>
#include <memory>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace ovelmere {
namespace {

QThreadPool& makePool(const char* label, int maxThreads)
{
    auto* pool = new QThreadPool;  // lives for the whole process
    pool->setObjectName(QString::fromLatin1(label));
    pool->setMaxThreadCount(maxThreads);
    pool->setExpiryTimeout(30'000);
    return *pool;
}

// Blocking calls mostly wait on the disk, so the concurrent pools allow more threads than cores.
int concurrentLimit()
{
    // With 8 ideal threads this gives 32; with 2 it gives 8, which is raised to 16.
    return std::max(QThread::idealThreadCount() * 4, 16);
}

}  // namespace

QThreadPool& blockingMetadataQueue()
{
    static QThreadPool& pool = makePool("com.quenmoor.Ovelmere.blocking-file-io.metadata", concurrentLimit());
    return pool;
}

QThreadPool& blockingCopyQueue()
{
    static QThreadPool& pool = makePool("com.quenmoor.Ovelmere.blocking-file-io.copy", concurrentLimit());
    return pool;
}

QThreadPool& blockingWholeMachineScanQueue()
{
    static QThreadPool& pool = makePool("com.quenmoor.Ovelmere.blocking-file-io.whole-machine-scan", concurrentLimit());
    return pool;
}

QThreadPool& duplicateFallbackProbeQueue()
{
    static QThreadPool& pool = makePool("com.quenmoor.Ovelmere.duplicateFallbackProbe", 1);
    return pool;
}

namespace {
std::atomic<bool> mainLoopEnded{false};
}  // namespace

void markMainLoopEnded()
{
    mainLoopEnded = true;
}

bool askOnMainThread(const std::function<bool()>& question)
{
    QPointer<QCoreApplication> application(QCoreApplication::instance());
    if (!application || mainLoopEnded)
        return false;
    // Shared by this function and the queued closure: when the wait is given up, a closure that
    // runs later still has a promise to fill.
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> answered = answer->get_future();
    // Call this from a pool thread: the closure needs the main loop, which a wait on the main
    // thread would block.
    if (!QMetaObject::invokeMethod(application.data(), [answer, question] { answer->set_value(question()); },
                                   Qt::QueuedConnection))
        return false;
    while (answered.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        if (mainLoopEnded)  // an answer given just before the end still counts
            return answered.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready && answered.get();
    return answered.get();
}

bool waitForPools(std::initializer_list<QThreadPool*> pools, std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    bool idle = true;
    // waitForDone stands left of &&, so a pool that ran out of time does not skip the later ones.
    // With a limit of 5 s and 3 s spent on the first pool, the second gets 2 s; once nothing
    // remains, the rest are only checked.
    for (QThreadPool* pool : pools)
        idle = pool->waitForDone(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0))) && idle;
    return idle;
}

bool waitForBlockingQueues(std::chrono::milliseconds limit)
{
    return waitForPools({&blockingMetadataQueue(), &blockingCopyQueue(), &blockingWholeMachineScanQueue(),
                         &duplicateFallbackProbeQueue(), QThreadPool::globalInstance()},
                        limit);
}

std::set<int64_t> unreadableIDsNow(const std::vector<std::pair<int64_t, std::string>>& files,
                                   const LocalFileTest& isLocal)
{
    std::set<int64_t> unreadable;
    for (const auto& [id, path] : files) {
        struct stat status{};
        // stat follows symbolic links, so a link to a regular file passes; isLocal is asked only
        // after that.
        const bool regular = !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
        if (!regular || !isLocal(path) || ::access(path.c_str(), R_OK) != 0)
            unreadable.insert(id);
    }
    return unreadable;
}

QCoro::Task<std::set<int64_t>> unreadableIDs(std::vector<std::pair<int64_t, std::string>> files, LocalFileTest isLocal)
{
    auto probing = QtConcurrent::run(&duplicateFallbackProbeQueue(), [files = std::move(files), isLocal] {
        return unreadableIDsNow(files, isLocal);
    });
    co_return co_await probing;
}

}  // namespace ovelmere
