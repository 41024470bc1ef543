/*
 * Derives plain values from the tab's state: what a load asks for, which records and stack counts
 * to draw, and how many pages a result has. The functions change none of their arguments and keep
 * nothing between calls. The page count uses the same clamp as the page size sent to the core, so
 * the two agree.
 */
#include "app/gallery/tab/GalleryQuerySignature.h"

#include <algorithm>

namespace ovelmere {

GalleryQuerySignature currentQuerySignature(const GalleryTabState& state, const GalleryDisplayFlags& flags)
{
    GalleryQuerySignature signature;
    // Connectors are copied together with the predicates or not at all, so connectors left behind
    // by an emptied query cannot make two signatures differ.
    if (!state.findPredicates.empty()) {
        signature.findPredicates = state.findPredicates;
        signature.findConnectors = state.findConnectors;
    }
    signature.collectionPredicates = state.collectionPredicates();
    signature.mediaType = state.mediaType;
    signature.showDuplicates = flags.showDuplicates;
    signature.showRawJpegPairsAsOne = flags.showRawJpegPairsAsOne;
    signature.collapseSimilarPhotos = flags.collapseSimilarPhotos;
    signature.isFaceSearchActive = state.faceSearchTitle.has_value();
    return signature;
}

std::optional<size_t> lastSemanticPredicateIndex(const std::vector<coreapi::QueryPredicate>& predicates)
{
    // The test reads the index before lowering it: three predicates are visited as 2, 1, 0, and an
    // empty list ends the loop at once.
    for (size_t index = predicates.size(); index-- > 0;)
        if (predicates[index].kind == "looks_like" || predicates[index].kind == "similar_to")
            return index;
    return std::nullopt;
}

std::vector<coreapi::ImageRecord> galleryDisplayRecords(
    const GalleryTabState& state, const std::vector<coreapi::ImageRecord>& pageRecords,
    const std::unordered_map<int64_t, coreapi::SimilarPhotoStackSummary>& summaries)
{
    std::vector<coreapi::ImageRecord> shown;
    shown.reserve(pageRecords.size());
    for (const coreapi::ImageRecord& record : pageRecords) {
        const auto summary = summaries.find(record.id);
        if (summary == summaries.end() || !state.expandedSimilarGroupIDs.contains(summary->second.groupId)) {
            shown.push_back(record);
            continue;
        }
        const auto members = state.expandedSimilarGroupRecords.find(summary->second.groupId);
        // An expanded stack without member records keeps its own photo, so it does not vanish from
        // the page.
        if (members == state.expandedSimilarGroupRecords.end() || members->second.empty()) {
            shown.push_back(record);
            continue;
        }
        shown.insert(shown.end(), members->second.begin(), members->second.end());
    }
    return shown;
}

std::unordered_map<int64_t, uint32_t> galleryShownStackCounts(
    const GalleryTabState& state, const std::unordered_map<int64_t, coreapi::SimilarPhotoStackSummary>& summaries)
{
    std::unordered_map<int64_t, uint32_t> counts;
    for (const auto& [id, summary] : summaries)
        if (!state.expandedSimilarGroupIDs.contains(summary.groupId))
            counts[id] = summary.logicalCount;
    return counts;
}

uint64_t galleryPageLimit(int64_t pageSize)
{
    // Raising to 1 comes before the unsigned cast: -5 becomes 1, where a direct cast would give a
    // huge number.
    return std::min<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(pageSize, 1)), 4294967295u);
}

uint64_t galleryTotalPages(uint64_t total, int64_t pageSize)
{
    if (total == 0)
        return 1;
    const uint64_t limit = galleryPageLimit(pageSize);
    // 101 photos at 50 a page give 2 full pages plus 1 for the remainder, so 3.
    return total / limit + (total % limit != 0 ? 1 : 0);  // no overflow near the top of the range
}

}  // namespace ovelmere
