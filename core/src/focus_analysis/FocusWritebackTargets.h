#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sql/Connection.h"
#include "support/Expected.h"

namespace ovelmere::core {

// One photo of a folder as the target resolution reads it. A row without a kind or a stem
// belongs to no stem group.
struct FolderPhotoRow {
    int64_t id = 0;
    std::optional<std::string> imageKind{};
    std::string filePath{};
    std::optional<std::string> fileStem{};
};

// Folder rows read once per attempt, by folder path.
using FolderRowsCache = std::map<std::string, std::vector<FolderPhotoRow>>;

// The rows an analysis result of `source` is written to, ascending: the source itself and,
// when it is the primary JPEG or HEIF of its stem group (kind "jpeg" before "heif", then path
// by bytes, then id), the group's RAW photos.
Expected<std::vector<int64_t>> focusAnalysisWritebackTargetIds(Connection& connection, int64_t source,
                                                               FolderRowsCache& cache);

// The same resolution for many sources at once: one read of the sources and one of their
// stem groups, whatever the number of folders. Every source of `sources` gets an entry;
// a source that could not be resolved carries the error the single form would give.
std::map<int64_t, Expected<std::vector<int64_t>>> focusAnalysisWritebackTargetsForSources(
    Connection& connection, const std::vector<int64_t>& sources);

}  // namespace ovelmere::core
