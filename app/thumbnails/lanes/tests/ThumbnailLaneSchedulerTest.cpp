/*
 * Tests the scheduler's counts alone with plain callbacks, then the coroutine helpers on the real
 * build lane, then the wait for both process-wide pools. Tests of the scheduler make their own, so
 * their counts do not mix, while the pools are shared by the whole program. Work put on those
 * pools refers to locals of its test, so each test waits for it to end before returning.
 */
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

using namespace ovelmere;

namespace {

// Admits a build that records its name in `order` when it resumes.
void admit(ThumbnailLaneScheduler& scheduler, std::vector<std::string>& order, std::string name)
{
    // `order` is held by reference and must outlive a parked build; `name` is copied because the
    // argument is gone by the time one resumes.
    scheduler.admitBuild([&order, name] { order.push_back(name); });
}

QCoreApplication& ensureApplication()
{
    // Static because QCoreApplication keeps referring to `argc` and `argv` for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "ThumbnailLaneSchedulerTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application = new QCoreApplication(argc, argv);
    return *application;
}

}  // namespace

TEST(ThumbnailLaneScheduler, AdmitsAnyNumberOfBuildsWithoutDisplayWork)
{
    ThumbnailLaneScheduler scheduler;
    std::vector<std::string> order;
    for (int i = 0; i < 50; ++i)
        admit(scheduler, order, std::to_string(i));
    EXPECT_EQ(order.size(), 50u);
    EXPECT_EQ(scheduler.buildRunning(), 50);
    EXPECT_EQ(scheduler.parkedCount(), 0u);
}

TEST(ThumbnailLaneScheduler, DisplayWorkLimitsBuildsToOneAndResumesParkedOnesInOrder)
{
    ThumbnailLaneScheduler scheduler;
    std::vector<std::string> order;
    for (const char* name : {"a", "b", "c", "d"})
        admit(scheduler, order, name);
    scheduler.displayStarted();
    admit(scheduler, order, "e");
    EXPECT_EQ(scheduler.parkedCount(), 1u) << "four running builds continue, a fifth parks";

    // The count falls from 4 to 1, which still fills the limit of 1; only the fourth finish brings
    // it to 0 and lets "e" in.
    for (int i = 0; i < 3; ++i)
        scheduler.buildFinished();
    EXPECT_EQ(scheduler.parkedCount(), 1u) << "one build still runs: at the limit";
    scheduler.buildFinished();
    EXPECT_EQ(order.back(), "e");
    EXPECT_EQ(scheduler.buildRunning(), 1);

    // The first display request is still in flight and "e" is running, so both of these park.
    admit(scheduler, order, "f");
    admit(scheduler, order, "g");
    scheduler.displayStarted();
    scheduler.displayFinished();
    EXPECT_EQ(scheduler.parkedCount(), 2u) << "one display request left: the limit stays 1";
    scheduler.buildFinished();
    EXPECT_EQ(order.back(), "f");
    EXPECT_EQ(scheduler.parkedCount(), 1u);

    admit(scheduler, order, "h");
    // With no display work left the limit is gone, so "g" and "h" join "f", which makes three
    // running.
    scheduler.displayFinished();
    EXPECT_EQ((std::vector<std::string>(order.end() - 2, order.end())), (std::vector<std::string>{"g", "h"}))
        << "the last display request ends: every parked build resumes, first parked first";
    EXPECT_EQ(scheduler.buildRunning(), 3);
    EXPECT_EQ(scheduler.displayInFlight(), 0);
}

TEST(ThumbnailLaneScheduler, SlotGuardsGiveTheirSlotBackOnce)
{
    ThumbnailLaneScheduler scheduler;
    // `BuildSlot` does not count the slot it is given, so it is taken by hand first; otherwise the
    // count would end at -1.
    ASSERT_TRUE(scheduler.tryStartBuild());
    {
        BuildSlot slot(scheduler);
        BuildSlot moved = std::move(slot);
        EXPECT_FALSE(slot.held());
        EXPECT_TRUE(moved.held());
    }
    EXPECT_EQ(scheduler.buildRunning(), 0);
    {
        DisplaySlot display(scheduler);
        EXPECT_EQ(scheduler.displayInFlight(), 1);
    }
    EXPECT_EQ(scheduler.displayInFlight(), 0);
}

