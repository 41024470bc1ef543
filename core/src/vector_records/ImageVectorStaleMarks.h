#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "sql/Connection.h"
#include "support/Expected.h"

namespace ovelmere::core {

// The catalogue's side of the image-embedding index: stale marks (`image_vector_stale`,
// one generation per photo, a larger generation being a later mark), the photos still
// needing a vector, and which photo's vector stands for a photo.

using api::ImageVectorStaleMark;

// By photo, then generation: the order marks are sorted in before duplicates are dropped.
inline bool staleMarkBefore(const ImageVectorStaleMark& a, const ImageVectorStaleMark& b)
{
    return a.imageId != b.imageId ? a.imageId < b.imageId : a.generation < b.generation;
}

// Marks the photos' vectors stale, a RAW photo with JPEG or HEIF partners through those
// partners; every target gets a generation above any it had. Answers how many targets
// carry a mark afterwards. One transaction; the caller holds the catalogue lock.
Expected<uint64_t> markImageVectorsStaleImpl(Connection& connection, const std::vector<int64_t>& ids);

using api::ImageVectorStaleMarkResult;

// The operation: an empty list answers ok at once; otherwise under the catalogue lock.
ImageVectorStaleMarkResult markImageVectorsStale(const std::vector<int64_t>& ids);

// Removes the marks whose image id and generation both match, under the catalogue lock;
// answers how many were removed. A mark re-marked since it was read stays.
Expected<uint64_t> consumeImageVectorStaleMarksFromCatalogue(const std::vector<ImageVectorStaleMark>& marks);

struct PresencePair {
    int64_t imageId = 0;
    int64_t resolvedId = 0;
    bool operator==(const PresencePair&) const = default;
};

struct PresenceRead {
    std::vector<PresencePair> pairs{};
    std::vector<int64_t> stale{};  // resolved ids that carry a mark, ascending
};

// Resolves catalogued photos to the photo whose vector stands for them (a RAW photo to
// its lowest-id JPEG partner, else its lowest-id HEIF partner, else itself) and reads
// which resolved ids are marked stale. The caller holds the catalogue lock.
Expected<PresenceRead> semanticPresenceCatalogueRead(Connection& connection, const std::vector<int64_t>& ids);

using api::SearchIndexWorkItem;

struct SearchIndexWork {
    std::vector<SearchIndexWorkItem> items{};
    uint64_t candidates = 0;
};

// Rows of `images` read per statement of the work walk.
inline constexpr int kCandidateScanPage = 10000;

// Walks `images` after `cursor` in id order and finds the photos that need a vector: no
// id in `present`, or a stale mark. RAW files with a JPEG or HEIF partner never do.
// Counting only, or collecting up to `limit` items. A row that cannot be read is skipped
// and counted under "search_index_work.candidates"; one whose id cannot be read fails the
// walk. The caller holds the catalogue lock.
Expected<SearchIndexWork> searchIndexWorkFromCatalogue(Connection& connection, const std::unordered_set<int64_t>& present,
                                                       int64_t cursor, bool collect, uint64_t limit);

}  // namespace ovelmere::core
