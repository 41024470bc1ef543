#include "app/infrastructure/queues/DeferredWriterStart.h"

#include <utility>

namespace ovelmere {

DeferredWriterStart::DeferredWriterStart(DeferredWriterAdmission& writers)
    : m_writers(writers)
{
}

bool DeferredWriterStart::deferWhileBusy(QObject* owner, std::function<void()> start)
{
    if (!m_writers.hasCatalogueMutationInProgress())
        return false;
    const int ticket = ++m_counter;
    m_waiting = ticket;
    waitForAdmission(QPointer<QObject>(owner), ticket, std::move(start));
    return true;
}

QCoro::Task<void> DeferredWriterStart::waitForAdmission(QPointer<QObject> owner, int ticket,
                                                        std::function<void()> start)
{
    DeferredWriterAdmission& writers = m_writers;
    // A withdrawn ticket stops waiting: it would start nothing. The owner is asked first, since
    // this object goes with it.
    const auto withdrawn = [this, owner, ticket] { return !owner || m_withdrawn.contains(ticket); };
    auto waiting = writers.acquireDeferredWriterAdmission(withdrawn);
    const bool admitted = co_await std::move(waiting);
    // The owner holds this object: once it is gone neither may be touched.
    if (!owner) {
        if (admitted)
            writers.releaseDeferredWriterAdmission();
        co_return;
    }
    if (!admitted) {
        m_withdrawn.erase(ticket);
        if (m_waiting == ticket)
            m_waiting.reset();
        co_return;
    }
    if (claim(ticket))
        start();
    writers.releaseDeferredWriterAdmission();
}

bool DeferredWriterStart::claim(int ticket)
{
    const bool withdrawn = m_withdrawn.erase(ticket) > 0;
    if (m_waiting == ticket)
        m_waiting.reset();
    if (withdrawn)
        return false;
    m_didCommit = true;
    return true;
}

bool DeferredWriterStart::withdraw()
{
    if (m_waiting) {
        m_withdrawn.insert(*m_waiting);
        m_waiting.reset();
        return true;
    }
    return !m_didCommit;
}

}  // namespace ovelmere
