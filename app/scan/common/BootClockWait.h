#pragma once

#include <chrono>
#include <functional>

#include <QtCore/qnamespace.h>
#include <qcoro/qcorotask.h>

#include "platform/threading/BootClock.h"

class QObject;

namespace ovelmere {

using BootClockNow = std::function<platform::BootClock::time_point()>;

// Waits measured on the boot clock. The event loop's timers stop counting while the machine
// sleeps, so these wake at least every `recheck` and end once the wait has passed on the boot
// clock. `timerType`: Qt::PreciseTimer for a wait that must not end late by the coarse
// timer's tolerance. Main thread.
QCoro::Task<void> sleepOnBootClock(std::chrono::milliseconds wait, BootClockNow now = platform::BootClock::now,
                                   std::chrono::milliseconds recheck = std::chrono::seconds(1),
                                   Qt::TimerType timerType = Qt::CoarseTimer);

// Calls `action` on `context`'s thread once `wait` has passed on the boot clock; never when
// `context` is destroyed first.
void afterOnBootClock(QObject* context, std::chrono::milliseconds wait, std::function<void()> action,
                      BootClockNow now = platform::BootClock::now,
                      std::chrono::milliseconds recheck = std::chrono::seconds(1));

}  // namespace ovelmere
