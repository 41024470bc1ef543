#include "app/main/photos/PhotoAccessFolders.h"

#include <set>

#include "app/folders/sync/FolderSyncWatchChoices.h"

namespace ovelmere {

std::vector<std::string> accessFoldersOf(const std::vector<std::string>& photos)
{
    std::vector<std::string> folders;
    std::set<std::string> seen;
    for (const std::string& photo : photos)
        if (std::string folder = folderSyncVolumeRoot(photo); seen.insert(folder).second)
            folders.push_back(std::move(folder));
    return folders;
}

}  // namespace ovelmere
