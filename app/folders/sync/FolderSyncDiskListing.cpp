/*
 * Walks a folder tree on disk and gathers its media files plus the times of subfolders that hold
 * media directly or hold none at all. walkLevel calls itself for each subfolder it may enter, adds
 * findings to the listing shared through Walk, and returns a summary from which the parent level
 * decides what to record about that child. A read failure at one level ends the whole walk, and
 * build then returns nothing.
 */
#include "app/folders/sync/FolderSyncDiskListing.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "app/scan/reading/FolderListing.h"
#include "app/scan/reading/ImportPathRules.h"
#include "platform/files/PathText.h"
#include "platform/log/Logger.h"

namespace ovelmere {
namespace {

struct SubtreeSummary {
    bool incomplete = false;
    bool hasMedia = false;
    bool holdsMediaDirectly = false;
    int64_t fileCount = 0;
};

// Holds references to build's arguments, so it must not outlive that call.
struct Walk {
    const std::set<std::string>& cataloguedDirs;
    const MediaTest& isMedia;
    const std::set<std::string>& excludedMedia;
    const std::string& worklistFolder;
    int64_t walkStart = 0;
    FolderSyncDiskListing listing{};
};

std::string joined(const std::string& folder, const char* name)
{
    return folder == "/" ? "/" + std::string(name) : folder + "/" + name;
}

bool atOrUnder(const std::string& path, const std::string& root)
{
    // The character after the root must be a slash: "/a/bc" is not under "/a/b".
    return path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

// Folders the walk never enters: what a scan would not catalogue either, and catalogued
// folders, which are compared on their own.
bool isSkippedFolder(const Walk& walk, const std::string& path, const char* name)
{
    // The plain text search comes first so that other folders are spared the path normalization.
    if (!walk.worklistFolder.empty() && path.find("ScanWorklists") != std::string::npos
        && atOrUnder(normalizedAbsolutePath(path), walk.worklistFolder))
        return true;
    const std::vector<std::string> components = pathComponents(path);
    if (!components.empty() && componentIsSkippedFolder(components, components.size() - 1))
        return true;
    if (nameHasPackageExtension(name))
        return true;
    return walk.cataloguedDirs.contains(path);
}

void leaveOut(const std::string& path)
{
    platform::Logger(std::string(platform::kAppLogSubsystem), "FolderSync")
        .notice("Left out \"" + platform::escapedPathText(path) + "\": its name is not valid UTF-8.");
}

// One folder's level of the walk; nothing when something in it cannot be read.
std::optional<SubtreeSummary> walkLevel(Walk& walk, const std::string& folder)
{
    // With O_NOFOLLOW a folder that is itself a symbolic link fails to open, the starting folder
    // included.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return std::nullopt;
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::fdopendir(descriptor), ::closedir);
    // fdopendir takes over the descriptor only on success, so after a failure it must still be
    // closed here.
    if (!directory) {
        ::close(descriptor);
        return std::nullopt;
    }
    SubtreeSummary level;
    for (;;) {
        // readdir returns null both at the end and on an error; clearing errno beforehand is what
        // tells them apart. A listing cut short must not pass as whole, because makeDirectoryDiff
        // counts catalogued files missing from it as removals.
        errno = 0;
        const dirent* entry = ::readdir(directory.get());
        if (!entry) {
            if (errno != 0)
                return std::nullopt;
            break;
        }
        if (entry->d_name[0] == '.')
            continue;  // hidden, and "." and ".."
        const std::string path = joined(folder, entry->d_name);
        // The listing's type spares a file its status read; folders need their times.
        struct statx facts {};
        // Symbolic links count as files here and are not followed. For a known file `facts` stays
        // zeroed, so `knownFile` has to be tested before the mode below.
        const bool knownFile = entry->d_type != DT_UNKNOWN && entry->d_type != DT_DIR;
        if (!knownFile
            && (::statx(::dirfd(directory.get()), entry->d_name, AT_SYMLINK_NOFOLLOW,
                        STATX_TYPE | STATX_MTIME | STATX_CTIME | STATX_BTIME, &facts) != 0
                || !(facts.stx_mask & STATX_TYPE)))
            return std::nullopt;
        const bool utf8 = platform::isUtf8(entry->d_name);
        if (knownFile || !S_ISDIR(facts.stx_mode)) {
            ++level.fileCount;
            if (!walk.isMedia(lowerCaseExtension(path)))
                continue;
            if (!utf8) {  // the catalogue holds paths as text, as the scan does
                leaveOut(path);
                continue;
            }
            if (walk.excludedMedia.contains(path))
                continue;
            walk.listing.media.insert(path);
            level.hasMedia = true;
            level.holdsMediaDirectly = true;
            continue;
        }
        // What lies in a folder that is not entered stays unknown, so this level is marked
        // incomplete and neither it nor its parents can be recorded as free of media.
        if (!utf8) {
            leaveOut(path);
            level.incomplete = true;
            continue;
        }
        if (isSkippedFolder(walk, path, entry->d_name)) {
            level.incomplete = true;
            continue;
        }
        const std::optional<SubtreeSummary> child = walkLevel(walk, path);
        if (!child)
            return std::nullopt;
        // Counts, media and incompleteness pass upwards through all levels; `holdsMediaDirectly`
        // does not, as it concerns the child alone.
        level.fileCount += child->fileCount;
        level.hasMedia = level.hasMedia || child->hasMedia;
        level.incomplete = level.incomplete || child->incomplete;
        if (!(facts.stx_mask & STATX_MTIME)) {
            level.incomplete = true;
            continue;
        }
        const int64_t modified = facts.stx_mtime.tv_sec;
        const int64_t now = static_cast<int64_t>(std::time(nullptr));
        // Times are whole seconds, so a change later in the same second would leave the same
        // stamp. A recent time is therefore recorded one second early: with the walk started at
        // 1000 and now at 1002, 1000 becomes 999, while 998 and a future 2000 stay. `facts` was
        // read before the child was walked, so later changes are not hidden by a newer time.
        const int64_t recorded = modified >= walk.walkStart - 1 && modified <= now ? modified - 1 : modified;
        const int64_t created = createdStamp(
            (facts.stx_mask & STATX_BTIME) ? std::optional<int64_t>(facts.stx_btime.tv_sec) : std::nullopt,
            (facts.stx_mask & STATX_CTIME) ? std::optional<int64_t>(facts.stx_ctime.tv_sec) : std::nullopt, modified);
        // Only a fully seen subtree can be called free of media. Those with few enough files,
        // counted over all their levels, are listed as empty too.
        if (!child->incomplete && !child->hasMedia) {
            walk.listing.mediaFreeDirectories[path] = recorded;
            walk.listing.createdAt[path] = created;
            if (child->fileCount <= FolderSyncDiskListing::kEmptyFolderFileLimit)
                walk.listing.emptyDirectories[path] = recorded;
        }
        // An incomplete child still qualifies, since this needs just one media file directly
        // inside it.
        if (child->holdsMediaDirectly) {
            walk.listing.addDirectories[path] = recorded;
            walk.listing.createdAt[path] = created;
        }
    }
    return level;
}

}  // namespace

// Takes the later of creation and status change: 100 and 250 give 250. Without a creation time the
// fallback replaces it, so fallback 300 and status change 250 give 300.
int64_t createdStamp(std::optional<int64_t> creation, std::optional<int64_t> statusChange, int64_t fallback)
{
    const int64_t created = creation.value_or(fallback);
    return statusChange ? std::max(created, *statusChange) : created;
}

std::string lowerCaseExtension(const std::string& path)
{
    // The folder part is cut off first, so the dot in "/a.b/file" does not count and the result is
    // empty; "/a/X.JPG" gives "jpg".
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return {};
    std::string extension = name.substr(dot + 1);
    for (char& letter : extension)
        letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    return extension;
}

std::optional<FolderSyncDiskListing> FolderSyncDiskListing::build(const std::string& directory,
                                                                  const std::set<std::string>& cataloguedDirs,
                                                                  const MediaTest& isMedia,
                                                                  const std::set<std::string>& excludedMedia,
                                                                  const std::string& worklistFolder)
{
    Walk walk{.cataloguedDirs = cataloguedDirs,
              .isMedia = isMedia,
              .excludedMedia = excludedMedia,
              .worklistFolder = worklistFolder,
              .walkStart = static_cast<int64_t>(std::time(nullptr))};
    // The summary of the starting folder is dropped, so the listing holds times for subfolders but
    // none for `directory` itself.
    if (!walkLevel(walk, directory))
        return std::nullopt;
    // A member is not moved implicitly on return, so without std::move the whole listing would be
    // copied.
    return std::move(walk.listing);
}

}  // namespace ovelmere
