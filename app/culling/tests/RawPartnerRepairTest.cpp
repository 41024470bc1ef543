#include "app/culling/RawPartnerRepair.h"

#include <numeric>

#include <gtest/gtest.h>

using namespace ovelmere;

TEST(RawPartnerRepair, GroupsHoldAtMost500IdsFromAtMost16Blocks)
{
    std::vector<int64_t> oneBlock(1200);
    std::iota(oneBlock.begin(), oneBlock.end(), 0);
    std::vector<size_t> sizes;
    for (const auto& group : RawPartnerRepair::groups(oneBlock))
        sizes.push_back(group.size());
    EXPECT_EQ(sizes, (std::vector<size_t>{500, 500, 200}));

    std::vector<int64_t> ownBlocks;
    for (int64_t i = 0; i < 40; ++i)
        ownBlocks.push_back(1 + i * 2048);
    sizes.clear();
    for (const auto& group : RawPartnerRepair::groups(ownBlocks))
        sizes.push_back(group.size());
    EXPECT_EQ(sizes, (std::vector<size_t>{16, 16, 8}));

    std::vector<int64_t> alternating;
    for (int64_t i = 0; i < 700; ++i)
        alternating.push_back(i % 2 == 0 ? i : 100000 + i);
    sizes.clear();
    for (const auto& group : RawPartnerRepair::groups(alternating))
        sizes.push_back(group.size());
    EXPECT_EQ(sizes, (std::vector<size_t>{500, 200}));
    EXPECT_TRUE(RawPartnerRepair::groups({}).empty());
}
