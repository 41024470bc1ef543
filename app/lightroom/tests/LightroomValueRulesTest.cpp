/*
 * Pins down how raw catalog values become usable ones: ratings, flags, sizes, times, labels,
 * fractions, exposure values, file names and keyword paths. The functions take plain values and
 * return a result directly, so the tests are tables of inputs placed around the limits. Unusable
 * input gives an empty optional in most number and text rules, but file sizes fall back to 0 and
 * times to a fixed base.
 */
#include "app/lightroom/LightroomValueRules.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace ovelmere {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(LightroomValueRules, NumbersFollowTheirColumnRules)
{
    EXPECT_EQ(lightroomRating(std::nullopt), std::nullopt);
    EXPECT_EQ(lightroomRating(0.0), std::nullopt);
    // The lower limit is applied before rounding: 0.99 would round to 1 but is no rating. From 1
    // upward halves round up, as 2.5 gives 3, and anything above 5 is capped.
    EXPECT_EQ(lightroomRating(0.99), std::nullopt);
    EXPECT_EQ(lightroomRating(kNaN), std::nullopt);
    EXPECT_EQ(lightroomRating(3.4), 3);
    EXPECT_EQ(lightroomRating(2.5), 3);
    EXPECT_EQ(lightroomRating(7.0), 5);

    EXPECT_EQ(lightroomPick(1.0), "pick");
    // The value is rounded before it is judged, so 0.5 becomes 1 and counts as a pick, while -0.49
    // becomes 0 and gives no flag.
    EXPECT_EQ(lightroomPick(0.5), "pick");
    EXPECT_EQ(lightroomPick(-1.0), "reject");
    EXPECT_EQ(lightroomPick(0.0), std::nullopt);
    EXPECT_EQ(lightroomPick(-0.49), std::nullopt);
    EXPECT_EQ(lightroomPick(std::nullopt), std::nullopt);

    EXPECT_EQ(lightroomUInt32(std::nullopt), std::nullopt);
    EXPECT_EQ(lightroomUInt32(6000.5), 6001u);
    // -0.4 rounds to 0 and is accepted, while -1 is refused. A finite value that is too large is
    // capped, as with 1e12, but infinity gives no value.
    EXPECT_EQ(lightroomUInt32(-0.4), 0u);
    EXPECT_EQ(lightroomUInt32(-1.0), std::nullopt);
    EXPECT_EQ(lightroomUInt32(kNaN), std::nullopt);
    EXPECT_EQ(lightroomUInt32(kInf), std::nullopt);
    EXPECT_EQ(lightroomUInt32(std::numeric_limits<double>::denorm_min()), std::nullopt);
    EXPECT_EQ(lightroomUInt32(1e12), 4294967295u);

    EXPECT_EQ(lightroomFileSize(std::nullopt), 0u);
    EXPECT_EQ(lightroomFileSize(-5.0), 0u);
    EXPECT_EQ(lightroomFileSize(kNaN), 0u);
    EXPECT_EQ(lightroomFileSize(kInf), 0u);
    // Sizes are cut, not rounded, unlike the values above. A huge finite size is capped at the
    // largest signed 64-bit number.
    EXPECT_EQ(lightroomFileSize(1234.9), 1234u);
    EXPECT_EQ(lightroomFileSize(1e30), 9223372036854775807u);
}

TEST(LightroomValueRules, CatalogTimeBecomesUnixSecondsAndNeverOverflows)
{
    EXPECT_EQ(lightroomTimeToUnix(std::nullopt), 978307200);
    // The fraction is dropped towards zero before the base is added: 100.9 adds 100 and -100.9
    // takes away 100.
    EXPECT_EQ(lightroomTimeToUnix(100.9), 978307300);
    EXPECT_EQ(lightroomTimeToUnix(-100.9), 978307100);
    EXPECT_EQ(lightroomTimeToUnix(kNaN), 978307200);
    EXPECT_EQ(lightroomTimeToUnix(-kInf), 978307200);
    EXPECT_EQ(lightroomTimeToUnix(1e19), 978307200);
    // This value is about 75,800 below the signed 64-bit limit, less than the 978307200 to be
    // added, so the range check has to include the sum.
    EXPECT_EQ(lightroomTimeToUnix(9.2233720368547e18), 978307200);  // fits alone, not with the offset
}