TEST(ThumbnailLaneScheduler, BuildLaneRunsOneJobAtATimeWhileDisplayWorkIsInFlight)
{
    ensureApplication();
    ThumbnailLaneScheduler scheduler;
    std::atomic<int> running = 0;
    std::atomic<int> peak = 0;
    auto work = [&] {
        const int now = ++running;
        int seen = peak.load();
        // Raises `peak` to `now` unless another thread has already stored more; a failed exchange
        // reloads `seen`, and the comparison is made again.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {}
        // Long enough for jobs to overlap if they are allowed to.
        QThread::msleep(20);
        --running;
        return now;
    };

    auto display = std::make_unique<DisplaySlot>(scheduler);
    std::vector<QCoro::Task<int>> jobs;
    // A QCoro task starts running when it is called, so the first job takes the only slot here and
    // the other five park. They resume later, through the event loop that `waitFor` runs.
    for (int i = 0; i < 6; ++i)
        jobs.push_back(runOnBuildLane(work, scheduler));
    for (auto& job : jobs)
        QCoro::waitFor(job);
    EXPECT_EQ(peak.load(), 1);
    EXPECT_EQ(scheduler.buildRunning(), 0) << "every slot given back";

    display.reset();
    peak = 0;
    std::vector<QCoro::Task<int>> free;
    for (int i = 0; i < 4; ++i)
        free.push_back(runOnBuildLane(work, scheduler));
    for (auto& job : free)
        QCoro::waitFor(job);
    // The pool has at least 8 threads, so four jobs fit side by side.
    EXPECT_GT(peak.load(), 1) << "without display work builds run side by side";
    EXPECT_EQ(thumbnailBuildQueue().objectName(), "com.quenmoor.Ovelmere.thumbnail-io.build");
    EXPECT_EQ(thumbnailDisplayQueue().objectName(), "com.quenmoor.Ovelmere.thumbnail-io.display");
}

TEST(ThumbnailLaneScheduler, AdmittedWorkOfACancelledCallerTakesNoSlotOrGivesItsGrantedSlotBack)
{
    ensureApplication();
    ThumbnailLaneScheduler scheduler;
    int ran = 0;
    auto work = [&ran] { return ++ran; };
    EXPECT_EQ(QCoro::waitFor(runAdmittedOnBuildLane(work, [] { return true; }, scheduler)), std::nullopt);
    EXPECT_EQ(scheduler.buildRunning(), 0);

    // Parked behind a running build while display work is in flight, then cancelled.
    auto display = std::make_unique<DisplaySlot>(scheduler);
    // A build counted by hand fills the limit of 1, so the next one has to park.
    ASSERT_TRUE(scheduler.tryStartBuild());
    bool cancelled = false;
    auto parked = runAdmittedOnBuildLane(work, [&cancelled] { return cancelled; }, scheduler);
    QCoreApplication::processEvents();
    EXPECT_EQ(scheduler.parkedCount(), 1u);
    cancelled = true;
    // This counts the freed slot for the parked task and queues its resumption. The task itself
    // goes on only inside `waitFor`, where it finds `cancelled` true and gives the slot back, so
    // the count goes 1, 0, 1, 0.
    scheduler.buildFinished();
    EXPECT_EQ(QCoro::waitFor(parked), std::nullopt);
    EXPECT_EQ(scheduler.buildRunning(), 0) << "the granted slot went back unused";
    EXPECT_EQ(ran, 0);

    display.reset();
    // The same work does run for a caller that is not cancelled, and returns 1 because it never
    // ran before.
    EXPECT_EQ(QCoro::waitFor(runAdmittedOnBuildLane(work, [] { return false; }, scheduler)), std::optional(1));
    EXPECT_EQ(scheduler.buildRunning(), 0);
}

// The program's end waits for the photos still in work on either lane, up to its limit.
TEST(ThumbnailQueues, TheEndWaitsForPhotosStillInWork)
{
    std::atomic<bool> releaseBuild = false;
    std::atomic<bool> releaseDisplay = false;
    std::atomic<bool> buildFinished = false;
    std::atomic<bool> displayFinished = false;
    thumbnailBuildQueue().start([&] {
        while (!releaseBuild)
            std::this_thread::yield();
        buildFinished = true;
    });
    thumbnailDisplayQueue().start([&] {
        while (!releaseDisplay)
            std::this_thread::yield();
        displayFinished = true;
    });
    EXPECT_FALSE(waitForThumbnailQueues(std::chrono::milliseconds(0))) << "work is still running";
    releaseBuild = true;
    // Once the build job has set its flag, the display job alone is enough to make the next wait
    // run out.
    while (!buildFinished)
        std::this_thread::yield();
    EXPECT_FALSE(waitForThumbnailQueues(std::chrono::milliseconds(50))) << "the display lane's work is still running";
    // Released from another thread, so that the wait may already be under way. The two minutes are
    // only an upper bound; it returns once both lanes are idle.
    std::thread releaser([&] { releaseDisplay = true; });
    EXPECT_TRUE(waitForThumbnailQueues(std::chrono::minutes(2)));
    EXPECT_TRUE(displayFinished);
    releaser.join();
}
