/*
 * Exercises the memory bookkeeping around big thumbnail files: whether another may start, and what
 * is logged while files are in work. The recorder gets its memory reading, clock and output line
 * from a fixture, so each test sets those values and reads back the exact text. Files enter with
 * begin, which returns a token, and leave with finish. Between the two, sampleTick is handed a
 * time and a memory size directly. The sizes written as GB and MB here are counted in powers of
 * 1024.
 */
#include "app/thumbnails/timing/ThumbnailMemoryRecorder.h"

#include <gtest/gtest.h>

#include "platform/log/Logger.h"

using namespace ovelmere;

namespace {

constexpr uint64_t kGiB = 1ULL << 30;

// The recorder's callbacks hold this, so a Fixture must stay where it was built and not be copied
// or moved. The values they read are declared before the recorder, so they are built first and
// destroyed last.
struct Fixture {
    std::optional<uint64_t> memory = 3 * kGiB;
    double now = 1000;
    std::vector<std::string> lines;
    ThumbnailMemoryRecorder recorder{{
        .memory = [this] { return memory; },
        .clock = [this] { return now; },
        .write = [this](const std::string& line) { lines.push_back(line); },
        .allowance = bigFileAllowance(16 * kGiB),
        .startSampler = false,
    }};
};

}  // namespace

TEST(ThumbnailMemoryRecorder, AllowanceAndDescriptions)
{
    EXPECT_EQ(bigFileAllowance(8 * kGiB), 2 * kGiB);
    EXPECT_EQ(bigFileAllowance(16 * kGiB), 4 * kGiB);
    EXPECT_EQ(bigFileAllowance(8 * kGiB + 1), (8 * kGiB + 1) / 4);
    EXPECT_EQ(describeFile("/media/Card/A.CR3", 52'428'800, 6000, 4000), "/media/Card/A.CR3 (6000 x 4000, 24 megapixels, 50 MB)");
    // One missing side is enough to drop both the dimensions and the megapixels, whether it is
    // zero or absent.
    EXPECT_EQ(describeFile("/a.jpg", 52'428'800, 6000, 0), "/a.jpg (pixel size not recorded, 50 MB)");
    EXPECT_EQ(describeFile("/a.jpg", 52'428'800, std::nullopt, 10), "/a.jpg (pixel size not recorded, 50 MB)");
    // Only the exact text "0" gives false here; "00", an empty text and no value at all give true.
    EXPECT_TRUE(allocatorLine("0").second == false);
    EXPECT_TRUE(allocatorLine("00").second);
    EXPECT_TRUE(allocatorLine("").second);
    EXPECT_TRUE(allocatorLine(std::nullopt).second);

    // Taking away more than was added stops at zero; an unsigned wrap would leave a huge expected
    // sum and block later files.
    ExpectedMemoryInWork expected;
    expected.add(5);
    expected.subtract(9);
    EXPECT_EQ(expected.bytes(), 0u);
}

TEST(ThumbnailMemoryRecorder, AdmitsBigFilesWithinTheAllowanceAndTheCeiling)
{
    Fixture fixture;
    const uint64_t each = 1'200'000'000;
    // With no file in work even 100 GiB is let through, since otherwise a file larger than the
    // allowance could never start.
    EXPECT_TRUE(fixture.recorder.mayStartAnotherBigFile(0, 100 * kGiB, each, 0)) << "nothing in work: always";
    EXPECT_TRUE(fixture.recorder.mayStartAnotherBigFile(2, 2 * each, each, 3 * kGiB));
    // Three files of 1.2 billion bytes come to 3.6 billion and fit into 4 GiB. A fourth makes 4.8
    // billion, about 4.47 GiB, which is over and is printed as 4.5 GB.
    EXPECT_FALSE(fixture.recorder.mayStartAnotherBigFile(3, 3 * each, each, 3 * kGiB));
    ASSERT_EQ(fixture.lines.size(), 1u);
    EXPECT_EQ(fixture.lines[0],
              "Thumbnail build is not starting another big file yet: the files in work and the next one are expected "
              "to need 4.5 GB, more than the allowance of 4.0 GB. Files in work: 3.");

    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(fixture.recorder.mayStartAnotherBigFile(3, 3 * each, each, 3 * kGiB));
    EXPECT_EQ(fixture.lines.size(), 1u) << "one line a minute";

    // Moving the clock past the minute lets a new line out. The expected sum is now just one file,
    // well within the allowance, so the refusal can only come from the memory reading, and
    // equality with the ceiling already refuses.
    fixture.now += 61;
    fixture.memory = 7 * kGiB;
    EXPECT_FALSE(fixture.recorder.mayStartAnotherBigFile(1, 0, each, 3 * kGiB)) << "at the ceiling of 3 + 4 GiB";
    EXPECT_NE(fixture.lines.back().find("app memory 7.0 GB is at or above the ceiling of 7.0 GB (3.0 GB when the big "
                                        "files began, plus 4.0 GB)"),
              std::string::npos);
    fixture.memory.reset();
    EXPECT_TRUE(fixture.recorder.mayStartAnotherBigFile(1, 0, each, 3 * kGiB)) << "an unreadable memory lets it start";
}

