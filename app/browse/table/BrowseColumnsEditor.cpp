/*
 * Edits the choice of information columns, with the preference string as its single record. An
 * action builds a new vector of columns and hands it to store, which writes the string and then
 * rebuilds the list and the Add menu from it. An observer queues the same rebuild when the key
 * changes elsewhere. Actions set m_keepSelection before calling store, because the rebuild inside
 * it reads the flag.
 */
#include "app/browse/table/BrowseColumnsEditor.h"

#include <algorithm>
#include <set>

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

const char* const kColumnsKey = "browseColumns";
// Each list item carries its column's enum value here, so a selected row leads back to its column
// without comparing titles.
constexpr int kColumnRole = Qt::UserRole + 1;

}  // namespace

BrowseColumnsEditor::BrowseColumnsEditor(platform::Preferences& preferences, QWidget* parent)
    : QWidget(parent)
    , m_preferences(preferences)
{
    setObjectName(QStringLiteral("browseColumnsEditor"));
    setAccessibleName(QStringLiteral("Browse columns"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(8);

    m_list = new QListWidget(this);
    m_list->setAccessibleName(QStringLiteral("Chosen columns"));
    m_list->setAlternatingRowColors(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setFixedHeight(150);
    column->addWidget(m_list);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_add = new QToolButton(this);
    m_add->setText(QStringLiteral("Add"));
    m_add->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
    m_add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_add->setPopupMode(QToolButton::InstantPopup);
    m_add->setAccessibleName(QStringLiteral("Add"));
    m_addMenu = new QMenu(m_add);
    m_addMenu->setAccessibleName(QStringLiteral("Add column"));
    m_add->setMenu(m_addMenu);
    m_delete = new QPushButton(QStringLiteral("Delete"), this);
    m_delete->setAccessibleName(m_delete->text());
    m_clear = new QPushButton(QStringLiteral("Clear"), this);
    m_clear->setAccessibleName(m_clear->text());
    m_default = new QPushButton(QStringLiteral("Default"), this);
    m_default->setAccessibleName(m_default->text());
    row->addWidget(m_add);
    row->addWidget(m_delete);
    row->addWidget(m_clear);
    row->addWidget(m_default);
    row->addStretch(1);
    column->addLayout(row);

    auto* caption = new QLabel(QStringLiteral("Photo, ID, and File Name \u2014 and the active filter's subjects "
                                              "(Date, Rating, Flag, Color) \u2014 are always shown automatically."),
                               this);
    caption->setWordWrap(true);
    caption->setForegroundRole(QPalette::PlaceholderText);
    caption->setAccessibleName(caption->text());
    QFont small = caption->font();
    // Scales the inherited size by 11/13, so a 13 point font becomes 11 points.
    small.setPointSizeF(small.pointSizeF() * 11.0 / 13.0);
    caption->setFont(small);
    column->addWidget(caption);

    connect(m_delete, &QPushButton::clicked, this, &BrowseColumnsEditor::deleteSelected);
    connect(m_clear, &QPushButton::clicked, this, &BrowseColumnsEditor::clear);
    connect(m_default, &QPushButton::clicked, this, &BrowseColumnsEditor::restoreDefault);
    connect(m_list, &QListWidget::itemSelectionChanged, this,
            [this] { m_delete->setEnabled(!m_list->selectedItems().isEmpty()); });
    // The queued call below may run after the editor is gone; the pointer is null by then and the
    // refresh is skipped.
    QPointer self(this);
    m_observer = m_preferences.addObserver([self](const std::string& key) {
        if (key != kColumnsKey)
            return;
        // Queued so that the widgets are rebuilt from the event loop, not in the middle of the
        // preference change that sent the notice.
        QMetaObject::invokeMethod(self, [self] {
            if (self)
                self->refresh();
        }, Qt::QueuedConnection);
    });
    // Comes last because it needs the list, the menu and the buttons to exist.
    refresh();
}

BrowseColumnsEditor::~BrowseColumnsEditor()
{
    // Ends the notices to this editor. The preferences are held by reference, so they must outlive
    // it.
    m_preferences.removeObserver(m_observer);
}

// With no stored value the result is empty, not the default columns. Unknown names and repeats in
// the string are dropped by the parser.
std::vector<BrowseInfoColumn> BrowseColumnsEditor::chosenColumns() const
{
    return parseBrowseColumns(m_preferences.stringValue(kColumnsKey).value_or(""));
}

// Follows the order of allBrowseInfoColumns, so the menu order does not depend on the order in
// which columns were chosen.
std::vector<BrowseInfoColumn> BrowseColumnsEditor::availableColumns() const
{
    const std::vector<BrowseInfoColumn> chosen = chosenColumns();
    std::vector<BrowseInfoColumn> available;
    for (BrowseInfoColumn column : allBrowseInfoColumns())
        if (std::find(chosen.begin(), chosen.end(), column) == chosen.end())
            available.push_back(column);
    return available;
}

void BrowseColumnsEditor::store(const std::vector<BrowseInfoColumn>& columns)
{
    // The write must precede the refresh, which reads the choice back from the preferences.
    m_preferences.setString(kColumnsKey, serializeBrowseColumns(columns));
    refresh();
}

void BrowseColumnsEditor::add(BrowseInfoColumn column)
{
    std::vector<BrowseInfoColumn> columns = chosenColumns();
    if (std::find(columns.begin(), columns.end(), column) != columns.end())
        return;
    columns.push_back(column);
    m_keepSelection = true;
    store(columns);
}

void BrowseColumnsEditor::deleteSelected()
{
    m_keepSelection = false;
    // Columns are gathered by value before store runs, since its refresh deletes the list items.
    std::set<int> selected;
    for (const QListWidgetItem* item : m_list->selectedItems())
        selected.insert(item->data(kColumnRole).toInt());
    // Filters the stored choice, not the rows shown, so a column stored since the last refresh is
    // kept, and the order of the rest is unchanged.
    std::vector<BrowseInfoColumn> kept;
    for (BrowseInfoColumn column : chosenColumns())
        if (!selected.contains(static_cast<int>(column)))
            kept.push_back(column);
    store(kept);
}

void BrowseColumnsEditor::clear()
{
    m_keepSelection = false;
    store({});
}

void BrowseColumnsEditor::restoreDefault()
{
    m_keepSelection = false;
    store(defaultBrowseColumns());
}

void BrowseColumnsEditor::refresh()
{
    const std::vector<BrowseInfoColumn> chosen = chosenColumns();
    // Since the last Add the selection stays, also through the refresh the stored choice's own
    // notice brings; every other action empties it.
    std::set<int> selected;
    if (m_keepSelection)
        for (const QListWidgetItem* item : m_list->selectedItems())
            selected.insert(item->data(kColumnRole).toInt());
    m_list->clear();
    for (BrowseInfoColumn column : chosen) {
        // Giving the list as parent appends the item and hands over its ownership. The item has to
        // be in the list before setSelected can take effect.
        auto* item = new QListWidgetItem(browseInfoColumnTitle(column), m_list);
        item->setData(kColumnRole, static_cast<int>(column));
        item->setData(Qt::AccessibleTextRole, browseInfoColumnTitle(column));
        item->setSelected(selected.contains(static_cast<int>(column)));
    }
    m_addMenu->clear();
    const std::vector<BrowseInfoColumn> available = availableColumns();
    for (BrowseColumnGroup group : allBrowseColumnGroups()) {
        QMenu* submenu = nullptr;
        for (BrowseInfoColumn column : available) {
            if (browseInfoColumnGroup(column) != group)
                continue;
            // Made at the first match, so a group whose columns are all chosen gets no empty
            // submenu.
            if (!submenu)
                submenu = m_addMenu->addMenu(browseColumnGroupTitle(group));
            QAction* action = submenu->addAction(browseInfoColumnTitle(column));
            connect(action, &QAction::triggered, this, [this, column] { add(column); });
        }
    }
    m_add->setEnabled(!available.empty());
    // Set here as well as on selection changes, so the button is right after the first fill and
    // after each rebuild.
    m_delete->setEnabled(!m_list->selectedItems().isEmpty());
    m_clear->setEnabled(!chosen.empty());
}

}  // namespace ovelmere
