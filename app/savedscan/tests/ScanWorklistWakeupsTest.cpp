/*
 * Checks the bounded wake-ups between a producer thread, whose signal blocks once four are
 * outstanding, and a consumer that awaits wait. A wait frees one place, finish ends the flow after
 * the buffered wake-ups are taken, and finishing or cancelling through the shared token makes a
 * blocked signal return false.
 */
#include "app/savedscan/ScanWorklistWakeups.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

using namespace ovelmere;
using Clock = std::chrono::steady_clock;

namespace {

// Created on the first call and shared by both tests, because a process may hold only one
// QCoreApplication.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "ScanWorklistWakeupsTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

}  // namespace

TEST(ScanWorklistWakeups, FourOutstandingThenTheProducerWaitsForTheConsumer)
{
    ensureApplication();
    auto token = std::make_shared<WholeMachineDiscoveryCancelToken>();
    ScanWorklistWakeups wakeups(token);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(wakeups.signal());
    auto fifth = std::async(std::launch::async, [&wakeups] { return wakeups.signal(); });
    // Timing out is the expected result: the fifth signal stays blocked until the wait below takes
    // one.
    EXPECT_EQ(fifth.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_TRUE(QCoro::waitFor(wakeups.wait()));
    EXPECT_TRUE(fifth.get());

    wakeups.finish();
    // Five signals went in and one was taken, so exactly four remain.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(QCoro::waitFor(wakeups.wait())) << "buffered wake-ups are still taken";
    EXPECT_FALSE(QCoro::waitFor(wakeups.wait()));
    EXPECT_FALSE(wakeups.signal());
}

TEST(ScanWorklistWakeups, CancellingOrFinishingReleasesABlockedProducer)
{
    ensureApplication();
    auto token = std::make_shared<WholeMachineDiscoveryCancelToken>();
    ScanWorklistWakeups cancelled(token);
    for (int i = 0; i < 4; ++i)
        cancelled.signal();
    auto blocked = std::async(std::launch::async, [&cancelled] { return cancelled.signal(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        // The flag is set under the token's lock and nothing else is called, so the blocked signal
        // has to notice it by itself.
        std::lock_guard guard(token->lock);
        token->cancelled = true;
    }
    // A generous upper limit for slow machines, not an expected delay.
    EXPECT_EQ(blocked.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(blocked.get());
    EXPECT_FALSE(cancelled.signal()) << "at once after the cancel";

    ScanWorklistWakeups finished(std::make_shared<WholeMachineDiscoveryCancelToken>());
    for (int i = 0; i < 4; ++i)
        finished.signal();
    auto waiting = std::async(std::launch::async, [&finished] { return finished.signal(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished.finish();
    EXPECT_EQ(waiting.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(waiting.get());

    // A consumer waiting with nothing buffered is woken by a producer on another thread.
    ScanWorklistWakeups live(std::make_shared<WholeMachineDiscoveryCancelToken>());
    std::thread producer([&live] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        live.signal();
    });
    EXPECT_TRUE(QCoro::waitFor(live.wait()));
    producer.join();
}