TEST(ThumbnailMemoryRecorder, ReportsClimbsHighMemoryAndCostlyFiles)
{
    Fixture fixture;
    const uint64_t first = fixture.recorder.begin("/a.jpg", 300'000'000, 6000, 4000);
    fixture.recorder.begin("/b.jpg", 10, std::nullopt, std::nullopt);
    EXPECT_TRUE(fixture.recorder.isSamplerRunning());

    EXPECT_TRUE(fixture.recorder.sampleTick(1001, static_cast<uint64_t>(3.9 * kGiB)));
    EXPECT_TRUE(fixture.lines.empty()) << "less than a gigabyte above 3 GiB";
    // The first climb is measured from the 3 GiB read at begin. It writes one heading and one line
    // for each file in work, three in all, and 4.1 GiB becomes the new mark.
    EXPECT_TRUE(fixture.recorder.sampleTick(1002, static_cast<uint64_t>(4.1 * kGiB)));
    ASSERT_EQ(fixture.lines.size(), 3u);
    EXPECT_EQ(fixture.lines[0], "Thumbnail memory: app memory has climbed to 4.1 GB with 2 file(s) in work.");
    EXPECT_EQ(fixture.lines[1].rfind("Thumbnail memory, in work for 2.0 s: /a.jpg (6000 x 4000", 0), 0u)
        << "largest file first";
    EXPECT_TRUE(fixture.recorder.sampleTick(1003, 5 * kGiB));
    EXPECT_EQ(fixture.lines.size(), 3u) << "the next climb needs 5.1 GiB";

    fixture.lines.clear();
    EXPECT_TRUE(fixture.recorder.sampleTick(1010, 9 * kGiB));
    // Ten seconds after the last report the size has not moved, so nothing is written; at 1041, 31
    // seconds after it, the same 9 GiB is reported again.
    EXPECT_TRUE(fixture.recorder.sampleTick(1020, 9 * kGiB));
    EXPECT_TRUE(fixture.recorder.sampleTick(1041, 9 * kGiB));
    EXPECT_EQ(fixture.lines.size(), 6u) << "a climbed line, then a steady-high line 30 s later";
    EXPECT_EQ(fixture.lines[3], "Thumbnail memory: app memory is at 9.0 GB with 2 file(s) in work.");

    fixture.lines.clear();
    fixture.memory = 4 * kGiB;
    fixture.recorder.finish(first);
    ASSERT_EQ(fixture.lines.size(), 1u);
    EXPECT_NE(fixture.lines[0].find("App memory 3.0 GB when it started, 9.0 GB at the highest, 4.0 GB when it finished. "
                                    "Other files in work at the end: 1."),
              std::string::npos);
    fixture.recorder.finish(first);
    EXPECT_EQ(fixture.lines.size(), 1u) << "a finished token does nothing";
}

TEST(ThumbnailMemoryRecorder, SamplerEndsFiveSecondsAfterTheLastFile)
{
    Fixture fixture;
    fixture.recorder.finish(fixture.recorder.begin("/a.jpg", 1, 1, 1));
    // The fixture's clock stood at 1000 when the file finished, yet this tick still returns true:
    // the five seconds run from the first tick that finds no file in work.
    EXPECT_TRUE(fixture.recorder.sampleTick(2000, kGiB));
    EXPECT_TRUE(fixture.recorder.sampleTick(2004.9, kGiB));
    EXPECT_FALSE(fixture.recorder.sampleTick(2005, kGiB));
    EXPECT_FALSE(fixture.recorder.isSamplerRunning());
}

// The five-minute line is there at the log's default level, not only behind a debug switch.
TEST(ThumbnailMemoryRecorder, TheMemoryLogLineIsANotice)
{
    std::vector<platform::LogMessage> logged;
    {
        // The capture also sees unrelated messages, so category and opening words pick out the one
        // meant. The vector lives outside the block so that it outlasts the capture.
        platform::ScopedLogCapture capture([&logged](const platform::LogMessage& message) {
            if (message.category == "Memory" && message.text.starts_with("App memory"))
                logged.push_back(message);
        });
        logAppMemory({.footprint = 3 * kGiB, .highestSinceLaunch = 5 * kGiB}, 16 * kGiB);
    }
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].text, "App memory: now 3.0 GB, highest since launch 5.0 GB, of 16.0 GB in this computer");
    EXPECT_EQ(logged[0].level, platform::LogLevel::notice);
}
