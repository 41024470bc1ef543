#include "app/settings/KeywordManagementSettingsView.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/collections/CatalogueCurationLease.h"
#include "app/launch/DestructiveConfirmation.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/settings/KeywordManagementRowView.h"
#include "app/settings/SettingsControls.h"

namespace ovelmere {
namespace {

constexpr KeywordManagementOriginFilter kFilters[] = {KeywordManagementOriginFilter::both,
                                                      KeywordManagementOriginFilter::autoCreated,
                                                      KeywordManagementOriginFilter::face,
                                                      KeywordManagementOriginFilter::user};

// The origin picker's segments: one row while the row fits, else stacked, so the largest text
// size does not make the settings window wider than a small screen.
class SegmentRow : public QWidget {
public:
    explicit SegmentRow(QWidget* parent) : QWidget(parent), m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this))
    {
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(0);
        m_layout->addStretch(1);
    }

    void addSegment(QWidget* segment) { m_layout->insertWidget(m_layout->count() - 1, segment, 0, Qt::AlignLeft); }

    QSize minimumSizeHint() const override
    {
        int widest = 0;
        for (int index = 0; index < m_layout->count(); ++index)
            if (const QWidget* segment = m_layout->itemAt(index)->widget())
                widest = std::max(widest, segment->sizeHint().width());
        return {widest, m_layout->totalMinimumSize().height()};
    }

protected:
    bool event(QEvent* event) override
    {
        const bool handled = QWidget::event(event);
        // A resize, or segments grown with the text size.
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
            arrange();
        return handled;
    }

private:
    void arrange()
    {
        int row = 0;
        for (int index = 0; index < m_layout->count(); ++index)
            if (const QWidget* segment = m_layout->itemAt(index)->widget())
                row += segment->sizeHint().width();
        const auto direction = width() >= row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        if (direction == m_layout->direction())
            return;
        m_layout->setDirection(direction);
        updateGeometry();
    }

    QBoxLayout* m_layout;
};


}  // namespace

std::string_view originToken(KeywordManagementOriginFilter filter)
{
    switch (filter) {
    case KeywordManagementOriginFilter::both: return "both";
    case KeywordManagementOriginFilter::autoCreated: return "auto";
    case KeywordManagementOriginFilter::face: return "face";
    case KeywordManagementOriginFilter::user: return "user";
    }
    return "both";
}

QString displayName(KeywordManagementOriginFilter filter)
{
    switch (filter) {
    case KeywordManagementOriginFilter::both: return QStringLiteral("Everything");
    case KeywordManagementOriginFilter::autoCreated: return QStringLiteral("Auto-created");
    case KeywordManagementOriginFilter::face: return QStringLiteral("Face recognition");
    case KeywordManagementOriginFilter::user: return QStringLiteral("User-created");
    }
    return {};
}

std::optional<KeywordManagementOriginFilter> originFilterFromToken(std::string_view token)
{
    for (KeywordManagementOriginFilter filter : kFilters)
        if (originToken(filter) == token)
            return filter;
    return std::nullopt;
}

QString keywordOriginLine(const coreapi::KeywordManagementRow& row)
{
    QStringList names;
    if (row.origin & 1)
        names << QStringLiteral("user");
    if (row.origin & 2)
        names << QStringLiteral("auto");
    if (row.origin & 4)
        names << QStringLiteral("face");
    QString line = names.isEmpty() ? QStringLiteral("unknown") : names.join(QStringLiteral(" + "));
    if (row.collectionCount > 0)
        line += QStringLiteral(" \u00b7 collection");
    else if (row.visibleCount == 0)
        line += QStringLiteral(" \u00b7 orphaned");
    return line;
}

QString keywordCountText(size_t count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" keyword") : QStringLiteral(" keywords"));
}

