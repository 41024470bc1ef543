/*
 * Pins down the rules that decide which photos form a similar group and how the work is cut into
 * units. Small helpers build prints a known distance apart and photos around them;
 * `compareWorkUnit` joins pairs by folder, camera, time gap and distance, and chains of joined
 * pairs become one group. `planWorkUnits` cuts a photo list into anchor ranges with a tail, and
 * `makeComparisonPlans` gives each unit a key by which a stored checkpoint spares it a second
 * comparison. Expected cuts and thresholds are literal numbers, so changing the rules means
 * changing them here too.
 */
#include "app/culling/SimilarPhotoGrouping.h"

#include <limits>
#include <map>

#include <gtest/gtest.h>

#include "platform/crypto/Digest.h"

using namespace ovelmere;

namespace {

// A print whose distance to `base()` is exactly `distance` (one moment moved).
ComparisonPrint printAt(double distance)
{
    ComparisonPrint print{std::vector<uint8_t>(8, 0), std::vector<float>(42, 0.0F)};
    // Dividing by the weight cancels the weighting in the distance. All these prints move the same
    // moment, so two of them lie as far apart as their arguments: printAt(4) and printAt(8) are 4
    // apart, up to float rounding.
    print.moments[0] = float(distance / ComparisonPrints::kMomentWeight);
    return print;
}

SimilarPhotoRunner::Feature feature(int64_t id, int64_t timestamp, ComparisonPrint print,
                                    std::string directory = "/roll", std::optional<std::string> camera = "X100")
{
    // The id also serves as index and file name, so a photo in a failed expectation can be traced
    // by one number.
    SimilarPhotoRunner::Feature made;
    made.index = id;
    made.candidate.id = id;
    made.candidate.filePath = directory + "/" + std::to_string(id) + ".jpg";
    made.candidate.directoryPath = directory;
    made.candidate.cameraModel = std::move(camera);
    made.timestamp = timestamp;
    made.print = std::move(print);
    return made;
}

std::vector<std::vector<int64_t>> groupsOf(const WorkUnitComparison& compared)
{
    // The map orders the groups by group id, while members keep the order in which the comparison
    // returned them; the expected lists rely on both.
    std::map<int64_t, std::vector<int64_t>> groups;
    for (const auto& member : compared.members)
        groups[member.groupId].push_back(member.imageId);
    std::vector<std::vector<int64_t>> result;
    for (auto& [group, members] : groups)
        result.push_back(members);
    return result;
}

}  // namespace

TEST(UnionFind, GroupsAreSortedBySizeThenFirstElement)
{
    SimilarPhotoRunner::UnionFind sets(8);
    sets.unite(5, 6);
    sets.unite(1, 3);
    sets.unite(3, 7);
    sets.unite(0, 2);
    // 1-3 and 3-7 chain into one set of three. The two pairs tie on size, so {0, 2} comes before
    // {5, 6} by first element, and 4, alone, falls below the minimum of 2.
    EXPECT_EQ(sets.groups(2), (std::vector<std::vector<size_t>>{{1, 3, 7}, {0, 2}, {5, 6}}));
    EXPECT_EQ(sets.groups(3).size(), 1U);
    EXPECT_EQ(sets.find(7), sets.find(1));
}

