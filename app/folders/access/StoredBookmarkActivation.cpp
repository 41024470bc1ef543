/*
 * Turns one stored bookmark into an outcome that the caller applies to its stores. The bookmark is
 * resolved first, then access is started, and only a stale bookmark whose access started is minted
 * again. Failures go through bookmarkFailure, which works out whether the volume or cloud folder
 * behind the key is there, so that an unplugged drive is not taken for a deleted folder. Nothing
 * is kept between calls: volumes, removable roots and home come from the environment, whose
 * `volumes` pointer must not be null.
 */
#include "app/folders/access/StoredBookmarkActivation.h"

#include <filesystem>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include "app/infrastructure/process/ConsoleLine.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/volumes/MountTable.h"

namespace ovelmere::StoredBookmarkActivation {
namespace {

namespace fs = std::filesystem;

// stat follows links, so a dangling link counts as missing. So does a path that stat cannot reach
// for another reason, such as a parent folder without search permission.
bool exists(const std::string& path)
{
    struct stat facts {};
    return ::stat(path.c_str(), &facts) == 0;
}

// When stat fails, the spelling decides: "/a/b/" is taken for a folder and "/a/b" is not.
bool isDirectory(const std::string& path)
{
    struct stat facts {};
    if (::stat(path.c_str(), &facts) == 0)
        return S_ISDIR(facts.st_mode);
    return path.ends_with('/');
}

std::string homeFolder(const FolderAccessEnvironment& environment)
{
    if (!environment.home.empty())
        return environment.home;
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

// Symbolic links resolved as far as the path exists; the rest is kept as written.
std::string resolvedPath(const std::string& path)
{
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(path, error);
    return error ? path : resolved.string();
}

void say(bool verbose, const std::string& line, platform::LogLevel level = platform::LogLevel::info)
{
    if (verbose)
        printConsoleLine(line, level);
}

// Called once access has started, because isDirectory has to stat the item. The mount root stays
// empty when no volume is found for the path.
void fillActivation(StoredBookmarkOutcome& outcome, const std::string& path, const FolderAccessEnvironment& environment)
{
    outcome.activatedPath = path;
    if (const auto volume = environment.volumes->volumeContaining(path))
        outcome.importMountRoot = mountRootKey(volume->mountPoint);
    outcome.isDirectory = isDirectory(path);
}

}  // namespace

std::optional<std::string> volumeRoot(const std::string& path, const FolderAccessEnvironment& environment)
{
    if (environment.removableRoots.empty())
        return platform::volumeRootForPath(path);
    return platform::volumeRootForPath(path, environment.removableRoots);
}

// For an empty mount-point folder the containing volume is another one: "/media/ann/CARD" with
// nothing mounted there may give "/", which differs from the root. Both sides go through
// mountRootKey so that a trailing slash cannot make them differ.
bool volumeRootMounted(const std::string& root, const FolderAccessEnvironment& environment)
{
    const auto volume = environment.volumes->volumeContaining(root);
    return volume && mountRootKey(volume->mountPoint) == mountRootKey(root);
}

// "/media/ann/CARD/" becomes "/media/ann/CARD". The length check keeps "/" from becoming empty.
std::string mountRootKey(const std::string& volumePath)
{
    std::string key = volumePath;
    if (key.size() > 1 && key.back() == '/')
        key.pop_back();
    return key;
}

// Starts at the parent and never tests the path itself. With only "/a" on disk, "/a/b/c" tries
// "/a/b" and then returns "/a". A trailing slash is dropped first, because the parent of "/a/b/"
// would otherwise be "/a/b".
std::optional<std::string> nearestExistingAncestor(const std::string& path)
{
    std::string current = path;
    if (current.size() >= 2 && current.back() == '/')
        current.pop_back();
    std::string parent = fs::path(current).parent_path().string();
    while (!parent.empty()) {
        if (exists(parent))
            return parent;
        const std::string next = fs::path(parent).parent_path().string();
        // The parent of "/" is "/" again, so without this check the loop would not end there.
        if (next == parent)
            break;
        parent = next;
    }
    return std::nullopt;
}

StoredBookmarkFailure bookmarkFailure(const std::string& key, const BookmarkFailure& kind,
                                      const FolderAccessEnvironment& environment)
{
    std::string path = resolvedPath(key);
    // A link whose target is gone is still in the path after resolving. Its target is what
    // matters: for a link in the home folder to "/media/ann/CARD/Pics", the card's volume must be
    // checked, not the one holding the link. A relative target is joined to the link's folder
    // first.
    if (!exists(path)) {
        std::error_code error;
        const fs::path destination = fs::read_symlink(path, error);
        if (!error) {
            const std::string target = destination.is_absolute()
                                           ? destination.string()
                                           : fs::path(path).parent_path().string() + "/" + destination.string();
            path = resolvedPath(target);
        }
    }
    StoredBookmarkFailure failure{.key = key, .kind = kind, .pathExistsOnDisk = exists(path)};
    const std::string home = homeFolder(environment);
    const auto cloudRoot = BookmarkPrunePolicy::cloudStorageProviderRoot(path, home);
    // The cloud folder takes precedence, and rootPresent below picks its test by which of the two
    // was found.
    const auto root = cloudRoot ? cloudRoot : volumeRoot(path, environment);
    // A cloud provider's folder is there when it exists; a volume only when it is mounted.
    const auto rootPresent = [&](const std::string& found) {
        return cloudRoot ? exists(found) : volumeRootMounted(found, environment);
    };
    // An existing path does not prove its volume is there: the key may be the empty mount-point
    // folder itself. Without any root, the path is on no removable volume and counts as present.
    if (failure.pathExistsOnDisk) {
        failure.volumeRootPresent = !root || rootPresent(*root);
    } else if (root && !rootPresent(*root)) {
        failure.volumeRootPresent = false;
    } else {
        // Here the path is gone, but no root is known to be absent. If the nearest folder left is
        // CloudStorage itself, the provider's folder is missing and the root counts as absent.
        // With any other ancestor, or none, it counts as present. The trailing slash of home is
        // dropped so that the two strings can match.
        std::string cloudStorage = home;
        if (cloudStorage.size() >= 2 && cloudStorage.back() == '/')
            cloudStorage.pop_back();
        cloudStorage += "/Library/CloudStorage";
        failure.volumeRootPresent = nearestExistingAncestor(path) != cloudStorage;
    }
    return failure;
}

StoredBookmarkOutcome activateStoredBookmark(const std::string& key, const std::vector<uint8_t>& data, bool verbose,
                                             const FolderAccessEnvironment& environment)
{
    StoredBookmarkOutcome outcome;
    const platform::BookmarkResolution resolution = platform::resolveBookmark(data, *environment.volumes);
    if (resolution.state == platform::BookmarkState::failed) {
        const platform::BookmarkError error = resolution.error.value_or(platform::BookmarkError{});
        StoredBookmarkFailure failure = bookmarkFailure(
            key, {.kind = BookmarkFailure::Kind::resolveFailed, .domain = error.domain, .code = error.code},
            environment);
        // An absent volume returns an outcome without a failure, so this attempt is not reported
        // as evidence against the bookmark.
        if (!failure.volumeRootPresent) {
            say(verbose, "Bookmark volume not mounted — keeping for reconnect: " + key + " (" + error.description + ")");
            return outcome;
        }
        say(verbose, "Failed to resolve security-scoped bookmark for " + key + ": " + error.description,
            platform::LogLevel::warning);
        outcome.failure = std::move(failure);
        return outcome;
    }
    const std::string& path = resolution.path;
    if (!resolution.isStale()) {
        if (!platform::startAccess(path).ok()) {
            say(verbose, "Failed to start accessing security-scoped resource: " + key, platform::LogLevel::warning);
            // Unlike a failed resolve, a failed start is reported whether or not the volume is
            // present; the flags in the failure tell which.
            outcome.failure = bookmarkFailure(key, {.kind = BookmarkFailure::Kind::activationFailed}, environment);
            return outcome;
        }
        fillActivation(outcome, path, environment);
        say(verbose, "Restored security-scoped access to: " + path);
        return outcome;
    }
    // Judged where the bookmark was found: a volume that came back under another mount point
    // leaves the key's own volume folder empty, and is re-minted under its new place.
    if (const auto root = volumeRoot(path, environment); root && !volumeRootMounted(*root, environment)) {
        say(verbose, "Bookmark volume not mounted — keeping for reconnect: " + key);
        return outcome;
    }
    if (!platform::startAccess(path).ok()) {
        say(verbose, "Security-scoped bookmark is stale and could not activate — reporting to the prune policy: " + key,
            platform::LogLevel::warning);
        outcome.failure = bookmarkFailure(key, {.kind = BookmarkFailure::Kind::staleActivationFailed}, environment);
        return outcome;
    }
    fillActivation(outcome, path, environment);
    platform::MintedBookmark fresh = platform::mintBookmark(path, *environment.volumes);
    // Access has already started, so a failed mint still returns the activated path, without new
    // data to replace the entry.
    if (!fresh.ok()) {
        say(verbose, "Stale bookmark activated but re-mint failed — keeping old entry: " + key,
            platform::LogLevel::warning);
        return outcome;
    }
    outcome.remintedPath = path;
    outcome.remintedData = std::move(fresh.data);
    // Set only when the item moved: key "/media/ann/CARD" resolving to "/media/ann/CARD1" gives
    // the old key here and the new path in remintedPath. With an unchanged path, only the data is
    // new.
    if (path != key)
        outcome.rekeyedFromStoreKey = key;
    say(verbose, "Re-minted stale security-scoped bookmark: '" + key + "' -> '" + path + "'");
    return outcome;
}

std::optional<StoredBookmarkOutcome> activateIfVolumePresent(const std::string& key, const std::vector<uint8_t>& data,
                                                             const FolderAccessEnvironment& environment)
{
    // Run only for its volume check. The kind passed in does not affect that flag and is dropped
    // with the rest of the result.
    if (!bookmarkFailure(key, {.kind = BookmarkFailure::Kind::activationFailed}, environment).volumeRootPresent)
        return std::nullopt;
    return activateStoredBookmark(key, data, false, environment);
}

bool hasStoreKeyWithAbsentVolume(const std::vector<std::string>& keys, const FolderAccessEnvironment& environment)
{
    // Remembers the answer per root, so several keys on one card look up its volume once.
    std::map<std::string, bool> mounted;
    for (const std::string& key : keys) {
        const auto root = volumeRoot(key, environment);
        if (!root)
            continue;
        auto found = mounted.find(*root);
        if (found == mounted.end())
            found = mounted.emplace(*root, volumeRootMounted(*root, environment)).first;
        if (!found->second)
            return true;
    }
    return false;
}

}  // namespace ovelmere::StoredBookmarkActivation
