/*
 * Shows the capture dates as a tree of years, months and days with their photo counts, and offers
 * the copy actions on a row menu. A load fetches the counts asynchronously, stores them and
 * rebuilds the model, after which updateScreen picks the pane to show. Each row carries a string
 * tag, and selection, highlights, open rows and menus all work on tags rather than on indexes, so
 * they outlast a rebuild. Loads and probes are numbered, and an answer whose number is no longer
 * the latest is dropped. Reloads asked for during a whole-machine job are spaced out by a timer.
 */
#include "app/browse/dates/DateNavigationView.h"

#include <time.h>

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/browse/dates/DateCopyActions.h"
#include "app/browse/dates/DateCountFormatter.h"
#include "app/infrastructure/widgets/SidePanelFace.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

// Both cells of a row hold the row's tag under this role.
constexpr int kTagRole = Qt::UserRole + 1;
// The least time between coalesced reloads while a whole-machine job runs.
constexpr double kCoalescingSeconds = 30.0;
const char* const kDateOrderingKey = "dateOrdering";

QFont headlineFont(const platform::Preferences& preferences)
{
    QFont font = scaledFont(TextStyle::headline, currentTextScale(preferences));
    font.setWeight(QFont::DemiBold);
    return font;
}

// One entry gets no suffix and three give " (3 dates)". It counts list entries, so a year tag
// counts as one.
QString suffixFor(size_t dateCount)
{
    return dateCount < 2 ? QString() : QStringLiteral(" (%1 dates)").arg(dateCount);
}

}  // namespace

