/*
 * Checks how chooseGalleryPageSource() picks one kind of source from the tab's state, and which
 * predicates, connectors or directory come with it. The states are built so that several cases
 * could apply at once, which makes the order of precedence visible. The last test covers the
 * paging arithmetic for lists of known length.
 */
#include "app/gallery/tab/GalleryPageSource.h"

#include <gtest/gtest.h>

using namespace ovelmere;

namespace {

using Kind = GalleryPageSource::Kind;

// A fresh state has a pending source scope, which would decide the result before the case under
// test is reached.
GalleryTabState settled()
{
    GalleryTabState state;
    state.sourceGalleryReachabilityScope = SourceGalleryReachabilityScope::ordinary();
    return state;
}

// Flattens each predicate to its kind and value, with a dash for a missing value, so that order
// and content compare in one step.
std::vector<std::string> valuesOf(const GalleryPageSource& source)
{
    std::vector<std::string> values;
    for (const coreapi::QueryPredicate& predicate : source.predicates)
        values.push_back(predicate.kind + " " + predicate.value.value_or("-"));
    return values;
}

}  // namespace

TEST(GalleryPageSource, TheFirstCaseThatAppliesDecides)
{
    const GalleryScopePart scope{.predicates = {{.kind = "path_prefix_not", .value = "/x/"}}};
    GalleryTabState pending;  // the scope starts pending
    pending.faceSearchTitle = "Ana · 3 photos";
    EXPECT_EQ(chooseGalleryPageSource(pending, scope, false).kind, Kind::unsettledSidebar)
        << "an unsettled sidebar wins even over a face search";

    // The scope is still pending here as well, yet dates do not depend on it, so the choice falls
    // through to the filters.
    GalleryTabState datesWhilePending;
    datesWhilePending.browseSelection = BrowseSelection::dates({"2024:01:02"});
    EXPECT_EQ(chooseGalleryPageSource(datesWhilePending, scope, false).kind, Kind::filters)
        << "browsing dates, the source scope does not apply";

    GalleryTabState both = settled();
    both.findPredicates = {{.kind = "rating", .op = ">=", .stars = 3}};
    both.collectionLabels = {"Trip"};
    const GalleryPageSource find = chooseGalleryPageSource(both, scope, false);
    EXPECT_EQ(find.kind, Kind::findQuery) << "a find query wins over collections";
    EXPECT_EQ(find.scope.predicates, scope.predicates) << "and keeps the sidebar scope";
    // One semantic condition among ordinary ones is enough to change the kind of the whole query.
    both.findPredicates.push_back({.kind = "similar_to", .value = "7"});
    EXPECT_EQ(chooseGalleryPageSource(both, scope, false).kind, Kind::semanticFindQuery);

    GalleryTabState collections = settled();
    collections.collectionLabels = {"Trip", "Family"};
    // The last argument is true here and would lead to scopeConditions, as the excluded state
    // below shows, but collections come first.
    const GalleryPageSource picked = chooseGalleryPageSource(collections, scope, true);
    EXPECT_EQ(picked.kind, Kind::collections);
    EXPECT_EQ(valuesOf(picked), (std::vector<std::string>{"collection_is Trip", "collection_is Family"}));
    EXPECT_EQ(picked.connectors, std::vector<coreapi::Connector>{coreapi::Connector::or_});

    GalleryTabState excluded = settled();
    EXPECT_EQ(chooseGalleryPageSource(excluded, scope, true).kind, Kind::scopeConditions);
    // This time the argument is false, and the filtered scope alone leads to the same kind.
    excluded.sourceGalleryReachabilityScope = {SourceGalleryReachabilityScope::Kind::filteredPrefixes, {"/a"}, {}, {}};
    const GalleryPageSource reachable = chooseGalleryPageSource(excluded, scope, false);
    EXPECT_EQ(reachable.kind, Kind::scopeConditions);
    EXPECT_EQ(reachable.predicates, scope.predicates);
}

TEST(GalleryPageSource, SeveralSourcesOrDatesAreJoinedByOrAndOneIsAFilter)
{
    GalleryTabState state = settled();
    // Sources come out sorted, each with one closing slash. The empty one is kept and becomes "/",
    // so three sources give three predicates and two connectors.
    state.browseSelection = BrowseSelection::sources({"/B/", "/A", ""});
    const GalleryPageSource several = chooseGalleryPageSource(state, {}, false);
    EXPECT_EQ(several.kind, Kind::severalSelections);
    EXPECT_EQ(valuesOf(several), (std::vector<std::string>{"path_prefix /", "path_prefix /A/", "path_prefix /B/"}));
    EXPECT_EQ(several.connectors.size(), 2u);

    state.browseSelection = BrowseSelection::dates({"2024:02", "", "2024:01"});
    EXPECT_EQ(valuesOf(chooseGalleryPageSource(state, {}, false)),
              (std::vector<std::string>{"capture_prefix 2024:01", "capture_prefix 2024:02"}))
        << "empty dates are skipped";

    // A single source needs no predicates joined by or; it travels as the directory of the
    // filters.
    state.browseSelection = BrowseSelection::sources({"/A"});
    const GalleryPageSource one = chooseGalleryPageSource(state, {}, false);
    EXPECT_EQ(one.kind, Kind::filters);
    EXPECT_EQ(one.directory, "/A/");
    state.browseSelection = {};
    EXPECT_EQ(chooseGalleryPageSource(state, {}, false).directory, "") << "nothing selected: the whole catalogue";
}

TEST(GalleryPageSource, FaceSearchPagesAndCappedPagesStayInsideTheirLists)
{
    // Each id equals its position, so the first id of a page must equal the page's offset.
    std::vector<int64_t> ids(120);
    for (int64_t id = 0; id < 120; ++id)
        ids[static_cast<size_t>(id)] = id;
    // From offset 100 only 120 - 100 = 20 ids are left, fewer than the 50 asked for.
    const std::vector<int64_t> third = faceSearchPageIDs(ids, 100, 50);
    ASSERT_EQ(third.size(), 20u);
    EXPECT_EQ(third.front(), 100);
    EXPECT_TRUE(faceSearchPageIDs(ids, 150, 50).empty());
    // The largest 32-bit limit must be cut to the list's length.
    EXPECT_EQ(faceSearchPageIDs(ids, 0, 4294967295u).size(), 120u);

    struct Case { int64_t cap; uint64_t offset; uint64_t limit; uint64_t expected; };
    // The result is the smaller of the limit and what the cap leaves after the offset. For cap 120
    // and offset 150 it must be 0; an unsigned 120 - 150 would wrap round and let all 50 through.
    const Case cases[] = {{120, 100, 50, 20}, {120, 150, 50, 0}, {120, 0, 50, 50}, {0, 0, 50, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cap) + " from " + std::to_string(c.offset));
        EXPECT_EQ(cappedPageLimit(c.cap, c.offset, c.limit), c.expected);
    }
}
