/*
 * Pins the exact wording of the thumbnail timing texts, from single numbers up to whole report
 * lines. The first test feeds the number formatters values on both sides of their rounding and
 * unit limits. The other two fill lane counts and totals by hand and compare the finished lines,
 * so their expected figures can be worked out from the input. No thumbnail is made and no clock is
 * read: every duration is a literal in nanoseconds.
 */
#include "app/thumbnails/timing/ThumbnailTimingReport.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using namespace ovelmere;
using namespace ovelmere::ThumbnailTimingReport;

TEST(ThumbnailTimingReport, NumberFormats)
{
    // Durations are cut down, not rounded: one nanosecond short of a minute is still 59 s. From an
    // hour on the seconds are dropped, so 12,345 s, which is 3 h 25 min 45 s, reads 3 h 25 min.
    struct Duration { uint64_t ns; const char* text; };
    for (const Duration& c : {Duration{59'999'999'999, "59 s"}, Duration{60'000'000'000, "1 min 0 s"},
                              Duration{3'600'000'000'000, "1 h 0 min"}, Duration{12'345'678'901'234, "3 h 25 min"},
                              Duration{4000ULL * 3'600'000'000'000ULL, "4,000 h 0 min"}})
        EXPECT_EQ(durationText(c.ns), c.text) << c.ns;
    // Below one millisecond the text has one decimal, rounded half up: 49,999 ns gives 0.0 and
    // 50,000 ns gives 0.1. The unit is chosen before rounding, so 950,000 ns reads 1.0 ms while
    // 1,499,999 ns reads 1 ms.
    struct Milliseconds { uint64_t ns; const char* text; };
    for (const Milliseconds& c : {Milliseconds{0, "0.0 ms"}, Milliseconds{49'999, "0.0 ms"}, Milliseconds{50'000, "0.1 ms"},
                                  Milliseconds{949'999, "0.9 ms"}, Milliseconds{950'000, "1.0 ms"},
                                  Milliseconds{1'499'999, "1 ms"}, Milliseconds{1'500'000, "2 ms"},
                                  Milliseconds{1'234'567'890, "1,235 ms"}})
        EXPECT_EQ(millisecondsText(c.ns), c.text) << c.ns;
    // The input is a number of tenths: 123.5 rounds to 124 and reads 12.4. Negative, infinite and
    // NaN values read 0.0, so a bad ratio cannot put inf or nan into a line.
    struct Tenths { double value; const char* text; };
    for (const Tenths& c : {Tenths{0, "0.0"}, Tenths{-3, "0.0"}, Tenths{std::numeric_limits<double>::infinity(), "0.0"},
                            Tenths{std::nan(""), "0.0"}, Tenths{123.5, "12.4"}, Tenths{5, "0.5"}, Tenths{10'000, "1,000.0"}})
        EXPECT_EQ(tenthsText(c.value), c.text) << c.value;
    EXPECT_EQ(megabytesText(499'999), "0 MB");
    EXPECT_EQ(megabytesText(500'000), "1 MB");
    EXPECT_EQ(megabytesText(1'500'000), "2 MB");
    EXPECT_EQ(groupedCount(-1'234'567), "-1,234,567");
    EXPECT_EQ(groupedCount(999), "999");
}

TEST(ThumbnailTimingReport, IntervalLineSaysWhatEachLaneDid)
{
    // The second lane stays at zero and must not appear in the line. For the wide lane, 120 made
    // in 60 s is 2.0 a second, 480 s busy over 60 s is 8.0 at once, 900 s of work over 120 is
    // 7,500 ms each, and 1.44 s of waiting over 120 is 12 ms.
    std::array<ThumbnailTimingLaneCount, 2> lanes{};
    lanes[0] = {.made = 120, .waitingNanoseconds = 1'440'000'000, .workNanoseconds = 900'000'000'000,
                .busyNanoseconds = 480'000'000'000};
    EXPECT_EQ(intervalLine(lanes, 3, 0, 60'000'000'000),
              "Thumbnail timing, last 1 min 0 s: wide lane made 120 (2.0 a second, about 8.0 in work at once, 7,500 ms "
              "of work each, 12 ms waiting for a turn each); 3 already had a thumbnail.");
    // An interval in which nothing happened gives no line at all, not a line of zeros.
    EXPECT_FALSE(intervalLine({}, 0, 0, 60'000'000'000).has_value());
}

TEST(ThumbnailTimingReport, ReportListsBucketsAndTheSlowestFiles)
{
    ThumbnailTimingTotals totals;
    totals.lanes[1] = {.made = 1, .workNanoseconds = 4'120'000'000, .activeNanoseconds = 5'000'000'000,
                       .spanNanoseconds = 5'000'000'000};
    ThumbnailTimingSample sample{.lane = ThumbnailTimingLane::heavy, .path = "/media/Card/DCIM/IMG_0001.CR3",
                                 .fileBytes = 54'321'000, .result = ThumbnailTimingResult::made};
    // Steps in the order the slowest line names them. The two that are zero are left out of the
    // text, and 1,200,000 ns of checks is rounded to 1 ms.
    sample.stepNanoseconds = {400'000, 1'200'000, 15'000'000, 30'000'000, 3'900'000'000, 0, 174'000'000, 0};
    sample.embedded = {ThumbnailEmbeddedPreview::Kind::tooSmall, 320};
    totals.slowest.push_back({sample, 4'120'000'000});
    ThumbnailTimingBucket cached{.alreadyThere = 2, .alreadyThereNanoseconds = 6'000'000};
    totals.buckets[{ThumbnailTimingLane::wide, "startup disk", "JPG"}] = cached;
    totals.alreadyThere = 2;
    totals.alreadyThereNanoseconds = 6'000'000;

    const auto lines = reportLines(totals, 10'000'000'000, true);
    ASSERT_EQ(lines.size(), 3u);
    // rfind with start position 0 can match at the front alone, so this checks a prefix and leaves
    // the rest of the line open. The 3 files are 1 made plus 2 already there; 6 ms over those 2
    // gives 3 ms each.
    EXPECT_EQ(lines[0].rfind("Thumbnail timing, the two lanes together (stopped before the end): 3 files in 10 s; "
                             "1 thumbnail made (0.1 a second over that time); 2 already had one (3 ms each to check); "
                             "0 not made (none each). The lane of three made 1 in 5 s",
                             0),
              0u)
        << lines[0];
    EXPECT_EQ(lines[1], "Thumbnail timing, JPG on startup disk, wide lane: none made. 2 already had a thumbnail (3 ms each "
                        "to check).");
    EXPECT_EQ(lines[2], "Thumbnail timing, slowest 1 of 1: 4,120 ms of work, made, lane of three, 54 MB: waiting for a turn "
                        "0.4 ms, checks 1 ms, opening 15 ms, embedded preview 30 ms, full decode 3,900 ms, saving 174 ms; "
                        "embedded preview too small (320 pixels). File: /media/Card/DCIM/IMG_0001.CR3");

    // 41 different keys give 41 groups, one more than the report lists. The 42 lines are the
    // totals line, 40 groups and the closing line that counts what was left out.
    ThumbnailTimingTotals many;
    many.notMade = 41;
    for (int i = 0; i < 41; ++i)
        many.buckets[{ThumbnailTimingLane::wide, "startup disk", "K" + std::to_string(100 + i)}] =
            ThumbnailTimingBucket{.notMade = 1, .notMadeNanoseconds = static_cast<uint64_t>(i)};
    const auto manyLines = reportLines(many, 1, false);
    ASSERT_EQ(manyLines.size(), 42u);
    EXPECT_EQ(manyLines.back(), "Thumbnail timing: 1 more group of file type and drive, 1 file in all, not listed.");
    EXPECT_TRUE(reportLines({}, 5, false).empty());
}
