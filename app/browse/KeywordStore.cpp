/*
 * Removes keywords from photos through the core API in coroutines, each taking the curation claim
 * before its first wait and releasing it after its last removal. Either the store or the lease may
 * be destroyed during a wait, so both are watched by guarded pointers, and the store's members are
 * not touched again until it is known to live. A finished removal raises the change token by one.
 */
#include "app/browse/KeywordStore.h"

#include <set>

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

QCoro::Task<void> KeywordStore::removeKeywords(std::vector<std::string> keywords, std::vector<int64_t> ids,
                                               bool collapse)
{
    // The claim is tested last, so empty input returns without taking one that would then have to
    // be released.
    if (keywords.empty() || ids.empty() || !m_lease.claim(QStringLiteral("The keywords were not removed.")))
        co_return;
    QPointer self(this);
    QPointer<CatalogueCurationLease> lease(&m_lease);
    if (collapse) {
        auto pairing = coreapi::expandCollapseGroupIds(ids);
        ids = co_await pairing;
    }
    auto reading = coreapi::keywordVocabulary();
    const std::vector<coreapi::KeywordNode> vocabulary = co_await reading;
    // One label can stand at several nodes, and each of their paths is removed. The set keeps a
    // path matched twice, by label and by path, from being removed twice.
    std::set<std::string> paths;
    for (const std::string& keyword : keywords)
        for (const coreapi::KeywordNode& node : vocabulary)
            if (node.label == keyword || node.path == keyword)
                paths.insert(node.path);
    for (const std::string& path : paths) {
        auto removing = coreapi::removeKeywordForIds(ids, path);
        co_await removing;
    }
    if (lease)
        lease->release();
    // One token step covers the whole batch, even when no keyword matched the vocabulary.
    if (self)
        emit changeTokenChanged(++m_changeToken);
}

void KeywordStore::present(std::vector<int64_t> ids, bool collapse)
{
    if (!ids.empty())
        emit presentRequested(ids, collapse);
}

}  // namespace ovelmere