// Builds the widgets and connections but loads nothing; the first load comes with the first
// showEvent. setCollapsed is called at the end because it touches the button, the divider, the
// content and the header's layout, which must all exist by then.
DateNavigationView::DateNavigationView(platform::Preferences& preferences, coreapi::MediaType mediaType,
                                       QWidget* parent)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_mediaType(mediaType)
    , m_delayedReload(new QTimer(this))
    , m_model(new QStandardItemModel(this))
{
    setObjectName(QStringLiteral("dateNavigation"));
    setAccessibleName(QStringLiteral("Dates"));
    m_orderingRaw = m_preferences.integerValue(kDateOrderingKey);
    m_delayedReload->setSingleShot(true);
    // Stamping the time before loading starts a new waiting window from this load.
    connect(m_delayedReload, &QTimer::timeout, this, [this] {
        if (!m_pending)
            return;
        m_lastRunAt = uptimeSeconds();
        m_pending = false;
        loadDates();
    });

    m_header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(m_header);
    m_title = new QLabel(QStringLiteral("Dates"), m_header);
    m_title->setObjectName(QStringLiteral("dateTitle"));
    m_title->setAccessibleName(m_title->text());
    m_title->setFont(headlineFont(m_preferences));
    QLabel* title = m_title;
    // The title must stay the first item of this row, because setCollapsed finds it by position 0.
    headerRow->addWidget(title);
    headerRow->addStretch(1);

    m_collapseButton = new QToolButton(this);
    m_collapseButton->setObjectName(QStringLiteral("dateCollapseButton"));
    giveSidePanelFace(*m_collapseButton, SidePanelFace::dates);
    connect(m_collapseButton, &QToolButton::clicked, this, [this] { setCollapsed(!m_isCollapsed); });
    headerRow->addWidget(m_collapseButton);

    m_divider = new QFrame(this);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Plain);
    m_divider->setForegroundRole(QPalette::Mid);

    m_content = new QStackedWidget(this);
    auto* progress = new QProgressBar(m_content);
    // A range of 0 to 0 makes the bar a busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setAccessibleName(QStringLiteral("Loading dates"));
    auto* progressPane = new QWidget(m_content);
    auto* progressColumn = new QVBoxLayout(progressPane);
    progressColumn->addStretch(1);
    progressColumn->addWidget(progress);
    progressColumn->addStretch(1);
    m_emptyLabel = new QLabel(QStringLiteral("No dates available"), m_content);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setAccessibleName(m_emptyLabel->text());
    m_emptyLabel->setForegroundRole(QPalette::PlaceholderText);
    m_tree = new QTreeView(m_content);
    m_tree->setObjectName(QStringLiteral("dateTree"));
    m_tree->setAccessibleName(QStringLiteral("Capture dates"));
    m_tree->setModel(m_model);
    m_tree->setHeaderHidden(true);
    // The tree's own selection is off because the selected dates live in m_selection and are
    // painted as cell backgrounds by refreshHighlights.
    m_tree->setSelectionMode(QAbstractItemView::NoSelection);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A click already selects, so a double click on a row would otherwise open or close it as
    // well.
    m_tree->setExpandsOnDoubleClick(false);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // The order of these pages fixes the indexes updateScreen uses: 0 for loading, 1 for empty, 2
    // for the tree.
    m_content->addWidget(progressPane);
    m_content->addWidget(m_emptyLabel);
    m_content->addWidget(m_tree);
    QPalette background = m_content->palette();
    background.setColor(QPalette::Base, QColor(56, 56, 56));
    background.setColor(QPalette::Window, QColor(56, 56, 56));
    m_content->setPalette(background);
    m_content->setAutoFillBackground(true);

    connect(m_tree, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        const QModelIndex name = index.siblingAtColumn(0);
        select(name.data(kTagRole).toString().toStdString(), QApplication::keyboardModifiers());
    });
    connect(m_tree, &QTreeView::customContextMenuRequested, this, [this](const QPoint& point) {
        // A click on the count column is mapped to the name cell. A point below the last row gives
        // an invalid index and no menu.
        const QModelIndex index = m_tree->indexAt(point).siblingAtColumn(0);
        if (!index.isValid())
            return;
        if (QMenu* menu = makeRowMenu(index.data(kTagRole).toString().toStdString(), this)) {
            // popup() returns at once, so the menu has to delete itself when it closes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(m_tree->viewport()->mapToGlobal(point));
        }
    });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_divider);
    column->addWidget(m_content, 1);

    QPointer self(this);
    // Both reactions are queued, so rows are rebuilt from the event loop and not in the middle of
    // a preference write. The view may be destroyed before its turn comes, hence the second test
    // of the pointer inside.
    m_preferencesObserver = m_preferences.addObserver([self](const std::string& key) {
        if (key == kTextSizePreferenceKey) {
            QMetaObject::invokeMethod(self, [self] {
                if (!self)
                    return;
                self->m_title->setFont(headlineFont(self->m_preferences));
                // The count cells carry a scaled font of their own, so a new text size needs new
                // rows as well as a new title font.
                self->rebuildRows();
            }, Qt::QueuedConnection);
            return;
        }
        if (key != kDateOrderingKey)
            return;
        QMetaObject::invokeMethod(self, [self] {
            if (!self)
                return;
            self->m_orderingRaw = self->m_preferences.integerValue(kDateOrderingKey);
            // A new ordering only sorts the counts already loaded; no query is made.
            self->m_sortedYears = sortedYearKeys(self->m_counts.hierarchy, self->m_orderingRaw);
            self->rebuildRows();
        }, Qt::QueuedConnection);
    });
    setCollapsed(false);
    updateScreen();
}

DateNavigationView::~DateNavigationView()
{
    // The preferences are not owned here, so the observer would stay registered after the view is
    // gone.
    m_preferences.removeObserver(m_preferencesObserver);
}

// The monotonic clock does not jump when the system time is changed, so the waiting window keeps
// its length.
double DateNavigationView::uptimeSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void DateNavigationView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Every appearance loads: while hidden the delayed reload was stopped, so the counts may be old.
    // A load still running is overtaken and drops its result.
    loadDates();
}

void DateNavigationView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_delayedReload->stop();  // `pending` stays set: the next trigger outside the window loads
}

