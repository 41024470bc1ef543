#include "app/thumbnails/photo/ThumbnailSetAsideChecks.h"

#include <cerrno>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "app/scan/common/PhotosLibraryPaths.h"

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

}  // namespace ovelmere
