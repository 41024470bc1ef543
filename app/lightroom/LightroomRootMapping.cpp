/*
 * Redirects paths recorded under "/Volumes/" to a matching folder beneath one of the given roots,
 * asking the disk once for each volume name.
 */
#include "app/lightroom/LightroomRootMapping.h"

#include <sys/stat.h>

namespace ovelmere {

namespace {

constexpr std::string_view kVolumesPrefix = "/Volumes/";

bool isFolder(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

LightroomRootMapping::LightroomRootMapping(std::vector<std::string> removableRoots)
    : m_roots(std::move(removableRoots))
{
}

std::string LightroomRootMapping::map(std::string path)
{
    if (path.compare(0, kVolumesPrefix.size(), kVolumesPrefix) != 0)
        return path;
    const size_t nameEnd = path.find('/', kVolumesPrefix.size());
    // For "/Volumes/Photos/2020/a.jpg" the name is "Photos" and "/2020/a.jpg" is kept for the
    // result.
    const std::string name = path.substr(kVolumesPrefix.size(), nameEnd == std::string::npos ? std::string::npos
                                                                                              : nameEnd - kVolumesPrefix.size());
    // "." and ".." would pass the folder check and lead to the root itself or its parent.
    if (name.empty() || name == "." || name == "..")
        return path;
    auto found = m_volumes.find(name);
    if (found == m_volumes.end()) {
        std::optional<std::string> mounted;
        // The first root holding such a folder wins, so the order of the roots matters.
        for (const std::string& root : m_roots) {
            if (isFolder(root + "/" + name)) {
                mounted = root + "/" + name;
                break;
            }
        }
        // A failed search is remembered too, so a volume mounted later is not noticed by this
        // object.
        found = m_volumes.emplace(name, mounted).first;
    }
    if (!found->second)
        return path;
    return *found->second + (nameEnd == std::string::npos ? std::string() : path.substr(nameEnd));
}

}  // namespace ovelmere
