/*
 * Works out the default places of the data set and picks a free, dated folder name. It builds
 * paths and creates nothing, so a chosen name is not reserved.
 */
#include "app/backup/BackupLocations.h"

#include "app/backup/BackupManifest.h"
#include "platform/files/AppFolders.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

BackupLocations BackupLocations::current()
{
    return {.appData = platform::applicationDataFolder(),
            .thumbnailCache = platform::cachesFolder() / "thumbnails",
            .preferencesFile = platform::Preferences::defaultFile()};
}

std::filesystem::path preRestoreFolderURL(const std::filesystem::path& parent, std::chrono::system_clock::time_point date)
{
    const std::string stem = "Ovelmere-PreRestore-" + localStamp(date);
    std::filesystem::path candidate = parent / stem;
    std::error_code error;
    // symlink_status does not follow links, so a dangling one counts as taken too.
    for (int suffix = 2; std::filesystem::exists(std::filesystem::symlink_status(candidate, error)); ++suffix)
        candidate = parent / (stem + "-" + std::to_string(suffix));
    return candidate;
}

}  // namespace ovelmere
