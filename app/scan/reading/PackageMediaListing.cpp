/*
 * Walks the folders of an opened photo library package and gathers the paths of the supported
 * files in them. A stack of relative folder paths starts with the package itself; each folder is
 * opened relative to the package's descriptor, its entries are filtered by name, type and status,
 * and subfolders that may be entered go on the stack. Trouble with the package itself throws,
 * while trouble further in is reported and the walk goes on.
 */
#include "app/scan/reading/PackageMediaListing.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QStringDecoder>

#include "app/scan/reading/FolderListing.h"

namespace ovelmere {
namespace {

constexpr char kReadingEntryStep[] = "Reading entry details";

bool isStrictUtf8(std::string_view bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder converts lazily, so the QString has to be built before hasError() can tell
    // anything.
    const QString text = decoder(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return !decoder.hasError();
}

// The separator check keeps siblings apart: "/a/bc" starts with "/a/b" but is not inside it, while
// "/a/b" and "/a/b/c" are. An empty folder holds nothing, so without a worklist folder this test
// bars no path.
bool insideFolder(const std::string& path, const std::string& folder)
{
    return !folder.empty() &&
           (path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/'));
}

// Folders the walk may enter: not the worklist folder, not a trash folder, not a package.
bool isEnterable(const std::string& path, const std::string& name, const std::string& worklistFolder)
{
    if (insideFolder(normalizedAbsolutePath(path), worklistFolder))
        return false;
    const std::vector<std::string> parts = pathComponents(path);
    if (!parts.empty() && componentIsSkippedFolder(parts, parts.size() - 1))
        return false;
    std::string lower = name;
    for (char& c : lower)
        c = char(std::tolower(uint8_t(c)));
    return !nameHasPackageExtension(lower);
}

// Opening "." for an empty path gives the walk a descriptor of its own, so closing it leaves the
// caller's open and its read position untouched. RESOLVE_NO_SYMLINKS refuses a link in any part of
// the path, not just the last.
int openFolder(int base, const std::string& relative)
{
    open_how how{};
    how.flags = O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    return int(::syscall(SYS_openat2, base, relative.empty() ? "." : relative.c_str(), &how, sizeof how));
}

int errnoOr5()
{
    return errno != 0 ? errno : EIO;
}

}  // namespace

PackageListingError::PackageListingError(int error)
    : std::runtime_error("The photo library package could not be read: " + std::string(std::strerror(error))),
      error(error)
{
}

std::vector<std::string> listPackageMediaFiles(int descriptor, const std::string& packagePath,
                                               ImportLookupIssueCollector& issues,
                                               const std::function<void(const std::string& path, int error)>& onUnreadableFolder,
                                               const std::string& worklistFolder)
{
    std::vector<std::string> files;
    if (lowerExtension(packagePath) != "photoslibrary")
        return files;
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        const std::string relative = pending.back();
        pending.pop_back();
        const std::string folderPath = relative.empty() ? packagePath : packagePath + "/" + relative;
        const bool isPackage = relative.empty();
        errno = 0;
        const int folder = openFolder(descriptor, relative);
        DIR* directory = folder >= 0 ? ::fdopendir(folder) : nullptr;
        if (!directory) {
            const int error = errnoOr5();
            // fdopendir takes over the descriptor only when it succeeds, so after a failure it is
            // closed here.
            if (folder >= 0)
                ::close(folder);
            if (isPackage)
                throw PackageListingError(error);
            if (onUnreadableFolder)
                onUnreadableFolder(folderPath, error);
            continue;
        }
        int streamError = 0;
        while (true) {
            // A null from readdir means the end or an error, and only errno tells them apart;
            // calls made for the previous entry may have set it, so it is cleared each time.
            errno = 0;
            const dirent* entry = ::readdir(directory);
            if (!entry) {
                streamError = errno;
                break;
            }
            const std::string name = entry->d_name;
            // A leading "." is this system's only hidden mark; there is no hidden flag to read.
            if (name.empty() || name.front() == '.')
                continue;
            if (!isStrictUtf8(name)) {
                issues.record(folderPath, kReadingEntryStep, EILSEQ, std::nullopt,
                              ImportLookupIssueCollector::Kind::folderEntry);
                continue;
            }
            // Spares a status call for names that cannot count. DT_UNKNOWN has to go on, since
            // some file systems give no type and the entry may be a folder.
            if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_DIR && !isSupportedExtension(lowerExtension(name)))
                continue;
            const std::string rel = relative.empty() ? name : relative + "/" + name;
            const std::string entryPath = packagePath + "/" + rel;
            struct stat status{};
            if (::fstatat(::dirfd(directory), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                const int error = errnoOr5();
                if (entry->d_type == DT_DIR) {
                    if (onUnreadableFolder)
                        onUnreadableFolder(entryPath, error);
                } else {
                    issues.record(entryPath, kReadingEntryStep, error, std::nullopt,
                                  ImportLookupIssueCollector::Kind::folderEntry);
                }
                continue;
            }
            if (!S_ISDIR(status.st_mode)) {
                if (isSupportedExtension(lowerExtension(name)))
                    files.push_back(entryPath);
                continue;
            }
            // The last folder pushed is walked first: with A and then B found here, B and what
            // lies below it come before A.
            if (isEnterable(entryPath, name, worklistFolder))
                pending.push_back(rel);
        }
        ::closedir(directory);
        // Files already gathered from an inner folder stay in the result when its reading breaks
        // off; for the package itself the throw discards them.
        if (streamError != 0) {
            if (isPackage)
                throw PackageListingError(streamError);
            if (onUnreadableFolder)
                onUnreadableFolder(folderPath, streamError);
        }
    }
    return files;
}

}  // namespace ovelmere
