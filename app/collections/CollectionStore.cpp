#include "app/collections/CollectionStore.h"

#include <QPointer>
#include <QString>

#include "app/collections/CatalogueCurationLease.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

std::string trimmedTypedName(const std::string& text)
{
    return QString::fromStdString(text).trimmed().toStdString();
}

QString photoPhrase(int64_t count)
{
    return count == 1 ? QStringLiteral("1 photo") : QString::number(count) + QStringLiteral(" photos");
}

CollectionStore::CollectionStore(CatalogueCurationLease& lease, QObject* parent)
    : QObject(parent)
    , m_lease(lease)
{
}

void CollectionStore::setPresenting(bool presenting)
{
    if (std::exchange(m_isPresenting, presenting) != presenting)
        emit isPresentingChanged(presenting);
}

void CollectionStore::setLabels(std::vector<std::string> labels)
{
    if (labels == m_labels)
        return;
    m_labels = std::move(labels);
    emit labelsChanged();
}

void CollectionStore::present(std::vector<int64_t> ids, bool collapse)
{
    if (ids.empty())
        return;
    const bool changed = ids != m_targetIDs || collapse != m_rawCollapse;
    m_targetIDs = std::move(ids);
    m_rawCollapse = collapse;
    if (changed)
        emit targetsChanged();
    setPresenting(true);
}

QCoro::Task<void> CollectionStore::apply(std::vector<std::string> labels)
{
    if (m_targetIDs.empty())
        co_return;
    std::vector<std::string> names;
    for (const std::string& label : labels)
        if (std::string name = trimmedTypedName(label); !name.empty())
            names.push_back(std::move(name));
    if (names.empty())
        co_return;
    std::optional<CatalogueCurationLease::Claim> claim = m_lease.claim();
    if (!claim)
        co_return;
    QPointer self(this);
    std::vector<int64_t> ids = m_targetIDs;
    if (m_rawCollapse) {
        auto widening = coreapi::expandCollapseGroupIds(std::move(ids));
        ids = co_await widening;
    }
    if (!self || ids.empty())
        co_return;
    auto writing = coreapi::addCollectionLabelsForIds(std::move(ids), std::move(names));
    co_await writing;
    if (self)
        emit changeTokenChanged(++m_changeToken);
    claim->release();
}

QCoro::Task<void> CollectionStore::removeFromCollections(std::vector<int64_t> ids, std::vector<std::string> labels,
                                                         bool collapse)
{
    if (ids.empty() || labels.empty())
        co_return;
    std::optional<CatalogueCurationLease::Claim> claim = m_lease.claim();
    if (!claim)
        co_return;
    QPointer self(this);
    if (collapse) {
        auto widening = coreapi::expandCollapseGroupIds(std::move(ids));
        ids = co_await widening;
    }
    if (!self || ids.empty())
        co_return;
    auto writing = coreapi::removeImagesFromCollections(std::move(ids), std::move(labels));
    co_await writing;
    if (self)
        emit changeTokenChanged(++m_changeToken);
    claim->release();
}

QCoro::Task<void> CollectionStore::loadLabels()
{
    QPointer self(this);
    auto loading = coreapi::keywordLabels();
    std::vector<std::string> labels = co_await loading;
    if (self)
        setLabels(std::move(labels));
}

}  // namespace ovelmere
