/*
 * Deletes the items of one folder whose names start with one of four prefixes. The names are
 * gathered first and removed afterwards, so the folder does not change while it is being read.
 */
#include "app/backup/BackupLeftovers.h"

#include <dirent.h>

#include <string>
#include <vector>

namespace ovelmere {

int64_t sweepBackupTemporaries(const std::filesystem::path& temporaryFolder)
{
    DIR* listing = ::opendir(temporaryFolder.c_str());
    if (!listing)
        return 0;
    std::vector<std::string> names;
    while (const dirent* item = ::readdir(listing)) {
        const std::string name = item->d_name;
        if (name.starts_with("ovelmere-zip-directory-") || name.starts_with("ovelmere-manifest-")
            || name.starts_with("ovelmere-restore-stamps-") || name.starts_with("ovelmere-merge-"))
            names.push_back(name);
    }
    ::closedir(listing);
    int64_t removed = 0;
    for (const std::string& name : names) {
        std::error_code error;
        // On error remove_all answers its largest value, which is above 0, so `error` must be
        // tested too. A folder counts once, whatever it holds.
        if (std::filesystem::remove_all(temporaryFolder / name, error) > 0 && !error)
            ++removed;
    }
    return removed;
}

}  // namespace ovelmere
