#include "app/fileimport/MaterializeClassification.h"

#include <limits>

#include <sys/stat.h>

#include "app/scan/PhotosLibraryPaths.h"

namespace ovelmere {
namespace {

constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();

enum class PathKind { none, folder, other };

PathKind pathKind(const std::string& path)
{
    struct stat status{};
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
    if (isNonLocalVolume && isNonLocalVolume(path))
        return CloudFileClass::local;
    return classifyCloudFile(path);
}

MaterializePartition partitionRecords(const std::vector<coreapi::ImageRecord>& records,
                                      const std::map<std::string, CloudFileClass>& classes)
{
    MaterializePartition partition;
    int64_t total = 0;
    for (const coreapi::ImageRecord& record : records) {
        const auto found = classes.find(record.filePath);
        const CloudFileClass fileClass = found == classes.end() ? CloudFileClass::local : found->second;
        switch (fileClass) {
        case CloudFileClass::placeholder: {
            partition.downloadable.push_back(record);
            const int64_t size = record.fileSize > uint64_t(kLargest) ? kLargest : int64_t(record.fileSize);
            total = size > kLargest - total ? kLargest : total + size;
            break;
        }
        case CloudFileClass::damagedOrNeverUploaded: partition.damaged.push_back(record); break;
        case CloudFileClass::unknownAllocation: partition.unreadable.push_back(record); break;
        case CloudFileClass::local:
        case CloudFileClass::absent: break;
        }
    }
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
