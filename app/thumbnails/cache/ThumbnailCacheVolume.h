#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ovelmere {

// What the thumbnail cache folder holds, from one listing of it. All zero when the folder cannot
// be read or `cancelled` turned true during the listing.
struct ThumbnailCacheSurvey {
    // Thumbnails whose size is read: enough for a mean, few enough to stay cheap on a folder of
    // a million. The listing's order has nothing to do with the photos (the names are hashes).
    static constexpr int64_t kSizeSample = 1000;
    int64_t entries = 0;        // other than "." and ".."
    int64_t thumbnails = 0;     // regular files "<name>.png"; staging files start with "."
    int64_t measured = 0;       // thumbnails of more than 0 bytes whose size was read
    int64_t measuredBytes = 0;  // their total size
    bool operator==(const ThumbnailCacheSurvey&) const = default;

    // The room one more thumbnail is expected to take: the mean of those measured, rounded up;
    // `fallback` while none was measured.
    uint64_t bytesPerThumbnail(uint64_t fallback) const;
};
// How much of the folder a survey lists: all of it, or only its first `kSizeSample` entries,
// enough for the mean without the cost of a folder of a million.
enum class ThumbnailCacheReach { wholeFolder, sizeSample };
// Blocks on disk; `cancelled` is looked at before every entry and may be empty. A sample's
// counts are of the entries it read, so they are at least what the folder holds up to it.
ThumbnailCacheSurvey surveyThumbnailCache(const std::shared_ptr<std::atomic<bool>>& cancelled,
                                          ThumbnailCacheReach reach = ThumbnailCacheReach::wholeFolder);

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
