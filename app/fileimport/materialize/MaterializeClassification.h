#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/cloud/CloudFileClass.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// Whether a path's volume is a network or FUSE mount; none: every volume is local.
using NonLocalVolumeTest = std::function<bool(const std::string& path)>;

// The class Materialize gives one catalogued path. An original inside a photo library is a
// placeholder when nothing (or a folder) is at its path; elsewhere a missing path or a folder is
// local, a file on a volume that is not local is local without a probe, and any other file is
// classified from its metadata. Blocks on the file system: never on the main thread.
CloudFileClass materializeFileClass(const std::string& path, const NonLocalVolumeTest& isNonLocalVolume);

// A request sorted by where its files' bytes are; every list keeps the order of the records.
struct MaterializePartition {
    std::vector<coreapi::ImageRecord> downloadable{};  // placeholders
    int64_t byteTotal = 0;                             // catalogued sizes of those; 0 when unknown
    std::vector<coreapi::ImageRecord> damaged{};       // empty on disk, nothing stored online
    std::vector<coreapi::ImageRecord> unreadable{};    // their state could not be read
};
// Records whose path has no class count as local and are in no list. A catalogued size beyond
// the signed range makes the byte total unknown.
MaterializePartition partitionRecords(const std::vector<coreapi::ImageRecord>& records,
                                      const std::map<std::string, CloudFileClass>& classes);

// The selected ids in display order, then the selected ids not displayed, ascending; each once.
std::vector<int64_t> orderedSelectionIDs(const std::set<int64_t>& selected, const std::vector<int64_t>& displayOrder);

}  // namespace ovelmere
