#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lib/Connection.h"
#include "lib/Expected.h"

namespace ovelmere::core {

// One photo of a folder as the target resolution reads it.
struct FolderPhotoRow {
    int64_t id = 0;
    std::string imageKind{};
    std::string filePath{};
    std::string fileStem{};
};

// Folder rows read once per attempt, by folder path.
using FolderRowsCache = std::map<std::string, std::vector<FolderPhotoRow>>;

// The rows an analysis result of `source` is written to, ascending: the source itself and,
// when it is the primary JPEG or HEIF of its stem group (kind "jpeg" before "heif", then path
// by bytes, then id), the group's RAW photos.
Expected<std::vector<int64_t>> focusAnalysisWritebackTargetIds(Connection& connection, int64_t source,
                                                               FolderRowsCache& cache);

}  // namespace ovelmere::core
