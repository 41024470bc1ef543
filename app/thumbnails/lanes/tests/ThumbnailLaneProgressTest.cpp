/*
 * Feeds outcomes and made-up points in time to a lane's progress and checks what `note` asks for
 * and what `take` returns. Time is passed in, so the quarter-second edge can be tested to the
 * millisecond. Each `take` empties the counts and starts a new interval, so later checks build on
 * earlier ones.
 */
#include "app/thumbnails/lanes/ThumbnailLaneProgress.h"

#include <gtest/gtest.h>

using namespace ovelmere;
using Progress = ThumbnailLaneProgress;
using Outcome = ThumbnailBuildOutcome;
using std::chrono::milliseconds;

TEST(ThumbnailLaneProgress, TheStepIsOnePercentOfTheLaneAndAtLeastOne)
{
    struct Case { size_t records; int64_t step; };
    // One percent is rounded down, 250 giving 2 and 2,030 giving 20; 0 and 99 would give 0 and are
    // raised to 1.
    for (const Case c : {Case{0, 1}, Case{99, 1}, Case{100, 1}, Case{250, 2}, Case{2'030, 20}}) {
        SCOPED_TRACE(c.records);
        EXPECT_EQ(Progress::progressStep(c.records), c.step);
    }
}

TEST(ThumbnailLaneProgress, OtherOutcomesWaitForAStepOrAQuarterSecond)
{
    const Progress::Clock::time_point start{};
    Progress progress(1'000, start);  // a step of 10
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(progress.note(Outcome::cachedAlready, start + milliseconds(10 * i)), Progress::Next::wait) << i;
    EXPECT_EQ(progress.note(Outcome::writeFailed, start + milliseconds(100)), Progress::Next::publish) << "a whole step";
    EXPECT_EQ(progress.take(start + milliseconds(100)),
              (Progress::Counts{.processed = 10, .writeFailures = 1, .alreadyThere = 9}))
        << "the files whose thumbnail was already there are counted apart";

    // The last `take` was at 100 ms, so 349 is one millisecond short and 350 is exactly a quarter
    // second later.
    EXPECT_EQ(progress.note(Outcome::setAside, start + milliseconds(349)), Progress::Next::wait);
    EXPECT_EQ(progress.note(Outcome::setAside, start + milliseconds(350)), Progress::Next::publish) << "0.25 s passed";
    EXPECT_EQ(progress.take(start + milliseconds(350)).processed, 2);

    // Photos handed on or never started are not processed, and publish nothing even late.
    EXPECT_EQ(progress.note(Outcome::needsFullDecode, start + milliseconds(900)), Progress::Next::wait);
    EXPECT_EQ(progress.note(Outcome::cancelled, start + milliseconds(900)), Progress::Next::wait);
    EXPECT_EQ(progress.take(start + milliseconds(900)), Progress::Counts{});
}

TEST(ThumbnailLaneProgress, EveryBuiltThumbnailPublishesAndEvery200thChecksTheRoomFirst)
{
    const Progress::Clock::time_point start{};
    Progress progress(10'000, start);
    // The step here is 100 and time stands still, so publishing after a single file can only come
    // from the outcome `built`. The 200th is still recognised although `take` empties the counts
    // each time.
    for (int built = 1; built <= 400; ++built) {
        const Progress::Next expected = built % 200 == 0 ? Progress::Next::checkRoomThenPublish : Progress::Next::publish;
        ASSERT_EQ(progress.note(Outcome::built, start), expected) << built;
        ASSERT_EQ(progress.take(start), (Progress::Counts{.processed = 1, .built = 1}));
    }
}
