#include "app/thumbnails/timing/DecodeMemoryBudget.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace ovelmere {
namespace {

TEST(DecodeMemoryBudget, WholePictureDecodesAreCountedAndStreamingAndSmallPicturesAreNot)
{
    struct Case {
        const char* format;
        int width, height, bits;
        uint64_t bytes;
    };
    const Case cases[] = {
        {"heif", 6000, 4000, 8, 6000ull * 4000 * 4 * 2},
        {"heif", 6000, 4000, 10, 6000ull * 4000 * 4 * 2 * 2},
        {"jpeg", 6000, 4000, 8, 0},  // streams through its shrink-on-load
        {"tiff", 6000, 4000, 16, 0},
        {"webp", 800, 600, 8, 0},    // no larger than the thumbnail
        {"webp", -5, 600, 8, 0},
        {"heif", 1 << 30, 1 << 30, 16, (1ull << 40) * 4 * 2 * 2},  // held in range, not wrapped
    };
    for (const Case& c : cases) {
        platform::ImageInfo info{.width = c.width, .height = c.height, .bitsPerSample = c.bits, .format = c.format};
        EXPECT_EQ(DecodeMemoryBudget::estimatedBytes(info, 800), c.bytes) << c.format << " " << c.width;
    }
}

TEST(DecodeMemoryBudget, ADecodeOverTheBudgetWaitsForOthersAndOneAloneAlwaysRuns)
{
    DecodeMemoryBudget budget(100);
    {
        DecodeMemoryBudget::Hold huge = budget.take(500);  // alone: runs
        EXPECT_EQ(budget.held(), 500u);
        DecodeMemoryBudget::Hold free = budget.take(0);    // nothing to hold: never waits
    }
    EXPECT_EQ(budget.held(), 0u);

    auto first = std::make_unique<DecodeMemoryBudget::Hold>(budget.take(60));
    std::atomic<bool> secondRan = false;
    std::thread second([&] {
        DecodeMemoryBudget::Hold hold = budget.take(60);
        secondRan = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(secondRan) << "60 beside 60 is over the budget of 100";
    first.reset();
    second.join();  // released by the first's end
    EXPECT_TRUE(secondRan);
    EXPECT_EQ(budget.held(), 0u);
}

TEST(DecodeMemoryBudget, UnderACapDecodesWaitForASlotWhateverTheirSize)
{
    DecodeMemoryBudget budget(100, 2);
    auto first = std::make_unique<DecodeMemoryBudget::Hold>(budget.take(0));  // a streaming decode
    DecodeMemoryBudget::Hold second = budget.take(10);
    EXPECT_EQ(budget.running(), 2u);
    std::atomic<bool> thirdRan = false;
    std::thread third([&] {
        DecodeMemoryBudget::Hold hold = budget.take(0);
        thirdRan = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(thirdRan) << "two decodes already run";
    first.reset();
    third.join();
    EXPECT_TRUE(thirdRan);
    EXPECT_EQ(budget.running(), 1u);
    EXPECT_EQ(budget.held(), 10u);

    DecodeMemoryBudget::Hold moved = std::move(second);  // a moved hold frees its slot once
    moved = DecodeMemoryBudget::Hold();
    EXPECT_EQ(budget.running(), 0u);
    EXPECT_EQ(budget.held(), 0u);
}

// A decode on a process-wide pool may still wait for a slot when the program ends: the end does
// not wait for it.
TEST(DecodeMemoryBudgetDeathTest, TheProcessEndsWhileADecodeWaitsForASlot)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, where the slots are not made yet
    EXPECT_EXIT(
        {
            DecodeMemoryBudget& slots = DecodeMemoryBudget::buildLaneDecodes();
            std::vector<DecodeMemoryBudget::Hold> all;
            while (slots.running() < std::max(1u, std::thread::hardware_concurrency()))
                all.push_back(slots.take(0));
            std::thread([&slots] { DecodeMemoryBudget::Hold waited = slots.take(0); }).detach();
            while (slots.waiting() == 0)
                std::this_thread::yield();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ovelmere
