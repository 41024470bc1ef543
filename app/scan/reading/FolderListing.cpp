/*
 * Walks a chosen folder depth first and collects the paths of its photos and videos in the order
 * the file system returns them. One Listing object carries one walk: run() opens the root, walk()
 * reads a directory's entries, visit() sorts them by kind, and visitFolder() either leaves a
 * folder out or opens it and calls walk() again. Paths on disk serve for opening and marking,
 * while shown() turns them into the paths the caller gets. Empty folders are settled last, from
 * the candidates and content marks gathered on the way.
 */
#include "app/scan/reading/FolderListing.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/AppFolders.h"
#include "platform/files/PathText.h"
#include "platform/imageio/ImageFileKinds.h"
#include "platform/log/Logger.h"

namespace ovelmere {
namespace {

std::string lowered(std::string_view text)
{
    std::string result(text);
    // The cast matters for bytes above 127: as negative chars they would be undefined input for
    // tolower.
    for (char& c : result)
        c = char(std::tolower(uint8_t(c)));
    return result;
}


// One walk of a chosen folder.
class Listing {
public:
    Listing(const std::string& folder, const FolderListingOptions& options)
        : m_folder(folder),
          m_options(options),
          m_marks(options.shownAs ? "/" : folder),
          m_startTime(int64_t(std::time(nullptr)))
    {
    }

    std::vector<std::string> run()
    {
        // The extension is judged on the location the user chose, so a library package opened
        // through another path is still recognised.
        const std::string scope = m_options.shownAs.value_or(m_folder);
        if (lowerExtension(scope) == "photoslibrary") {
            platform::Logger(std::string(platform::kAppLogSubsystem), "Scan")
                .info("Skipping Apple Photos library package during ordinary scan: " + m_folder);
            return {};
        }
        // Links are followed here, unlike in visitFolder(): the chosen folder may itself be a
        // symbolic link. O_DIRECTORY makes the open fail for anything but a folder.
        const int descriptor = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // The result is an empty list, the same as for a folder without media; the recorded issue
        // is what tells the two apart.
        if (descriptor < 0) {
            if (m_options.issues)
                m_options.issues->record(scope, "Opening the directory", 0, std::nullopt,
                                         ImportLookupIssueCollector::Kind::chosenItem);
            return {};
        }
        walk(descriptor, m_folder);
        // Candidates can be judged only after the whole walk, because the entry that marks a
        // folder as having content may be the last one read.
        if (m_options.emptyFolders) {
            // A second map is needed because the keys change from the walked path to the shown
            // one.
            std::map<std::string, ScannedEmptyFolder> empty;
            for (const auto& [path, folder] : m_candidates)
                if (!m_marks.isMarked(path))
                    empty.emplace(shown(path), folder);
            m_options.emptyFolders->insert(empty);
        }
        // A member is not moved on return by itself, so the move avoids copying the list. It also
        // leaves the object spent: run() is meant to be called once.
        return std::move(m_files);
    }

private:
    // The path as the user knows it: under the shown location when one is given.
    std::string shown(const std::string& path) const
    {
        // The length is compared, not the prefix: paths passed in are expected to be built from
        // m_folder by childPath().
        if (!m_options.shownAs || path.size() < m_folder.size())
            return path;
        const std::string& root = *m_options.shownAs;
        // With m_folder "/mnt/x", a shown root "/home/ann/Pics" and the path "/mnt/x/a/b.jpg", the
        // rest is "/a/b.jpg", and the result is "/home/ann/Pics/a/b.jpg".
        std::string_view rest = std::string_view(path).substr(m_folder.size());
        if (rest.empty())
            return root;
        // One slash between the chosen root and the rest, whichever of them ends or starts with one.
        if (rest.starts_with('/'))
            rest.remove_prefix(1);
        return root.ends_with('/') ? root + std::string(rest) : root + "/" + std::string(rest);
    }

    // A folder that ends in "/" (the file system's root) takes the name without a second slash.
    static std::string childPath(const std::string& folder, std::string_view name)
    {
        return folder.ends_with('/') ? folder + std::string(name) : folder + "/" + std::string(name);
    }

    void markParentOfEntry(const std::string& path)
    {
        if (m_options.emptyFolders)
            m_marks.markParent(path);
    }

    // A folder left out still counts as content of its parent, so the parent is not reported as
    // empty.
    void skipSubtree(const std::string& path) { markParentOfEntry(path); }

