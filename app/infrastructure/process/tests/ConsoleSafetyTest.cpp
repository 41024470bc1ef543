#include "app/infrastructure/process/ConsoleSafety.h"

#include <gtest/gtest.h>

using namespace ovelmere;

namespace {

// Looks every 0.1 s with the given queue lengths; `written` says whether the device time moved.
std::vector<ConsoleLookAction> lookAll(WatchedTerminal& terminal, double& now, const std::vector<int32_t>& queue,
                                       bool written)
{
    std::vector<ConsoleLookAction> actions;
    int64_t writeTime = terminal.lastWriteSeconds;
    for (int32_t waiting : queue) {
        now += 0.1;
        if (written)
            ++writeTime;
        actions.push_back(ConsoleSafety::look(terminal, waiting, writeTime, 0, now));
    }
    return actions;
}

}  // namespace

TEST(ConsoleSafety, ATerminalWhoseQueueSitsFiveSecondsIsJudgedNotReading)
{
    WatchedTerminal terminal{.descriptor = 1};
    double now = 0;
    // Looks of 0.1 s each: after about 5 s of sitting the terminal is judged not reading, once.
    auto actions = lookAll(terminal, now, std::vector<int32_t>(45, 4096), false);
    EXPECT_EQ(std::count(actions.begin(), actions.end(), ConsoleLookAction::stoppedReading), 0);
    actions = lookAll(terminal, now, std::vector<int32_t>(15, 4096), false);
    EXPECT_EQ(std::count(actions.begin(), actions.end(), ConsoleLookAction::stoppedReading), 1);
    EXPECT_TRUE(terminal.notReading);

    // While not reading, a queue that sits again is discarded.
    EXPECT_EQ(lookAll(terminal, now, {100, 100}, false).back(), ConsoleLookAction::discard);
}

TEST(ConsoleSafety, ASlowlyDrainingTerminalIsNeverJudgedNotReading)
{
    WatchedTerminal terminal{.descriptor = 1};
    double now = 0;
    std::vector<int32_t> queue;
    for (int32_t waiting = 60000; waiting > 0; waiting -= 200)
        queue.push_back(waiting);
    const auto actions = lookAll(terminal, now, queue, false);
    EXPECT_EQ(std::count(actions.begin(), actions.end(), ConsoleLookAction::stoppedReading), 0);
    EXPECT_FALSE(terminal.notReading);
}

TEST(ConsoleSafety, ResumesOnceAfterTheTerminalTakesOutputForASecond)
{
    WatchedTerminal terminal{.descriptor = 2};
    double now = 0;
    lookAll(terminal, now, std::vector<int32_t>(60, 4096), false);
    ASSERT_TRUE(terminal.notReading);
    // Output is written and drained again: the queue empties after each write.
    const auto actions = lookAll(terminal, now, std::vector<int32_t>(15, 0), true);
    EXPECT_EQ(std::count(actions.begin(), actions.end(), ConsoleLookAction::resumedReading), 1);
    EXPECT_FALSE(terminal.notReading);
    const auto from = std::chrono::system_clock::from_time_t(0);
    EXPECT_TRUE(ConsoleSafety::resumedLine(from, from).starts_with("Ovelmere: this console was not reading from "));
    EXPECT_TRUE(ConsoleSafety::resumedLine(from, from).ends_with(", so console lines from then were thrown away.\n"));
}

TEST(ConsoleSafety, WritesClockTimesOnATwelveHourClock)
{
    setenv("TZ", "UTC", 1);
    tzset();
    const auto afternoon = std::chrono::system_clock::from_time_t(15 * 3600 + 7 * 60 + 9);
    EXPECT_EQ(ConsoleSafety::clockText(afternoon), "3:07:09 PM");
    EXPECT_EQ(ConsoleSafety::clockText(std::chrono::system_clock::from_time_t(5)), "12:00:05 AM");
    ConsoleSafety::install();
    ConsoleSafety::install();  // a second call arms nothing more
}
