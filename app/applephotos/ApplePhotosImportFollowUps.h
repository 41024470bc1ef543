#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

namespace ovelmere {

class ApplePhotosImportCoordinator;

struct ApplePhotosLiftSummary {
    int lifted = 0;
    int cachedAlready = 0;
    int noDerivative = 0;
    int readFail = 0;
    int onlineOnly = 0;
    int64_t onlineOnlyBytes = 0;
    int onlineOnlyDownloaded = 0;
    int damaged = 0;
    std::optional<std::string> packageIssue{};  // why the library's previews were not used at all
    bool operator==(const ApplePhotosLiftSummary&) const = default;
};

// A merged asset as the thumbnail lift needs it, keyed by the asset's external source id.
struct ApplePhotosLiftAsset {
    std::string filePath;
    int64_t modifiedTimestamp = 0;
    bool handled = false;
};

// The two passes that follow the asset pass and live in units of their own: the shared-album
// cleanup (answers whether it settled) and the thumbnail lift. Main thread.
struct ApplePhotosImportFollowUps {
    std::function<QCoro::Task<bool>(std::filesystem::path library, ApplePhotosImportCoordinator* coordinator,
                                    std::optional<int64_t> runId)>
        removeSharedAlbumRecords{};
    std::function<QCoro::Task<ApplePhotosLiftSummary>(std::filesystem::path library,
                                                      std::map<std::string, ApplePhotosLiftAsset> assets,
                                                      bool skipsOnlineOnlyPreviews,
                                                      ApplePhotosImportCoordinator* coordinator)>
        liftThumbnails{};
};

}  // namespace ovelmere
