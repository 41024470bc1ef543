/*
 * Checks how a gallery tab's browse selection and the reachability scope of its sources move
 * together: replacing the set of sources sends a settled scope back to pending, while a date
 * selection hides whatever the stored scope says. Two smaller tests cover the media type derived
 * from a preference number and the look-alike seeds that still wait for a lookup.
 */
#include "app/gallery/common/GalleryTabState.h"

#include <gtest/gtest.h>

using namespace ovelmere;

namespace {

using Scope = SourceGalleryReachabilityScope;

GalleryTabState settled(BrowseSelection selection)
{
    // Putting the scope at ordinary lets the tests see a setter's return to pending as a change.
    GalleryTabState state;
    state.browseSelection = std::move(selection);
    state.sourceGalleryReachabilityScope = Scope::ordinary();
    return state;
}

}  // namespace

TEST(GalleryTabState, SingleSelectionsAndTheScopeWhileBrowsingDates)
{
    EXPECT_EQ(settled(BrowseSelection::sources({"/a"})).singleSelectedSourcePath(), "/a");
    EXPECT_EQ(settled(BrowseSelection::sources({"/a", "/b"})).singleSelectedSourcePath(), "");
    EXPECT_EQ(settled(BrowseSelection::dates({"2024-01-02"})).singleSelectedSourcePath(), "");
    EXPECT_EQ(settled(BrowseSelection::dates({"2024-01-02"})).singleSelectedDate(), "2024-01-02");
    EXPECT_EQ(settled({}).singleSelectedDate(), "");

    GalleryTabState dates = settled(BrowseSelection::dates({"2024"}));
    // The stored scope marks /gone as unavailable, yet while dates are selected the effective
    // scope reads as ordinary.
    dates.sourceGalleryReachabilityScope = {Scope::Kind::unavailableSelection, {}, {}, {"/gone"}};
    EXPECT_EQ(dates.effectiveSourceGalleryReachabilityScope(), Scope::ordinary());
    EXPECT_FALSE(dates.sourceSelectionIsUnavailable());
    dates.sourceGalleryReachabilityScope = {};
    EXPECT_FALSE(dates.sourceScopeIsPending());
    // The stored scope has been pending since its reset above; dropping the dates is what lets it
    // show.
    dates.browseSelection = {};
    EXPECT_TRUE(dates.sourceScopeIsPending());
}

TEST(GalleryTabState, OnlyAChangedSetOfSourcesReturnsTheScopeToPending)
{
    GalleryTabState state = settled(BrowseSelection::sources({"/a"}));
    state.setSourceSelection({"/a"});
    EXPECT_EQ(state.sourceGalleryReachabilityScope, Scope::ordinary()) << "the same set changes nothing";
    state.setSourceSelection({"/a", "/b"});
    EXPECT_EQ(state.sourceGalleryReachabilityScope.kind, Scope::Kind::pending);
    EXPECT_EQ(state.browseSelection, BrowseSelection::sources({"/a", "/b"}));

    state = settled(BrowseSelection::dates({"2024"}));
    // No source is selected before or after, so the set of sources is unchanged and the scope
    // stays ordinary even though the selection itself changes.
    state.setSourceSelection({});
    EXPECT_EQ(state.browseSelection, BrowseSelection{}) << "the dates are replaced by nothing";
    EXPECT_EQ(state.sourceGalleryReachabilityScope, Scope::ordinary());

    state = settled(BrowseSelection::dates({"2024"}));
    state.setDateSelection(std::set<std::string>{});
    EXPECT_EQ(state.browseSelection, BrowseSelection{});
    state = settled(BrowseSelection::sources({"/a"}));
    // Moving from the source /a to a date empties the set of sources, which counts as a change, so
    // the scope goes back to pending.
    state.setDateSelection(std::set<std::string>{"2024"});
    EXPECT_EQ(state.browseSelection, BrowseSelection::dates({"2024"}));
    EXPECT_EQ(state.sourceGalleryReachabilityScope.kind, Scope::Kind::pending);
    state.sourceGalleryReachabilityScope = Scope::ordinary();
    state.setDateSelection(std::set<std::string>{"2025"});
    EXPECT_EQ(state.sourceGalleryReachabilityScope, Scope::ordinary()) << "switching dates keeps the scope";
}

TEST(GalleryTabState, MediaTypeFromThePreference)
{
    EXPECT_EQ(initialMediaType(0), coreapi::MediaType::stillsOnly);
    EXPECT_EQ(initialMediaType(1), coreapi::MediaType::videosOnly);
    EXPECT_EQ(initialMediaType(2), coreapi::MediaType::both);
    // The out-of-range 5 reads as both.
    EXPECT_EQ(initialMediaType(5), coreapi::MediaType::both);
}

TEST(GalleryTabState, PendingLookAlikeSeedsAreThoseNeitherKnownNorAskedFor)
{
    GalleryTabState state;
    state.findPredicates = {{.kind = "similar_to", .value = "7"}, {.kind = "rating", .value = "3"},
                            {.kind = "similar_to", .value = "9"}, {.kind = "similar_to", .value = "7"},
                            {.kind = "similar_to", .value = "x"}};
    // Order and repeats are kept, the rating is skipped, and x is dropped because it is not a
    // number.
    EXPECT_EQ(state.pendingSimilarSeedIDs(), (std::vector<int64_t>{7, 9, 7}));
    // Seed 9 now has a path and seed 7 has a lookup under way, which leaves nothing pending.
    state.seedPathsByID[9] = "/p/9.jpg";
    state.similarSeedLookupRequested.insert(7);
    EXPECT_TRUE(state.pendingSimilarSeedIDs().empty());
}
