#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// The two fixed sizes of "Copy Resized".
enum class ResizedExportPreset { small, medium };

// The settings of a resized export (JPEG only here).
struct ResizedExportSpec {
    std::optional<int> targetLongEdge{};  // none keeps the size
    double quality = 1.0;                 // 0…1
    bool stripGPS = false;
    std::string derivativeSuffix{};       // added to the copy's name: "IMG_1-1000.jpg"
};
ResizedExportSpec resizedExportSpec(ResizedExportPreset preset);

struct ResizedCopyResult {
    int written = 0;
    int failed = 0;
    std::vector<std::filesystem::path> files{};
};

// True for the video extensions that are never resized (mov, mp4, m4v, mxf), in any case.
bool isResizeExcludedVideo(const std::string& path);

// Writes an upright sRGB JPEG of each photo into `folder`, its long edge at most the target
// (never enlarged), carrying the capture metadata over (without GPS when asked). Each copy is
// written to a staging file and moved into place without replacing a file ("… 2.jpg" when the
// name is taken). Videos are skipped. Blocks; any thread.
// `progress` is called after each photo and answers false to stop.
ResizedCopyResult writeResizedCopies(const std::vector<coreapi::ImageRecord>& records, const ResizedExportSpec& spec,
                                     const std::filesystem::path& folder,
                                     const std::function<bool(int done, int total)>& progress = {});

}  // namespace ovelmere