QString deletedKeywordRowsText(uint64_t count)
{
    return QStringLiteral("Deleted ") + QString::number(count) + QStringLiteral(" keyword row") +
           (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(".");
}

KeywordManagementSettingsView::KeywordManagementSettingsView(Services services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
{
    setAccessibleName(QStringLiteral("Keywords"));
    if (!m_services.rows)
        m_services.rows = [](std::string origin, bool collections, bool orphaned) {
            return coreapi::keywordManagementRows(std::move(origin), collections, orphaned);
        };
    if (!m_services.deletePaths)
        m_services.deletePaths = [](std::vector<std::string> paths) { return coreapi::deleteKeywordPaths(std::move(paths)); };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(10);

    auto* picker = new SegmentRow(this);
    picker->setAccessibleName(QStringLiteral("Keyword type"));
    m_origin = new QButtonGroup(this);
    for (size_t index = 0; index < std::size(kFilters); ++index) {
        auto* segment = new QPushButton(displayName(kFilters[index]), picker);
        segment->setCheckable(true);
        segment->setAccessibleName(segment->text());
        segment->setChecked(kFilters[index] == m_originFilter);
        m_origin->addButton(segment, static_cast<int>(index));
        picker->addSegment(segment);
    }
    column->addWidget(picker);
    connect(m_origin, &QButtonGroup::idClicked, this, [this](int index) {
        if (kFilters[index] == m_originFilter)
            return;
        m_originFilter = kFilters[index];
        reload();
    });

    auto* toggles = new QHBoxLayout;
    toggles->setSpacing(16);
    m_showCollections = new QCheckBox(QStringLiteral("Show collections"), this);
    m_showCollections->setAccessibleName(m_showCollections->text());
    m_showCollections->setChecked(true);
    m_showOrphaned = new QCheckBox(QStringLiteral("Show orphaned"), this);
    m_showOrphaned->setAccessibleName(m_showOrphaned->text());
    m_showOrphaned->setChecked(true);
    toggles->addWidget(m_showCollections);
    toggles->addWidget(m_showOrphaned);
    toggles->addStretch(1);
    column->addLayout(toggles);
    connect(m_showCollections, &QCheckBox::toggled, this, [this](bool on) {
        m_showCollectionsOn = on;
        reload();
    });
    connect(m_showOrphaned, &QCheckBox::toggled, this, [this](bool on) {
        m_showOrphanedOn = on;
        reload();
    });

    auto* bar = new QHBoxLayout;
    m_count = new QLabel(this);
    m_count->setForegroundRole(QPalette::PlaceholderText);
    m_spinner = new QProgressBar(this);
    m_spinner->setRange(0, 0);
    m_spinner->setMaximumWidth(60);
    m_spinner->setTextVisible(false);
    m_spinner->setAccessibleName(QStringLiteral("Loading keywords"));
    m_reload = new QPushButton(QStringLiteral("Reload"), this);
    m_reload->setAccessibleName(m_reload->text());
    m_deleteSelected = new QPushButton(QStringLiteral("Delete Selected"), this);
    m_deleteSelected->setAccessibleName(m_deleteSelected->text());
    bar->addWidget(m_count);
    bar->addWidget(m_spinner);
    bar->addStretch(1);
    bar->addWidget(m_reload);
    bar->addWidget(m_deleteSelected);
    column->addLayout(bar);
    connect(m_reload, &QPushButton::clicked, this, &KeywordManagementSettingsView::reload);
    connect(m_deleteSelected, &QPushButton::clicked, this, &KeywordManagementSettingsView::deleteSelected);

    m_list = new QListWidget(this);
    m_list->setAccessibleName(QStringLiteral("Keyword paths"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setMinimumHeight(220);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    column->addWidget(m_list, 1);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &KeywordManagementSettingsView::adoptListSelection);
    connect(m_list, &QListWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        QListWidgetItem* item = m_list->itemAt(point);
        if (!item)
            return;
        const int index = m_list->row(item);
        if (index < 0 || index >= static_cast<int>(m_rows.size()))
            return;
        const coreapi::KeywordManagementRow row = m_rows[static_cast<size_t>(index)];
        QMenu menu(this);
        QAction* remove = menu.addAction(QStringLiteral("Delete Keyword"));
        remove->setEnabled(!(m_services.backupOrRestoreRunning && m_services.backupOrRestoreRunning()));
        if (menu.exec(m_list->viewport()->mapToGlobal(point)) == remove)
            deleteRow(row);
    });

    m_status = captionLabel(QString(), this);
    column->addWidget(m_status);
    showRows();
}

void KeywordManagementSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    load();
}

void KeywordManagementSettingsView::reload()
{
    load();
}

QCoro::Task<void> KeywordManagementSettingsView::load()
{
    QPointer self(this);
    // Only the latest load's answer is shown: an earlier one finishing later would list the
    // rows of filters no longer chosen.
    const int generation = ++m_loadGeneration;
    m_isLoading = true;
    showState();
    auto reading = m_services.rows(std::string(originToken(m_originFilter)), m_showCollectionsOn, m_showOrphanedOn);
    std::vector<coreapi::KeywordManagementRow> rows = co_await reading;
    if (!self || generation != m_loadGeneration)
        co_return;
    auto readingAll = m_services.rows("both", true, true);
    std::vector<coreapi::KeywordManagementRow> all = co_await readingAll;
    if (!self || generation != m_loadGeneration)
        co_return;
    m_rows = std::move(rows);
    std::set<std::string> listed;
    for (const coreapi::KeywordManagementRow& row : m_rows)
        listed.insert(row.path);
    std::erase_if(m_selectedPaths, [&](const std::string& path) { return !listed.contains(path); });
    m_allKeywordRows = std::move(all);
    m_isLoading = false;
    showRows();
}

void KeywordManagementSettingsView::showRows()
{
    const QSignalBlocker quiet(m_list);
    m_list->clear();
    const bool busy = m_services.backupOrRestoreRunning && m_services.backupOrRestoreRunning();
    for (const coreapi::KeywordManagementRow& row : m_rows) {
        auto* item = new QListWidgetItem(m_list);
        item->setData(Qt::UserRole, QString::fromStdString(row.path));
        item->setData(Qt::AccessibleTextRole, keywordPathText(row.path));
        QPointer self(this);
        auto* view = new KeywordManagementRowView(row, m_isLoading || busy, [self, row] {
            if (self)
                self->deleteRow(row);
        });
        item->setSizeHint(view->sizeHint());
        m_list->setItemWidget(item, view);
        applyInheritedTextScale(view);
        item->setSizeHint(view->sizeHint());
        item->setSelected(m_selectedPaths.contains(row.path));
    }
    showState();
}

void KeywordManagementSettingsView::showState()
{
    const bool busy = m_services.backupOrRestoreRunning && m_services.backupOrRestoreRunning();
    m_count->setText(keywordCountText(m_rows.size()));
    m_count->setAccessibleName(m_count->text());
    m_spinner->setVisible(m_isLoading);
    m_reload->setEnabled(!m_isLoading);
    m_deleteSelected->setEnabled(!m_selectedPaths.empty() && !m_isLoading && !busy);
    for (int index = 0; index < m_list->count(); ++index)
        if (auto* view = qobject_cast<KeywordManagementRowView*>(m_list->itemWidget(m_list->item(index))))
            view->setDeleteDisabled(m_isLoading || busy);
    m_status->setText(m_statusText);
    m_status->setAccessibleName(m_statusText);
    m_status->setVisible(!m_statusText.isEmpty());
}

void KeywordManagementSettingsView::refreshEnabledState()
{
    showState();
}

void KeywordManagementSettingsView::adoptListSelection()
{
    m_selectedPaths.clear();
    for (QListWidgetItem* item : m_list->selectedItems())
        m_selectedPaths.insert(item->data(Qt::UserRole).toString().toStdString());
    showState();
}

int64_t KeywordManagementSettingsView::keywordRowsRemovedWith(const std::vector<std::string>& paths) const
{
    const auto removed = [&](const std::string& candidate) {
        for (const std::string& path : paths)
            if (candidate == path || (candidate.size() > path.size() && candidate.starts_with(path) &&
                                      candidate[path.size()] == '\x1f'))
                return true;
        return false;
    };
    int64_t count = 0;
    std::set<std::string> counted;
    for (const coreapi::KeywordManagementRow& row : m_allKeywordRows)
        if (removed(row.path) && counted.insert(row.label + '\x1f' + row.path).second)
            count += row.totalCount;
    return count;
}

void KeywordManagementSettingsView::deleteSelected()
{
    std::vector<coreapi::KeywordManagementRow> chosen;
    for (const coreapi::KeywordManagementRow& row : m_rows)
        if (m_selectedPaths.contains(row.path))
            chosen.push_back(row);
    confirmDelete(std::move(chosen));
}

void KeywordManagementSettingsView::deleteRow(const coreapi::KeywordManagementRow& row)
{
    confirmDelete({row});
}

bool KeywordManagementSettingsView::curationAllowedNow()
{
    // The claim only tests that curation edits are allowed; it ends at once.
    return !m_services.curation || m_services.curation->claim().has_value();
}

void KeywordManagementSettingsView::confirmDelete(std::vector<coreapi::KeywordManagementRow> rows)
{
    if (rows.empty())
        return;
    // Only checks that curation edits are allowed now; the deletion claims again.
    if (!curationAllowedNow())
        return;
    std::vector<std::string> labels;
    std::vector<std::string> paths;
    for (const coreapi::KeywordManagementRow& row : rows) {
        labels.push_back(row.label);
        paths.push_back(row.path);
    }
    // The question counts what goes, not what the filter shows: the core removes every row of
    // each path and of the paths under it, whatever its origin.
    int64_t shownCount = 0;
    for (const coreapi::KeywordManagementRow& row : rows)
        shownCount += row.totalCount;
    const int64_t rowCount = std::max(keywordRowsRemovedWith(paths), shownCount);
    const std::set<std::string> deleting(paths.begin(), paths.end());
    std::vector<std::string> surviving;
    for (const coreapi::KeywordManagementRow& row : m_allKeywordRows)
        if (!deleting.contains(row.path))
            surviving.push_back(row.path);
    const DestructiveConfirmSpec alert = DestructiveConfirmPolicy::keywordDeletion(labels, rowCount, paths, surviving);
    if (alert.confirmed(alert.run(window())))
        deleteRows(std::move(rows));
}

QCoro::Task<void> KeywordManagementSettingsView::deleteRows(std::vector<coreapi::KeywordManagementRow> rows)
{
    QPointer self(this);
    std::optional<CatalogueCurationLease::Claim> claim;
    if (m_services.curation) {
        claim = m_services.curation->claim();
        if (!claim)
            co_return;
    }
    m_isLoading = true;
    showState();
    std::vector<std::string> paths;
    for (const coreapi::KeywordManagementRow& row : rows)
        paths.push_back(row.path);
    auto deleting = m_services.deletePaths(std::move(paths));
    const uint64_t removed = co_await deleting;
    if (self) {
        m_selectedPaths.clear();
        emit catalogueDidChange();
        m_statusText = deletedKeywordRowsText(removed);
        auto loading = load();
        co_await loading;
    }
    if (claim)
        claim->release();
}

}  // namespace ovelmere
