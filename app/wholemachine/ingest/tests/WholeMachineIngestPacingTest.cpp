/*
 * Checks the arithmetic that sizes photo groups, shares out file reads, picks the number of
 * reading lanes and words the pace line. The functions take plain values and are called directly,
 * so each table row stands alone and a changed limit shows up as a failing row.
 */
#include "app/wholemachine/ingest/WholeMachineIngestPacing.h"

#include <limits>

#include <gtest/gtest.h>

using namespace ovelmere;
using namespace ovelmere::WholeMachineIngestPacing;

TEST(WholeMachineIngestPacing, NextGroupIsAboutTwoSecondsOfReading)
{
    struct Case { int64_t read; int64_t previous; double seconds; int64_t next; };
    // The next group is two seconds of the measured rate, held between 256 and 4096: 600 in 1.0 s
    // gives 1200, 3000 gives 6000 cut to 4096, and 100 in 10.0 s gives 20 raised to 256.
    const Case cases[] = {
        {20, 2000, 0.5, 1024},   // too few photos to measure: the previous size, held to 1024
        {20, 100, 0.5, 256},
        {600, 256, 1.0, 1200},
        {3000, 256, 1.0, 4096},
        {100, 256, 10.0, 256},
        {500, 700, 0.0, 700},    // nothing measured
        {500, 700, std::numeric_limits<double>::infinity(), 700},
        {500, 700, 1e-300, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.read) + " in " + std::to_string(c.seconds));
        EXPECT_EQ(nextGroupSize(c.read, c.previous, c.seconds), c.next);
    }
}

TEST(WholeMachineIngestPacing, ReadBudgetFollowsMemoryAndDrives)
{
    constexpr uint64_t gib = uint64_t(1) << 30;
    struct Case { int64_t drives; uint64_t memory; int64_t budget; };
    // At 64 GiB a second drive costs two reads, 46 to 44. At 23 drives 2 are left, and at 24 the
    // budget stops at 1 instead of reaching 0.
    const Case cases[] = {
        {1, 16 * gib, 16}, {16, 16 * gib, 16}, {1, 64 * gib, 46}, {2, 64 * gib, 44},
        {23, 64 * gib, 2}, {24, 64 * gib, 1}, {4, 32 * gib, 24}, {0, 48 * gib, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.drives) + " drives, " + std::to_string(c.memory / gib) + " GiB");
        EXPECT_EQ(readBudget(c.drives, c.memory), c.budget);
    }
    EXPECT_EQ(readBudget(4, 32 * gib) / 4, 6) << "four drives each read six files at once";
}

TEST(WholeMachineIngestPacing, ReadingLanesAndThePaceLine)
{
    EXPECT_EQ(readingLanes(false, 2, std::nullopt), 8);
    EXPECT_EQ(readingLanes(false, 24, std::nullopt), 32);
    EXPECT_EQ(readingLanes(true, 24, std::nullopt), 16);
    // A given limit replaces the derived width: 4 lanes where 24 drives would otherwise get 32.
    EXPECT_EQ(readingLanes(false, 24, 4), 4);
    EXPECT_EQ(readingLanes(true, 2, 4), 4);

    const InMemoryPace pace{.photosRead = 300, .waitingForFinder = 1.25, .checking = 0.5, .reading = 7, .adding = 2};
    EXPECT_EQ(paceLine("Card", pace, 10.0, 1, std::nullopt, 3.0),
              "Card: 300 photos read in 10.0 s (30 a second), 1 drive(s) being scanned, the widths of a one-drive "
              "scan. Of that time: waiting for found photos 1.2 s, asking the library which are new 0.5 s, reading "
              "7.0 s, adding 2.0 s; last group 3.0 s.");
    EXPECT_NE(paceLine("Card", pace, 10.0, 2, 8, 3.0).find("2 drive(s) being scanned, up to 8 at a time."),
              std::string::npos);
}
