/*
 * Polls a check from a coroutine that suspends on a single-shot timer between looks.
 */
#include "app/infrastructure/queues/PollUntilIdle.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace ovelmere {

QCoro::Task<bool> pollUntilIdle(std::function<bool()> busy, std::chrono::milliseconds limit,
                                std::chrono::milliseconds interval)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (busy()) {
        // The check comes before the deadline, so a limit of zero still asks once.
        if (std::chrono::steady_clock::now() >= deadline)
            co_return false;
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(interval);
        co_await timer;
    }
    co_return true;
}

}  // namespace ovelmere
