#include "app/browse/KeywordStore.h"

#include <QPointer>

#include "app/browse/CatalogueCurationLease.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

KeywordStore::KeywordStore(CatalogueCurationLease& lease, QObject* parent)
    : QObject(parent)
    , m_lease(lease)
{
}

QCoro::Task<void> KeywordStore::removeKeyword(std::string path, int64_t imageId)
{
    if (!m_lease.claim(QStringLiteral("The keyword was not removed.")))
        co_return;
    QPointer self(this);
    QPointer<CatalogueCurationLease> lease(&m_lease);  // read after the wait, when `this` may be gone
    auto removing = coreapi::removeKeywordForIds({imageId}, path);
    co_await removing;
    if (lease)
        lease->release();
    if (!self)
        co_return;
    emit changeTokenChanged(++m_changeToken);
}

void KeywordStore::present(std::vector<int64_t> ids, bool collapse)
{
    if (!ids.empty())
        emit presentRequested(ids, collapse);
}

}  // namespace ovelmere
