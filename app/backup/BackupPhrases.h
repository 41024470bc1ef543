#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovelmere {

// The fixed phrases of the backup and merge screens. Counts of the backup screens are grouped
// ("1,234"); merge phrases use plain digits.
std::string groupedCountText(uint64_t count);
std::string itemCountPhrase(std::optional<uint64_t> images, std::optional<uint64_t> videos);
std::string photoVideoCountPhrase(std::optional<uint64_t> images, std::optional<uint64_t> videos);
std::string fileCountPhrase(std::optional<int64_t> files);

std::string mergePreviewAddedPhrase(uint64_t count);
std::string mergePreviewKeepCurrentPhrase(uint64_t count);
std::string mergePreviewBackupWinsPhrase(uint64_t count);
std::string mergePreviewCollisionPhrase(uint64_t count);
std::string mergeAddedPhrase(uint64_t count);
std::string mergeKeptCurrentPhrase(uint64_t count);
std::string mergeUsedBackupPhrase(uint64_t count);
std::string restoredThumbnailsPhrase(int64_t count);
std::string restoredBookmarksPhrase(int64_t count);
std::string mergeCameAlongPhrase(uint64_t keywordRows, uint64_t persons, uint64_t savedQueries);
std::string mergeFaceRecordsPhrase(uint64_t faceObservations, uint64_t faceEmbeddings);

// A byte count for people, as file sizes are shown ("12.3 MB", "2 MB", "Zero KB").
std::string byteCountText(int64_t bytes);

}  // namespace ovelmere
