/*
 * Checks the path rules that decide which sources can be reached, what scope the gallery gets and
 * which sidebar rows open for a broken folder. Tables of literal paths go through
 * isSourcePathReachable and decideReachabilityScope, while direct calls cover the smaller helpers.
 * The broken roots are handed in with their status, so the folders need not exist. The reveal test
 * carries state from call to call in the two sets it passes in.
 */
#include "app/folders/locations/SourceReachability.h"

#include <gtest/gtest.h>

using namespace ovelmere;
using Kind = SourceGalleryReachabilityScope::Kind;
using Status = SourceLocationStatus;

TEST(SourceReachability, APathIsUnreachableAtOrBeneathABrokenRootLibrariesApart)
{
    struct Case {
        BrokenSourceRoots broken;
        const char* path;
        bool reachable;
    };
    const BrokenSourceRoots card{{"/Volumes/Card", Status::driveDisconnected}};
    // A moved folder takes its contents with it, but a photo library inside keeps its own
    // standing: /Users/x/Pictures/trip is out of reach while Lib.photoslibrary next to it is not.
    const BrokenSourceRoots pictures{{"/Users/x/Pictures", Status::moved}};
    const BrokenSourceRoots library{{"/Volumes/Ext/Lib.photoslibrary", Status::driveDisconnected}};
    // Matching goes by whole path components, so /Volumes/Cards stays reachable although it begins
    // with the letters of /Volumes/Card.
    const Case cases[] = {
        {{}, "/anything", true},
        {card, "/Volumes/Card", false},
        {card, "/Volumes/Card/DCIM", false},
        {card, "/Volumes/Cards", true},
        {card, "/Volumes", true},
        {pictures, "/Users/x/Pictures/Lib.photoslibrary/masters", true},
        {pictures, "/Users/x/Pictures/trip", false},
        {library, "/Volumes/Ext/Lib.photoslibrary/masters/0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isSourcePathReachable(c.path, c.broken), c.reachable);
    }
}

TEST(SourceReachability, TheDecisionKeepsReachableChoicesAndExcludesTheTopmostBrokenRootsInside)
{
    struct Case {
        std::set<std::string> chosen;
        BrokenSourceRoots broken;
        std::set<std::string> known;
        SourceGalleryReachabilityScope scope;
    };
    // With nothing chosen the known roots stand in for the choice; with none known either, the
    // result is an unavailable selection. Of /Photos/2019 and /Photos/2019/Trip the upper one
    // alone is excluded, as it covers the other.
    const Case cases[] = {
        {{"/Photos"}, {}, {"/Photos"}, SourceGalleryReachabilityScope::ordinary()},
        {{"/Volumes/Card"}, {{"/Volumes/Card", Status::driveDisconnected}}, {}, {Kind::unavailableSelection, {}, {}, {"/Volumes/Card"}}},
        {{"/Photos", "/Volumes/Card"}, {{"/Volumes/Card", Status::driveDisconnected}}, {}, {Kind::filteredPrefixes, {"/Photos"}, {}, {}}},
        {{"/Photos"}, {{"/Photos/2019", Status::moved}, {"/Photos/2019/Trip", Status::moved}}, {},
         {Kind::filteredPrefixes, {"/Photos"}, {"/Photos/2019"}, {}}},
        {{"/Photos"}, {{"/Elsewhere", Status::moved}}, {}, SourceGalleryReachabilityScope::ordinary()},
        {{}, {{"/Volumes/Card", Status::driveDisconnected}}, {"/Users", "/Volumes"},
         {Kind::filteredPrefixes, {"/Users", "/Volumes"}, {"/Volumes/Card"}, {}}},
        {{}, {{"/Volumes/Card", Status::driveDisconnected}}, {}, {Kind::unavailableSelection, {}, {}, {"/Volumes/Card"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decideReachabilityScope(c.chosen, c.broken, c.known), c.scope);

    // Equality is by members; an empty unavailable selection is still not ordinary.
    EXPECT_NE((SourceGalleryReachabilityScope{Kind::unavailableSelection}), SourceGalleryReachabilityScope::ordinary());
    EXPECT_NE((SourceGalleryReachabilityScope{Kind::pending}), SourceGalleryReachabilityScope::ordinary());
}

TEST(SourceReachability, OnlyDisconnectedRootsAtOrBelowAPathCount)
{
    // /Volumes/B is broken but moved, so it does not count as disconnected. /Volumes/A fails
    // through the disconnected folder beneath it.
    const BrokenSourceRoots broken{{"/Volumes/A/x", Status::driveDisconnected}, {"/Volumes/B", Status::moved}};
    EXPECT_FALSE(hasNoDisconnectedRoot("/Volumes/A", broken));
    EXPECT_TRUE(hasNoDisconnectedRoot("/Volumes/B", broken));
    EXPECT_TRUE(hasNoDisconnectedRoot("/Volumes/AB", broken));
    EXPECT_FALSE(isTopmostPath("/a/b", {"/a", "/a/b"}));
    EXPECT_TRUE(isTopmostPath("/a/bc", {"/a/b", "/a/bc"}));
}

TEST(SourceReachability, EachNewlyBrokenRootIsRevealedOnceAndAFloodRevealsNothing)
{
    std::set<std::string> revealed;
    std::set<std::string> expanded;
    // The ancestors open, not the broken folder itself, which becomes visible as a row under /a/b.
    revealBrokenRoots({{"/a/b/c", Status::moved}}, revealed, expanded);
    EXPECT_EQ(expanded, (std::set<std::string>{"/a", "/a/b"}));
    expanded.clear();  // the user collapses them again
    revealBrokenRoots({{"/a/b/c", Status::moved}}, revealed, expanded);
    EXPECT_TRUE(expanded.empty());
    // A call without the root forgets it, which is why the next break opens its ancestors again.
    revealBrokenRoots({}, revealed, expanded);  // reachable again, then broken once more
    revealBrokenRoots({{"/a/b/c", Status::moved}}, revealed, expanded);
    EXPECT_EQ(expanded.size(), 2u);

    // Twelve new roots at once still open their parents, /v0 to /v11; a thirteenth turns them into
    // a flood.
    BrokenSourceRoots twelve;
    for (int index = 0; index < 12; ++index)
        twelve["/v" + std::to_string(index) + "/x"] = Status::driveDisconnected;
    std::set<std::string> none;
    expanded.clear();
    revealBrokenRoots(twelve, none, expanded);
    EXPECT_EQ(expanded.size(), 12u);
    BrokenSourceRoots thirteen = twelve;
    thirteen["/v12/x"] = Status::driveDisconnected;
    std::set<std::string> empty;
    expanded.clear();
    revealBrokenRoots(thirteen, empty, expanded);
    EXPECT_TRUE(expanded.empty());
    // A flood is not recorded as revealed either.
    EXPECT_TRUE(empty.empty());
}
