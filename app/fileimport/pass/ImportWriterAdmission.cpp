/*
 * Gives a pass its place among the catalogue writers as a move-only holder of one id, which goes
 * back through the release hook at most once, on release, reassignment or destruction. An empty
 * optional from the wait means refusal, while a holder without an id means no wait was needed.
 */
#include "app/fileimport/pass/ImportWriterAdmission.h"

#include <utility>

namespace ovelmere {

HeldImportWriterAdmission::HeldImportWriterAdmission(std::function<void(QUuid)> release, QUuid id)
    : m_release(std::move(release)), m_id(id)
{
}

HeldImportWriterAdmission::HeldImportWriterAdmission(HeldImportWriterAdmission&& other) noexcept
    : m_release(std::move(other.m_release)), m_id(std::exchange(other.m_id, std::nullopt))
{
}

HeldImportWriterAdmission& HeldImportWriterAdmission::operator=(HeldImportWriterAdmission&& other) noexcept
{
    if (this != &other) {
        // Gives back the id held so far; overwriting it would leave that admission taken.
        release();
        m_release = std::move(other.m_release);
        m_id = std::exchange(other.m_id, std::nullopt);
    }
    return *this;
}

void HeldImportWriterAdmission::release()
{
    // The id is cleared before the hook runs, so a repeated or nested release finds nothing.
    if (const std::optional<QUuid> id = std::exchange(m_id, std::nullopt); id && m_release)
        m_release(*id);
}

QCoro::Task<std::optional<HeldImportWriterAdmission>> takeImportWriterAdmission(
    ImportWriterAdmission admission, std::optional<FileImportReservation> reservation)
{
    if (!admission.acquire)
        co_return HeldImportWriterAdmission{};
    if (!reservation && !(admission.mutationInProgress && admission.mutationInProgress()))
        co_return HeldImportWriterAdmission{};
    auto waiting = admission.acquire(reservation);
    const std::optional<QUuid> id = co_await std::move(waiting);
    if (!id)
        co_return std::nullopt;
    co_return HeldImportWriterAdmission(std::move(admission.release), *id);
}

}  // namespace ovelmere
