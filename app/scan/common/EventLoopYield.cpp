/*
 * Suspends the calling coroutine on a zero-length timer that the event loop fires.
 */
#include "app/scan/common/EventLoopYield.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace ovelmere {

QCoro::Task<void> yieldToEventLoop()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}

}  // namespace ovelmere
