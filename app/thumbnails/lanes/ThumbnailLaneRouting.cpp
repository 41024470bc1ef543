/*
 * Divides the records of a build between the wide lane and the lane of three, and works out lane
 * widths and worker counts from the number of processors. route() keeps the given order within
 * each lane.
 */
#include "app/thumbnails/lanes/ThumbnailLaneRouting.h"

#include <algorithm>
#include <map>

#include "app/thumbnails/photo/OnePhotoThumbnail.h"
#include "platform/volumes/MountTable.h"

namespace ovelmere {

bool ThumbnailLaneRouting::isNonLocalVolume(const std::string& root)
{
    const std::optional<platform::MountEntry> mount = platform::mountContaining(platform::currentMounts(), root);
    if (!mount)
        return false;  // unknown counts as local
    // The rfind call is a prefix test, so "fuse.sshfs" and "fuseblk" both match.
    return platform::isNetworkFileSystem(mount->fsType) || mount->fsType.rfind("fuse", 0) == 0;
}

std::string ThumbnailLaneRouting::volumeRoot(const std::string& path)
{
    return platform::volumeRootForPath(path).value_or("/");
}

ThumbnailLaneRouting ThumbnailLaneRouting::route(const std::vector<coreapi::ImageRecord>& records, const NonLocal& nonLocal)
{
    ThumbnailLaneRouting routing;
    // Remembers the answer for each root, so nonLocal is asked at most once per volume.
    std::map<std::string, bool> nonLocalRoots;
    for (const coreapi::ImageRecord& record : records) {
        const std::string root = volumeRoot(record.filePath);
        auto known = nonLocalRoots.find(root);
        // "/" counts as local without asking. It is also what volumeRoot() returns when no volume
        // is found.
        if (known == nonLocalRoots.end())
            known = nonLocalRoots.emplace(root, root != "/" && nonLocal(root)).first;
        const std::string extension = lowercaseExtension(record.filePath);
        const bool large = record.fileSize > kLargeFileBytes;
        // A RAW file that is large or on a non-local volume leaves here, so rawInWide does not
        // count it.
        if (known->second || isVideoExtension(extension) || large) {
            routing.laneOfThree.push_back(record);
            continue;
        }
        if (isRawExtension(extension))
            ++routing.rawInWide;
        routing.wide.push_back(record);
    }
    return routing;
}

std::string ThumbnailLaneRouting::divisionLine() const
{
    return "Thumbnails: " + std::to_string(wide.size()) + " file(s) start in the wide lane, " + std::to_string(rawInWide) +
           " of them RAW files asked only for the picture inside them; " + std::to_string(laneOfThree.size()) +
           " file(s) start in the lane of three.";
}

int ThumbnailLaneRouting::wideWidth(int activeProcessors)
{
    // 2 processors give 8, 12 give 24.
    return std::max(8, 2 * activeProcessors);
}

int ThumbnailLaneRouting::rawResizeWorkers(int laneWidth, int activeProcessors)
{
    // 16 processors and a lane width of 3 give 16 / 4 = 4 workers.
    return std::max(1, activeProcessors / (std::max(laneWidth, 1) + 1));
}

}  // namespace ovelmere
