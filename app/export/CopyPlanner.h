#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// One planned output group: its destination slots (relative to the destination folder, "/"
// separated, in order) and the catalogued files that hold its content, in preference order.
struct CopyGroup {
    std::vector<std::string> destinationRelativePaths{};
    std::vector<std::string> candidates{};
};

// Where each chosen photo goes. Photos that are the same file in several places form one group;
// each group gets one relative path (optionally under date folders); names already taken at the
// destination are numbered ("01_version_…"), duplicates kept are numbered ("001_dupe_…"), and
// without duplicates a group whose identical file already sits at the destination is left out.
// No state; every plan reads the destination afresh.
namespace CopyPlanner {

enum class CopyMode { withoutDuplicates, withDuplicates };

// Photos that are the same file; `basePath` comes from the first.
struct TupleGroup {
    std::vector<coreapi::ImageRecord> copies{};
    std::string basePath{};
};

// Relative path -> version number; tables merge by taking the larger number.
using VersionTable = std::map<std::string, int64_t>;

struct Plan {
    std::vector<CopyGroup> groups{};
    int64_t identicalAtDestinationSkipped = 0;
    std::vector<std::string> identicalAtDestinationFiles{};
};

// Newest capture first, then newest creation, then path; stable.
void orderRecords(std::vector<coreapi::ImageRecord>& records);
std::vector<TupleGroup> tupleGroups(const std::vector<coreapi::ImageRecord>& ordered, bool organizeByDate);
// "IMG_1.JPG", or with date folders "2023/07_july/14/IMG_1.JPG" ("Undated/IMG_1.JPG" without a day).
std::string relativePath(const coreapi::ImageRecord& record, bool organizeByDate);
struct Day {
    int64_t year = 0;
    int64_t month = 0;
    int64_t day = 0;
};
std::optional<Day> captureDay(const std::string& captureText);
// 0 when equal; N for "NN_version_<planned>"; nothing otherwise. Case matters.
std::optional<int64_t> versionNumber(const std::string& existing, const std::string& planned);
// A name found at the destination read as (base name, next version number).
std::pair<std::string, int64_t> splitVersionedCopyName(const std::string& name);

// Versions taken on disk per planned path, and the entry names found for each.
struct DestinationScan {
    VersionTable versions{};
    std::map<std::string, std::vector<std::string>> entries{};
};
// Lists each planned directory once. Blocks.
DestinationScan destinationVersions(const std::vector<TupleGroup>& groups, const std::filesystem::path& destination);

struct IdenticalCheck {
    std::vector<TupleGroup> kept{};
    VersionTable marks{};
    std::vector<std::string> skippedSources{};
};
// Leaves out groups whose first photo is already at the destination (same size, EXIF
// DateTimeOriginal and bytes). Blocks: reads sizes, EXIF and, for candidates, contents.
IdenticalCheck identicalAtDestination(std::vector<TupleGroup> groups, const std::filesystem::path& destination,
                                      const std::map<std::string, std::vector<std::string>>& entries);
bool matchesAtDestination(const std::filesystem::path& file, const coreapi::ImageRecord& record);

std::vector<CopyGroup> copyGroups(const std::vector<TupleGroup>& groups, const VersionTable& versions, CopyMode mode);

// "IMG_1.NEF", "small", "jpg" -> "IMG_1_small.jpg"; ".hidden" keeps its whole name as stem.
std::string derivativeName(const std::string& name, const std::string& suffix, const std::string& extension);

// The versions the catalogue records in the destination for each group's path: the file itself or
// "NN_version_" before its name, in the folder it would go to; path -> highest number + 1. One
// catalogue read per path, one after the other; main thread.
QCoro::Task<VersionTable> catalogueVersions(std::vector<TupleGroup> groups, std::filesystem::path destination);

// The merged plan: the catalogue's versions, then the destination reads on the blocking metadata
// queue; main thread, resumes there.
QCoro::Task<Plan> plan(std::vector<coreapi::ImageRecord> records, std::filesystem::path destination,
                       bool organizeByDate, CopyMode mode);
// The same from the destination alone (and the catalogue's versions when given), blocking; any thread.
Plan planNow(std::vector<coreapi::ImageRecord> records, const std::filesystem::path& destination, bool organizeByDate,
             CopyMode mode, const VersionTable& catalogued = {});

}  // namespace CopyPlanner

}  // namespace ovelmere
