/*
 * Works out which thumbnails are to go and deletes them, either on the calling thread or through a
 * one-thread pool whose result a coroutine awaits.
 */
#include "app/folders/actions/RemovedRecordCacheHygiene.h"

#include <unordered_set>

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace ovelmere {

// The pool is created on first use and never deleted, so no destructor waits for its work at exit.
QThreadPool& RemovedRecordCacheHygiene::hygieneQueue()
{
    static QThreadPool* queue = [] {
        auto* pool = new QThreadPool();
        pool->setObjectName(QStringLiteral("cache-hygiene"));
        pool->setMaxThreadCount(1);
        return pool;
    }();
    return *queue;
}

int64_t RemovedRecordCacheHygiene::removeCachedThumbnailsNow(const std::vector<std::string>& paths,
                                                             const CacheURL& urlForPath)
{
    int64_t removed = 0;
    for (const std::string& path : paths) {
        std::error_code error;
        // The error_code overload reports instead of throwing, so one failure does not stop the
        // loop; a missing file gives false without an error.
        if (std::filesystem::remove(urlForPath(path), error) && !error)
            ++removed;
    }
    return removed;
}

QCoro::Task<int64_t> RemovedRecordCacheHygiene::removeCachedThumbnails(std::vector<std::string> paths,
                                                                       CacheURL urlForPath)
{
    // Both arguments move into the job, which runs on another thread and so owns what it reads.
    auto removing = QtConcurrent::run(&hygieneQueue(), [paths = std::move(paths), urlForPath = std::move(urlForPath)] {
        return removeCachedThumbnailsNow(paths, urlForPath);
    });
    co_return co_await std::move(removing);
}

std::vector<std::string> RemovedRecordCacheHygiene::pathsNeedingThumbnailCleanup(
    const std::vector<std::string>& candidates, bool cleanup, const std::vector<std::string>& keeping)
{
    if (!cleanup)
        return {};
    std::unordered_set<std::string> skip(keeping.begin(), keeping.end());
    std::vector<std::string> chosen;
    // The set starts with the kept paths, so insert fails for those and for repeats: candidates a,
    // b, a with b kept give just a.
    for (const std::string& candidate : candidates)
        if (skip.insert(candidate).second)
            chosen.push_back(candidate);
    return chosen;
}

}  // namespace ovelmere
