#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QThreadPool>
#include <qcoro/qcorotask.h>

namespace ovelmere {

// Deletes the cached thumbnails of photos whose catalogue rows were removed. One serial pool
// ("cache-hygiene") serves every caller, so two cleanups never run at once. Nothing is
// reported: a thumbnail that cannot be removed (or never existed) is simply not counted.
class RemovedRecordCacheHygiene {
public:
    using CacheURL = std::function<std::filesystem::path(const std::string& path)>;

    static QThreadPool& hygieneQueue();

    // Deletes on the hygiene queue; the caller suspends and gets the number of files deleted.
    static QCoro::Task<int64_t> removeCachedThumbnails(std::vector<std::string> paths, CacheURL urlForPath);
    // Deletes on the calling thread.
    static int64_t removeCachedThumbnailsNow(const std::vector<std::string>& paths, const CacheURL& urlForPath);
    // The candidates not among `keeping`, each once, in order; empty when cleanup is off.
    static std::vector<std::string> pathsNeedingThumbnailCleanup(const std::vector<std::string>& candidates,
                                                                 bool cleanup, const std::vector<std::string>& keeping);
};

}  // namespace ovelmere