// Later calls overtake earlier ones. If load 5 starts while load 4 is suspended, load 4 finds the
// generation at 5 when it resumes and returns without touching the members. Nothing is stored
// until both queries have answered, so the tree and the total change together.
QCoro::Task<void> DateNavigationView::loadDates()
{
    QPointer self(this);
    // Copied once, so both queries ask for the same media type.
    const coreapi::MediaType mediaType = m_mediaType;
    const uint64_t generation = ++m_loadGeneration;
    m_isLoading = true;
    updateScreen();
    auto counting = coreapi::captureDateCounts(mediaType);
    const std::vector<coreapi::CaptureDayImageCount> rows = co_await counting;
    if (!self || generation != m_loadGeneration)
        co_return;
    // The number for All Photos is a query of its own, not the sum of the days.
    auto totalling = coreapi::getImageCount("", false, false, mediaType);
    const int64_t total = co_await totalling;
    if (!self || generation != m_loadGeneration)
        co_return;
    m_counts = buildDateTreeCounts(rows);
    m_sortedYears = sortedYearKeys(m_counts.hierarchy, m_orderingRaw);
    m_totalCount = total;
    // Cleared only by the latest load; an overtaken one leaves it set for its successor.
    m_isLoading = false;
    rebuildRows();
    updateScreen();
    emit datesLoaded();
}

void DateNavigationView::setMediaType(coreapi::MediaType mediaType)
{
    if (mediaType == m_mediaType)
        return;
    m_mediaType = mediaType;
    // This load also serves a reload that was waiting, so the wait is ended and the window
    // restarted. With nothing waiting, the window is left as it is.
    if (m_pending) {
        m_lastRunAt = uptimeSeconds();
        m_pending = false;
        cancelDelayedReload();
    }
    loadDates();
}

void DateNavigationView::requestCoalescedReload()
{
    const double now = uptimeSeconds();
    if (m_wholeMachineJobRunning && m_lastRunAt && now - *m_lastRunAt < kCoalescingSeconds) {
        // One reload is already noted for this window, and further requests add nothing to it.
        if (m_pending)
            return;
        m_pending = true;
        const double wait = *m_lastRunAt + kCoalescingSeconds - now;
        m_delayedReload->start(static_cast<int>(std::max(0.0, wait) * 1000.0));
        return;
    }
    m_lastRunAt = now;
    m_pending = false;
    cancelDelayedReload();
    loadDates();
}

// Only the change from running to not running gets past the first test. A reload held back by the
// job is then done at once instead of waiting for the timer.
void DateNavigationView::setWholeMachineJobRunning(bool running)
{
    if (std::exchange(m_wholeMachineJobRunning, running) == running || running)
        return;
    if (m_pending) {
        m_lastRunAt = uptimeSeconds();
        m_pending = false;
        cancelDelayedReload();
        loadDates();
    }
}

// Stops the timer only; callers clear m_pending themselves.
void DateNavigationView::cancelDelayedReload()
{
    m_delayedReload->stop();
}

// The header stays visible when collapsed, so the button remains there to open the panel again.
// There is no early return for an unchanged state, because the constructor relies on this call for
// the first labels.
void DateNavigationView::setCollapsed(bool collapsed)
{
    m_isCollapsed = collapsed;
    const QString label = collapsed ? QStringLiteral("Show Dates") : QStringLiteral("Hide Dates");
    m_collapseButton->setToolTip(label);
    m_collapseButton->setAccessibleName(label);
    m_content->setVisible(!collapsed);
    m_divider->setVisible(!collapsed);
    m_header->layout()->itemAt(0)->widget()->setVisible(!collapsed);
}

// Hides the collapse button too, since its layout belongs to the header.
void DateNavigationView::setHeaderShown(bool shown)
{
    m_header->setVisible(shown);
}

// Loading comes before everything else, so a reload covers the old tree with the progress pane.
// Emptiness is judged by the years: with no dated photos the label shows, even if the total is
// above zero.
void DateNavigationView::updateScreen()
{
    if (m_isLoading)
        m_content->setCurrentIndex(0);
    else if (m_sortedYears.empty())
        m_content->setCurrentIndex(1);
    else
        m_content->setCurrentIndex(2);
}

