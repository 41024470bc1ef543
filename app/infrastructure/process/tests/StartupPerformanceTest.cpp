/*
 * Captures log messages to check the numbers and the gallery cap of StartupPerformance, and checks
 * how the open file limit is chosen. Real time passes between reading the clock and marking, so
 * elapsed times are compared with bounds instead of exact values.
 */
#include "app/infrastructure/process/StartupPerformance.h"

#include <regex>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "app/infrastructure/process/OpenFileLimit.h"

using namespace ovelmere;

namespace {

struct Line {
    std::string stage{};
    long elapsedMs = 0;
    long durationMs = 0;
};

}  // namespace

TEST(StartupPerformance, MeasuresFromTheLaunchStartOnceItIsRecorded)
{
    std::vector<Line> lines;
    platform::ScopedLogCapture capture([&](const platform::LogMessage& message) {
        std::smatch parts;
        // The pattern accepts digits only, so a negative time would not match and the count of
        // three lines would fail.
        if (message.category == "StartupPerformance"
            && std::regex_match(message.text, parts,
                                std::regex("stage=(\\S+) elapsed_ms=(\\d+) duration_ms=(\\d+) count=0")))
            lines.push_back({parts[1], std::stol(parts[2]), std::stol(parts[3])});
    });
    StartupPerformance marks;
    const double now = systemUptimeSeconds();
    marks.mark("early", 0, now - 0.5);
    EXPECT_TRUE(marks.recordLaunchStart(now - 2.0));
    EXPECT_FALSE(marks.recordLaunchStart(now)) << "the launch start is recorded once";
    marks.mark("later", 0, now - 0.5);
    marks.mark("future", 0, now + 60);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].elapsedMs, lines[0].durationMs) << "before the launch start, both count from the phase";
    EXPECT_GE(lines[1].elapsedMs, 2000);
    EXPECT_GE(lines[1].durationMs, 500);
    // Staying under 2000 shows that the duration counts from the phase start, 0.5 s back, and not
    // from the launch start, 2 s back.
    EXPECT_LT(lines[1].durationMs, 2000);
    EXPECT_EQ(lines[2].durationMs, 0) << "negative durations read as 0";
}

TEST(StartupPerformance, LogsAtMost256GalleryPageMarks)
{
    int logged = 0;
    std::string last;
    platform::ScopedLogCapture capture([&](const platform::LogMessage& message) {
        ++logged;
        last = message.text;
    });
    StartupPerformance marks;
    // One page more than the cap, so exactly one mark is dropped.
    for (int page = 1; page <= 257; ++page)
        marks.mark("gallery_page_" + std::to_string(page) + "_published", 50, systemUptimeSeconds());
    EXPECT_EQ(logged, 256);
    marks.mark("copy_bookmarks", 0, systemUptimeSeconds());
    // The copy stage is outside the cap, so it adds a line to the 256 already logged.
    EXPECT_EQ(logged, 257);
    EXPECT_TRUE(last.starts_with("stage=copy_bookmarks "));
}

TEST(OpenFileLimit, TargetsTheHardLimitButAtMost8192)
{
    // No limit and 10240 both come down to 8192, while a hard limit of 4096 is lower and is kept.
    EXPECT_EQ(openFileLimitTarget(RLIM_INFINITY), 8192u);
    EXPECT_EQ(openFileLimitTarget(10240), 8192u);
    EXPECT_EQ(openFileLimitTarget(4096), 4096u);
}
