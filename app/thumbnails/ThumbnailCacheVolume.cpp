/*
 * Measures the thumbnail cache folder on disk: how many entries it holds, and whether its volume
 * has room for more bytes. Both functions block on the file system.
 */
#include "app/thumbnails/ThumbnailCacheVolume.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include <dirent.h>

#include "app/infrastructure/DiskSpace.h"
#include "app/thumbnails/ThumbnailCacheBuilder.h"

namespace ovelmere {

int64_t countCachedThumbnailFiles(const std::shared_ptr<std::atomic<bool>>& cancelled)
{
    const auto stopped = [&cancelled] { return cancelled && cancelled->load(); };
    if (stopped())
        return 0;
    DIR* directory = ::opendir(ThumbnailCacheBuilder::cacheFolder().c_str());
    if (!directory)
        return 0;
    int64_t entries = 0;
    for (;;) {
        if (stopped()) {
            ::closedir(directory);
            return 0;
        }
        // readdir returns null both at the end of the folder and on an error, and only an error
        // sets errno, so it is cleared before the call to tell the two apart.
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (!entry)
            break;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            ++entries;
    }
    // A listing cut short by a read error counts nothing rather than part of the folder.
    const int error = errno;
    ::closedir(directory);
    return error == 0 ? entries : 0;
}

std::optional<bool> roomAtThumbnailCacheFolder(uint64_t bytes)
{
    std::filesystem::path folder = ThumbnailCacheBuilder::cacheFolder();
    std::error_code error;
    // The folder may not exist yet, so the walk climbs to the nearest existing ancestor and ends
    // at the root at the latest.
    while (!folder.empty() && folder != folder.root_path() && !std::filesystem::exists(folder, error))
        folder = folder.parent_path();
    switch (DiskSpace::hasRoom(static_cast<int64_t>(std::min<uint64_t>(bytes, INT64_MAX)), folder.string())) {
    case RoomAnswer::noRoom: return false;
    case RoomAnswer::room: return true;
    case RoomAnswer::unknown: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace ovelmere
