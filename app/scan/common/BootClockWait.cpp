/*
 * Waits for a deadline on the boot clock by running short Qt timers and looking at the clock after
 * each. Both entry points fix the deadline once and take their step lengths from nextStep; the
 * coroutine loops, while the callback form arms itself again through a shared BootTimer.
 */
#include "app/scan/common/BootClockWait.h"

#include <algorithm>
#include <memory>

#include <QObject>
#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace ovelmere {
namespace {

using platform::BootClock;

// The next timer's length: what is left of the wait, at most `recheck`, never negative.
std::chrono::milliseconds nextStep(BootClock::time_point deadline, BootClock::time_point now,
                                   std::chrono::milliseconds recheck)
{
    // Rounded up, so that 0.4 ms left gives a 1 ms timer instead of a run of 0 ms ones. With 2500
    // ms left and a recheck of 1000 ms the steps are 1000, 1000 and 500. The clamp needs a recheck
    // that is not negative.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    return std::clamp(left, std::chrono::milliseconds(0), recheck);
}

struct BootTimer {
    QObject* context;
    BootClock::time_point deadline;
    std::function<void()> action;
    BootClockNow now;
    std::chrono::milliseconds recheck;
};

void arm(std::shared_ptr<BootTimer> timer, std::chrono::milliseconds step)
{
    // Copied out first, because the capture below moves timer away and the order in which
    // arguments are evaluated is not fixed.
    QObject* context = timer->context;
    QTimer::singleShot(step, context, [timer = std::move(timer)] {
        const BootClock::time_point now = timer->now();
        if (now >= timer->deadline)
            timer->action();
        else
            arm(timer, nextStep(timer->deadline, now, timer->recheck));
    });
}

}  // namespace

QCoro::Task<void> sleepOnBootClock(std::chrono::milliseconds wait, BootClockNow now, std::chrono::milliseconds recheck,
                                   Qt::TimerType timerType)
{
    const BootClock::time_point deadline = now() + std::max(wait, std::chrono::milliseconds(0));
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(timerType);
    // The body runs before the first test, so even a zero or negative wait goes through the event
    // loop once.
    do {
        timer.start(nextStep(deadline, now(), recheck));
        co_await timer;
    } while (now() < deadline);
}

void afterOnBootClock(QObject* context, std::chrono::milliseconds wait, std::function<void()> action,
                      BootClockNow now, std::chrono::milliseconds recheck)
{
    const BootClock::time_point start = now();
    auto timer = std::make_shared<BootTimer>(BootTimer{.context = context,
                                                       .deadline = start + std::max(wait, std::chrono::milliseconds(0)),
                                                       .action = std::move(action),
                                                       .now = std::move(now),
                                                       .recheck = recheck});
    // Computed before the call, since arm takes over the pointer that the deadline is read from.
    const std::chrono::milliseconds first = nextStep(timer->deadline, start, recheck);
    arm(std::move(timer), first);
}

}  // namespace ovelmere
