#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/export/ResizedExportSpec.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

struct ResizedCopyResult {
    int written = 0;
    int failed = 0;
    std::vector<std::filesystem::path> files{};
};

// True for the video extensions that are never resized (mov, mp4, m4v, mxf), in any case.
bool isResizeExcludedVideo(const std::string& path);

// Writes the resized copies of the photos into `folder` with the export's planner and slot
// renderer ("IMG_1_1000.jpg", numbered past names already there; never replacing a file).
// Videos are skipped. Blocks; any thread. `progress` is called after each photo and answers
// false to stop.
ResizedCopyResult writeResizedCopies(const std::vector<coreapi::ImageRecord>& records, const ResizedExportSpec& spec,
                                     const std::filesystem::path& folder,
                                     const std::function<bool(int done, int total)>& progress = {});

}  // namespace ovelmere
