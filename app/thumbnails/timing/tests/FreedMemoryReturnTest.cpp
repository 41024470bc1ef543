#include "app/thumbnails/timing/FreedMemoryReturn.h"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

using namespace ovelmere;

TEST(FreedMemoryReturn, GivesBackOnceTheResidentSizeHasGrownOverItsLeastSinceTheLastReturn)
{
    constexpr uint64_t MiB = 1 << 20;
    std::optional<uint64_t> resident;
    int returns = 0;
    std::optional<uint64_t> afterReturn;  // what a return leaves, when it is measured
    FreedMemoryReturn returner({.resident = [&] { return resident; },
                                .giveBack = [&] { ++returns; if (afterReturn) resident = afterReturn; },
                                .growth = 100 * MiB});
    // Resident size before each picture ends, what a return would leave, whether it gives back.
    struct Step { uint64_t residentMiB; uint64_t leavesMiB; bool gives; };
    const std::vector<Step> steps = {
        {300, 0, false},  // the first reading is the floor
        {399, 0, false},
        {400, 250, true},   // 100 over 300
        {340, 0, false},    // counted from 250, what the return left
        {200, 0, false},    // the floor follows the size down
        {299, 0, false},
        {300, 180, true},   // 100 over 200
        {279, 0, false},
        {281, 281, true},   // nothing was freed: the floor is where it stands
        {380, 0, false},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        resident = steps[i].residentMiB * MiB;
        afterReturn = steps[i].leavesMiB * MiB;
        const int before = returns;
        EXPECT_EQ(returner.pictureDone(), steps[i].gives);
        EXPECT_EQ(returns - before, steps[i].gives ? 1 : 0);
    }

    // The end of a lane gives back whatever the size, and counts from what it left.
    resident = 600 * MiB;
    afterReturn = 150 * MiB;
    returner.laneDrained();
    EXPECT_EQ(*resident, 150 * MiB);
    afterReturn.reset();
    resident = 249 * MiB;
    EXPECT_FALSE(returner.pictureDone());
    resident = 250 * MiB;
    EXPECT_TRUE(returner.pictureDone());

    // Without a size to go by, every fourth picture gives back.
    resident.reset();
    std::vector<bool> given;
    for (int i = 0; i < 8; ++i)
        given.push_back(returner.pictureDone());
    EXPECT_EQ(given, (std::vector<bool>{false, false, false, true, false, false, false, true}));
}

TEST(FreedMemoryReturn, OnlyTheEndOfALaneGivesBackWhenAskedToKeepOutOfTheLanes)
{
    constexpr uint64_t MiB = 1 << 20;
    std::optional<uint64_t> resident = 100 * MiB;
    int returns = 0;
    FreedMemoryReturn returner({.resident = [&] { return resident; }, .giveBack = [&] { ++returns; },
                                .growth = 10 * MiB, .duringLanes = false});
    for (const std::optional<uint64_t> size : {std::optional<uint64_t>(100 * MiB), std::optional<uint64_t>(900 * MiB),
                                                std::optional<uint64_t>()}) {
        resident = size;
        for (int i = 0; i < 4; ++i)
            EXPECT_FALSE(returner.pictureDone());
    }
    EXPECT_EQ(returns, 0);
    returner.laneDrained();
    EXPECT_EQ(returns, 1);
}
