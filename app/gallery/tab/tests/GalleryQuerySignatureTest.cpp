/*
 * Tests the pure functions behind a gallery query. One test changes a tab state step by step and
 * compares signatures to see which changes count, one covers the semantic condition lookup and the
 * page count, and one follows opened stacks into the display order. No catalogue or view is
 * needed.
 */
#include "app/gallery/tab/GalleryQuerySignature.h"

#include <gtest/gtest.h>

using namespace ovelmere;

namespace {

// The path is derived from the id, so records with different ids never share a path.
coreapi::ImageRecord record(int64_t id)
{
    coreapi::ImageRecord made;
    made.id = id;
    made.filePath = "/p/" + std::to_string(id) + ".jpg";
    return made;
}

std::vector<int64_t> idsOf(const std::vector<coreapi::ImageRecord>& records)
{
    std::vector<int64_t> ids;
    for (const coreapi::ImageRecord& made : records)
        ids.push_back(made.id);
    return ids;
}

}  // namespace

TEST(GalleryQuerySignature, FollowsTheQueryTheFaceSearchAndTheDisplaySettings)
{
    GalleryTabState state;
    const GalleryQuerySignature plain = currentQuerySignature(state, {});
    EXPECT_TRUE(plain.findPredicates.empty() && plain.findConnectors.empty() && plain.collectionPredicates.empty());
    state.browseSelection = BrowseSelection::sources({"/a"});
    EXPECT_EQ(currentQuerySignature(state, {}), plain) << "the sidebar is not part of it";

    state.faceSearchTitle = "Ana";
    EXPECT_NE(currentQuerySignature(state, {}), plain);
    // Taken back so that the comparisons below differ only in their conditions.
    state.faceSearchTitle.reset();

    state.findPredicates = {{.kind = "rating", .stars = 3}, {.kind = "flag", .value = "pick"}};
    state.findConnectors = {coreapi::Connector::and_};
    const GalleryQuerySignature ordered = currentQuerySignature(state, {});
    // The connector stays the same, so only the order of the two conditions can make the
    // signatures differ.
    std::swap(state.findPredicates[0], state.findPredicates[1]);
    EXPECT_NE(currentQuerySignature(state, {}), ordered) << "conditions compare in order";
    EXPECT_NE(currentQuerySignature(state, {.showDuplicates = true}), currentQuerySignature(state, {}));
}

TEST(GalleryQuerySignature, LastSemanticConditionAndPageCount)
{
    const std::vector<coreapi::QueryPredicate> predicates{
        {.kind = "keyword"}, {.kind = "looks_like"}, {.kind = "rating"}, {.kind = "similar_to"}};
    // Both looks_like at 1 and similar_to at 3 are semantic; the later one is wanted.
    EXPECT_EQ(lastSemanticPredicateIndex(predicates), 3u);
    // Kinds match by exact case, so "Similar_To" is not recognised.
    EXPECT_EQ(lastSemanticPredicateIndex({{.kind = "keyword"}, {.kind = "Similar_To"}}), std::nullopt);
    EXPECT_EQ(lastSemanticPredicateIndex({}), std::nullopt);

    struct Case { uint64_t total; int64_t pageSize; uint64_t pages; };
    // Pages are rounded up, so 51 photos at 50 make 2, and an empty result still has one page.
    // Sizes of 0 and -4 count as 1, giving 3 pages for 3 photos. The largest total must come
    // through without wrapping, and a page size beyond 32 bits is accepted.
    const Case cases[] = {{0, 50, 1}, {50, 50, 1}, {51, 50, 2}, {3, 0, 3}, {3, -4, 3},
                          {UINT64_MAX, 1, UINT64_MAX}, {10, 5000000000, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + " at " + std::to_string(c.pageSize));
        EXPECT_EQ(galleryTotalPages(c.total, c.pageSize), c.pages);
    }
}

TEST(GalleryQuerySignature, ExpandedStacksShowTheirMembersInPlace)
{
    GalleryTabState state;
    const std::vector<coreapi::ImageRecord> page{record(1), record(2), record(3)};
    std::unordered_map<int64_t, coreapi::SimilarPhotoStackSummary> summaries;
    EXPECT_EQ(idsOf(galleryDisplayRecords(state, page, summaries)), (std::vector<int64_t>{1, 2, 3}));

    summaries[2] = {.imageId = 2, .groupId = 20, .logicalCount = 3, .physicalCount = 3};
    summaries[3] = {.imageId = 3, .groupId = 30, .logicalCount = 2, .physicalCount = 2};
    // Photo 9 is not on the page, so its group has no tile to open at.
    summaries[9] = {.imageId = 9, .groupId = 90, .logicalCount = 2, .physicalCount = 2};
    state.expandedSimilarGroupIDs = {20, 30, 90};
    // The list includes the tile's own photo, and it replaces that photo rather than following it;
    // otherwise 2 would appear twice.
    state.expandedSimilarGroupRecords[20] = {record(2), record(21), record(22)};
    state.expandedSimilarGroupRecords[30] = {};
    state.expandedSimilarGroupRecords[90] = {record(91)};
    EXPECT_EQ(idsOf(galleryDisplayRecords(state, page, summaries)), (std::vector<int64_t>{1, 2, 21, 22, 3}))
        << "an empty member list keeps its photo; a group off the page adds nothing";
}
