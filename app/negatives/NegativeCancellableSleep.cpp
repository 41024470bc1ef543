/*
 * Waits on one waker that either a timer or the token's cancellation can wake, then reads the
 * token again to decide the result.
 */
#include "app/negatives/NegativeCancellableSleep.h"

#include "app/negatives/NegativeWaker.h"

#include <QCoreApplication>
#include <QTimer>

namespace ovelmere::negatives {

QCoro::Task<bool> sleepUnlessCancelled(std::chrono::milliseconds duration,
                                       std::shared_ptr<AdmissionCancellationToken> token)
{
    if (token && token->isCancelled())
        co_return false;
    auto waker = std::make_shared<NegativeWaker>();
    std::weak_ptr<NegativeWaker> weak = waker;
    QTimer::singleShot(duration, QCoreApplication::instance(), [weak] {
        if (auto w = weak.lock())
            w->wake();
    });
    std::optional<uint64_t> observation;
    if (token)
        observation = token->observe([weak] {
            // Posted to the application object's thread, so the waker is woken there whichever
            // thread cancels.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [weak] {
                if (auto w = weak.lock())
                    w->wake();
            }, Qt::QueuedConnection);
        });
    co_await waker->wait();
    if (token && observation)
        token->removeObserver(*observation);
    // A cancellation that arrives just as the timer fires still gives false.
    co_return !(token && token->isCancelled());
}

}  // namespace ovelmere::negatives
