#include "app/browse/view/BrowseView.h"

#include <algorithm>
#include <set>
#include <utility>

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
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

void BrowseView::setSelectedIDs(std::set<int64_t> ids)
{
    if (ids == m_selectedIDs)
        return;
    m_selectedIDs = std::move(ids);
    pushSelectionToTable();
    updateScreen();
    emit selectionChanged();
}

bool BrowseView::offersMaterialize(const std::set<int64_t>& ids) const
{
    constexpr size_t kTestedInPlace = 200;
    if (ids.size() > kTestedInPlace || !m_actionRoutes || !m_actionRoutes->needsMaterialize)
        return m_browseMaterializable;
    std::vector<const coreapi::ImageRecord*> records;
    for (int64_t id : ids) {
        const auto found = std::find_if(m_images.begin(), m_images.end(),
                                        [id](const coreapi::ImageRecord& record) { return record.id == id; });
        if (found == m_images.end())
            return m_browseMaterializable;
        records.push_back(&*found);
    }
    return std::any_of(records.begin(), records.end(), [this](const coreapi::ImageRecord* record) {
        return m_actionRoutes->needsMaterialize(record->filePath);
    });
}

void BrowseView::startMaterializeProbe()
{
    const uint64_t serial = ++m_materializeProbeSerial;
    std::vector<int64_t> shown;
    std::set<int64_t> placed;
    for (const coreapi::ImageRecord& record : displayedRecords())
        if (m_selectedIDs.contains(record.id) && placed.insert(record.id).second)
            shown.push_back(record.id);
    if (shown.empty() || !m_actionRoutes || !m_actionRoutes->hasMaterializable) {
        m_browseMaterializable = false;
        return;
    }
    probeMaterializable(std::move(shown), serial);
}

QCoro::Task<void> BrowseView::probeMaterializable(std::vector<int64_t> ids, uint64_t serial)
{
    constexpr int64_t kProbeLimit = 2000;
    QPointer<BrowseView> self(this);
    auto asking = m_actionRoutes->hasMaterializable(std::move(ids), kProbeLimit);
    const bool any = co_await asking;
    if (self && serial == m_materializeProbeSerial)
        m_browseMaterializable = any;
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
    // The snapshot is the only guard: of two select-alls, the one that finishes later wins.
    if (!unchanged())
        co_return;
    ++m_selectionEpoch;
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

namespace {

constexpr Qt::KeyboardModifiers kExtending = Qt::ControlModifier | Qt::ShiftModifier | Qt::MetaModifier;

}  // namespace

void BrowseView::noteTablePress(const QMouseEvent& event)
{
    if (event.type() == QEvent::MouseButtonPress || event.type() == QEvent::MouseButtonDblClick) {
        // Whether the row was selected before the table's own press handling selects it, so a
        // right click outside the selection still makes that row the selection; and whether the
        // press extends the selection, as its modifiers say when it begins.
        const QModelIndex index = m_table->indexAt(event.position().toPoint());
        m_pressedOutsideSelection = index.isValid() && static_cast<size_t>(index.row()) < m_model->records().size() &&
                                    !m_selectedIDs.contains(m_model->records()[static_cast<size_t>(index.row())].id);
        m_pressExtends = (event.modifiers() & kExtending) != Qt::NoModifier;
        return;
    }
    if (event.button() == Qt::LeftButton && !std::exchange(m_pressExtends, false))
        keepOnlyTableSelection();
}

void BrowseView::noteTableKey(const QKeyEvent& event)
{
    // Moving to another row with a key (arrows, page keys, Tab, typing a name) picks the row
    // reached, as a plain click does; a key that reaches no other row changes nothing.
    static const std::set<int> moves{Qt::Key_Up,   Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home,
                                     Qt::Key_End,  Qt::Key_Tab,  Qt::Key_Backtab};
    const bool typed = !event.text().isEmpty() && event.text().at(0).isPrint();
    if (!(moves.contains(event.key()) || typed) || (event.modifiers() & kExtending))
        return;
    const int row = m_table->currentIndex().row();
    QMetaObject::invokeMethod(
        this,
        [this, row] {
            if (m_table->currentIndex().row() != row)
                keepOnlyTableSelection();
        },
        Qt::QueuedConnection);
}

void BrowseView::keepOnlyTableSelection()
{
    // Photos selected on other pages go; what the table shows selected stays.
    std::set<int64_t> picked;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        picked.insert(m_model->records()[static_cast<size_t>(index.row())].id);
    setSelectedIDs(std::move(picked));
}

void BrowseView::tabDidChange()
{
    clearSelection();
}

}  // namespace ovelmere
