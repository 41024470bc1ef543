/*
 * Grants one writer admission, either through a shared coordinator's callbacks or by polling a
 * busy check. The polled path records the grant in a flag and the shared path in an owner id;
 * release clears both and hands the id back.
 */
#include "app/infrastructure/queues/PollingWriterAdmission.h"

#include <chrono>
#include <utility>

#include "app/infrastructure/queues/PollUntilIdle.h"

namespace ovelmere {

PollingWriterAdmission::PollingWriterAdmission(std::function<bool()> othersBusy)
    : m_othersBusy(std::move(othersBusy))
{
}

bool PollingWriterAdmission::hasCatalogueMutationInProgress() const
{
    return m_othersBusy && m_othersBusy();
}

void PollingWriterAdmission::setShared(SharedAcquire acquire, std::function<void(QUuid)> release)
{
    m_sharedAcquire = std::move(acquire);
    m_sharedRelease = std::move(release);
}

QCoro::Task<bool> PollingWriterAdmission::acquireDeferredWriterAdmission(std::function<bool()> cancelled)
{
    // An empty function means the wait cannot be cancelled.
    const auto isCancelled = [cancelled] { return cancelled && cancelled(); };
    if (isCancelled())
        co_return false;
    if (m_sharedAcquire) {
        auto asking = m_sharedAcquire(cancelled);
        const std::optional<QUuid> owner = co_await std::move(asking);
        if (!owner)
            co_return false;
        m_sharedOwner = owner;
        co_return true;
    }
    // A cancellation ends the poll as idleness would; it is told apart once the poll is over.
    const auto busy = [this, isCancelled] { return !isCancelled() && (m_held || hasCatalogueMutationInProgress()); };
    auto waiting = pollUntilIdle(busy, std::chrono::seconds(300), std::chrono::milliseconds(250));
    if (!co_await std::move(waiting) || isCancelled())
        co_return false;
    // Later waiters see this flag through the busy closure and keep polling until release;
    // hasCatalogueMutationInProgress leaves it out.
    m_held = true;
    co_return true;
}

void PollingWriterAdmission::releaseDeferredWriterAdmission()
{
    m_held = false;
    // The id is cleared before the callback runs, so a repeated release does not hand it back
    // twice.
    if (const std::optional<QUuid> owner = std::exchange(m_sharedOwner, std::nullopt); owner && m_sharedRelease)
        m_sharedRelease(*owner);
}

}  // namespace ovelmere
