#pragma once

#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>

#include "platform/threading/BootClock.h"

class QObject;

namespace ovelmere {

using BootClockNow = std::function<platform::BootClock::time_point()>;

// Waits measured on the boot clock. The event loop's timers stop counting while the machine
// sleeps, so these wake at least every `recheck` and end once the wait has passed on the boot
// clock. Main thread.
QCoro::Task<void> sleepOnBootClock(std::chrono::milliseconds wait, BootClockNow now = platform::BootClock::now,
                                   std::chrono::milliseconds recheck = std::chrono::seconds(1));

// Calls `action` on `context`'s thread once `wait` has passed on the boot clock; never when
// `context` is destroyed first.
void afterOnBootClock(QObject* context, std::chrono::milliseconds wait, std::function<void()> action,
                      BootClockNow now = platform::BootClock::now,
                      std::chrono::milliseconds recheck = std::chrono::seconds(1));

}  // namespace ovelmere
