#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ovelmere {

// Entries of the thumbnail cache folder other than "." and ".."; 0 when it cannot be read or
// `cancelled` turned true during the count. Blocks on disk.
int64_t countCachedThumbnailFiles(const std::shared_ptr<std::atomic<bool>>& cancelled);

// Room for `bytes` more on the volume of the cache folder (its nearest existing ancestor) with
// the volume's reserve kept; nothing when the volume cannot be measured. Any thread.
std::optional<bool> roomAtThumbnailCacheFolder(uint64_t bytes);

// The figures of the last refusal of roomAtThumbnailCacheFolder in this process.
struct ThumbnailRoomRefusal {
    std::string disk;        // the mount point of the cache folder's volume
    int64_t available = 0;   // free room an ordinary write may use
    int64_t keptFree = 0;    // what the free-room rule leaves for everything else
    int64_t needed = 0;      // what the thumbnails asked for
    bool operator==(const ThumbnailRoomRefusal&) const = default;
};
std::optional<ThumbnailRoomRefusal> lastThumbnailRoomRefusal();
// "The disk “/” has 188 MB free: Ovelmere leaves 30 MB of it (15 %) free for everything else,
// and the thumbnails need about 20 MB."
std::string thumbnailRoomSentence(const ThumbnailRoomRefusal& refusal);

}  // namespace ovelmere
