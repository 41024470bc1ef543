/*
 * Works out how many cloud placeholder files on one drive are not in the catalogue yet, and words
 * the request for drive access. The counting takes the placeholders a drive walk sighted, asks a
 * filter in slices which of them are uncatalogued, and adds up their sizes. The filter is passed
 * in, with a ready one that asks the core. Where an exact answer cannot be had, the counts are
 * marked approximate and no error is raised.
 */
#include "app/wholemachine/WholeMachineCloudOfferCounts.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

namespace {

constexpr size_t kSlice = 1000;

}  // namespace

WholeMachineUncataloguedFilter wholeMachineCatalogueFilter()
{
    // A failed core call becomes nullopt, which differs from an empty list: empty means that every
    // path is catalogued, nullopt that nobody knows.
    return [](std::vector<std::string> paths) -> QCoro::Task<std::optional<std::vector<std::string>>> {
        const coreapi::FilePathsResult result = co_await coreapi::filterUncataloguedPaths(std::move(paths));
        if (!result.ok)
            co_return std::nullopt;
        co_return result.paths;
    };
}

QCoro::Task<WholeMachineCloudOfferCounts> wholeMachineCloudOfferCounts(const WholeMachineRootDiscovery& drive,
                                                                       WholeMachineUncataloguedFilter filter)
{
    // No placeholders means zero counts without asking the filter.
    if (drive.placeholderCount < 1)
        co_return WholeMachineCloudOfferCounts{};
    // A truncated list of sightings cannot be filtered to a true count, so the drive's own totals
    // are given, catalogued files included, and marked approximate.
    if (drive.placeholderSightingsTruncated)
        co_return WholeMachineCloudOfferCounts{drive.placeholderCount, drive.placeholderBytes,
                                               drive.zeroBytePlaceholderCount, true};
    // Everything needed from the drive is copied here, before the first co_await. The drive is a
    // reference and is not read after the coroutine has been suspended.
    std::map<std::string, int64_t> sizes;
    std::vector<std::string> paths;
    for (const WholeMachinePlaceholderSighting& sighting : drive.placeholderSightings) {
        sizes[sighting.path] = sighting.logicalSizeBytes;
        paths.push_back(sighting.path);
    }
    WholeMachineCloudOfferCounts counts;
    for (size_t start = 0; start < paths.size(); start += kSlice) {
        // With 2,500 paths the slices hold 1,000, 1,000 and 500; std::min keeps the last one from
        // running past the end.
        std::vector<std::string> slice(paths.begin() + start, paths.begin() + std::min(paths.size(), start + kSlice));
        std::optional<std::vector<std::string>> uncatalogued = co_await filter(slice);
        // When the filter has no answer, its whole slice counts as uncatalogued. The count may
        // then be too high, and one such slice marks the total approximate. The other slices are
        // still asked.
        if (!uncatalogued) {
            counts.approximate = true;
            uncatalogued = std::move(slice);
        }
        for (const std::string& path : *uncatalogued) {
            ++counts.count;
            const auto size = sizes.find(path);
            // An unknown path or a negative size counts as 0 bytes, and so also raises the count
            // of zero-byte files.
            const int64_t bytes = size == sizes.end() ? 0 : std::max<int64_t>(0, size->second);
            counts.bytes = saturatingAdd(counts.bytes, bytes);
            if (bytes == 0)
                ++counts.zeroByteCount;
        }
    }
    co_return counts;
}

WholeMachineCloudFolderAccess wholeMachineCloudFolderAccess(const std::string& path)
{
    if (DIR* folder = ::opendir(path.c_str())) {
        ::closedir(folder);
        return WholeMachineCloudFolderAccess::readable;
    }
    // errno is read right after the failed opendir, before another call can change it. Any error
    // other than these two reads as a matter of access.
    return errno == ENOENT || errno == ENOTDIR ? WholeMachineCloudFolderAccess::missing
                                               : WholeMachineCloudFolderAccess::needsAccess;
}

std::string wholeMachineDriveAccessMessage(const std::vector<WholeMachineVolume>& volumes)
{
    // For a boot drive A and a drive B the text names "these drives: A, B" and ends with the
    // sentence about A. The first boot volume in the list is the one named there.
    std::string names;
    std::string startup;
    for (const WholeMachineVolume& volume : volumes) {
        names += (names.empty() ? "" : ", ") + volume.displayName;
        if (volume.kind == WholeMachineVolumeKind::boot && startup.empty())
            startup = " Your startup disk is listed as \u201C" + volume.displayName + "\u201D.";
    }
    const bool one = volumes.size() == 1;
    return std::string("Ovelmere needs permission to read ") + (one ? "this drive" : "these drives") + ": " + names +
           ". Select " + (one ? "it" : "them all in one go (Ctrl-click, or Ctrl+A)") + "." + startup;
}

}  // namespace ovelmere
