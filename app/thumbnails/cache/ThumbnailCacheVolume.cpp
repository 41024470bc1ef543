/*
 * Lists the thumbnail cache folder to count entries and sample file sizes, and asks whether its
 * volume has room for more bytes. A survey gives the mean size from which a caller can estimate
 * the bytes to ask for. A refusal leaves its figures in one slot for the whole process, guarded by
 * a mutex; a later yes clears it, and an unknown answer leaves it as it was.
 */
#include "app/thumbnails/cache/ThumbnailCacheVolume.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "app/infrastructure/files/DiskSpace.h"
#include "app/infrastructure/files/FileByteCount.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "platform/volumes/MountTable.h"

namespace ovelmere {

uint64_t ThumbnailCacheSurvey::bytesPerThumbnail(uint64_t fallback) const
{
    if (measured < 1)
        return fallback;
    // Adding measured - 1 rounds the division up: 10 bytes over 3 files gives 12 / 3 = 4, not 3.
    return static_cast<uint64_t>((measuredBytes + measured - 1) / measured);
}

ThumbnailCacheSurvey surveyThumbnailCache(const std::shared_ptr<std::atomic<bool>>& cancelled, ThumbnailCacheReach reach)
{
    const auto stopped = [&cancelled] { return cancelled && cancelled->load(); };
    if (stopped())
        return {};
    DIR* directory = ::opendir(ThumbnailCacheBuilder::cacheFolder().c_str());
    if (!directory)
        return {};
    ThumbnailCacheSurvey survey;
    for (;;) {
        // The sample's limit counts every entry, so a folder full of other files ends it too,
        // perhaps with nothing measured.
        const bool sampled = reach == ThumbnailCacheReach::sizeSample && survey.entries >= ThumbnailCacheSurvey::kSizeSample;
        if (sampled || stopped()) {
            ::closedir(directory);
            return sampled ? survey : ThumbnailCacheSurvey{};
        }
        // readdir returns null both at the end and on an error; only errno tells them apart, and
        // the fstatat below may have set it.
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (!entry)
            break;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        ++survey.entries;
        // Some file systems give no type in the listing; DT_UNKNOWN passes here and fstatat
        // decides.
        if (name.starts_with('.') || !name.ends_with(".png") || (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN))
            continue;
        // Once enough sizes are read, a known regular file is counted without a system call; one
        // of unknown type still needs it.
        if (survey.measured >= ThumbnailCacheSurvey::kSizeSample && entry->d_type == DT_REG) {
            ++survey.thumbnails;
            continue;
        }
        struct stat facts {};
        if (::fstatat(::dirfd(directory), entry->d_name, &facts, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(facts.st_mode))
            continue;
        ++survey.thumbnails;
        // An empty file counts as a thumbnail but would pull the mean down, so it is not measured.
        if (facts.st_size > 0 && survey.measured < ThumbnailCacheSurvey::kSizeSample) {
            ++survey.measured;
            survey.measuredBytes += facts.st_size;
        }
    }
    // A listing cut short by a read error counts nothing rather than part of the folder.
    const int error = errno;
    ::closedir(directory);
    return error == 0 ? survey : ThumbnailCacheSurvey{};
}

int64_t countCachedThumbnailFiles(const std::shared_ptr<std::atomic<bool>>& cancelled)
{
    return surveyThumbnailCache(cancelled).entries;
}

namespace {

std::mutex refusalLock;
std::optional<ThumbnailRoomRefusal> lastRefusal;

}  // namespace

std::optional<bool> roomAtThumbnailCacheFolder(uint64_t bytes)
{
    // The folder may not exist yet, so the walk climbs to the nearest ancestor that does, stopping
    // at the root.
    std::filesystem::path folder = ThumbnailCacheBuilder::cacheFolder();
    std::error_code error;
    while (!folder.empty() && folder != folder.root_path() && !std::filesystem::exists(folder, error))
        folder = folder.parent_path();
    // Without the cap, a request above INT64_MAX would turn negative in the cast.
    const int64_t asked = static_cast<int64_t>(std::min<uint64_t>(bytes, INT64_MAX));
    const std::optional<VolumeCapacity> capacity = DiskSpace::capacity(folder.string());
    switch (DiskSpace::hasRoom(asked, capacity)) {
    case RoomAnswer::noRoom: {
        // The mount table is read before the lock is taken, so other threads wait only for the
        // assignment.
        const auto mount = platform::mountContaining(platform::currentMounts(), folder.string());
        const std::lock_guard hold(refusalLock);
        lastRefusal = ThumbnailRoomRefusal{.disk = mount ? mount->mountPoint : folder.string(),
                                           .available = capacity->availableImportant,
                                           .keptFree = DiskSpace::keptFree(*capacity),
                                           .needed = asked};
        return false;
    }
    case RoomAnswer::room: {
        const std::lock_guard hold(refusalLock);
        lastRefusal.reset();
        return true;
    }
    case RoomAnswer::unknown: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<ThumbnailRoomRefusal> lastThumbnailRoomRefusal()
{
    const std::lock_guard hold(refusalLock);
    return lastRefusal;
}

std::string thumbnailRoomSentence(const ThumbnailRoomRefusal& refusal)
{
    // The 15 % is fixed text, not worked out from keptFree, so it must be kept in step with
    // DiskSpace::keptFree.
    return "The disk \u201C" + refusal.disk + "\u201D has " + fileByteCountText(refusal.available) +
           " free: Ovelmere leaves " + fileByteCountText(refusal.keptFree) +
           " of it (15 %) free for everything else, and the thumbnails need about " +
           fileByteCountText(refusal.needed) + ".";
}

}  // namespace ovelmere
