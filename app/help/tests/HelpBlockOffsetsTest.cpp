/*
 * Runs a table of block offsets through currentBlock and compares the key it picks, or nullopt,
 * with the expected one.
 */
#include "app/help/HelpBlockOffsets.h"

#include <cmath>

#include <gtest/gtest.h>

using ovelmere::help::HelpBlockOffsets;

TEST(HelpBlockOffsets, PicksTheBlockAtTheReadingLine)
{
    const double nan = std::nan("");
    struct Case {
        std::map<int64_t, double> offsets;
        std::optional<int64_t> block;
    };
    // Equal offsets give the lower key, a NaN offset is passed over, and a map without a usable
    // offset gives nullopt.
    const Case cases[] = {
        {{{-1, -640}, {0, -610}, {1, -200}, {2, 18}, {3, 300}}, 2},
        {{{-1, 28}, {0, 43}, {1, 120}}, -1},
        {{{-1, 18}, {0, 33}, {1, 110}}, -1},
        {{{-1, 9}, {0, 24}, {1, 101}}, 0},
        {{{0, 10}, {1, 10}}, 0},
        {{{0, 50}, {1, 50}}, 0},
        {{{0, nan}, {1, 80}}, 1},
        {{{0, nan}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HelpBlockOffsets::currentBlock(c.offsets), c.block);
}
