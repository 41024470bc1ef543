/*
 * Grants the writer admission once no other catalogue mutation is running, looking again every 250
 * ms and giving up with false after 300 s.
 */
#include "app/lightroom/PollingWriterAdmission.h"

#include <chrono>

#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace ovelmere {

PollingWriterAdmission::PollingWriterAdmission(std::function<bool()> othersBusy)
    : m_othersBusy(std::move(othersBusy))
{
}

bool PollingWriterAdmission::hasCatalogueMutationInProgress() const
{
    return m_held || (m_othersBusy && m_othersBusy());
}

QCoro::Task<bool> PollingWriterAdmission::acquireDeferredWriterAdmission()
{
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 300s;
    while (hasCatalogueMutationInProgress()) {
        if (std::chrono::steady_clock::now() >= deadline)
            co_return false;
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(250ms);
        co_await timer;
    }
    // Nothing is awaited between the last check and this line, so no other coroutine on this
    // thread can slip in.
    m_held = true;
    co_return true;
}

}  // namespace ovelmere
