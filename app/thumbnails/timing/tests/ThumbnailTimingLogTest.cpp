/*
 * Checks how single stopwatch samples become the totals and report of a thumbnail timing run. A
 * stopwatch splits one file's time into steps, finish turns it into a sample, and record adds that
 * sample to the log between start and stop. All but the last test use a clock that moves only when
 * told to, so the sums can be compared exactly. The last one goes through the shared log and the
 * real logger.
 */
#include "app/thumbnails/timing/ThumbnailTimingLog.h"

#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "platform/log/Logger.h"

using namespace ovelmere;

namespace {

constexpr uint64_t kSecond = 1'000'000'000;

// The log's callbacks hold this, so a Fixture must not be copied or moved.
struct Fixture {
    uint64_t now = 1'000 * kSecond;
    std::vector<std::string> lines;
    ThumbnailTimingLog log{[this] { return now; }, [this](const std::string& line) { lines.push_back(line); }};

    // Lap 0 closes the waiting step with no time on it, so all of work falls into the step that
    // finish closes. The sample is only returned; the caller decides whether to record it, and may
    // change it first.
    ThumbnailTimingSample run(ThumbnailTimingLane lane, const std::string& path, ThumbnailTimingResult result,
                              uint64_t work)
    {
        ThumbnailStopwatch stopwatch(lane, path, 10, &log);
        stopwatch.lap(0);
        now += work;
        return stopwatch.finish(result);
    }
};

}  // namespace

TEST(ThumbnailTimingLog, AddsUpBusyAndActiveTimePerLane)
{
    Fixture fixture;
    fixture.log.start();
    ThumbnailStopwatch a(ThumbnailTimingLane::wide, "/a.jpg", 1, &fixture.log);
    ThumbnailStopwatch b(ThumbnailTimingLane::wide, "/b.jpg", 1, &fixture.log);
    a.lap(0);
    b.lap(0);
    // For ten seconds both files run, adding 20 to busy but 10 to active; the next five have only
    // b and add 5 to each. That gives 25 busy and 15 active.
    fixture.now += 10 * kSecond;
    fixture.log.record(a.finish(ThumbnailTimingResult::made));
    fixture.now += 5 * kSecond;
    fixture.log.record(b.finish(ThumbnailTimingResult::made));

    const auto totals = fixture.log.totals();
    EXPECT_EQ(totals.lanes[0].busyNanoseconds, 25 * kSecond);
    EXPECT_EQ(totals.lanes[0].activeNanoseconds, 15 * kSecond);
    EXPECT_EQ(totals.lanes[0].made, 2);
    EXPECT_EQ(totals.slowest.at(0).sample.path, "/b.jpg") << "the longer work first";
}

TEST(ThumbnailTimingLog, SamplesEndOnTheirResultStep)
{
    Fixture fixture;
    // The result picks the step that takes the remaining time: 6, saving, for a made file and 1,
    // checks, for one already there.
    const auto made = fixture.run(ThumbnailTimingLane::wide, "/a", ThumbnailTimingResult::made, 3);
    EXPECT_EQ(made.stepNanoseconds[6], 3u);
    const auto cached = fixture.run(ThumbnailTimingLane::wide, "/a", ThumbnailTimingResult::alreadyThere, 3);
    EXPECT_EQ(cached.stepNanoseconds[1], 3u);
    const auto earlyFailure = fixture.run(ThumbnailTimingLane::wide, "/a", ThumbnailTimingResult::notMade, 3);
    EXPECT_EQ(earlyFailure.stepNanoseconds[1], 3u);

    // A failure counts as checks only while the checks are still open. Once lap 1 has closed them,
    // the remaining time goes to step 7.
    ThumbnailStopwatch late(ThumbnailTimingLane::wide, "/a", 1, &fixture.log);
    late.lap(0);
    late.lap(1);
    fixture.now += 4;
    EXPECT_EQ(late.finish(ThumbnailTimingResult::notMade).stepNanoseconds[7], 4u);
}

