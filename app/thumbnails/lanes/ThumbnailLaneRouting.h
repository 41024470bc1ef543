#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// Divides a build's records between the wide lane (embedded previews, small files) and the lane
// of three (network volumes, large files, videos, and later the RAW files whose preview was too
// small). Input order is kept within each lane.
struct ThumbnailLaneRouting {
    std::vector<coreapi::ImageRecord> wide{};
    std::vector<coreapi::ImageRecord> laneOfThree{};
    int64_t rawInWide = 0;

    static constexpr uint64_t kLargeFileBytes = 100'000'000;

    // Whether the volume holding a root is not local (network, FUSE); asked once per root.
    using NonLocal = std::function<bool(const std::string& volumeRoot)>;
    static bool isNonLocalVolume(const std::string& volumeRoot);
    // The removable volume a path lies on, else "/".
    static std::string volumeRoot(const std::string& path);

    static ThumbnailLaneRouting route(const std::vector<coreapi::ImageRecord>& records,
                                      const NonLocal& nonLocal = isNonLocalVolume);
    // "Thumbnails: N file(s) start in the wide lane, …"
    std::string divisionLine() const;
    // Twice the processors, at least 8.
    static int wideWidth(int activeProcessors);
    // libvips workers for each resize after a full RAW decode in a lane of this width: the
    // processors shared among the lane's photos with one to spare, at least 1.
    static int rawResizeWorkers(int laneWidth, int activeProcessors);
};

}  // namespace ovelmere
