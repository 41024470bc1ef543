#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/browse/dates/DateTreeRules.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

class QFrame;
class QLabel;
class QMenu;
class QStackedWidget;
class QStandardItem;
class QStandardItemModel;
class QTimer;
class QToolButton;
class QTreeView;

namespace ovelmere {

namespace platform {
class Preferences;
}
class DateCopyActions;

// The date tree beside the gallery: All Photos, then years, months and days with the number of
// items of the host's media type. The host owns the date selection; the tree shows it and
// rewrites it on clicks (plain, Shift range, Ctrl toggle). Counts reload on catalogue changes,
// at most once per 30 s while a whole-machine job runs. Main thread.
class DateNavigationView : public QWidget {
    Q_OBJECT
public:
    DateNavigationView(platform::Preferences& preferences, coreapi::MediaType mediaType, QWidget* parent = nullptr);
    ~DateNavigationView() override;

    // Reads the day counts and the total, then shows them. Of loads that overlap only the one
    // started last stores its answer, so an older media type's counts never replace newer ones.
    QCoro::Task<void> loadDates();
    // A new media type reloads at once, dropping a pending coalesced reload.
    void setMediaType(coreapi::MediaType mediaType);

    const std::optional<std::set<std::string>>& dateSelection() const { return m_selection.selection; }
    const std::optional<std::string>& anchorTag() const { return m_selection.anchor; }
    // Writing the current value changes nothing and emits nothing.
    void setDateSelection(std::optional<std::set<std::string>> selection);
    // A click on the row of `tag` with these keys held.
    void select(const std::string& tag, Qt::KeyboardModifiers modifiers);
    std::vector<std::string> actionDates(const std::string& tag) const;

    bool isCollapsed() const { return m_isCollapsed; }
    void setCollapsed(bool collapsed);
    // Hides the title row where a surrounding panel already shows its own title and collapse button.
    void setHeaderShown(bool shown);
    bool isLoading() const { return m_isLoading; }
    int64_t totalCount() const { return m_totalCount; }
    const std::vector<std::string>& sortedYears() const { return m_sortedYears; }
    const DateTreeCounts& counts() const { return m_counts; }

    // A catalogue change: reloads now, or once 30 s after the last reload while a
    // whole-machine job runs.
    void requestCoalescedReload();
    void setWholeMachineJobRunning(bool running);
    bool hasPendingReload() const { return m_pending; }
    uint64_t loadsStarted() const { return m_loadGeneration; }

    // Per-date actions; without them the rows have no context menu.
    void setCopyActions(DateCopyActions* actions);
    DateCopyActions* copyActions() const { return m_copyActions; }
    // Whether the selected dates hold online-only originals: asked again on every change of the
    // selection, an older answer dropped.
    bool datesMaterializable() const { return m_datesMaterializable; }
    // The context menu of a year, month or day row (none for All Photos). A copy that starts or
    // ends while it is open rebuilds it, so its copy items follow.
    QMenu* makeRowMenu(const std::string& tag, QWidget* parent);

    QTreeView* tree() const { return m_tree; }
    QStandardItemModel* model() const { return m_model; }
    // The row item of a tag, or null.
    QStandardItem* itemForTag(const std::string& tag) const;

signals:
    void dateSelectionChanged();
    void datesLoaded();

public slots:
    void catalogueDidChange() { requestCoalescedReload(); }
    void scanDidComplete() { requestCoalescedReload(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The row menu's items for the copy state of the moment.
    void fillRowMenu(QMenu* menu, const std::string& tag);
    void rebuildRows();
    void refreshHighlights();
    void updateScreen();
    void cancelDelayedReload();
    void reloadNowFromCoalescer();
    void refreshMaterializeProbe();
    QCoro::Task<void> probeMaterializable(std::vector<std::string> dates, uint64_t serial);
    QStandardItem* makeRow(const QString& name, const std::string& tag, std::optional<int64_t> count,
                           QList<QStandardItem*>& row);
    static double uptimeSeconds();

    platform::Preferences& m_preferences;
    coreapi::MediaType m_mediaType;
    DateSelectionState m_selection{};
    bool m_isCollapsed = false;
    bool m_isLoading = false;
    uint64_t m_loadGeneration = 0;
    DateTreeCounts m_counts{};
    std::vector<std::string> m_sortedYears{};
    int64_t m_totalCount = 0;
    int64_t m_orderingRaw = 0;
    uint64_t m_preferencesObserver = 0;

    bool m_wholeMachineJobRunning = false;
    std::optional<double> m_lastRunAt{};
    bool m_pending = false;
    QTimer* m_delayedReload = nullptr;

    DateCopyActions* m_copyActions = nullptr;
    bool m_datesMaterializable = false;
    uint64_t m_probeSerial = 0;
    QWidget* m_header = nullptr;
    QLabel* m_title = nullptr;
    QFrame* m_divider = nullptr;
    QToolButton* m_collapseButton = nullptr;
    QStackedWidget* m_content = nullptr;
    QLabel* m_emptyLabel = nullptr;
    QTreeView* m_tree = nullptr;
    QStandardItemModel* m_model = nullptr;
};

}  // namespace ovelmere
