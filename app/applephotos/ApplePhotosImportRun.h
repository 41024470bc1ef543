#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/applephotos/ApplePhotosImportCoordinator.h"

namespace ovelmere {

using ApplePhotosCancelToken = std::shared_ptr<std::atomic<bool>>;

struct ApplePhotosRunArguments {
    ApplePhotosImportStartOptions options{};
    ApplePhotosCancelToken cancelToken{};  // set by an orchestrating import to stop between chunks
    size_t chunkSize = 2000;
};

// One import of one library from its first asset to its end: reads the library on the blocking metadata
// pool, merges assets in chunks, then runs the follow-ups, keywords and albums, and reports everything to
// the coordinator and the operation log. Main thread between its awaits; a vanished coordinator ends it.
QCoro::Task<void> runApplePhotosImport(std::filesystem::path library, QPointer<ApplePhotosImportCoordinator> coordinator,
                                       ApplePhotosRunArguments arguments);

std::string rolledBackChunksMessage(uint64_t count, const std::optional<std::string>& firstFailure);
std::string applePhotosRunSummary(int64_t inserted, int64_t updated, int64_t local, int64_t cloudOnly,
                                  int64_t videos, uint64_t rolledBack);

}  // namespace ovelmere