// Builds the two cells of a row. They belong to nobody until the caller appends the row, and each
// call overwrites the list, so a row must be appended before the next one is made. In an English
// locale, 1234 photos in 2024 show "(1,234)" and read as "2024 (1,234)" to a screen reader; a
// missing or zero count leaves the cell blank.
QStandardItem* DateNavigationView::makeRow(const QString& name, const std::string& tag, std::optional<int64_t> count,
                                           QList<QStandardItem*>& row)
{
    auto* nameItem = new QStandardItem(name);
    nameItem->setData(QString::fromStdString(tag), kTagRole);
    auto* countItem = new QStandardItem;
    countItem->setData(QString::fromStdString(tag), kTagRole);
    QString accessible = name;
    if (count && *count >= 1) {
        const QString text = QStringLiteral("(") + DateCountFormatter::shared().format(*count) + QStringLiteral(")");
        countItem->setText(text);
        countItem->setForeground(QApplication::palette().color(QPalette::PlaceholderText));
        countItem->setFont(scaledFont(TextStyle::caption, currentTextScale(m_preferences)));
        accessible += QStringLiteral(" ") + text;
    }
    countItem->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    nameItem->setData(accessible, Qt::AccessibleTextRole);
    countItem->setData(accessible, Qt::AccessibleTextRole);
    row = {nameItem, countItem};
    return nameItem;
}

// Notes the tags of the open rows, fills a new model, swaps it in and opens those rows again. The
// tags have to be read first, since the tree forgets which rows are open when its model changes.
void DateNavigationView::rebuildRows()
{
    // Keep the rows the user opened open across a rebuild.
    std::set<std::string> expanded;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        std::vector<QModelIndex> pending{m_model->index(row, 0)};
        while (!pending.empty()) {
            const QModelIndex index = pending.back();
            pending.pop_back();
            if (!m_tree->isExpanded(index))
                continue;  // the rows under a closed one are hidden anyway
            expanded.insert(index.data(kTagRole).toString().toStdString());
            for (int child = 0; child < m_model->rowCount(index); ++child)
                pending.push_back(m_model->index(child, 0, index));
        }
    }
    // The rows are built in a model no view watches yet, then shown in one step: thousands of
    // day rows appended to a shown model would each be announced to the tree.
    auto* model = new QStandardItemModel(this);
    model->setColumnCount(2);
    // A key without a count gives none, which makeRow shows as a blank cell rather than a zero.
    auto countOf = [](const std::map<std::string, int64_t>& counts, const std::string& key) -> std::optional<int64_t> {
        const auto found = counts.find(key);
        return found == counts.end() ? std::nullopt : std::optional<int64_t>(found->second);
    };
    QList<QStandardItem*> row;
    // The empty tag stands for all photos; code that needs real dates filters it out.
    makeRow(QStringLiteral("All Photos"), "", m_totalCount, row);
    model->appendRow(row);
    for (const std::string& year : m_sortedYears) {
        // Year and month tags end in a colon and day tags do not. The item pointer stays valid
        // after appendRow, because the model takes the item over, so months can still be added to
        // it.
        QStandardItem* yearItem = makeRow(QString::fromStdString(year), year + ":", countOf(m_counts.yearCounts, year), row);
        model->appendRow(row);
        const auto months = m_counts.hierarchy.find(year);
        if (months == m_counts.hierarchy.end())
            continue;
        std::vector<std::string> monthKeys;
        for (const auto& [month, days] : months->second)
            monthKeys.push_back(month);
        for (const std::string& month : sortedDateKeys(monthKeys, m_orderingRaw)) {
            QStandardItem* monthItem =
                makeRow(monthDisplayName(month), month + ":", countOf(m_counts.monthCounts, month), row);
            yearItem->appendRow(row);
            for (const std::string& day : sortedDateKeys(months->second.at(month), m_orderingRaw)) {
                makeRow(dayDisplayName(day), day, countOf(m_counts.dayCounts, day), row);
                monthItem->appendRow(row);
            }
        }
    }
    QStandardItemModel* old = m_model;
    m_model = model;
    // Works on m_model, so it must follow the assignment, and it runs before the tree sees the
    // model so that the painting is not announced cell by cell.
    refreshHighlights();
    m_tree->setModel(m_model);
    // Deleted only after the tree has moved to the new model.
    old->deleteLater();
    m_tree->header()->setStretchLastSection(false);
    // Resize modes need existing sections, and the first model has no columns, so this is done
    // here after setModel and not in the constructor.
    m_tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // A date that has disappeared since the last build finds no item and is skipped.
    for (const std::string& tag : expanded)
        if (QStandardItem* item = itemForTag(tag))
            m_tree->setExpanded(item->index(), true);
}

