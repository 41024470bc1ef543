#include "app/wholemachine/drives/WholeMachineCloudOfferCounts.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

namespace {

constexpr size_t kSlice = 1000;

}  // namespace

WholeMachineUncataloguedFilter wholeMachineCatalogueFilter()
{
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
    if (drive.placeholderCount < 1)
        co_return WholeMachineCloudOfferCounts{};
    if (drive.placeholderSightingsTruncated)
        co_return WholeMachineCloudOfferCounts{drive.placeholderCount, drive.placeholderBytes,
                                               drive.zeroBytePlaceholderCount, true};
    std::map<std::string, int64_t> sizes;
    std::vector<std::string> paths;
    for (const WholeMachinePlaceholderSighting& sighting : drive.placeholderSightings) {
        sizes[sighting.path] = sighting.logicalSizeBytes;
        paths.push_back(sighting.path);
    }
    WholeMachineCloudOfferCounts counts;
    for (size_t start = 0; start < paths.size(); start += kSlice) {
        std::vector<std::string> slice(paths.begin() + start, paths.begin() + std::min(paths.size(), start + kSlice));
        std::optional<std::vector<std::string>> uncatalogued = co_await filter(slice);
        if (!uncatalogued) {
            counts.approximate = true;
            uncatalogued = std::move(slice);
        }
        for (const std::string& path : *uncatalogued) {
            ++counts.count;
            const auto size = sizes.find(path);
            const int64_t bytes = size == sizes.end() ? 0 : std::max<int64_t>(0, size->second);
            counts.bytes = saturatingAdd(counts.bytes, bytes);
            if (bytes == 0)
                ++counts.zeroByteCount;
        }
    }
    co_return counts;
}

QCoro::Task<std::vector<WholeMachineCloudOfferRoot>> wholeMachineCloudOfferRoots(
    WholeMachineDiscoveryResult result, WholeMachineUncataloguedFilter filter, QThreadPool& pool,
    WholeMachineVolumeSpaceReader read)
{
    std::vector<WholeMachineCloudOfferRoot> rows;
    for (const WholeMachineRootDiscovery& drive : result.roots) {
        if (drive.placeholderCount < 1 && drive.damagedOrNeverUploadedCount < 1)
            continue;
        auto counting = wholeMachineCloudOfferCounts(drive, filter);
        const WholeMachineCloudOfferCounts counts = co_await std::move(counting);
        rows.push_back({.rootPath = drive.rootPath,
                        .displayName = drive.displayName,
                        .foundCount = drive.placeholderCount,
                        .foundBytes = drive.placeholderBytes,
                        .eligibleCount = counts.count,
                        .eligibleBytes = counts.bytes,
                        .eligibleZeroByteCount = counts.zeroByteCount,
                        .alreadyCatalogued = std::max<int64_t>(0, drive.placeholderCount - counts.count),
                        .damagedCount = drive.damagedOrNeverUploadedCount,
                        .countIsApproximate = counts.approximate,
                        .completedFully = drive.walked && !drive.cancelled && !drive.becameUnreachableDuringWalk &&
                                          !drive.checkpointIncompleteReason});
    }
    if (rows.empty())
        co_return rows;
    std::vector<std::pair<std::string, int64_t>> requests;
    for (const WholeMachineCloudOfferRoot& row : rows)
        requests.emplace_back(row.rootPath, row.eligibleBytes);
    auto judging = QtConcurrent::run(&pool, [requests, read] { return wholeMachineDiskVerdicts(requests, read); });
    const auto verdicts = co_await judging;
    std::map<std::string, WholeMachineDiskVerdict> byRoot;
    for (const auto& [root, verdict] : verdicts)
        byRoot[root] = verdict;  // a later verdict for the same root replaces the earlier one
    for (WholeMachineCloudOfferRoot& row : rows)
        if (const auto found = byRoot.find(row.rootPath); found != byRoot.end())
            row.disk = found->second;
    co_return rows;
}

WholeMachineCloudFolderAccess wholeMachineCloudFolderAccess(const std::string& path)
{
    if (DIR* folder = ::opendir(path.c_str())) {
        ::closedir(folder);
        return WholeMachineCloudFolderAccess::readable;
    }
    return errno == ENOENT || errno == ENOTDIR ? WholeMachineCloudFolderAccess::missing
                                               : WholeMachineCloudFolderAccess::needsAccess;
}

std::string wholeMachineDriveAccessMessage(const std::vector<WholeMachineVolume>& volumes)
{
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

std::string wholeMachineOneDriveAccessMessage(const WholeMachineVolume& drive)
{
    return "Ovelmere needs permission to read \u201C" + drive.displayName + "\u201D so it can scan that drive.";
}

}  // namespace ovelmere
