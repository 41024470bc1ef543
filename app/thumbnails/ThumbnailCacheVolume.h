#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace ovelmere {

// Entries of the thumbnail cache folder other than "." and ".."; 0 when it cannot be read or
// `cancelled` turned true during the count. Blocks on disk.
int64_t countCachedThumbnailFiles(const std::shared_ptr<std::atomic<bool>>& cancelled);

// Room for `bytes` more on the volume of the cache folder (its nearest existing ancestor) with
// the volume's reserve kept; nothing when the volume cannot be measured. Any thread.
std::optional<bool> roomAtThumbnailCacheFolder(uint64_t bytes);

}  // namespace ovelmere
