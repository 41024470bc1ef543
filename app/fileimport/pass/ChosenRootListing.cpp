/*
 * Turns one chosen root into the media files to import. A root with a held pick is read through
 * the descriptor its scope hands out, and a `.photoslibrary` folder picked this way gets the
 * package walk instead of the ordinary listing. A root without a pick is examined by its path and
 * may be a folder or a single file. In a held pick, folders that cannot be read are collected in a
 * SetAsideFolders, while a root that cannot be opened becomes a lookup issue and an `unavailable`
 * answer.
 */
#include "app/fileimport/pass/ChosenRootListing.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "app/scan/common/PhotosLibraryPaths.h"
#include "app/scan/reading/FolderListing.h"
#include "app/scan/reading/ImportPathRules.h"
#include "app/scan/reading/PackageMediaListing.h"
#include "platform/files/PathText.h"

namespace ovelmere {
namespace {

// Flushed after the line, so that it shows at once even when stdout is a pipe or a file and would
// otherwise be buffered.
void consoleLine(const std::string& text)
{
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

// The photos and videos of the photo library package behind `descriptor`, under `shownAs`;
// folders inside that cannot be read are set aside. Throws PackageListingError when the
// package itself cannot be read.
std::vector<std::string> listOpenedPackage(int descriptor, const std::string& shownAs,
                                           ImportLookupIssueCollector& issues, SetAsideFolders& setAside)
{
    return listPackageMediaFiles(
        descriptor, shownAs, issues,
        [&setAside](const std::string& path, int error) { noteSetAsideFolder(path, error, setAside); },
        scanWorklistsRootPath());
}

}  // namespace

void noteSetAsideFolder(const std::string& path, int error, SetAsideFolders& setAside)
{
    // `insert` answers false in `second` for a path already seen, so the first error met for a
    // folder is the one its event tells.
    if (!setAside.seen.insert(path).second)
        return;
    // An error of 0 would read as "Success" in the message, so it is told as EIO, an input/output
    // error.
    const std::string message =
        path + "\nThis folder could not be read and was set aside. " + std::strerror(error == 0 ? EIO : error);
    setAside.folders.push_back({.path = path,
                                .event = {.severity = OperationLogSeverity::warning,
                                          .reasonCode = "directory_set_aside",
                                          .message = message,
                                          .readsFileFacts = true}});
}

std::vector<std::string> listOpenedFolder(int descriptor, const std::string& shownAs, ImportLookupIssueCollector& issues,
                                          SetAsideFolders& setAside, ScannedEmptyFolderNotes& emptyFolders)
{
    // For descriptor 7 this is "/proc/self/fd/7", which leads to the open folder itself whatever
    // its name is by now.
    const std::string held = "/proc/self/fd/" + std::to_string(descriptor);
    FolderListingOptions options{.emptyFolders = &emptyFolders, .issues = &issues, .shownAs = shownAs,
                                 .namesFolderLinks = true};
    // readlink writes no terminating zero, so the string is built from the returned length. On
    // failure the length is -1 and `verifiedRootPath` stays unset; the listing still goes ahead
    // through the /proc path.
    char real[4096];
    const ssize_t length = ::readlink(held.c_str(), real, sizeof real - 1);
    if (length > 0)
        options.verifiedRootPath = std::string(real, size_t(length));
    options.onUnreadableFolder = [&setAside](const std::string& path, int error) {
        noteSetAsideFolder(path, error, setAside);
    };
    options.worklistFolder = scanWorklistsRootPath();
    return listMediaFiles(held, options);
}

PathImportRootListing enumerateChosenRoot(const PathImportInput& input, ImportLookupIssueCollector& issues,
                                         bool collectParents, ScannedEmptyFolderNotes& emptyFolders)
{
    PathImportRootListing listing;
    if (input.scope) {
        SetAsideFolders setAside;
        // Set before the pick is opened, so an unavailable answer for a held pick carries it too.
        listing.directory = true;
        // The ordinary listing leaves a photo library package out; one chosen itself is walked
        // for its originals.
        const bool package = input.scope->pick().kind == FileImportPick::Kind::directory &&
                             lowerExtension(input.scope->url()) == "photoslibrary";
        // Cleared first, so that a value left by some earlier call cannot be taken for the reason
        // this pick failed to open.
        errno = 0;
        int error = 0;
        std::optional<std::vector<std::string>> urls;
        try {
            // An empty optional means that no listing was made. An opened folder without media
            // gives an empty vector instead, which is a valid answer.
            urls = input.scope->withVerifiedDescriptor([&](int descriptor) {
                return package ? listOpenedPackage(descriptor, input.scope->url(), issues, setAside)
                               : listOpenedFolder(descriptor, input.scope->url(), issues, setAside, emptyFolders);
            });
            // Read directly after the call, before other library calls can overwrite errno. It
            // matters just when `urls` is empty.
            error = errno;
        } catch (const PackageListingError& failure) {
            // The walk had started but the package was unreadable: `urls` was not assigned, so
            // this ends in the same unavailable answer below, with the error the exception
            // carries.
            error = failure.error;
        }
        if (error == 0)
            error = EIO;
        // Moved out before the check on `urls`, so folders noted before a failure are still
        // reported.
        listing.setAside = std::move(setAside.folders);
        if (!urls) {
            issues.record(input.path, "Opening the verified selection", error, std::nullopt,
                          ImportLookupIssueCollector::Kind::chosenItem);
            listing.unavailable = true;
            return listing;
        }
        listing.urls = std::move(*urls);
        if (collectParents)
            for (const std::string& url : listing.urls)
                listing.parents.insert(platform::parentPathText(url));
        return listing;
    }

    // stat follows symbolic links, so a chosen link to a folder is listed as that folder, and a
    // dangling link fails here.
    struct stat status{};
    if (::stat(input.path.c_str(), &status) != 0) {
        issues.record(input.path, "Opening the selected source", errno, std::nullopt,
                      ImportLookupIssueCollector::Kind::chosenItem);
        listing.unavailable = true;
        return listing;
    }
    if (S_ISDIR(status.st_mode)) {
        listing.directory = true;
        // No handler for unreadable folders is passed on this way, so `setAside` stays empty for a
        // root read by its path.
        listing.urls = listMediaFiles(input.path, {.emptyFolders = &emptyFolders, .issues = &issues,
                                                   .worklistFolder = scanWorklistsRootPath(),
                                                   .namesFolderLinks = true});
        return listing;
    }
    // The library test comes before the extension test: a JPEG inside a photo library package is
    // left out although its kind is supported. Either skip answers with no files and `unavailable`
    // false, so it does not count as a failed root.
    if (pathIsInsidePhotosLibrary(input.path))
        consoleLine("Skipping file inside an Apple Photos library package: " + input.path);
    else if (isSupportedExtension(lowerExtension(input.path)))
        listing.urls.push_back(input.path);
    else
        consoleLine("Skipping individually-selected file with unsupported extension: " + input.path);
    return listing;
}

}  // namespace ovelmere
