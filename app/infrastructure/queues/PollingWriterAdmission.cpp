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

QCoro::Task<bool> PollingWriterAdmission::acquireDeferredWriterAdmission()
{
    if (m_sharedAcquire) {
        auto asking = m_sharedAcquire();
        const std::optional<QUuid> owner = co_await std::move(asking);
        if (!owner)
            co_return false;
        m_sharedOwner = owner;
        co_return true;
    }
    auto waiting = pollUntilIdle([this] { return m_held || hasCatalogueMutationInProgress(); }, std::chrono::seconds(300),
                                 std::chrono::milliseconds(250));
    if (!co_await std::move(waiting))
        co_return false;
    m_held = true;
    co_return true;
}

void PollingWriterAdmission::releaseDeferredWriterAdmission()
{
    m_held = false;
    if (const std::optional<QUuid> owner = std::exchange(m_sharedOwner, std::nullopt); owner && m_sharedRelease)
        m_sharedRelease(*owner);
}

}  // namespace ovelmere
