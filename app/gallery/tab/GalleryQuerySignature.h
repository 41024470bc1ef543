#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/gallery/common/GalleryTabState.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// Everything that decides which photos the gallery covers, bar the sidebar scope: taken when a
// load or a scope query starts and compared when its answer comes, which is dropped when the
// two differ. A value; main thread.
struct GalleryQuerySignature {
    std::vector<coreapi::QueryPredicate> findPredicates{};
    std::vector<coreapi::Connector> findConnectors{};
    std::vector<coreapi::QueryPredicate> collectionPredicates{};
    coreapi::MediaType mediaType = coreapi::MediaType::both;
    bool showDuplicates = false;
    bool showRawJpegPairsAsOne = true;
    bool collapseSimilarPhotos = true;
    bool isFaceSearchActive = false;

    bool operator==(const GalleryQuerySignature&) const = default;
};

// The display preferences a signature carries, read where it is taken.
struct GalleryDisplayFlags {
    bool showDuplicates = false;
    bool showRawJpegPairsAsOne = true;
    bool collapseSimilarPhotos = true;
};

GalleryQuerySignature currentQuerySignature(const GalleryTabState& state, const GalleryDisplayFlags& flags);

// The index of the last look-alike ("looks_like") or similar-to ("similar_to") condition.
std::optional<size_t> lastSemanticPredicateIndex(const std::vector<coreapi::QueryPredicate>& predicates);

// The page's records in display order: an expanded similar-photo stack shows its members in
// place of the photo that stands for it.
std::vector<coreapi::ImageRecord> galleryDisplayRecords(
    const GalleryTabState& state, const std::vector<coreapi::ImageRecord>& pageRecords,
    const std::unordered_map<int64_t, coreapi::SimilarPhotoStackSummary>& summaries);

// The photo counts the page's stack tiles show, by image id: an expanded stack shows its
// members instead, so its tile carries no count.
std::unordered_map<int64_t, uint32_t> galleryShownStackCounts(
    const GalleryTabState& state, const std::unordered_map<int64_t, coreapi::SimilarPhotoStackSummary>& summaries);

// Pages of a result of `total` photos, `pageSize` a page (clamped to 1 … 4294967295); 1 when empty.
uint64_t galleryTotalPages(uint64_t total, int64_t pageSize);
// The page size the core is sent: at least 1, at most 4294967295.
uint64_t galleryPageLimit(int64_t pageSize);

}  // namespace ovelmere