TEST(SimilarPhotoGrouping, ThresholdsFollowTheTimeGap)
{
    struct Case {
        int64_t gap;
        double distance;
        bool joined;
    };
    // Both limits are inclusive, and each band is probed at its edge. Up to 30 s a distance of 8.5
    // joins; from 31 to 120 s 7.25 joins but 8.0 does not; from 121 to 300 s 5.75 joins but 7.0
    // does not. Past 300 s even identical prints stay apart.
    const Case cases[] = {
        {30, 8.5, true}, {31, 8.0, false}, {31, 7.25, true}, {120, 7.25, true}, {121, 7.0, false},
        {300, 5.75, true}, {301, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("gap " + std::to_string(c.gap) + " distance " + std::to_string(c.distance));
        const auto compared = SimilarPhotoGrouping::compareWorkUnit(
            {feature(1, 1000, printAt(0)), feature(2, 1000 + c.gap, printAt(c.distance))}, {1, 2});
        EXPECT_TRUE(compared.verified);
        // The pair counts as one comparison even when its gap alone rules it out, so the count
        // matches the planned total.
        EXPECT_EQ(compared.comparisonCount, 1);
        // A photo that joins nobody is not returned as a member, hence 0 and not 1.
        EXPECT_EQ(compared.members.size(), c.joined ? 2U : 0U);
    }
}

TEST(SimilarPhotoGrouping, TimesAtTheEndsOfTheRangeAreFarApartNotOverflowed)
{
    // The gap between these two does not fit in an int64_t: wrapped around, it would be -1 and
    // look like neighbouring shots. Photos 2 and 3 are a true 10 s apart and must still join.
    const int64_t earliest = std::numeric_limits<int64_t>::min(), latest = std::numeric_limits<int64_t>::max();
    const auto compared = SimilarPhotoGrouping::compareWorkUnit(
        {feature(1, earliest, printAt(0)), feature(2, latest, printAt(0)), feature(3, latest - 10, printAt(0))},
        {1, 2, 3});
    EXPECT_TRUE(compared.verified);
    EXPECT_EQ(groupsOf(compared), (std::vector<std::vector<int64_t>>{{2, 3}}));
}

TEST(SimilarPhotoGrouping, FoldersAndCamerasKeepPhotosApart)
{
    // Different folders never join, whatever the distance.
    auto compared = SimilarPhotoGrouping::compareWorkUnit(
        {feature(1, 0, printAt(0), "/a"), feature(2, 1, printAt(0), "/b")}, {1, 2});
    EXPECT_TRUE(compared.members.empty());
    // Two cameras never join directly, but a photo without a camera links them.
    compared = SimilarPhotoGrouping::compareWorkUnit({feature(1, 0, printAt(0), "/a", "A"),
                                                      feature(2, 1, printAt(0), "/a", std::nullopt),
                                                      feature(3, 2, printAt(0), "/a", "B")},
                                                     {1, 2, 3});
    EXPECT_EQ(groupsOf(compared), (std::vector<std::vector<int64_t>>{{1, 2, 3}}));
}

TEST(SimilarPhotoGrouping, TheLowestIdLeadsAndDistancesNameDirectPairsOnly)
{
    // A-B and B-C join; A and C are 40 s apart at distance 8: too far for their gap.
    auto a = feature(30, 0, printAt(0));
    auto b = feature(12, 20, printAt(4));
    auto c = feature(20, 40, printAt(8));
    // Only 30 is an anchor, yet the whole group is returned and led by 12, which is neither the
    // anchor nor the earliest photo.
    const auto compared = SimilarPhotoGrouping::compareWorkUnit({a, b, c}, {30});
    ASSERT_EQ(compared.members.size(), 3U);
    for (const auto& member : compared.members) {
        EXPECT_EQ(member.groupId, 12);
        EXPECT_EQ(member.representativeId, 12);
        // Both direct pairs, 30-12 and 12-20, are 20 s apart, so the limit of the shortest gap
        // band applies to the group.
        EXPECT_EQ(member.threshold, 8.5);
    }
    EXPECT_EQ(compared.members[0].imageId, 30);  // rank 0 is the earliest in unit order
    EXPECT_EQ(compared.members[0].memberRank, 0U);
    EXPECT_NEAR(*compared.members[0].distanceToRepresentative, 4.0, 1e-5);
    EXPECT_EQ(compared.members[1].distanceToRepresentative, 0.0);
    EXPECT_NEAR(*compared.members[2].distanceToRepresentative, 4.0, 1e-5);

    // A group without an anchor of this unit is left to the next unit.
    EXPECT_TRUE(SimilarPhotoGrouping::compareWorkUnit({a, b, c}, {99}).members.empty());
    EXPECT_TRUE(SimilarPhotoGrouping::compareWorkUnit({a}, {30}).verified);
}

TEST(SimilarPhotoGrouping, ABrokenPrintOrACancellationLeavesTheUnitUnverified)
{
    ComparisonPrint broken = printAt(0);
    broken.moments.pop_back();  // another length: no distance
    auto compared = SimilarPhotoGrouping::compareWorkUnit({feature(1, 0, printAt(0)), feature(2, 1, broken)}, {1});
    EXPECT_FALSE(compared.verified);
    EXPECT_TRUE(compared.members.empty());
    // The flag is set before the call and the two prints are identical, so nothing but the
    // cancellation can leave this unit unverified.
    std::atomic<bool> cancelled = true;
    compared = SimilarPhotoGrouping::compareWorkUnit({feature(1, 0, printAt(0)), feature(2, 1, printAt(0))}, {1},
                                                     &cancelled);
    EXPECT_FALSE(compared.verified);
}

TEST(SimilarPhotoWorkUnits, CutsAreContentDefinedAndStayInsideAFolder)
{
    std::vector<SimilarPhotoRunner::Feature> features;
    for (int64_t id = 1; id <= 1000; ++id)
        features.push_back(feature(id, id, printAt(0)));
    const auto units = SimilarPhotoWorkUnits::planWorkUnits(features);
    ASSERT_GE(units.size(), 2U);
    // The anchors are photos 0 to 185, and the tail runs 64 further, to 250, so that the last
    // anchor still meets its 64 followers. The next unit takes up its anchors at 186, where these
    // end.
    EXPECT_EQ(units[0], (SimilarPhotoRunner::WorkUnit{0, 0, 186, 250}));
    EXPECT_EQ(units[1].anchorStart, 186);
    EXPECT_EQ(units[1].anchorEnd, 333);
    int64_t covered = 0;
    for (const auto& unit : units) {
        // The anchor ranges must join without gap or overlap: each photo is an anchor exactly
        // once, though it may also sit in the tail of an earlier unit.
        EXPECT_EQ(unit.anchorStart, covered);
        covered = unit.anchorEnd;
    }
    EXPECT_EQ(covered, 1000);

    std::vector<SimilarPhotoRunner::Feature> twoFolders;
    for (int64_t id = 1; id <= 30; ++id)
        twoFolders.push_back(feature(id, id, printAt(0), "/a"));
    for (int64_t id = 31; id <= 40; ++id)
        twoFolders.push_back(feature(id, id, printAt(0), "/b"));
    const auto split = SimilarPhotoWorkUnits::planWorkUnits(twoFolders);
    ASSERT_EQ(split.size(), 2U);
    // The tail ends with the folder as well: it stops at 30 instead of reaching for photos in /b,
    // which could not join anyway.
    EXPECT_EQ(split[0], (SimilarPhotoRunner::WorkUnit{0, 0, 30, 30}));
    EXPECT_EQ(split[1], (SimilarPhotoRunner::WorkUnit{1, 30, 40, 40}));

    // Without a cut point in range a unit takes 400 anchors.
    std::vector<SimilarPhotoRunner::Feature> uncut;
    // A photo whose hashed id divides by 200 is a possible cut. Leaving those ids out forces the
    // upper limit on the unit's size.
    for (int64_t id = 1; uncut.size() < 500; ++id)
        if (SimilarPhotoWorkUnits::splitMix64(uint64_t(id)) % 200 != 0)
            uncut.push_back(feature(id, id, printAt(0)));
    EXPECT_EQ(SimilarPhotoWorkUnits::planWorkUnits(uncut).front().anchorEnd, 400);
}

TEST(SimilarPhotoWorkUnits, KeysCountsAndCheckpointsMakeThePlan)
{
    std::vector<SimilarPhotoRunner::Feature> features = {feature(1, 0, printAt(0)), feature(2, 0, printAt(0)),
                                            feature(3, 0, printAt(0))};
    // The key text lists anchors and tail apart, so the same three photos give another key once
    // photo 3 turns from tail into anchor.
    EXPECT_EQ(SimilarPhotoWorkUnits::unitFingerprint(0, 2, 3, features), platform::sha256Hex("a:1,2|n:3"));
    EXPECT_EQ(SimilarPhotoWorkUnits::unitFingerprint(0, 3, 3, features), platform::sha256Hex("a:1,2,3|n:"));
    EXPECT_EQ(SimilarPhotoWorkUnits::comparisonCount(1), 0);
    EXPECT_EQ(SimilarPhotoWorkUnits::comparisonCount(3), 3);
    // Each photo is compared with at most 64 that follow it. Of 66 photos the first has 65
    // followers, capped to 64, the second has 64, and the rest add 63 + 62 + ... + 0 = 2016.
    EXPECT_EQ(SimilarPhotoWorkUnits::comparisonCount(66), 64 + 64 + 2016);  // i = 0, 1, then 63 down to 0

    auto planning = SimilarPhotoWorkUnits::makeComparisonPlans(features, {}, false, 8);
    ASSERT_EQ(planning.plans.size(), 1U);
    EXPECT_EQ(planning.plans[0].unitKey, "verified-v1:" + platform::sha256Hex("a:1,2,3|n:"));
    EXPECT_EQ(planning.comparisonTotal, 3);
    EXPECT_EQ(planning.lanes, 1);
    const coreapi::SimilarPhotoUnitCheckpoint done{planning.plans[0].unitKey, 1, 3, 3, 2};
    // The checkpoint's key matches the plan, so its member count of 2 is carried over, the three
    // comparisons drop out of the total and no lane is needed.
    planning = SimilarPhotoWorkUnits::makeComparisonPlans(features, {done}, false, 8);
    EXPECT_EQ(planning.plans[0].priorMemberCount, 2);
    EXPECT_EQ(planning.comparisonTotal, 0);
    EXPECT_EQ(planning.lanes, 0);
    // Ignoring checkpoints drops the earlier count, which puts the unit back among those to
    // compare.
    planning = SimilarPhotoWorkUnits::makeComparisonPlans(features, {done}, true, 8);
    EXPECT_FALSE(planning.plans[0].priorMemberCount);
}