TEST(LightroomValueRules, TextsBecomeLabelsTimesAndRationals)
{
    EXPECT_EQ(lightroomStandardColorLabel(std::string(" Red \n")), "red");
    EXPECT_EQ(lightroomStandardColorLabel(std::string("PURPLE")), "purple");
    EXPECT_EQ(lightroomStandardColorLabel(std::string("Client Pick")), std::nullopt);
    EXPECT_EQ(lightroomStandardColorLabel(std::nullopt), std::nullopt);

    struct TimeCase { const char* text; std::optional<std::string> expected; };
    // The "T" between date and time is required. Fractions of a second, "Z" and a plus offset are
    // left out of the result, while a minus offset stays in it.
    const TimeCase times[] = {
        {"2019-07-14T15:32:10.45", "2019:07:14 15:32:10"},
        {"2020-01-02T03:04:05Z", "2020:01:02 03:04:05"},
        {"2020-01-02T03:04:05+02:00", "2020:01:02 03:04:05"},
        {"2020-01-02T03:04:05-05:00", "2020:01:02 03:04:05-05:00"},
        {"2020-01-02 03:04:05", std::nullopt},
        {"2020-01-02T", std::nullopt},
        {"", std::nullopt},
    };
    for (const TimeCase& c : times) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lightroomCaptureTime(std::string(c.text)), c.expected);
    }

    struct RationalCase { const char* text; std::optional<double> expected; };
    // Both parts are hexadecimal: 1e/2 is 30 / 2 = 15, and 3E8/1F is 1000 / 31. Exactly one slash
    // with digits on both sides is needed, and a zero denominator is refused even with a sign. The
    // 17-digit number is 2 to the power of 64, one more than 64 bits can hold.
    const RationalCase rationals[] = {
        {"1e/2", 15.0}, {"+A/-0", std::nullopt}, {"-0/1", 0.0}, {"10/0", std::nullopt}, {"10", std::nullopt},
        {"/10", std::nullopt}, {"1/2/3", std::nullopt}, {"x/1", std::nullopt},
        {"10000000000000000/1", std::nullopt}, {"3E8/1F", 1000.0 / 31.0},
    };
    for (const RationalCase& c : rationals) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lightroomRational(std::string(c.text)), c.expected);
    }
}

TEST(LightroomValueRules, ApexValuesBecomeFNumbersAndSeconds)
{
    // The f-number is 2 to the power of half the value, so 5 gives about 5.66. The time is 2 to
    // the power of the negated value, so 7 gives 1/128 s and -1 gives 2 s.
    EXPECT_DOUBLE_EQ(*apexApertureToFNumber(4.0), 4.0);
    EXPECT_DOUBLE_EQ(*apexApertureToFNumber(5.0), std::pow(2.0, 2.5));
    EXPECT_DOUBLE_EQ(*apexShutterToSeconds(7.0), 1.0 / 128.0);
    EXPECT_DOUBLE_EQ(*apexShutterToSeconds(-1.0), 2.0);
    EXPECT_EQ(apexShutterToSeconds(std::nullopt), std::nullopt);
}

TEST(LightroomValueRules, AFileWithoutExtensionKeepsItsName)
{
    EXPECT_EQ(lightroomFileName("IMG_1", "CR2"), "IMG_1.CR2");
    // The dot is added together with the extension, so an empty one leaves no trailing dot.
    EXPECT_EQ(lightroomFileName("README", ""), "README");
}

TEST(LightroomTreePath, NamesRunFromTheRootAndDeepOrCyclicChainsStopAt64)
{
    LightroomTreeNodes nodes;
    nodes[1] = {"Places", std::nullopt};
    // A node without a name is left out of the path, but its parent is still followed: 3, 2, 1
    // gives Places, Paris. A parent id that is not in the map, like 999, ends the path there.
    nodes[2] = {"", 1};
    nodes[3] = {"Paris", 2};
    nodes[4] = {"Orphan", 999};
    EXPECT_EQ(lightroomTreePath(3, nodes), (std::vector<std::string>{"Places", "Paris"}));
    EXPECT_EQ(lightroomTreePath(4, nodes), (std::vector<std::string>{"Orphan"}));
    EXPECT_TRUE(lightroomTreePath(2, nodes) == std::vector<std::string>{"Places"});
    EXPECT_TRUE(lightroomTreePath(77, nodes).empty());

    LightroomTreeNodes chain;
    for (int64_t id = 1; id <= 70; ++id)
        chain[id] = {"k" + std::to_string(id), id == 1 ? std::nullopt : std::optional<int64_t>(id - 1)};
    // The walk starts at the node and climbs, so the limit cuts off the root end: 64 steps from 70
    // reach 7, and k1 to k6 are lost.
    const std::vector<std::string> deep = lightroomTreePath(70, chain);
    ASSERT_EQ(deep.size(), 64u);
    EXPECT_EQ(deep.front(), "k7");
    EXPECT_EQ(deep.back(), "k70");

    LightroomTreeNodes cycle;
    cycle[1] = {"a", 2};
    cycle[2] = {"b", 1};
    // Two nodes that name each other as parent would be followed for ever; the same limit ends the
    // walk after 64 names.
    EXPECT_EQ(lightroomTreePath(1, cycle).size(), 64u);
}

}  // namespace
}  // namespace ovelmere
