/*
 * Finds the catalogued folders that cannot be read and reduces them to the highest folders that
 * are wholly broken. runSourceLocationSweep gives each due directory a status if it is broken,
 * carries over the former status of the others, and takes modification times for the watched ones.
 * It then tallies broken directories for each ancestor and climbs from each broken one as long as
 * everything under the next folder up is broken too. SweepVolumes decides per volume what is due,
 * present and watched, and remembers its lookups for that sweep. The file system calls can block,
 * so the monitor runs this on its probe thread.
 */
#include "app/folders/locations/SourceLocationSweep.h"

#include <dirent.h>
#include <sys/stat.h>

#include "app/folders/access/GrantRegistry.h"
#include "app/folders/locations/SourceVolumeLocality.h"
#include "app/folders/sync/FolderSyncWatchChoices.h"
#include "platform/volumes/MountTable.h"

namespace ovelmere {
namespace {

// Counts the catalogued directories at or below one path. The last two fields are shares of
// broken; what remains of broken has the status moved.
struct SubtreeTally {
    int64_t total = 0;
    int64_t broken = 0;
    int64_t disconnected = 0;
    int64_t needsAccess = 0;
};

using Tallies = std::unordered_map<std::string, SubtreeTally>;

// Gives "/a" for "/a/b", "/" for "/a" and an empty string for a name without a slash. "/" is its
// own parent, so a loop that climbs has to stop there itself.
std::string parentPath(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// One entry of a shallow listing that skips hidden names; a folder that cannot be opened or
// shows nothing answers false.
bool hasVisibleEntry(const std::string& directory)
{
    DIR* listing = ::opendir(directory.c_str());
    if (!listing)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(listing)) {
        // This also passes over "." and "..", which even an empty folder lists.
        if (entry->d_name[0] == '.')
            continue;
        found = true;
        break;
    }
    ::closedir(listing);
    return found;
}

std::optional<int64_t> modificationSeconds(const std::string& path, bool* missing = nullptr)
{
    struct stat facts {};
    if (::stat(path.c_str(), &facts) == 0)
        return static_cast<int64_t>(facts.st_mtim.tv_sec);
    // Only these two errors show that nothing is there. After any other, such as a refused
    // permission, the path may still exist, so missing becomes false.
    if (missing)
        *missing = errno == ENOENT || errno == ENOTDIR;
    return std::nullopt;
}

std::optional<SourceLocationStatus> subtreeStatus(const Tallies& tallies, const std::string& path)
{
    const auto found = tallies.find(path);
    // A single reachable directory is enough to clear the folder: 2 broken of 3 gives no status.
    // With all 3 broken, a shared reason is kept, while 2 disconnected and 1 without access give
    // moved.
    if (found == tallies.end() || found->second.total < 1 || found->second.broken != found->second.total)
        return std::nullopt;
    if (found->second.disconnected == found->second.total)
        return SourceLocationStatus::driveDisconnected;
    if (found->second.needsAccess == found->second.total)
        return SourceLocationStatus::needsAccess;
    return SourceLocationStatus::moved;
}

// Whether the path is a removable mount root or a folder above one: the climb never reaches it.
bool isAtOrAboveMountRoot(const std::string& path, const std::vector<std::string>& mountRoots)
{
    // The added slash makes the prefix end at a folder name: "/media" is above "/media/ann",
    // "/med" is not.
    for (const std::string& root : mountRoots)
        if (root == path || root.starts_with(path + "/"))
            return true;
    return false;
}

// Lives for one sweep, so a volume that comes or goes is noticed by the next one. It keeps a
// reference to the inputs, which must outlive it.
class SweepVolumes {
public:
    SweepVolumes(const SourceSweepInputs& inputs, SourceVolumeLocality& locality)
        : m_inputs(inputs), m_locality(locality)
    {
    }

    bool isDue(const std::string& path)
    {
        if (m_inputs.full)
            return true;
        const std::string key = sourceVolumeKey(path, m_inputs.mountRoots);
        return isDueOnTick(sweepStride(count(key)), isLocal(key), m_inputs.tick);
    }

