#include "app/browse/view/BrowseView.h"

#include <algorithm>

#include <QItemSelectionModel>
#include <QPointer>
#include <QTableView>

#include "app/browse/table/BrowseTableModel.h"
#include "app/browse/view/BrowseViewSupport.h"
#include "app/gallery/common/SimilarGroupingIdentifier.h"
#include "app/gallery/menus/GalleryActionRoutes.h"
#include "app/gallery/search/GallerySearchModel.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

// The selection: a set of ids across pages, the table's rows kept in step, Select All over the
// whole query, and the probe for online-only originals.

namespace ovelmere {

using namespace browseview;

namespace {

// The probe looks at no more selected photos than this.
constexpr size_t kProbeLimit = 2000;

}  // namespace

void BrowseView::setSelectedIDs(std::set<int64_t> ids)
{
    if (ids == m_selectedIDs)
        return;
    m_selectedIDs = std::move(ids);
    pushSelectionToTable();
    updateScreen();
    emit selectionChanged();
}

BrowseView::MaterializeOffer BrowseView::materializeOffer() const
{
    if (m_materializeProbePending)
        return {.probe = m_materializeProbeSerial};
    return {.materializable = m_browseMaterializable, .probe = m_materializeProbeSerial};
}

void BrowseView::startMaterializeProbe()
{
    const uint64_t serial = ++m_materializeProbeSerial;
    m_materializeProbePending = false;
    if (m_selectedIDs.empty() || !m_actionRoutes || !m_actionRoutes->hasMaterializable) {
        m_browseMaterializable = false;
        return;
    }
    // The selected rows in display order, then the other selected ids ascending, up to the limit:
    // after Select All the rest of the selection may be the whole catalogue, so it is not copied.
    std::vector<int64_t> ids;
    std::set<int64_t> placed;
    for (const coreapi::ImageRecord& record : displayedRecords())
        if (ids.size() < kProbeLimit && m_selectedIDs.contains(record.id) && placed.insert(record.id).second)
            ids.push_back(record.id);
    for (auto id = m_selectedIDs.begin(); id != m_selectedIDs.end() && ids.size() < kProbeLimit; ++id)
        if (!placed.contains(*id))
            ids.push_back(*id);
    m_materializeProbePending = true;
    probeMaterializable(std::move(ids), serial);
}

QCoro::Task<void> BrowseView::probeMaterializable(std::vector<int64_t> ids, uint64_t serial)
{
    QPointer<BrowseView> self(this);
    auto asking = m_actionRoutes->hasMaterializable(std::move(ids), static_cast<int64_t>(kProbeLimit));
    const bool any = co_await asking;
    if (!self || serial != m_materializeProbeSerial)
        co_return;
    m_browseMaterializable = any;
    m_materializeProbePending = false;
    emit materializeProbeAnswered(serial, any);
}

void BrowseView::clearSelection()
{
    ++m_selectionEpoch;
    setSelectedIDs({});
}

QCoro::Task<void> BrowseView::selectWholeQuery()
{
    QPointer self(this);
    const auto query = loadQuery();
    const coreapi::MediaType media = m_mediaType;
    const bool duplicates = boolSetting(kHideDuplicatesKey);
    const bool pairs = boolSetting(kRawPairsKey);
    const bool similar = boolSetting(kCollapseSimilarKey);
    const int64_t epoch = ++m_selectionEpoch;
    const auto unchanged = [&] {
        const auto now = loadQuery();
        return now.first == query.first && now.second == query.second && media == m_mediaType &&
               duplicates == boolSetting(kHideDuplicatesKey) && pairs == boolSetting(kRawPairsKey) &&
               similar == boolSetting(kCollapseSimilarKey);
    };
    // A look-alike condition is prepared first, as for a page; an answer that is not ready selects nothing.
    if (containsLookAlikePredicate(query.first)) {
        if (!m_searchModel)
            co_return;
        auto preparing = m_searchModel->runner().prepare(query.first, query.second, false, SemanticSearchTab::browse);
        const SemanticPreparation prepared = co_await preparing;
        if (!self || prepared.result != SemanticPreparation::Result::ready || !unchanged())
            co_return;
    }
    censusUnprepared(query.first, "BrowseView.selectWholeQuery");
    auto reading = coreapi::queryImageIdsGallery(query.first, query.second, duplicates, pairs, similar,
                                                 kSimilarGroupingIdentifier, media);
    std::vector<int64_t> ids = co_await reading;
    if (!self)
        co_return;
    // A changed query, settings or a newer selection write make the answer stale.
    if (epoch != m_selectionEpoch || !unchanged())
        co_return;
    setSelectedIDs(std::set<int64_t>(ids.begin(), ids.end()));
}

void BrowseView::pushSelectionToTable()
{
    QItemSelection selection;
    const int lastColumn = std::max(0, m_model->columnCount() - 1);
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (m_selectedIDs.contains(m_model->records()[static_cast<size_t>(row)].id))
            selection.select(m_model->index(row, 0), m_model->index(row, lastColumn));
    m_pushingSelection = true;
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_pushingSelection = false;
}

void BrowseView::readSelectionFromTable()
{
    if (m_pushingSelection)
        return;
    // Rows of this page follow the table; selected photos on other pages stay selected. Only the
    // page's rows are touched, so a click costs the same after Select All over the whole library.
    std::set<int64_t> picked;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        picked.insert(m_model->records()[static_cast<size_t>(index.row())].id);
    bool changed = false;
    for (const coreapi::ImageRecord& record : m_model->records()) {
        const bool wanted = picked.contains(record.id);
        if (wanted == m_selectedIDs.contains(record.id))
            continue;
        changed = true;
        if (wanted)
            m_selectedIDs.insert(record.id);
        else
            m_selectedIDs.erase(record.id);
    }
    if (!changed)
        return;
    updateScreen();
    emit selectionChanged();
}

void BrowseView::tabDidChange()
{
    clearSelection();
}

}  // namespace ovelmere
