/*
 * Runs three small JPEG files through a build lane whose memory reading is always far above the
 * allowance, and checks that only the record declared big is held back, that the wait is logged
 * once, and that it still gets done in the end.
 */
#include "app/thumbnails/lanes/ThumbnailBuildLane.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/scan/testing/CoreApplication.h"
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {

// Memory is above every ceiling, so the admission refuses each big file while others are in
// work; the small ones, which need nothing of their own, start beside each other all the same.
TEST(ThumbnailBuildLane, OnlyABigFileWaitsForTheMemoryAdmission)
{
    testing::ensureCoreApplication();
    testing::IsolatedUserFolders folders;
    testing::TempDir photos;
    std::vector<std::string> lines;
    // The fixed clock and the sampler left off keep the readings the same on each run.
    ThumbnailMemoryRecorder memory({
        .memory = [] { return std::optional<uint64_t>(UINT64_MAX / 2); },
        .clock = [] { return 1000.0; },
        .write = [&lines](const std::string& line) { lines.push_back(line); },
        .allowance = 1ULL << 30,
        .startSampler = false,
    });
    std::vector<coreapi::ImageRecord> records;
    for (const char* name : {"small-1.jpg", "small-2.jpg", "big.jpg"}) {
        coreapi::ImageRecord record;
        record.id = static_cast<int64_t>(records.size()) + 1;
        record.filePath = (photos / name).string();
        testing::writeJpegFixture(record.filePath, 64, 48, nullptr);
        // The size exists only in the record; the file on disk is a 64 by 48 JPEG, so nothing
        // large is written.
        record.fileSize = std::string(name) == "big.jpg" ? 150'000'000 : 20'000;
        records.push_back(record);
    }
    ASSERT_EQ(ThumbnailBuildLane::memoryEstimate(records[1], true), 0u);
    ASSERT_GT(ThumbnailBuildLane::memoryEstimate(records[2], true), 0u);

    ThumbnailLaneScheduler scheduler;
    ThumbnailBuildLane lane({.width = 3, .fullDecode = true, .scheduler = &scheduler, .memory = &memory});
    QCoro::waitFor(lane.run(records));
    // A width of 3 leaves room for all the records at once, so a peak of 2 comes from the memory
    // admission and not from the lane's width.
    EXPECT_EQ(lane.highestInFlight(), 2) << "the second small file started beside the first; the big one waited";
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Thumbnail build is not starting another big file yet: app memory ", 0), 0u) << lines[0];
    // The tally is summed over all outcomes, so 3 means that each record came to an end, whichever
    // outcome it had.
    int64_t finished = 0;
    for (const int64_t count : lane.tally())
        finished += count;
    EXPECT_EQ(finished, 3) << "the big file started once the others were done";
}

}  // namespace ovelmere
