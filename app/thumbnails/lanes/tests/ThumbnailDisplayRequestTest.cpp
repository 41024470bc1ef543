#include "app/thumbnails/lanes/ThumbnailDisplayRequest.h"

#include <atomic>

#include <gtest/gtest.h>

#include "app/thumbnails/testing/FakeThumbnailServices.h"

using namespace ovelmere;

TEST(ThumbnailDisplayRequest, AbandonedWorkNeverRunsAndOnlyWaitedForWorkHoldsBuildsBack)
{
    ovelmere::testing::ensureCoreApplication();
    ThumbnailLaneScheduler scheduler;
    QThreadPool pool;
    std::atomic<int> ran = 0;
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