TEST(ThumbnailTimingLog, BucketsAndTheSlowestList)
{
    Fixture fixture;
    fixture.log.start();
    auto sample = fixture.run(ThumbnailTimingLane::wide, "/media/Photos/2020/a.nef", ThumbnailTimingResult::made, 9);
    // 399 and 400 sit on either side of the split between the two too-small counts. Lane, volume
    // and extension are the same, so both samples share one bucket.
    sample.embedded = {ThumbnailEmbeddedPreview::Kind::tooSmall, 400};
    fixture.log.record(sample);
    sample.embedded = {ThumbnailEmbeddedPreview::Kind::tooSmall, 399};
    fixture.log.record(sample);
    auto totals = fixture.log.totals();
    ASSERT_EQ(totals.buckets.size(), 1u);
    // These references point into totals, so they must not be used after totals is assigned again
    // further down.
    const auto& [key, bucket] = *totals.buckets.begin();
    EXPECT_EQ(key.kind, "NEF");
    // Compared with the key function's own answer instead of a fixed text, because the volume may
    // depend on what is mounted on the machine running the test.
    EXPECT_EQ(key.volume, ThumbnailTimingBucketKey::of(ThumbnailTimingLane::wide, "/media/Photos/2020/a.nef").volume);
    EXPECT_EQ(ThumbnailTimingBucketKey::of(ThumbnailTimingLane::wide, "/home/me/b").kind, "(no extension)");
    EXPECT_EQ(ThumbnailTimingBucketKey::of(ThumbnailTimingLane::wide, "/home/me/b").volume, "startup disk");
    EXPECT_EQ(bucket.embeddedTooSmall400AndOver, 1);
    EXPECT_EQ(bucket.embeddedTooSmallUnder400, 1);

    // Twenty files with work from 100 to 119 push out the two earlier ones of 9, leaving 100 in
    // last place. Files that were not made compete for the list too.
    for (uint64_t work = 100; work < 120; ++work)
        fixture.log.record(fixture.run(ThumbnailTimingLane::wide, "/x.jpg", ThumbnailTimingResult::notMade, work));
    auto equalToLast = fixture.run(ThumbnailTimingLane::wide, "/equal.jpg", ThumbnailTimingResult::notMade, 100);
    fixture.log.record(equalToLast);
    totals = fixture.log.totals();
    ASSERT_EQ(totals.slowest.size(), 20u);
    EXPECT_EQ(totals.slowest.back().workNanoseconds, 100u);
    EXPECT_NE(totals.slowest.back().sample.path, "/equal.jpg") << "a tie with the 20th does not enter";

    fixture.log.stop(false);
    EXPECT_FALSE(fixture.lines.empty());
    // Counted after the first stop has written its report, so a late record or a second stop would
    // show up as extra lines.
    const size_t written = fixture.lines.size();
    fixture.log.record(equalToLast);
    fixture.log.stop(false);
    EXPECT_EQ(fixture.lines.size(), written) << "after the run nothing changes";
}

// The shared log writes its report at the default level, which reaches the log as the process
// starts, under "Thumbnails".
TEST(ThumbnailTimingLog, TheSharedLogWritesAtTheDefaultLevel)
{
    std::vector<platform::LogMessage> seen;
    // Guards the vector in case messages arrive from more than one thread; it is read without the
    // lock only after the capture has ended.
    std::mutex lock;
    {
        platform::ScopedLogCapture capture([&](const platform::LogMessage& message) {
            std::lock_guard held(lock);
            if (message.category == "Thumbnails")
                seen.push_back(message);
        });
        ThumbnailTimingLog& shared = ThumbnailTimingLog::shared();
        shared.start();
        ThumbnailStopwatch stopwatch(ThumbnailTimingLane::wide, "/a.jpg", 1, &shared);
        stopwatch.lap(0);
        shared.record(stopwatch.finish(ThumbnailTimingResult::made));
        // The shared log outlives this test, so the run has to be closed here, and stopping is
        // also what writes the report.
        shared.stop(false);
    }
    ASSERT_FALSE(seen.empty());
    for (const platform::LogMessage& message : seen)
        EXPECT_EQ(message.level, platform::LogLevel::notice) << message.text;
}