    // Takes over the descriptor: it is closed here if no stream can be made from it, and by
    // closedir() otherwise, so callers must not use or close it afterwards. Each level keeps its
    // stream open while its subfolders are walked, so a deep tree holds one descriptor per level.
    void walk(int descriptor, const std::string& path)
    {
        DIR* directory = ::fdopendir(descriptor);
        if (!directory) {
            ::close(descriptor);
            return;
        }
        while (true) {
            // readdir() returns null both at the end and on failure, and errno alone separates
            // them. It is cleared on every turn because visit() makes calls that may set it.
            errno = 0;
            const dirent* entry = ::readdir(directory);
            if (!entry) {
                if (errno != 0)
                    listingError(path, errno);
                break;
            }
            const std::string_view name = entry->d_name;
            // The leading dot also covers "." and "..", which would otherwise send the walk round
            // in circles. Hidden entries leave no mark, so a folder holding nothing else can still
            // be reported as empty.
            if (name.empty() || name.front() == '.')
                continue;
            visit(::dirfd(directory), childPath(path, name), name, entry->d_type);
        }
        ::closedir(directory);
    }

    void visit(int parent, const std::string& path, std::string_view name, unsigned char type)
    {
        // Some file systems do not give the kind with the entry, so it is asked for separately,
        // without following a link, so that a link is still seen as one.
        if (type == DT_UNKNOWN) {
            struct stat status{};
            if (::fstatat(parent, std::string(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                entryUnreadable(path, errno);
                return;
            }
            type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISLNK(status.st_mode) ? DT_LNK : DT_REG;
        }
        // Folders are included so that their names are checked as well. A file with an unsupported
        // extension is passed over without a report, whatever its name's encoding.
        const bool listed = type == DT_DIR || isSupportedExtension(lowerExtension(name));
        if (listed && !platform::isUtf8(name)) {
            refuseName(path);
            return;
        }
        if (type == DT_DIR) {
            visitFolder(parent, path, name);
            return;
        }
        // Any entry that is not a folder marks its parent, supported or not: a folder holding just
        // "notes.txt" is not empty.
        markParentOfEntry(path);
        if (listed)
            m_files.push_back(shown(path));
        else if (type == DT_LNK && m_options.namesFolderLinks)
            noteFolderLink(parent, path, name);
    }

    // A link is never followed; one that leads to a folder is named, since that folder's photos
    // are left out with it. (A link with a photo's name is listed, and its opening says what it is.)
    void noteFolderLink(int parent, const std::string& path, std::string_view name)
    {
        struct stat target{};
        // Flags of 0 follow the link, so this looks at its target. A link that leads nowhere fails
        // here and is passed over.
        if (::fstatat(parent, std::string(name).c_str(), &target, 0) != 0 || !S_ISDIR(target.st_mode))
            return;
        const std::string readable = platform::escapedPathText(shown(path));
        platform::Logger(std::string(platform::kAppLogSubsystem), "Scan")
            .notice("Left out \"" + readable + "\": " + std::string(kFolderLinkNotFollowed));
        if (m_options.issues)
            m_options.issues->record(shown(path), "Following the link", 0, std::string(kFolderLinkNotFollowed),
                                     ImportLookupIssueCollector::Kind::folderLink);
    }

    // The catalogue holds paths as text: a name that is not UTF-8 (a folder's, and so
    // everything below it) is reported once, escaped, and left out.
    void refuseName(const std::string& path)
    {
        markParentOfEntry(path);
        const std::string readable = platform::escapedPathText(shown(path));
        platform::Logger(std::string(platform::kAppLogSubsystem), "Scan")
            .notice("Left out \"" + readable + "\": " + std::string(kNameNotUtf8));
        if (m_options.issues)
            m_options.issues->record(readable, "Reading the name", 0, std::string(kNameNotUtf8),
                                     ImportLookupIssueCollector::Kind::leftOut);
    }

    void visitFolder(int parent, const std::string& path, std::string_view name)
    {
        const std::string lowerName = lowered(name);
        // The general package test further down would leave this folder out too; testing it first
        // is what gives it a log line.
        if (lowerExtension(lowerName) == "photoslibrary") {
            platform::Logger(std::string(platform::kAppLogSubsystem), "Scan")
                .info("Skipping Apple Photos library package during ordinary scan: " + path);
            skipSubtree(path);
            return;
        }
        // The plain text search spares most folders the normalisation. The option is compared as
        // given, so it must already be normalised.
        if (!m_options.worklistFolder.empty() && path.find("ScanWorklists") != std::string::npos) {
            const std::string normal = normalizedAbsolutePath(path);
            const std::string& worklist = m_options.worklistFolder;
            // The slash test keeps a sibling such as "/data/ScanWorklists2" from matching
            // "/data/ScanWorklists".
            if (normal == worklist || (normal.size() > worklist.size() && normal.starts_with(worklist) &&
                                       normal[worklist.size()] == '/')) {
                skipSubtree(path);
                return;
            }
        }
        // Trash rules depend on how deep a folder lies in its volume, so they are applied to the
        // shown path rather than to the one being walked.
        const std::vector<std::string> parts = pathComponents(shown(path));
        if ((!parts.empty() && componentIsSkippedFolder(parts, parts.size() - 1)) || nameHasPackageExtension(lowerName)) {
            skipSubtree(path);
            return;
        }
        // Opening relative to the parent's descriptor keeps the walk in the directory it is
        // reading even if a folder above is renamed. O_NOFOLLOW makes the open fail if a link has
        // taken the folder's place since the entry was read.
        const int descriptor =
            ::openat(parent, std::string(name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0) {
            listingError(path, errno);
            return;
        }
        // This must come before walk(), which closes the descriptor. The chosen folder never
        // passes through here, so it is never a candidate itself.
        if (m_options.emptyFolders)
            noteCandidate(descriptor, path);
        walk(descriptor, path);
    }

    void noteCandidate(int descriptor, const std::string& path)
    {
        struct statx times{};
        // The empty path with AT_EMPTY_PATH queries the open descriptor itself. A folder whose
        // times cannot be read does not become a candidate and so is not reported as empty.
        if (::statx(descriptor, "", AT_EMPTY_PATH, STATX_MTIME | STATX_CTIME | STATX_BTIME, &times) != 0)
            return;
        int64_t mtime = times.stx_mtime.tv_sec;
        const int64_t now = int64_t(std::time(nullptr));
        // A folder changed from one second before the start of the walk up to now is stored one
        // second older. With a start of 1000 and a present time of 1005, 999 becomes 998 and 1005
        // becomes 1004, while 998 and 1006 stay.
        if (mtime >= m_startTime - 1 && mtime <= now)
            mtime -= 1;
        // The birth time counts only if the file system supplied it. The later of it and the
        // change time is kept: born at 500 and changed at 900 gives 900.
        int64_t created = (times.stx_mask & STATX_BTIME) ? int64_t(times.stx_btime.tv_sec) : mtime;
        created = std::max(created, int64_t(times.stx_ctime.tv_sec));
        m_candidates[path] = {.mtime = mtime, .created = created};
    }

    // An entry whose kind could not be read: not known to be a folder, so never set aside as one.
    void entryUnreadable(const std::string& path, int error)
    {
        markParentOfEntry(path);
        if (m_options.issues)
            m_options.issues->record(shown(path), "Reading entry details", error, std::nullopt,
                                     ImportLookupIssueCollector::Kind::folderEntry);
    }

    void listingError(const std::string& path, int error)
    {
        // The folder itself is marked, not its parent: a listing that failed or broke off cannot
        // show that it is empty.
        if (m_options.emptyFolders)
            m_marks.mark(path);
        // The callback replaces the issue record, but just for folders below the root of a listing
        // shown under another location. A failure on the root itself still goes to the issues.
        if (m_options.shownAs && m_options.onUnreadableFolder && path != m_folder) {
            m_options.onUnreadableFolder(shown(path), error);
            return;
        }
        if (m_options.issues)
            m_options.issues->record(shown(path), "Reading the directory", error, std::nullopt,
                                     ImportLookupIssueCollector::Kind::folderEntry);
    }

    std::string m_folder;
    // Held by reference, so the options must outlive the walk.
    const FolderListingOptions& m_options;
    ScannedFolderContentMarks m_marks;
    int64_t m_startTime = 0;
    std::map<std::string, ScannedEmptyFolder> m_candidates;
    std::vector<std::string> m_files;
};

}  // namespace

bool isSupportedPhotoExtension(std::string_view lowerExtension)
{
    return platform::isListedStillExtension(lowerExtension);
}

bool isVideoExtension(std::string_view lowerExtension)
{
    return platform::isListedVideoExtension(lowerExtension);
}

bool isSupportedExtension(std::string_view lowerExtension)
{
    return isSupportedPhotoExtension(lowerExtension) || isVideoExtension(lowerExtension);
}

std::string lowerExtension(std::string_view path)
{
    // The folder part is cut off first, so a dot in a folder's name is not taken for an extension:
    // "/a/b.c/IMG.JPG" gives "jpg", and "/a/b.c/IMG" gives nothing. ".jpg" and "IMG." give nothing
    // either.
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return {};
    return lowered(name.substr(dot + 1));
}

std::vector<std::string> listMediaFiles(const std::string& folder, const FolderListingOptions& options)
{
    return Listing(folder, options).run();
}

}  // namespace ovelmere
