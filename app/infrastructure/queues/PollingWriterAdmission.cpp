#include "app/infrastructure/queues/PollingWriterAdmission.h"

#include <chrono>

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

QCoro::Task<bool> PollingWriterAdmission::acquireDeferredWriterAdmission()
{
    auto waiting = pollUntilIdle([this] { return m_held || hasCatalogueMutationInProgress(); }, std::chrono::seconds(300),
                                 std::chrono::milliseconds(250));
    if (!co_await std::move(waiting))
        co_return false;
    m_held = true;
    co_return true;
}

}  // namespace ovelmere