    bool watchApplies(const std::string& folder)
    {
        return folderSyncWatchApplies(folder, m_inputs.watchChoices, count(sourceVolumeKey(folder, m_inputs.mountRoots)));
    }

    bool volumePresent(const std::string& root)
    {
        const auto [found, added] = m_presence.try_emplace(root, false);
        if (added)
            found->second = volumeFolderPresent(root);
        return found->second;
    }

private:
    // No count means that the snapshot has no folder on that volume; sweepStride and
    // folderSyncWatchApplies both treat this like a small volume.
    std::optional<int64_t> count(const std::string& key) const
    {
        const auto found = m_inputs.volumeDirCounts.find(key);
        return found == m_inputs.volumeDirCounts.end() ? std::nullopt : std::optional(found->second);
    }

    bool isLocal(const std::string& key)
    {
        const auto [found, added] = m_localAnswers.try_emplace(key, true);
        if (added)
            found->second = !m_locality.isNonLocal(key);
        return found->second;
    }

    const SourceSweepInputs& m_inputs;
    SourceVolumeLocality& m_locality;
    std::unordered_map<std::string, bool> m_presence;  // by volume root, looked up once per sweep
    std::unordered_map<std::string, bool> m_localAnswers;  // by volume key, asked once per sweep
};

}  // namespace

std::optional<std::string> sourceVolumeRoot(const std::string& path, const std::vector<std::string>& mountRoots)
{
    return platform::volumeRootForPath(path, mountRoots);
}

std::string sourceVolumeKey(const std::string& path, const std::vector<std::string>& mountRoots)
{
    return sourceVolumeRoot(path, mountRoots).value_or("/");
}

bool volumeFolderPresent(const std::string& root)
{
    struct stat facts {};
    if (::stat(root.c_str(), &facts) != 0)
        return false;
    // Something other than a folder at this path counts as present, as there is no listing to
    // judge it by.
    if (!S_ISDIR(facts.st_mode))
        return true;
    struct stat parent {};
    const std::string above = parentPath(root);
    // A device number that differs from the parent's shows a mounted file system, which counts as
    // present even when empty. On the same device only visible content counts, so an empty mount
    // folder left behind by a removed drive is taken as absent.
    const bool mountPoint = !above.empty() && ::stat(above.c_str(), &parent) == 0 && parent.st_dev != facts.st_dev;
    return mountPoint || hasVisibleEntry(root);
}

// How many ticks pass between two looks at a volume: 2000 folders give 1, 2001 give 4, 10001 give
// 16 and 50001 give 64. At one sweep every 7 s, a stride of 16 is about 112 s.
int64_t sweepStride(std::optional<int64_t> count)
{
    if (!count || *count <= 2000)
        return 1;
    if (*count <= 10000)
        return 4;
    if (*count <= 50000)
        return 16;
    return 64;
}

bool isDueOnTick(int64_t stride, bool local, int64_t tick)
{
    // Local volumes are looked at on every fourth tick at most: with 500 folders the stride is 1,
    // yet a local volume is due on ticks 4, 8 and 12, a non-local one on each tick.
    if (local)
        return tick % (stride <= 4 ? 4 : stride) == 0;
    return stride == 1 || tick % stride == 0;
}

bool folderSyncWatchApplies(const std::string& folder, const std::map<std::string, bool>& watchChoices,
                            std::optional<int64_t> volumeDirCount)
{
    // An explicit choice wins over the size of the volume, in both directions.
    if (const std::optional<bool> choice = watchChoice(folder, watchChoices))
        return *choice;
    return !volumeDirCount || *volumeDirCount <= kDefaultWatchFolderLimit;
}

SourceSweepResult runSourceLocationSweep(const SourceSweepInputs& inputs, SourceVolumeLocality& locality)
{
    SourceSweepResult result;
    result.revision = inputs.revision;
    SweepVolumes volumes(inputs, locality);

    for (const std::string& directory : inputs.catalogDirs) {
        if (!volumes.isDue(directory)) {
            // A directory missing from statuses counts as reachable, so without this carry-over a
            // broken folder would seem repaired on each tick that skips it.
            if (const auto previous = inputs.previousStatuses.find(directory); previous != inputs.previousStatuses.end())
                result.statuses[directory] = previous->second;
            continue;
        }
        const std::optional<std::string> volumeRoot = sourceVolumeRoot(directory, inputs.mountRoots);
        // Tested before the folder is opened; otherwise folders on an unplugged drive would be
        // reported as moved or lacking access.
        if (volumeRoot && !volumes.volumePresent(*volumeRoot)) {
            result.statuses[directory] = SourceLocationStatus::driveDisconnected;
            continue;
        }
        if (!hasVisibleEntry(directory)) {
            // A folder that opens but shows nothing visible ends up here too. Where an activated
            // root covers it, missing access is ruled out as the reason, so it counts as moved.
            result.statuses[directory] = GrantRegistry::isCovered(directory, inputs.activatedRoots)
                                             ? SourceLocationStatus::moved
                                             : SourceLocationStatus::needsAccess;
            continue;
        }
        if (volumes.watchApplies(directory))
            if (const std::optional<int64_t> seconds = modificationSeconds(directory))
                result.directoryObservations.push_back({directory, *seconds});
    }

    for (const auto& [child, parent] : inputs.emptyFolderChildren) {
        // A child beneath a broken parent is skipped, since its absence would then say nothing
        // about the child itself.
        if (!volumes.isDue(child) || result.statuses.contains(parent) || !volumes.watchApplies(parent))
            continue;
        bool missing = false;
        if (const std::optional<int64_t> seconds = modificationSeconds(child, &missing))
            result.emptyFolderObservations.push_back({child, *seconds});
        else if (missing)
            result.emptyFolderObservations.push_back({child, std::nullopt});
    }

    Tallies tallies;
    tallies.reserve(inputs.catalogDirs.size() * 4);
    for (const std::string& directory : inputs.catalogDirs) {
        const auto status = result.statuses.find(directory);
        // Each directory counts for itself and for each folder above it short of "/": "/a/b/c"
        // raises "/a/b/c", "/a/b" and "/a". Reachable ones raise only the total, which is what
        // stops the climb below.
        for (std::string prefix = directory; !prefix.empty() && prefix != "/"; prefix = parentPath(prefix)) {
            SubtreeTally& tally = tallies[prefix];
            ++tally.total;
            if (status == result.statuses.end())
                continue;
            ++tally.broken;
            tally.disconnected += status->second == SourceLocationStatus::driveDisconnected ? 1 : 0;
            tally.needsAccess += status->second == SourceLocationStatus::needsAccess ? 1 : 0;
        }
    }

    for (const auto& [directory, status] : result.statuses) {
        std::string top = directory;
        const std::optional<std::string> volumeRoot = sourceVolumeRoot(directory, inputs.mountRoots);
        while (!inputs.bookmarkRoots.contains(top)) {
            const std::string above = parentPath(top);
            // Ends the climb below the top level: from "/home/ann" the next folder up is "/home",
            // whose parent is "/", so "/home" never becomes a broken root.
            if (above.empty() || above == "/" || above == top || parentPath(above) == "/")
                break;
            // The volume folder is as high as a climb goes; "/media/ann" is no source.
            if (isAtOrAboveMountRoot(above, inputs.mountRoots))
                break;
            if (volumeRoot && above == *volumeRoot && !subtreeStatus(tallies, above))
                break;
            if (!subtreeStatus(tallies, above))
                break;
            top = above;
        }
        // Directories that climb to the same folder share one entry. With "x/1" and "x/2" broken
        // and "y" reachable on one volume, both end at "x", because the volume folder has only 2
        // of 3 broken. A broken directory with a reachable catalogued folder beneath it has no
        // subtree status and adds no root.
        if (const std::optional<SourceLocationStatus> rootStatus = subtreeStatus(tallies, top))
            result.brokenRoots[top] = *rootStatus;
    }
    return result;
}

}  // namespace ovelmere
