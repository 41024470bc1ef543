#include "app/thumbnails/photo/ThumbnailSetAsideChecks.h"

#include <cerrno>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/scan/common/CloudFileClass.h"
#include "app/scan/common/PhotosLibraryPaths.h"
#include "app/scan/picks/FileIdentityChecks.h"
#include "platform/volumes/MountTable.h"

namespace ovelmere {

namespace {

bool listsAnEntry(const std::string& folder)
{
    DIR* directory = ::opendir(folder.c_str());
    if (!directory)
        return false;
    errno = 0;
    const dirent* entry = ::readdir(directory);
    ::closedir(directory);
    return entry != nullptr;
}

// A refused open or read is no access; any other error is a failure to read.
ThumbnailFileExamination::ContentState contentStateForError(int error)
{
    return error == EACCES || error == EPERM ? ThumbnailFileExamination::ContentState::noAccess
                                             : ThumbnailFileExamination::ContentState::readFailed;
}

ThumbnailFileExamination::CloudState cloudStateOf(CloudFileClass fileClass)
{
    using CloudState = ThumbnailFileExamination::CloudState;
    switch (fileClass) {
    case CloudFileClass::local: return CloudState::local;
    case CloudFileClass::placeholder: return CloudState::placeholder;
    case CloudFileClass::damagedOrNeverUploaded: return CloudState::damaged;
    case CloudFileClass::unknownAllocation: return CloudState::unknownAllocation;
    case CloudFileClass::absent: return CloudState::absent;
    }
    return CloudState::absent;
}

}  // namespace

LibraryOriginal photosLibraryOriginalState(const std::string& path)
{
    const std::optional<std::string> root = photosLibraryRootPath(path);
    if (!root || !path.starts_with(*root + "/originals/"))
        return LibraryOriginal::nothingLearned;
    std::vector<std::string> parts;
    for (size_t start = root->size(); start < path.size();) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    if (parts.size() < 2)
        return LibraryOriginal::nothingLearned;
    for (const std::string& part : parts)
        if (part == "." || part == "..")
            return LibraryOriginal::nothingLearned;
    struct stat facts{};
    if (::lstat(root->c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode))
        return LibraryOriginal::nothingLearned;
    std::string walked = *root;
    for (size_t index = 0; index < parts.size(); ++index) {
        const std::string above = walked;
        walked += "/" + parts[index];
        if (::lstat(walked.c_str(), &facts) == 0) {
            if (!S_ISDIR(facts.st_mode) || index + 1 == parts.size())
                return LibraryOriginal::nothingLearned;
            continue;
        }
        if (errno != ENOENT)
            return LibraryOriginal::nothingLearned;
        return listsAnEntry(above) ? LibraryOriginal::folderPresent : LibraryOriginal::nothingLearned;
    }
    return LibraryOriginal::nothingLearned;
}

ThumbnailFileExamination probeUnmadePhoto(const std::string& path)
{
    using Examination = ThumbnailFileExamination;
    Examination found;
    // A file on a removable volume whose volume folder is no longer a mount point waits for it.
    found.driveConnected = !isDriveGone(platform::volumeRootForPath(path));
    struct stat facts {};
    if (::stat(path.c_str(), &facts) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            found.pathState = Examination::PathState::missing;
            // A missing original of a photo library whose package is there lives with its cloud service.
            found.photosOriginal = photosLibraryOriginalState(path) == LibraryOriginal::folderPresent;
            return found;
        }
        found.systemError = error;
        found.pathState = error == EACCES || error == EPERM ? Examination::PathState::noAccess
                                                            : Examination::PathState::failed;
        return found;
    }
    if (!S_ISREG(facts.st_mode)) {
        found.pathState = Examination::PathState::notAFile;
        return found;
    }
    found.cloudState = cloudStateOf(classifyFileForAction(path));
    // Nothing is opened that could start a download or wait on a volume that is gone.
    if (!found.driveConnected || (found.cloudState != Examination::CloudState::local &&
                                  found.cloudState != Examination::CloudState::damaged)) {
        found.contentState = Examination::ContentState::notChecked;
        return found;
    }
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        found.systemError = errno;
        found.contentState = contentStateForError(*found.systemError);
        return found;
    }
    char first = 0;
    const ssize_t read = ::read(descriptor, &first, 1);
    const int readError = errno;
    ::close(descriptor);
    if (read < 0) {
        found.systemError = readError;
        found.contentState = contentStateForError(readError);
        return found;
    }
    // No bytes from a file whose size says it has some is a read that failed, with no errno.
    if (read == 0)
        found.contentState = facts.st_size == 0 ? Examination::ContentState::empty
                                                : Examination::ContentState::readFailed;
    return found;
}

}  // namespace ovelmere
