#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/applephotos/ApplePhotosExclusionSummary.h"
#include "app/applephotos/ApplePhotosImportFollowUps.h"

namespace ovelmere {

struct SharedAlbumCleanupServices {
    // The modal question; true only when the user confirms. Main thread.
    std::function<bool(const ApplePhotosExclusionSummary::Confirmation&)> confirm{};
    // Starts, without waiting, the deletion of the cached thumbnails of these catalogue paths.
    std::function<void(std::vector<std::string>)> removeCachedThumbnails{};
};

// Removes the catalogue records of shared-album photos that earlier imports brought in: records at least
// two folders below the library's originals whose file does not exist and that no other catalogue data
// depends on, after the user confirms. True when the step ended without a failure (also when declined).
QCoro::Task<bool> cleanUpSharedAlbumRecords(std::filesystem::path library, ApplePhotosImportCoordinator* coordinator,
                                            std::optional<int64_t> importRunId, SharedAlbumCleanupServices services);

// The cleanup as the import's follow-up step.
decltype(ApplePhotosImportFollowUps::removeSharedAlbumRecords) sharedAlbumCleanupStep(SharedAlbumCleanupServices services);

// The ids, taken with their paths by position, whose path is an existing file that is not a folder.
std::vector<int64_t> presentOnDiskIDsNow(const std::vector<int64_t>& ids, const std::vector<std::string>& paths);
std::string keptSharedAlbumRecordsMessage(int64_t keptForDependents, int64_t keptOnDisk, const std::string& libraryName);

}  // namespace ovelmere
