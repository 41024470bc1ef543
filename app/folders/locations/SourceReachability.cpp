/*
 * Works out, from the map of broken roots, which folders can still be reached, how the gallery is
 * scoped and which tree rows to expand. Paths are compared purely as strings with "/" separators,
 * and the disk is never consulted, so the answers are as fresh as the map passed in.
 * decideReachabilityScope drops chosen folders that fail isSourcePathReachable, then lets
 * minimalExclusions carve the broken roots out of what remains. revealBrokenRoots is the one
 * function that changes its arguments, and it needs the same `revealed` set handed back on the
 * next call.
 */
#include "app/folders/locations/SourceReachability.h"

#include <algorithm>

namespace ovelmere {
namespace {

constexpr std::string_view kLibraryText = ".photoslibrary";
constexpr size_t kMostRevealed = 12;

// Strictly beneath: for folder "/a", "/a/b" matches, while "/a", "/a/" and "/ab" do not. The slash
// test is what keeps sibling names sharing a prefix apart, so `folder` must come without a
// trailing slash.
bool isBeneath(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
}

bool isAtOrBeneath(const std::string& path, const std::string& folder)
{
    return path == folder || isBeneath(path, folder);
}

// Keeps the broken roots at or under an inclusion, then drops those already covered by a higher
// one. With inclusions {"/p"} and broken roots "/p/a", "/p/a/b" and "/q", the result is {"/p/a"}.
std::set<std::string> minimalExclusions(const std::set<std::string>& inclusions, const BrokenSourceRoots& brokenRoots)
{
    std::set<std::string> inside;
    for (const auto& [root, status] : brokenRoots)
        if (std::any_of(inclusions.begin(), inclusions.end(),
                        [&root](const std::string& included) { return isAtOrBeneath(root, included); }))
            inside.insert(root);
    std::set<std::string> topmost;
    for (const std::string& root : inside)
        if (isTopmostPath(root, inside))
            topmost.insert(root);
    return topmost;
}

std::set<std::string> keysOf(const BrokenSourceRoots& brokenRoots)
{
    std::set<std::string> keys;
    for (const auto& entry : brokenRoots)
        keys.insert(entry.first);
    return keys;
}

std::string parentPath(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool isSourcePathReachable(const std::string& path, const BrokenSourceRoots& brokenRoots)
{
    // An exact match comes before the library exemption, so a library folder that is itself a
    // broken root stays unreachable.
    if (brokenRoots.contains(path))
        return false;
    const bool libraryPath = path.find(kLibraryText) != std::string::npos;
    for (const auto& [root, status] : brokenRoots) {
        const bool exempt = libraryPath && root.find(kLibraryText) == std::string::npos;
        if (!exempt && path.starts_with(root + "/"))
            return false;
    }
    return true;
}

SourceGalleryReachabilityScope decideReachabilityScope(const std::set<std::string>& chosen,
                                                       const BrokenSourceRoots& brokenRoots,
                                                       const std::set<std::string>& known)
{
    using Kind = SourceGalleryReachabilityScope::Kind;
    if (brokenRoots.empty())
        return SourceGalleryReachabilityScope::ordinary();
    if (chosen.empty()) {
        // With no known roots there is no prefix to filter by, so the scope names the broken roots
        // instead.
        if (known.empty())
            return {Kind::unavailableSelection, {}, {}, keysOf(brokenRoots)};
        return {Kind::filteredPrefixes, known, minimalExclusions(known, brokenRoots), {}};
    }
    std::set<std::string> reachable;
    for (const std::string& path : chosen)
        if (isSourcePathReachable(path, brokenRoots))
            reachable.insert(path);
    if (reachable.empty())
        return {Kind::unavailableSelection, {}, {}, keysOf(brokenRoots)};
    // A reachable folder cannot equal a broken root, so this finds roots strictly below it, which
    // must be excluded.
    const bool brokenInside = std::any_of(brokenRoots.begin(), brokenRoots.end(), [&](const auto& broken) {
        return std::any_of(reachable.begin(), reachable.end(),
                           [&](const std::string& path) { return isAtOrBeneath(broken.first, path); });
    });
    if (brokenInside)
        return {Kind::filteredPrefixes, reachable, minimalExclusions(reachable, brokenRoots), {}};
    // Nothing chosen was lost and nothing beneath it is broken, so no filter is needed.
    if (reachable == chosen)
        return SourceGalleryReachabilityScope::ordinary();
    return {Kind::filteredPrefixes, reachable, {}, {}};
}

bool hasNoDisconnectedRoot(const std::string& path, const BrokenSourceRoots& brokenRoots)
{
    // Looks downwards, unlike isSourcePathReachable: a disconnected root above `path` does not
    // count here.
    return std::none_of(brokenRoots.begin(), brokenRoots.end(), [&path](const auto& broken) {
        return broken.second == SourceLocationStatus::driveDisconnected && isAtOrBeneath(broken.first, path);
    });
}

bool isTopmostPath(const std::string& path, const std::set<std::string>& paths)
{
    return std::none_of(paths.begin(), paths.end(), [&path](const std::string& other) { return isBeneath(path, other); });
}

void revealBrokenRoots(const BrokenSourceRoots& brokenRoots, std::set<std::string>& revealed,
                       std::set<std::string>& expanded)
{
    const std::set<std::string> broken = keysOf(brokenRoots);
    // Roots that recovered are forgotten, so they are revealed again if they break later.
    std::erase_if(revealed, [&broken](const std::string& root) { return !broken.contains(root); });
    std::set<std::string> fresh;
    std::set_difference(broken.begin(), broken.end(), revealed.begin(), revealed.end(),
                        std::inserter(fresh, fresh.end()));
    // Returning before the insert leaves these roots fresh, so they are still expanded once 12 or
    // fewer are broken.
    if (broken.size() > kMostRevealed)
        return;
    for (const std::string& root : fresh) {
        for (std::string parent = parentPath(root); !parent.empty() && parent != "/";) {
            expanded.insert(parent);
            const std::string next = parentPath(parent);
            if (next == parent)
                break;
            parent = next;
        }
    }
    revealed.insert(fresh.begin(), fresh.end());
}

}  // namespace ovelmere
