/*
 * Checks when a run of worker launch failures makes reading stop, and what the user is then told.
 * The first tests feed a LaunchFailureStreak made-up times in seconds, so no test has to wait. The
 * last passes one streak through launchFailure, where each call adds to the same run, so the order
 * of its calls matters.
 */
#include "app/metadata/LaunchFailureStreak.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace ovelmere {
namespace {

TEST(LaunchFailureStreak, StopsAfter25FailuresSpanningTenSeconds)
{
    const MetadataReaderSettings settings;
    struct Case {
        const char* what;
        double step;      // seconds between failures
        int failures;
        int stopsAt;      // 1-based failure that stops, 0 for none
    };
    // Failure i falls (i - 1) * step after the first: at 0.4 s the 25th comes at 9.6 s and the
    // 26th at 10 s. Count and span must both be reached.
    const Case cases[] = {
        {"25 within 9.6 s", 0.4, 25, 0},
        {"26th once 10 s passed", 0.4, 26, 26},
        {"25th with the first 10 s back", 10.0 / 24, 25, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LaunchFailureStreak streak(settings);
        int stoppedAt = 0;
        for (int i = 1; i <= c.failures; ++i) {
            if (streak.record(1000 + (i - 1) * c.step).stop && stoppedAt == 0)
                stoppedAt = i;
        }
        EXPECT_EQ(stoppedAt, c.stopsAt);
    }
}

TEST(LaunchFailureStreak, AGapOrAStartedWorkerBeginsANewRun)
{
    const MetadataReaderSettings settings;
    LaunchFailureStreak streak(settings);
    // The last of these falls at 123, so the next one, at 153.5, comes 30.5 s later.
    for (int i = 0; i < 24; ++i)
        streak.record(100 + i);
    EXPECT_EQ(streak.record(100 + 23 + 30.5).count, 1);  // more than 30 s after the last
    streak.reset();
    EXPECT_EQ(streak.record(200).count, 1);
}

TEST(LaunchFailure, AddsTheRetrySentenceOnceAndNamesTheOpenFileLimitOnStop)
{
    MetadataReaderSettings settings;
    settings.streakStop = 2;
    // With no span to fill, the second failure stops however soon it follows the first.
    settings.streakSpan = 0;
    LaunchFailureStreak streak(settings);
    const MetadataReadOutcome first = launchFailure(streak, "The worker is gone.", "starting", std::nullopt);
    EXPECT_EQ(first.failure.message, "The worker is gone. This file remains available for retry.");
    EXPECT_TRUE(first.failure.isLaunchFailure);
    EXPECT_FALSE(first.failure.stopsImport);
    EXPECT_TRUE(first.failure.detail.starts_with("Technical detail: starting failed. Open files "));

    const MetadataReadOutcome stop = launchFailure(streak, "Opening failed.", "opening the source file", EMFILE);
    EXPECT_TRUE(stop.failure.stopsImport);
    EXPECT_EQ(stop.failure.message, stoppedReadingMessage(true));
    EXPECT_NE(stop.failure.detail.find("with system error 24 ("), std::string::npos);

    // The stop ended the run, so this call counts as the first again and the next one stops.
    const MetadataReadOutcome again = launchFailure(streak, "Try later. It remains available for retry.", "x", 11);
    EXPECT_EQ(again.failure.message, "Try later. It remains available for retry.");
    EXPECT_EQ(launchFailure(streak, "m", "x", 11).failure.message, stoppedReadingMessage(false));
}

}  // namespace
}  // namespace ovelmere
