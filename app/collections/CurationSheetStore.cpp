/*
 * Keeps the photos a sheet acts on and brackets every write between beginWrite and finishWrite,
 * which share one claim carried in Write.
 */
#include "app/collections/CurationSheetStore.h"

#include <utility>

#include <QPointer>

#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

CurationSheetStore::CurationSheetStore(CatalogueCurationLease& lease, QObject* parent)
    : QObject(parent)
    , m_lease(lease)
{
}

void CurationSheetStore::setPresenting(bool presenting)
{
    // The new value is stored before the signal, so a slot that reads isPresenting sees it.
    if (std::exchange(m_isPresenting, presenting) != presenting)
        emit isPresentingChanged(presenting);
}

void CurationSheetStore::present(std::vector<int64_t> ids, bool collapse)
{
    if (ids.empty())
        return;
    // Targets are set first because the signal may make listeners read them.
    m_targetIDs = std::move(ids);
    m_rawCollapse = collapse;
    setPresenting(true);
}

QCoro::Task<std::optional<CurationSheetStore::Write>> CurationSheetStore::beginWrite(std::vector<int64_t> ids,
                                                                                      bool collapse)
{
    // Claimed before the first suspension, so the claim already covers the widening.
    std::optional<CatalogueCurationLease::Claim> claim = m_lease.claim();
    if (!claim)
        co_return std::nullopt;
    QPointer self(this);
    if (collapse) {
        auto widening = coreapi::expandCollapseGroupIds(std::move(ids));
        ids = co_await widening;
    }
    if (!self || ids.empty())
        co_return std::nullopt;
    co_return Write{std::move(*claim), std::move(ids)};
}

void CurationSheetStore::noteOutsideChange()
{
    emit changeTokenChanged(++m_changeToken);
}

void CurationSheetStore::finishWrite(Write& write)
{
    // Directly connected slots run here while the claim is still held.
    emit changeTokenChanged(++m_changeToken);
    write.claim.release();
}

}  // namespace ovelmere
