#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QModelIndexList>
#include <QPointer>
#include <QWidget>

#include "app/operationlog/logviewer/OperationLogEntryInfoSheet.h"

#include "app/operationlog/records/OperationLogViewerModel.h"

class QItemSelection;
class QLabel;
class QMenu;
class QPushButton;
class QStackedLayout;
class QTableView;

namespace ovelmere {

class OperationLogEventTableModel;

// The context menu's choices for a set of rows: the events they are, their non-empty paths.
struct EventMenuChoice {
    std::vector<coreapi::OperationLogEntryRecord> selected{};
    std::vector<std::string> paths{};
};
// The events of `entries` whose id is in `ids`, in list order, and their non-empty paths.
EventMenuChoice eventMenuChoice(const std::vector<coreapi::OperationLogEntryRecord>& entries,
                                const std::set<int64_t>& ids);
// The paths joined by line feeds, none after the last; file names only when `namesOnly`.
QString joinedPaths(const std::vector<std::string>& paths, bool namesOnly);

// The Logging window's lower pane: the selected run's summary, its events with a context menu
// (Show Info, Reveal in the file manager, Copy Path, Copy File Name) and "Load More", or the text
// that says there is nothing to list. Main thread.
class OperationLogEventsPane : public QWidget {
    Q_OBJECT
public:
    using Reveal = std::function<void(std::vector<std::string> paths)>;

    OperationLogEventsPane(OperationLogViewerModel& model, Reveal reveal, QWidget* parent = nullptr);

    QTableView* table() const { return m_table; }
    // The ids of the selected events. Kept across reloads: an id the list no longer holds selects
    // nothing, and selects its row again once the list holds it.
    const std::set<int64_t>& selectedEntryIds() const { return m_selectedEntryIds; }
    // The context menu for the rows with these ids, as it would pop up.
    QMenu* buildContextMenu(const std::set<int64_t>& ids, QWidget* parent);
    // Opens the file sheet for the first of these events in list order.
    void showInfo(const std::set<int64_t>& ids);
    OperationLogEntryInfoSheet* infoSheet() const { return m_infoSheet; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void followSelection(const QItemSelection& selected, const QItemSelection& deselected);
    void selectListedEntries();
    std::set<int64_t> idsOfRows(const QModelIndexList& rows) const;
    std::set<int64_t> rowsForMenu(const QPoint& position) const;
    void copyToClipboard(const QString& text);

    OperationLogViewerModel& m_model;
    Reveal m_reveal;
    OperationLogEventTableModel* m_tableModel = nullptr;
    QStackedLayout* m_stack = nullptr;
    QLabel* m_noSelection = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_banner = nullptr;
    QLabel* m_summary = nullptr;
    QTableView* m_table = nullptr;
    QLabel* m_empty = nullptr;
    QWidget* m_loadMoreBar = nullptr;
    QPushButton* m_loadMore = nullptr;
    QPointer<OperationLogEntryInfoSheet> m_infoSheet;
    std::set<int64_t> m_selectedEntryIds;
    bool m_selectingListed = false;
};

}  // namespace ovelmere
