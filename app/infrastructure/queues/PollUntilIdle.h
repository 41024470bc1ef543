#pragma once

#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>

namespace ovelmere {

// Asks `busy` now and every `interval` after, with the event loop running between: true once it
// answers false, false when it still answers true after `limit`. Main thread.
QCoro::Task<bool> pollUntilIdle(std::function<bool()> busy, std::chrono::milliseconds limit,
                                std::chrono::milliseconds interval);

}  // namespace ovelmere
