/*
 * Checks how display work on a thread pool behaves when its request is waited for, left in the
 * background, abandoned or dropped from the queue. The measure throughout is the scheduler's
 * display count, since that is what holds builds back. Each test has its own scheduler and pool,
 * so the count starts at 0 and only the work under test changes it.
 */
#include "app/thumbnails/lanes/ThumbnailDisplayRequest.h"

#include <atomic>

#include <QSemaphore>
#include <gtest/gtest.h>

#include "app/thumbnails/testing/FakeThumbnailServices.h"

using namespace ovelmere;

TEST(ThumbnailDisplayRequest, AbandonedWorkNeverRunsAndOnlyWaitedForWorkHoldsBuildsBack)
{
    ovelmere::testing::ensureCoreApplication();
    ThumbnailLaneScheduler scheduler;
    QThreadPool pool;
    std::atomic<int> ran = 0;
    // No count can be -1, so a later value proves that the work ran and looked.
    std::atomic<int64_t> displaySeen = -1;

    auto abandoned = std::make_shared<ThumbnailDisplayRequest>();
    abandoned->abandon();
    const auto nothing = QCoro::waitFor(runTileSourceWork(abandoned, true, pool, [&] { return ++ran; }, scheduler));
    EXPECT_FALSE(nothing.has_value());
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(scheduler.displayInFlight(), 0) << "it never touched the display count";

    auto waited = std::make_shared<ThumbnailDisplayRequest>();
    const auto shown = QCoro::waitFor(runTileSourceWork(
        waited, true, pool, [&] { displaySeen = scheduler.displayInFlight(); return 7; }, scheduler));
    EXPECT_EQ(shown, 7);
    EXPECT_EQ(displaySeen, 1);
    EXPECT_EQ(scheduler.displayInFlight(), 0);

    auto background = std::make_shared<ThumbnailDisplayRequest>();
    QCoro::waitFor(runTileSourceWork(background, false, pool, [&] { displaySeen = scheduler.displayInFlight(); return 1; },
                                     scheduler));
    EXPECT_EQ(displaySeen, 0) << "background tile work never throttles builds";
}

TEST(ThumbnailDisplayRequest, QueuedDisplayWorkCountsFromItsQueueingUntilItsItemEnds)
{
    ovelmere::testing::ensureCoreApplication();
    ThumbnailLaneScheduler scheduler;
    QThreadPool pool;
    // With a single thread, held by a job that blocks on `release`, whatever is queued next has to
    // wait.
    pool.setMaxThreadCount(1);
    QSemaphore started;
    QSemaphore release;
    auto occupy = [&] {
        pool.start([&] {
            started.release();
            release.acquire();
        });
        // Waits until the blocking job really has the thread. Each round leaves both semaphores at
        // 0, so `occupy` can be used again.
        started.acquire();
    };
    occupy();

    std::atomic<int64_t> displaySeen = -1;
    std::atomic<int> ran = 0;
    auto waited = std::make_shared<ThumbnailDisplayRequest>();
    auto shown = runQueuedDisplayWork(waited, pool, [&] { displaySeen = scheduler.displayInFlight(); return 7; }, scheduler);
    auto abandoned = std::make_shared<ThumbnailDisplayRequest>();
    auto nothing = runQueuedDisplayWork(abandoned, pool, [&] { return ++ran; }, scheduler);
    // Abandoned after queueing, the item keeps its place and its count until its turn comes, and
    // then skips its work.
    abandoned->abandon();
    EXPECT_EQ(scheduler.displayInFlight(), 2) << "both count while they wait";
    release.release();
    EXPECT_EQ(QCoro::waitFor(shown), 7);
    EXPECT_EQ(displaySeen, 2) << "the abandoned item still waited behind it";
    EXPECT_FALSE(QCoro::waitFor(nothing).has_value());
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(scheduler.displayInFlight(), 0) << "the abandoned item gave its count back";

    // An item dropped from the queue unrun gives its count back too; its caller never resumes.
    occupy();
    auto dropped = runQueuedDisplayWork(std::make_shared<ThumbnailDisplayRequest>(), pool, [&] { return ++ran; }, scheduler);
    EXPECT_EQ(scheduler.displayInFlight(), 1);
    pool.clear();
    EXPECT_EQ(scheduler.displayInFlight(), 0);
    // The blocking job must be let go before `waitForDone`, which would otherwise never return.
    release.release();
    pool.waitForDone();
    EXPECT_EQ(ran, 0);
}
