/*
 * Adds photos to collections and takes them out through the core, and holds the label list that
 * loadLabels fetches. Both writes run the same course: beginWrite takes the claim and settles the
 * ids, one core call does the work, and finishWrite announces it. The store may be destroyed while
 * a coroutine is suspended, so a QPointer taken before the first suspension decides whether
 * members may still be touched.
 */
#include "app/collections/CollectionStore.h"

#include <algorithm>

#include <QPointer>
#include <QString>

#include "app/collections/CatalogueCurationLease.h"
#include "app/collections/CurationLabels.h"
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
    : CurationSheetStore(lease, parent)
{
}

void CollectionStore::setLabels(std::vector<std::string> labels)
{
    // Compares position by position, so the same names in another order count as a change. A list
    // that differs only in composed or decomposed accents keeps the old spelling and emits
    // nothing.
    if (std::equal(labels.begin(), labels.end(), m_labels.begin(), m_labels.end(), sameCurationName))
        return;
    m_labels = std::move(labels);
    emit labelsChanged();
}

QCoro::Task<void> CollectionStore::apply(std::vector<std::string> labels)
{
    if (targetIDs().empty())
        co_return;
    std::vector<std::string> names;
    for (const std::string& label : labels)
        if (std::string name = trimmedTypedName(label); !name.empty())
            names.push_back(std::move(name));
    if (names.empty())
        co_return;
    QPointer self(this);
    // The ids are copied into the coroutine, so presenting the sheet for other photos meanwhile
    // does not alter this write.
    auto beginning = beginWrite(targetIDs(), rawCollapse());
    std::optional<Write> write = co_await std::move(beginning);
    if (!write)
        co_return;
    auto writing = coreapi::addCollectionLabelsForIds(write->ids, std::move(names));
    co_await writing;
    if (self)
        finishWrite(*write);
}

QCoro::Task<void> CollectionStore::removeFromCollections(std::vector<int64_t> ids, std::vector<std::string> labels,
                                                         bool collapse)
{
    if (ids.empty() || labels.empty())
        co_return;
    QPointer self(this);
    auto beginning = beginWrite(std::move(ids), collapse);
    std::optional<Write> write = co_await std::move(beginning);
    if (!write)
        co_return;
    auto writing = coreapi::removeImagesFromCollections(write->ids, std::move(labels));
    co_await writing;
    if (self)
        finishWrite(*write);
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
