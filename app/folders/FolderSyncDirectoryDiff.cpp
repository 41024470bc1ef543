/*
 * Lists a folder on disk and compares the result with the paths catalogued for it. The walk
 * descends into subfolders that are not catalogued themselves and gathers media files, folder
 * times, and empty or media-free folders. One failure anywhere discards the whole listing, because
 * a partial one would make existing files look missing. The comparison then works on that listing
 * and asks the disk again only before it reports a removal.
 */
#include "app/folders/FolderSyncDirectoryDiff.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QString>

#include "platform/files/PathText.h"
#include "platform/log/Logger.h"

namespace ovelmere {
namespace {

// Gives canonically equivalent spellings one key: an accented "é" may be stored as one code point
// or as "e" plus a combining accent.
std::string composed(const std::string& path)
{
    return QString::fromStdString(path).normalized(QString::NormalizationForm_C).toStdString();
}

std::string parentOf(const std::string& path)
{
    // For "/a.jpg" the slash is at 0 and the parent is "/", not an empty string. This has to agree
    // with how joined() builds paths, since the results are looked up among the walked folders.
    const size_t slash = path.find_last_of('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string joined(const std::string& folder, const char* name)
{
    return folder == "/" ? "/" + std::string(name) : folder + "/" + name;
}

// Returns whether the folder holds media somewhere below it; false with `failed` set when a
// folder could not be listed.
bool walk(const std::string& folder, bool isRoot, const std::set<std::string>& cataloguedDirs,
          const MediaTest& isMedia, const std::set<std::string>& excludedMedia,
          FolderSyncDiskListing& listing, bool& failed)
{
    // O_NOFOLLOW makes the open fail when the folder itself is a symbolic link, so the walk cannot
    // leave the tree or loop through one.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        failed = true;
        return false;
    }
    // Asks through the open descriptor, so the time belongs to the very folder being listed. It is
    // taken before the entries are read.
    struct statx facts {};
    if (::statx(descriptor, "", AT_EMPTY_PATH, STATX_MTIME | STATX_BTIME, &facts) != 0) {
        ::close(descriptor);
        failed = true;
        return false;
    }
    const int64_t mtime = facts.stx_mtime.tv_sec;
    // Not every file system reports a birth time; such folders simply have no entry in createdAt.
    if (facts.stx_mask & STATX_BTIME)
        listing.createdAt[folder] = facts.stx_btime.tv_sec;
    // From here the DIR owns the descriptor and closes it; only when fdopendir fails must it be
    // closed by hand.
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::fdopendir(descriptor), ::closedir);
    if (!directory) {
        ::close(descriptor);
        failed = true;
        return false;
    }
    bool hasEntries = false;
    bool directMedia = false;
    bool mediaBelow = false;
    std::vector<std::string> subfolders;
    errno = 0;
    while (const dirent* entry = ::readdir(directory.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // Counted before hidden names are passed over, so a folder holding only ".x" is media-free
        // but not empty.
        hasEntries = true;
        if (entry->d_name[0] == '.')
            continue;
        const std::string path = joined(folder, entry->d_name);
        // The catalogue holds paths as text: a name that is not UTF-8 is left out, as the
        // scan leaves it out.
        if (!platform::isUtf8(entry->d_name)) {
            platform::Logger(std::string(platform::kAppLogSubsystem), "FolderSync")
                .notice("Left out \"" + platform::escapedPathText(path) + "\": its name is not valid UTF-8.");
            continue;
        }
        unsigned char type = entry->d_type;
        // Some file systems do not fill in the entry type, so it is looked up. Anything that is
        // neither folder nor regular file becomes DT_LNK, which the branches below ignore.
        if (type == DT_UNKNOWN) {
            struct stat status {};
            if (::fstatat(::dirfd(directory.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                failed = true;
                return false;
            }
            type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_DIR) {
            // Catalogued subfolders are left to their own diffs, so their files do not appear as
            // additions here.
            if (!cataloguedDirs.contains(path))
                subfolders.push_back(path);
        } else if (type == DT_REG && isMedia(lowerCaseExtension(path))
                   && !excludedMedia.contains(path)) {
            listing.media.insert(path);
            directMedia = true;
        }
    }
    if (errno != 0) {
        failed = true;
        return false;
    }
    // Closed before descending, so a deep tree does not hold one open descriptor per level.
    directory.reset();
    for (const std::string& subfolder : subfolders) {
        // The call stands left of the ||, otherwise subfolders after the first one with media
        // would not be walked.
        mediaBelow = walk(subfolder, false, cataloguedDirs, isMedia, excludedMedia, listing, failed) || mediaBelow;
        if (failed)
            return false;
    }
    if (directMedia)
        listing.addDirectories[folder] = mtime;
    if (!isRoot && !hasEntries)
        listing.emptyDirectories[folder] = mtime;
    if (!isRoot && !directMedia && !mediaBelow)
        listing.mediaFreeDirectories[folder] = mtime;
    return directMedia || mediaBelow;
}

}  // namespace

std::string lowerCaseExtension(const std::string& path)
{
    // The folder part is cut off first, so "/a/b.d/IMG" has no extension, while "/a/IMG.JPG" gives
    // "jpg".
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return {};
    std::string extension = name.substr(dot + 1);
    // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes.
    for (char& letter : extension)
        letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    return extension;
}

std::optional<FolderSyncDiskListing> FolderSyncDiskListing::build(const std::string& directory,
                                                                  const std::set<std::string>& cataloguedDirs,
                                                                  const MediaTest& isMedia,
                                                                  const std::set<std::string>& excludedMedia)
{
    FolderSyncDiskListing listing;
    bool failed = false;
    walk(directory, true, cataloguedDirs, isMedia, excludedMedia, listing, failed);
    if (failed)
        return std::nullopt;
    return listing;
}

bool isGoneFromDisk(const std::string& path)
{
    // lstat looks at the link itself, so a dangling link still counts as present. Other errors,
    // such as denied permission, do not count as gone either.
    struct stat status {};
    return ::lstat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

FolderSyncDirectoryDiff makeDirectoryDiff(const std::vector<std::string>& cataloguedPaths,
                                          const FolderSyncDiskListing& listing,
                                          const MediaTest& isMedia,
                                          const std::function<bool(const std::string&)>& goneFromDisk)
{
    std::map<std::string, std::string> catalogued;  // composed form -> path as catalogued
    // emplace keeps the first path when two spellings share one composed form.
    for (const std::string& path : cataloguedPaths)
        if (isMedia(lowerCaseExtension(path)))
            catalogued.emplace(composed(path), path);
    std::map<std::string, std::string> onDisk;
    for (const std::string& path : listing.media)
        onDisk.emplace(composed(path), path);

    FolderSyncDirectoryDiff diff{.emptyDirectories = listing.emptyDirectories,
                                 .mediaFreeDirectories = listing.mediaFreeDirectories,
                                 .createdAt = listing.createdAt};
    std::set<std::string> addParents;
    for (const auto& [key, path] : onDisk)
        if (!catalogued.contains(key)) {
            // Additions keep the spelling found on disk and may lie in subfolders below the diffed
            // folder.
            diff.adds.insert(path);
            addParents.insert(parentOf(path));
        }
    for (const auto& [key, path] : catalogued)
        if (!onDisk.contains(key) && goneFromDisk(path))
            diff.removals.insert(path);
    // Keeps only folders that directly hold an addition; one whose media is already catalogued
    // drops out.
    for (const auto& [folder, time] : listing.addDirectories)
        if (addParents.contains(folder))
            diff.addDirectories[folder] = time;
    return diff;
}

}  // namespace ovelmere
