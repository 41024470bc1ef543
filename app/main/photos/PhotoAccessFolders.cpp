#include "app/main/photos/PhotoAccessFolders.h"

#include <algorithm>
#include <map>

#include "app/folders/sync/FolderSyncWatchChoices.h"

namespace ovelmere {
namespace {

// The folder a photo lies in ("/" for a photo at the root).
std::string folderOf(const std::string& photo)
{
    const size_t slash = photo.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : photo.substr(0, slash);
}

// The deepest folder that holds both, on whole folder names.
std::string commonFolder(const std::string& a, const std::string& b)
{
    size_t end = 0;
    for (size_t i = 0; i <= a.size() && i <= b.size(); ++i) {
        const bool aEnds = i == a.size() || a[i] == '/';
        const bool bEnds = i == b.size() || b[i] == '/';
        if (aEnds && bEnds)
            end = i;
        if (i == a.size() || i == b.size() || a[i] != b[i])
            break;
    }
    return end == 0 ? std::string("/") : a.substr(0, end);
}

// The first folder below the root that a folder lies in ("/a/b/c" gives "/a").
std::string topFolder(const std::string& folder)
{
    const size_t slash = folder.find('/', 1);
    return slash == std::string::npos ? folder : folder.substr(0, slash);
}

// Groups in the order their first member is met.
struct Groups {
    std::vector<std::string> order;
    std::map<std::string, std::string> folders;  // key -> the common folder of its members so far

    void add(const std::string& key, const std::string& folder)
    {
        const auto [found, inserted] = folders.try_emplace(key, folder);
        if (inserted)
            order.push_back(key);
        else
            found->second = commonFolder(found->second, folder);
    }
};

}  // namespace

std::vector<std::string> accessFoldersOf(const std::vector<std::string>& photos)
{
    Groups volumes;
    for (const std::string& photo : photos)
        volumes.add(folderSyncVolumeRoot(photo), folderOf(photo));
    std::vector<std::string> folders;
    const auto addOnce = [&folders](const std::string& folder) {
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    };
    for (const std::string& volume : volumes.order) {
        const std::string& common = volumes.folders.at(volume);
        if (common != "/") {
            addOnce(common);
            continue;
        }
        Groups tops;
        for (const std::string& photo : photos)
            if (folderSyncVolumeRoot(photo) == volume)
                tops.add(topFolder(folderOf(photo)), folderOf(photo));
        for (const std::string& top : tops.order)
            addOnce(tops.folders.at(top));
    }
    return folders;
}

}  // namespace ovelmere
