/*
 * Decides which catalogued files Materialize may download and sorts records into its result lists.
 * A path is first classed from what stat finds, from whether it lies in a photo library and from
 * its volume; those classes then reach the partitioning step as a map keyed by path. The functions
 * share no state and keep their inputs unchanged.
 */
#include "app/fileimport/materialize/MaterializeClassification.h"

#include <limits>

#include <sys/stat.h>

#include "app/scan/common/PhotosLibraryPaths.h"

namespace ovelmere {
namespace {

// Doubles as the cap for byte sums and as the mark of an unknown total.
constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();

enum class PathKind { none, folder, other };

PathKind pathKind(const std::string& path)
{
    struct stat status{};
    // stat follows symbolic links, so a link to a folder is a folder and a broken link is none. A
    // failure for another reason, such as denied access, is none too.
    if (::stat(path.c_str(), &status) != 0)
        return PathKind::none;
    return S_ISDIR(status.st_mode) ? PathKind::folder : PathKind::other;
}

}  // namespace

CloudFileClass materializeFileClass(const std::string& path, const NonLocalVolumeTest& isNonLocalVolume)
{
    const PathKind kind = pathKind(path);
    if (pathIsInsidePhotosLibrary(path))
        return kind == PathKind::other ? CloudFileClass::local : CloudFileClass::placeholder;
    if (kind != PathKind::other)
        return CloudFileClass::local;
    // Asked before classifyFileForAction so that a file on such a volume is never probed.
    if (isNonLocalVolume && isNonLocalVolume(path))
        return CloudFileClass::local;
    return classifyFileForAction(path);
}

MaterializePartition partitionRecords(const std::vector<coreapi::ImageRecord>& records,
                                      const std::map<std::string, CloudFileClass>& classes)
{
    std::vector<ThumbnailBuildPendingKind> kinds;
    kinds.reserve(records.size());
    for (const coreapi::ImageRecord& record : records) {
        const auto found = classes.find(record.filePath);
        kinds.push_back(pendingKind(found == classes.end() ? CloudFileClass::local : found->second));
    }
    // To download, to report as empty, to report as unchecked; ready and missing files are left be.
    const PendingKindIndices indices = pendingKindIndices(kinds);
    MaterializePartition partition;
    int64_t total = 0;
    for (const size_t index : indices.cloud) {
        const coreapi::ImageRecord& record = records[index];
        partition.downloadable.push_back(record);
        // Sizes and sum stop at kLargest instead of overflowing. Once there the sum stays there,
        // and the byte total below becomes 0.
        const int64_t size = record.fileSize > uint64_t(kLargest) ? kLargest : int64_t(record.fileSize);
        total = size > kLargest - total ? kLargest : total + size;
    }
    for (const size_t index : indices.damaged)
        partition.damaged.push_back(records[index]);
    for (const size_t index : indices.unchecked)
        partition.unreadable.push_back(records[index]);
    partition.byteTotal = total == kLargest ? 0 : total;
    return partition;
}

std::vector<int64_t> orderedSelectionIDs(const std::set<int64_t>& selected, const std::vector<int64_t>& displayOrder)
{
    std::vector<int64_t> ordered;
    std::set<int64_t> placed;
    for (const int64_t id : displayOrder)
        if (selected.contains(id) && placed.insert(id).second)
            ordered.push_back(id);
    for (const int64_t id : selected)
        if (!placed.contains(id))
            ordered.push_back(id);
    return ordered;
}

}  // namespace ovelmere
