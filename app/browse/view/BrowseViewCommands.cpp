#include "app/browse/view/BrowseView.h"

#include <algorithm>

#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>

#include "app/browse/table/BrowseTableModel.h"
#include "app/browse/view/BrowseCommands.h"
#include "app/browse/view/BrowseContextMenu.h"
#include "app/collections/KeywordRemoveSheet.h"
#include "app/collections/KeywordStore.h"
#include "app/query/FilterSegmentReader.h"

// The row menu and the commands the view runs itself: removing the query's keywords, opening
// rows in viewers.

namespace ovelmere {

std::vector<std::string> BrowseView::queryKeywordLabels() const
{
    if (!m_collectionLabels.empty())
        return {};
    std::vector<FilterSegment> segments;
    for (const coreapi::QueryPredicate& predicate : m_predicates)
        if (std::optional<SegmentKind> kind = segmentKind(predicate))
            segments.push_back(FilterSegment::make(std::move(*kind)));
    return KeywordRemoveSheet::queryKeywords(segments);
}

namespace {

QCoro::Task<void> removeKeywordsFrom(QPointer<BrowseView> view, QPointer<KeywordStore> store,
                                     std::vector<std::string> keywords, std::vector<int64_t> ids)
{
    ids = co_await browsecommands::widenToWholeStacks(view, std::move(ids));
    if (view && store)
        co_await store->removeKeywords(std::move(keywords), std::move(ids), view->collapsesRawJpegPairs());
    if (view)
        view->afterCatalogueCommand();
}

}  // namespace

bool BrowseView::removeKeywords(std::vector<std::string> keywords, std::set<int64_t> ids)
{
    if (keywords.empty() || ids.empty() || !m_keywordStore)
        return false;
    if (!KeywordRemoveSheet::confirmationMessage(keywords, static_cast<int64_t>(ids.size()), this))
        return false;
    removeKeywordsFrom(this, m_keywordStore, std::move(keywords), std::vector<int64_t>(ids.begin(), ids.end()));
    return true;
}

void BrowseView::afterCatalogueCommand()
{
    clearSelection();
    reloadCurrentPage();
}

void BrowseView::contextMenuEvent(QContextMenuEvent* event)
{
    const QPoint inTable = m_table->viewport()->mapFrom(this, event->pos());
    const QModelIndex index = m_table->indexAt(inTable);
    if (!index.isValid())
        return;
    const int64_t id = m_model->records()[static_cast<size_t>(index.row())].id;
    // A right click outside the selection makes that row the selection; the table's own press
    // may have added the row already.
    const bool outside = event->reason() == QContextMenuEvent::Mouse ? m_pressedOutsideSelection
                                                                     : !m_selectedIDs.contains(id);
    m_pressedOutsideSelection = false;
    if (outside) {
        ++m_selectionEpoch;
        setSelectedIDs({id});
    }
    QMenu* menu = buildBrowseContextMenu(*this, m_selectedIDs, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void BrowseView::openInFloatingViewers(const std::set<int64_t>& ids)
{
    if (!m_openInViewer)
        return;
    const bool allSelected =
        std::all_of(ids.begin(), ids.end(), [this](int64_t id) { return m_selectedIDs.contains(id); });
    const std::set<int64_t>& wanted = allSelected ? m_selectedIDs : ids;
    std::vector<coreapi::ImageRecord> kept;
    for (const coreapi::ImageRecord& record : displayedRecords())
        if (wanted.contains(record.id))
            kept.push_back(record);
    if (kept.empty())
        return;
    if (kept.size() > 3) {
        const QString count = QString::number(kept.size());
        const QString title = QStringLiteral("Open ") + count + QStringLiteral(" floating viewers?");
        QMessageBox alert(QMessageBox::Question, title, title, QMessageBox::NoButton, window());
        alert.setInformativeText(QStringLiteral("One viewer window opens for each selected photo."));
        alert.setAccessibleName(title);
        QPushButton* open = alert.addButton(QStringLiteral("Open ") + count + QStringLiteral(" Viewers"), QMessageBox::AcceptRole);
        alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        alert.setDefaultButton(open);
        alert.exec();
        if (alert.clickedButton() != open)
            return;
    }
    for (const coreapi::ImageRecord& record : kept)
        m_openInViewer(record);
}

}  // namespace ovelmere
