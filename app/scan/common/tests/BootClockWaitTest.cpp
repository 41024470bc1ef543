#include "app/scan/common/BootClockWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

#include "app/scan/testing/CoreApplication.h"

namespace ovelmere {
namespace {

using namespace std::chrono_literals;
using platform::BootClock;

// Runs the event loop until `done` or `ms` milliseconds, and answers `done`.
bool spin(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// A boot clock the test moves by hand, as a machine's sleep moves the real one.
struct HandClock {
    std::shared_ptr<BootClock::time_point> at = std::make_shared<BootClock::time_point>(BootClock::now());
    BootClockNow now() const
    {
        return [at = at] { return *at; };
    }
};

TEST(BootClockWait, TheBootClockCountsAtLeastTheMonotonicTime)
{
    const auto monotonic = std::chrono::steady_clock::now().time_since_epoch();
    const auto boot = BootClock::now().time_since_epoch();
    EXPECT_GE(boot, monotonic);
    EXPECT_LE(boot, BootClock::now().time_since_epoch());
}

TEST(BootClockWait, AWaitEndsWhenTheBootClockPassesItsEndAndNotBefore)
{
    testing::ensureCoreApplication();
    HandClock clock;
    bool slept = false;
    auto sleeping = [](BootClockNow now, bool& done) -> QCoro::Task<void> {
        auto waiting = sleepOnBootClock(std::chrono::hours(1), std::move(now), 1ms);
        co_await std::move(waiting);
        done = true;
    }(clock.now(), slept);
    int fired = 0;
    QObject context;
    afterOnBootClock(&context, std::chrono::hours(1), [&] { ++fired; }, clock.now(), 1ms);

    // However many times the timers look, an hour has not passed on the boot clock.
    spin([] { return false; }, 50);
    EXPECT_FALSE(slept);
    EXPECT_EQ(fired, 0);

    // The machine slept for an hour: the next look ends both waits.
    *clock.at += std::chrono::hours(1);
    ASSERT_TRUE(spin([&] { return slept && fired == 1; }, 30000));
    spin([] { return false; }, 20);
    EXPECT_EQ(fired, 1);
}

TEST(BootClockWait, ATimerWhoseContextWentFirstNeverFires)
{
    testing::ensureCoreApplication();
    HandClock clock;
    int fired = 0;
    auto context = std::make_unique<QObject>();
    afterOnBootClock(context.get(), 1h, [&] { ++fired; }, clock.now(), 1ms);
    spin([] { return false; }, 10);
    context.reset();
    *clock.at += 2h;
    bool marker = false;
    QObject other;
    afterOnBootClock(&other, 0ms, [&] { marker = true; });
    ASSERT_TRUE(spin([&] { return marker; }, 30000));
    spin([] { return false; }, 20);
    EXPECT_EQ(fired, 0);
}

}  // namespace
}  // namespace ovelmere
