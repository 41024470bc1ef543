/*
 * Deletes cached thumbnails that may no longer fit photos a scan has found again. Observations
 * with a steady label read are picked out, their cache files are examined on the build lane, and
 * the catalogue is asked which of those paths it does not hold. A second lane job then unlinks
 * only files that are unchanged since the first look. A picked observation keeps its label only if
 * its cache file is gone by the end; the others are not touched.
 */
#include "app/thumbnails/returning/ReturnThumbnailCache.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/cache/ThumbnailCatalogue.h"
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"

namespace ovelmere {

ThumbnailReturnCache cachedThumbnailState(const std::string& photoPath)
{
    const std::string cacheFile = ThumbnailCacheBuilder::cacheURL(photoPath).string();
    struct statx status{};
    // Only ENOENT proves the file absent. Another error, such as a denied folder, gives
    // unavailable, so the path is never reported as gone. A symlink is examined itself, not
    // followed.
    if (::statx(AT_FDCWD, cacheFile.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &status) != 0)
        return {errno == ENOENT ? ThumbnailReturnCache::Kind::missing : ThumbnailReturnCache::Kind::unavailable};
    const std::optional<ThumbnailOriginalStat> facts = ThumbnailOriginalStat::fromStatus(status);
    if (!facts)
        return {ThumbnailReturnCache::Kind::unavailable};
    return {ThumbnailReturnCache::Kind::file, facts};
}

std::vector<ThumbnailReturnCache> cachedThumbnailStates(const std::vector<std::string>& photoPaths)
{
    std::vector<ThumbnailReturnCache> states;
    states.reserve(photoPaths.size());
    for (const std::string& path : photoPaths)
        states.push_back(cachedThumbnailState(path));
    return states;
}

// Returns the paths that have no cache file at the end. States pair with paths by index. A path
// already missing at the first look counts even when it is not allowed, since nothing has to be
// deleted for it.
std::set<std::string> removeUnchangedCachedThumbnails(const std::vector<std::string>& photoPaths,
                                                      const std::vector<ThumbnailReturnCache>& states,
                                                      const std::set<std::string>& allowed)
{
    using Kind = ThumbnailReturnCache::Kind;
    std::set<std::string> gone;
    for (size_t index = 0; index < std::min(photoPaths.size(), states.size()); ++index) {
        const std::string& path = photoPaths[index];
        if (states[index].kind == Kind::missing) {
            gone.insert(path);
            continue;
        }
        if (states[index].kind != Kind::file || !allowed.contains(path))
            continue;
        const ThumbnailReturnCache now = cachedThumbnailState(path);
        if (now.kind == Kind::missing) {
            gone.insert(path);
            continue;
        }
        // Another writer may have replaced the file since the first look: that file stays.
        if (now.kind != Kind::file || now.facts != states[index].facts)
            continue;
        // ENOENT here means another process removed the file after the second look, which gives
        // the same result as unlinking it.
        if (::unlink(ThumbnailCacheBuilder::cacheURL(path).c_str()) == 0 || errno == ENOENT)
            gone.insert(path);
    }
    return gone;
}

// Steady means the facts taken before and after the label was read are equal, so the file did not
// change during the read. An index past the end or an absent label gives false.
bool labelReadIsSteady(size_t index, const std::vector<coreapi::ObservedScanReturn>& observations)
{
    if (index >= observations.size() || !observations[index].label)
        return false;
    return observations[index].before == observations[index].after;
}

QCoro::Task<void> clearStaleReturnThumbnails(ThumbnailCatalogue& catalogue, ThumbnailLaneScheduler& scheduler,
                                             std::vector<coreapi::ObservedScanReturn>& observations)
{
    std::vector<size_t> selected;
    std::vector<std::string> paths;
    for (size_t index = 0; index < observations.size(); ++index)
        if (labelReadIsSteady(index, observations)) {
            selected.push_back(index);
            paths.push_back(observations[index].filePath);
        }
    if (selected.empty())
        co_return;
    // The job gets its own copy of the paths, and the states come back one per path in the same
    // order, so both can share an index.
    auto looking = runOnBuildLane([paths] { return cachedThumbnailStates(paths); }, scheduler);
    const std::vector<ThumbnailReturnCache> states = co_await std::move(looking);
    std::vector<std::string> cached;
    for (size_t index = 0; index < paths.size(); ++index)
        if (states[index].kind == ThumbnailReturnCache::Kind::file)
            cached.push_back(paths[index]);
    std::set<std::string> allowed;
    if (!cached.empty()) {
        // Only a path no catalogue row holds may lose its cache file; without an answer, none.
        const coreapi::FilePathsResult uncatalogued = co_await catalogue.filterUncataloguedPaths(cached);
        if (uncatalogued.ok)
            allowed.insert(uncatalogued.paths.begin(), uncatalogued.paths.end());
    }
    // Runs even when nothing is allowed, because it also reports the paths that were missing from
    // the start.
    auto removing = runOnBuildLane([paths, states, allowed] { return removeUnchangedCachedThumbnails(paths, states, allowed); },
                                   scheduler);
    const std::set<std::string> gone = co_await std::move(removing);
    // With three picked paths, one missing, one unlinked and one still catalogued, only the third
    // loses its label.
    for (size_t index : selected)
        if (!gone.contains(observations[index].filePath))
            observations[index].label.reset();
}

}  // namespace ovelmere