QStandardItem* DateNavigationView::itemForTag(const std::string& tag) const
{
    // Searches all levels from the first row on and stops at the first hit.
    const QModelIndexList found = m_model->match(m_model->index(0, 0), kTagRole, QString::fromStdString(tag), 1,
                                                 Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : m_model->itemFromIndex(found.first());
}

// Visits every row, open or not, and sets an empty brush on unselected ones, which clears the
// highlight of an earlier selection.
void DateNavigationView::refreshHighlights()
{
    QColor accent = QApplication::palette().color(QPalette::Highlight);
    accent.setAlphaF(0.18f);
    std::vector<QStandardItem*> pending;
    for (int row = 0; row < m_model->rowCount(); ++row)
        pending.push_back(m_model->item(row, 0));
    while (!pending.empty()) {
        QStandardItem* item = pending.back();
        pending.pop_back();
        const std::string tag = item->data(kTagRole).toString().toStdString();
        const bool selected = m_selection.selection && m_selection.selection->contains(tag);
        QStandardItem* parent = item->parent();
        // A top-level item has no parent item, so its count cell is fetched from the model.
        QStandardItem* countItem = parent ? parent->child(item->row(), 1) : m_model->item(item->row(), 1);
        for (QStandardItem* cell : {item, countItem})
            if (cell)
                cell->setData(selected ? QBrush(accent) : QBrush(), Qt::BackgroundRole);
        for (int child = 0; child < item->rowCount(); ++child)
            pending.push_back(item->child(child, 0));
    }
}

// An unchanged selection ends here without a signal. No selection and an empty set count as
// different values. Highlights and the probe are brought up to date before listeners are told.
void DateNavigationView::setDateSelection(std::optional<std::set<std::string>> selection)
{
    if (selection == m_selection.selection)
        return;
    m_selection.selection = std::move(selection);
    refreshHighlights();
    refreshMaterializeProbe();
    emit dateSelectionChanged();
}

void DateNavigationView::setCopyActions(DateCopyActions* actions)
{
    m_copyActions = actions;
    refreshMaterializeProbe();
}

void DateNavigationView::refreshMaterializeProbe()
{
    // Raised even when no question follows, so that an answer still on its way for the previous
    // selection is dropped.
    const uint64_t serial = ++m_probeSerial;
    std::vector<std::string> dates;
    if (m_selection.selection)
        for (const std::string& tag : *m_selection.selection)
            if (!tag.empty())
                dates.push_back(tag);
    // Selecting only All Photos leaves no dates, so nothing is asked and the menu gets no download
    // entry.
    if (dates.empty() || !m_copyActions || !m_copyActions->canMaterialize()) {
        m_datesMaterializable = false;
        return;
    }
    // The returned task is not awaited: a QCoro task starts at once and runs on by itself.
    probeMaterializable(std::move(dates), serial);
}

QCoro::Task<void> DateNavigationView::probeMaterializable(std::vector<std::string> dates, uint64_t serial)
{
    QPointer self(this);
    QPointer<DateCopyActions> actions(m_copyActions);
    // The pointer was tested by the caller, and no suspension lies between that test and this
    // call.
    auto asking = actions->datesHoldPlaceholders(std::move(dates));
    const bool holds = co_await std::move(asking);
    // An answer for an older selection is dropped.
    if (self && serial == m_probeSerial)
        m_datesMaterializable = holds;
}

// Works out the new selection from the click, the modifiers and the visible order of the tags at
// the clicked row's level.
void DateNavigationView::select(const std::string& tag, Qt::KeyboardModifiers modifiers)
{
    const DateClick click{.shift = modifiers.testFlag(Qt::ShiftModifier),
                          .command = modifiers.testFlag(Qt::ControlModifier)};
    const std::vector<std::string> ordered =
        orderedDateTags(dateTagLevel(tag), m_sortedYears, m_counts.hierarchy, m_orderingRaw);
    const DateSelectionState next = applyDateClick(m_selection, tag, click, ordered);
    // Stored before setDateSelection, which may return early and which emits a signal whose
    // listeners could look at the state.
    m_selection.anchor = next.anchor;
    setDateSelection(next.selection);
}

std::vector<std::string> DateNavigationView::actionDates(const std::string& tag) const
{
    return dateActionDates(m_selection.selection, tag);
}

QMenu* DateNavigationView::makeRowMenu(const std::string& tag, QWidget* parent)
{
    if (tag.empty() || !m_copyActions)
        return nullptr;
    auto* menu = new QMenu(parent);
    menu->setAccessibleName(QStringLiteral("Date actions"));
    fillRowMenu(menu, tag);
    // Refills an open menu when a copy starts or ends, so its entries are enabled or disabled in
    // place. The menu is the connection's context, so the connection ends with it.
    connect(m_copyActions, &DateCopyActions::copyingChanged, menu, [self = QPointer(this), menu, tag] {
        if (!self)
            return;
        // clear() leaves the submenus, which are children of the menu: they go with their items.
        for (QMenu* submenu : menu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
            submenu->deleteLater();
        menu->clear();
        self->fillRowMenu(menu, tag);
    });
    return menu;
}

void DateNavigationView::fillRowMenu(QMenu* menu, const std::string& tag)
{
    // The dates are fixed when the menu is filled, and the actions below carry their own copies of
    // them. The count in the titles therefore matches what an action will work on.
    const std::vector<std::string> dates = actionDates(tag);
    const QString suffix = suffixFor(dates.size());
    const bool copying = m_copyActions->isCopying();
    QPointer<DateCopyActions> actions(m_copyActions);
    // Downloading never waits for a copy; it is offered for a selected row whose dates hold
    // online-only originals.
    if (m_datesMaterializable && m_selection.selection && m_selection.selection->contains(tag)) {
        connect(menu->addAction(QStringLiteral("Materialize\u2026") + suffix), &QAction::triggered, menu,
                [actions, dates] {
                    if (actions)
                        actions->materializeDates(dates);
                });
        menu->addSeparator();
    }
    // The outer lambda may capture by reference because it is used only within this method. The
    // inner one is run later, from the menu, and so holds copies and a QPointer to the actions.
    auto addCopy = [&](const QString& title, bool duplicateFilter, bool includeDuplicates, bool importCopies) {
        QAction* action = menu->addAction(title + suffix);
        action->setEnabled(!copying);
        connect(action, &QAction::triggered, menu, [actions, dates, duplicateFilter, includeDuplicates, importCopies] {
            if (actions)
                actions->beginDateCopy(dates, duplicateFilter, includeDuplicates, importCopies);
        });
    };
    addCopy(QStringLiteral("Copy To\u2026"), true, false, false);
    // While a copy runs, a single disabled entry takes the place of the submenu.
    if (copying) {
        menu->addAction(QStringLiteral("Copy Resized") + suffix)->setEnabled(false);
    } else {
        QMenu* resized = menu->addMenu(QStringLiteral("Copy Resized") + suffix);
        resized->setAccessibleName(resized->title());
        for (const auto& [title, preset] : {std::pair{"Small", ResizedExportPreset::small},
                                            std::pair{"Medium", ResizedExportPreset::medium}})
            connect(resized->addAction(QString::fromUtf8(title)), &QAction::triggered, menu, [actions, dates, preset] {
                if (actions)
                    actions->beginDateResized(dates, preset);
            });
        // Goes straight to the run, as there is no folder to choose before the sheet opens.
        connect(resized->addAction(QStringLiteral("Custom\u2026")), &QAction::triggered, menu, [actions, dates] {
            if (actions)
                actions->runDateResizedCustom(dates);
        });
    }
    addCopy(QStringLiteral("Copy and Import To\u2026"), true, false, true);
    QAction* zip = menu->addAction(QStringLiteral("Copy to Zip\u2026") + suffix);
    zip->setEnabled(!copying);
    connect(zip, &QAction::triggered, menu, [actions, dates] {
        if (actions)
            actions->beginDateZip(dates);
    });
    menu->addSeparator();
    // The filter and the duplicates flag are always opposite: these two entries read the dates
    // unfiltered and copy every duplicate, the ones above do neither.
    addCopy(QStringLiteral("Copy To, Including Duplicates\u2026"), false, true, false);
    addCopy(QStringLiteral("Copy and Import To, Including Duplicates\u2026"), false, true, true);
}

}  // namespace ovelmere
