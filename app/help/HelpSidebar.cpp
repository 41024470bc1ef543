/*
 * Builds the help window's sidebar: a search field above a stack that shows either the topic tree
 * or the search results. User input goes to the model, and the model's signals rebuild the lists
 * and mark the selected topic, so both lists follow one state. Filling a list or setting its
 * current row fires the same signals as a click; m_syncing is raised around such changes so that
 * they neither open a topic nor alter the remembered set of open groups. Custom delegates draw the
 * dividers and the two-part result rows.
 */
#include "app/help/HelpSidebar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include "app/help/HelpPalette.h"
#include "app/help/HelpSidebarGroup.h"
#include "app/help/HelpStyle.h"
#include "app/help/HelpWindowModel.h"
#include "app/infrastructure/widgets/LineLimitedLabel.h"
#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere::help {

namespace {

// Rows are told apart by the role that holds data: topic rows have a topic id, group rows a group
// id, and section headers neither.
constexpr int kTopicIdRole = Qt::UserRole;
constexpr int kGroupIdRole = Qt::UserRole + 1;
// A group row that is not its section's first draws the divider in a band above its text.
constexpr int kDividerAboveRole = Qt::UserRole + 2;
constexpr int kSummaryRole = Qt::UserRole + 3;
constexpr int kDividerBand = 9;
constexpr int kResultSpacing = 4;
constexpr int kResultMargin = 4;

// Scales the given font by the ratio of the caption size to the body size, so captions follow
// whatever font the view uses. A font set in pixels reports no positive point size and is returned
// unchanged.
QFont captionFontFor(const QFont& body)
{
    QFont caption = body;
    if (body.pointSizeF() > 0)
        caption.setPointSizeF(body.pointSizeF() * scaledFontPointSize(TextStyle::caption) /
                              scaledFontPointSize(TextStyle::body));
    return caption;
}

// The topic tree. The divider above a group is painted in the group row's top band, so it is
// no row of its own: nothing for a screen reader to meet and nothing to select.
class TopicTree : public QTreeWidget {
protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!index.data(kDividerAboveRole).toBool()) {
            QTreeWidget::drawRow(painter, option, index);
            return;
        }
        // The row's visual rectangle starts after the indentation, so the line begins where the
        // group's text area does.
        const int left = visualRect(index).left();
        const int y = option.rect.top() + kDividerBand / 2;
        painter->fillRect(QRect(left, y, option.rect.right() - left - 8, 1), HelpPalette::gray56());
        QStyleOptionViewItem below = option;
        // The row is drawn in what is left below the band. TopicTreeDelegate adds the same
        // kDividerBand to the height; if the two differed, the text would be squeezed or sit too
        // low.
        below.rect.setTop(option.rect.top() + kDividerBand);
        QTreeWidget::drawRow(painter, below, index);
    }
};

// Room for the divider band above a group that follows another in its section.
class TopicTreeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (index.data(kDividerAboveRole).toBool())
            size.rheight() += kDividerBand;
        return size;
    }
};

// A search result: its title, then its summary in the caption size and the secondary colour.
class ResultDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Must add up the same parts as paint(): two margins, the title line, and, if there is a
    // summary, the gap and its caption lines. With two summary lines that is 4 + title + 4 + 2
    // caption lines + 4. A change in one method needs the same change in the other.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int width = textWidth(option);
        const QFontMetrics title(option.font);
        int height = kResultMargin * 2 + title.height();
        const QStringList summary =
            HelpSidebar::summaryLines(index.data(kSummaryRole).toString(), captionFontFor(option.font), width);
        if (!summary.isEmpty())
            height += kResultSpacing + int(summary.size()) * QFontMetrics(captionFontFor(option.font)).lineSpacing();
        return {width, height};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // With the text removed, the style draws only the row's background and state; title and
        // summary are then painted on top by hand.
        background.text.clear();
        const QWidget* view = option.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, view);

        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const int width = textWidth(option);
        const int left = option.rect.left() + kHorizontalMargin;
        int top = option.rect.top() + kResultMargin;
        // The view uses this painter for further rows too, so font and pen have to be put back at
        // the end.
        painter->save();
        painter->setFont(option.font);
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText) : HelpPalette::gray228());
        const QFontMetrics title(option.font);
        painter->drawText(QRect(left, top, width, title.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          title.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
        top += title.height() + kResultSpacing;
        const QFont caption = captionFontFor(option.font);
        const QFontMetrics captionMetrics(caption);
        painter->setFont(caption);
        QColor secondary = selected ? option.palette.color(QPalette::HighlightedText) : HelpPalette::secondaryText();
        // The highlight colour replaces the secondary gray on a selected row, and a little
        // transparency keeps the summary weaker than the title.
        if (selected)
            secondary.setAlphaF(0.8F);
        painter->setPen(secondary);
        for (const QString& line : HelpSidebar::summaryLines(index.data(kSummaryRole).toString(), caption, width)) {
            painter->drawText(QRect(left, top, width, captionMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                              line);
            top += captionMetrics.lineSpacing();
        }
        painter->restore();
    }

private:
    static constexpr int kHorizontalMargin = 8;
    // The row's width when painting, else the viewport's (a size hint gets no rectangle), so that
    // text under a scroll bar is elided rather than cut.
    static int textWidth(const QStyleOptionViewItem& option)
    {
        int width = option.rect.width();
        if (width <= 0)
            if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
                width = view->viewport()->width();
        // A row of 220 leaves 204 for text. The floor of 40 keeps a usable width when the view is
        // very narrow or no width is known.
        return std::max(40, width - kHorizontalMargin * 2);
    }
};

}  // namespace

// Both the size hint and the painting get their lines here, so the height reserved for a row fits
// the lines drawn in it, as long as both pass the same width and font.
QStringList HelpSidebar::summaryLines(const QString& summary, const QFont& font, int width)
{
    return lineLimitedText(summary, font, width, 2);
}

HelpSidebar::HelpSidebar(HelpWindowModel& model, QSet<QString>& expandedGroups, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_expanded(expandedGroups)
{
    setAccessibleName(QStringLiteral("Help sidebar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* searchBox = new QFrame;
    // The style sheet selects by this name, so border and background apply to the box and not to
    // the widgets inside it.
    searchBox->setObjectName(QStringLiteral("helpSearchBox"));
    searchBox->setStyleSheet(QStringLiteral("#helpSearchBox { background: rgba(255,255,255,0.06); border: 1px solid %1; "
                                            "border-radius: 16px; }")
                                 .arg(HelpPalette::gray56().name()));
    auto* searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(10, 6, 10, 6);
    searchRow->setSpacing(6);
    auto* glass = new QLabel(QStringLiteral("\u2315"));
    glass->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(HelpPalette::secondaryText().name()));
    glass->setAccessibleName(QString());
    searchRow->addWidget(glass);
    m_search = new QLineEdit;
    m_search->setPlaceholderText(QStringLiteral("Search Help"));
    m_search->setAccessibleName(QStringLiteral("Search Help"));
    m_search->setFrame(false);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }").arg(HelpPalette::gray228().name()));
    searchRow->addWidget(m_search, 1);
    m_clear = new QToolButton;
    m_clear->setText(QStringLiteral("\u2715"));
    m_clear->setAutoRaise(true);
    m_clear->setToolTip(QStringLiteral("Clear Search"));
    m_clear->setAccessibleName(QStringLiteral("Clear Search"));
    m_clear->setVisible(false);
    searchRow->addWidget(m_clear);
    auto* searchHolder = new QWidget;
    auto* searchMargins = new QHBoxLayout(searchHolder);
    searchMargins->setContentsMargins(10, 8, 10, 8);
    // 220 wide, narrower only when the column is.
    searchBox->setMaximumWidth(kSearchFieldWidth);
    searchBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    searchBox->setMinimumHeight(32);  // a style sheet drops a corner radius above half the height
    searchMargins->addWidget(searchBox, 1);
    searchMargins->addStretch(0);
    column->addWidget(searchHolder);

    // Page order matters: the tree is page 0 and the results are page 1, and showsResults() and
    // rebuildResults() use these numbers.
    m_lists = new QStackedWidget;
    m_topics = new TopicTree;
    // A view does not take ownership of its delegate; the parent given here is what deletes it.
    m_topics->setItemDelegate(new TopicTreeDelegate(m_topics));
    m_topics->setAccessibleName(QStringLiteral("Help topics"));
    m_topics->setHeaderHidden(true);
    // Sections are headers, always open; only their groups fold.
    m_topics->setRootIsDecorated(false);
    m_topics->setSelectionMode(QAbstractItemView::SingleSelection);
    m_topics->setFrameShape(QFrame::NoFrame);
    m_topics->setIndentation(14);
    m_lists->addWidget(m_topics);

    auto* resultsPage = new QWidget;
    auto* resultsColumn = new QVBoxLayout(resultsPage);
    resultsColumn->setContentsMargins(0, 0, 0, 0);
    auto* header = new QLabel(QStringLiteral("Search Results"));
    header->setFont(helpFont(11, QFont::DemiBold));
    header->setContentsMargins(12, 6, 12, 2);
    header->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(HelpPalette::secondaryText().name()));
    resultsColumn->addWidget(header);
    m_noResults = new QLabel(QStringLiteral("No matching Help topics."));
    m_noResults->setContentsMargins(12, 4, 12, 4);
    m_noResults->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(HelpPalette::secondaryText().name()));
    m_noResults->setAccessibleName(m_noResults->text());
    resultsColumn->addWidget(m_noResults);
    m_noResultsClear = new QPushButton(QStringLiteral("Clear Search"));
    m_noResultsClear->setAccessibleName(QStringLiteral("Clear Search"));
    auto* clearRow = new QHBoxLayout;
    clearRow->setContentsMargins(12, 0, 12, 0);
    clearRow->addWidget(m_noResultsClear);
    clearRow->addStretch();
    resultsColumn->addLayout(clearRow);
    m_results = new QListWidget;
    m_results->setAccessibleName(QStringLiteral("Help search results"));
    m_results->setFrameShape(QFrame::NoFrame);
    m_results->setItemDelegate(new ResultDelegate(m_results));
    // Rows differ in height with the number of summary lines, so the list may not reuse the first
    // row's size for the others.
    m_results->setUniformItemSizes(false);
    // Lays the rows out again when the list is resized, since a new width can change how many
    // lines a summary takes.
    m_results->setResizeMode(QListView::Adjust);
    resultsColumn->addWidget(m_results, 1);
    m_lists->addWidget(resultsPage);
    column->addWidget(m_lists, 1);

    // textEdited reports only the user's typing. The setText() in the searchTextChanged handler
    // below does not emit it, so the text is not sent back to the model.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setSearchText(text); });
    connect(m_search, &QLineEdit::returnPressed, this, &HelpSidebar::submit);
    // Clears through the model and not the field; the model's change signal then empties the field
    // and hides this button.
    connect(m_clear, &QToolButton::clicked, this, [this] { m_model.setSearchText(QString()); });
    connect(m_noResultsClear, &QPushButton::clicked, this, [this] { m_model.setSearchText(QString()); });
    connect(m_topics, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        // Records only what the user opens. Section headers have no group id and are left out.
        if (!m_syncing && item->data(0, kGroupIdRole).isValid())
            m_expanded.insert(item->data(0, kGroupIdRole).toString());
    });
    connect(m_topics, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        if (!item->parent()) {
            item->setExpanded(true);  // a section header does not fold (keyboard or double click)
            return;
        }
        if (!m_syncing && item->data(0, kGroupIdRole).isValid())
            m_expanded.remove(item->data(0, kGroupIdRole).toString());
    });
    connect(m_topics, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { chooseTopicItem(item); });
    connect(m_results, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // The item is null when the list loses its current row, for example when it is cleared.
        if (!m_syncing && item)
            m_model.openTopic(item->data(kTopicIdRole).toString());
    });

    connect(&m_model, &HelpWindowModel::topicsChanged, this, [this] {
        rebuildTopicList();
        rebuildResults();
    });
    connect(&m_model, &HelpWindowModel::searchTextChanged, this, [this] {
        // Skips the call while the user types, when field and model already agree; setText() would
        // move the cursor to the end of the text.
        if (m_search->text() != m_model.searchText())
            m_search->setText(m_model.searchText());
        m_clear->setVisible(!m_model.searchText().isEmpty());
        rebuildResults();
    });
    // The index can arrive after a query was typed, so the results are worked out again for the
    // text already there.
    connect(&m_model, &HelpWindowModel::searchIndexChanged, this, &HelpSidebar::rebuildResults);
    connect(&m_model, &HelpWindowModel::selectedTopicIdChanged, this, &HelpSidebar::showSelection);
    // The signals report only later changes, so what the model holds at this moment is loaded by
    // hand.
    rebuildTopicList();
    rebuildResults();
}

// Drops a group name that the tree already shows one level up: in the group "Maps", "Maps —
// Layers" becomes "Layers". A topic called just "Maps" lacks the dash and keeps its title.
QString HelpSidebar::displayTitle(const QString& groupTitle, const QString& topicTitle)
{
    const QString prefix = groupTitle + QStringLiteral(" \u2014 ");
    return topicTitle.startsWith(prefix) ? topicTitle.mid(prefix.size()) : topicTitle;
}

void HelpSidebar::focusSearch()
{
    m_search->setFocus(Qt::ShortcutFocusReason);
}

bool HelpSidebar::showsResults() const
{
    return m_lists->currentIndex() == 1;
}

// Builds the tree from nothing in three levels: section, group, topic. The old items are
// destroyed, so open groups and the selected row are restored afterwards from m_expanded and the
// model.
void HelpSidebar::rebuildTopicList()
{
    m_syncing = true;
    m_topics->clear();
    for (HelpCategory category : kAllHelpCategories) {
        const std::vector<HelpSidebarGroup> groups = HelpSidebarGroup::groups(category, m_model.topics());
        // A category without groups gets no header.
        if (groups.empty())
            continue;
        auto* section = new QTreeWidgetItem(m_topics, {helpCategoryTitle(category)});
        // Enabled but not selectable: the header looks active, yet cannot become the selected row.
        section->setFlags(Qt::ItemIsEnabled);
        section->setFont(0, helpFont(11, QFont::DemiBold));
        section->setForeground(0, HelpPalette::secondaryText());
        for (const HelpSidebarGroup& group : groups) {
            auto* groupItem = new QTreeWidgetItem(section, {group.title});
            groupItem->setFlags(Qt::ItemIsEnabled);
            groupItem->setData(0, kGroupIdRole, group.id);
            // Compares addresses, which works because `group` is a reference into `groups`; with a
            // copy as loop variable, the first group would get a divider too. Of three groups, the
            // second and third have one.
            groupItem->setData(0, kDividerAboveRole, &group != &groups.front());
            groupItem->setFont(0, helpFont(QApplication::font().pointSizeF(), QFont::DemiBold));
            for (const HelpTopic& topic : group.topics) {
                auto* row = new QTreeWidgetItem(groupItem, {displayTitle(group.title, topic.title)});
                row->setData(0, kTopicIdRole, topic.id);
                // The visible text may be shortened, so the tooltip and the screen reader text
                // carry the full title.
                row->setToolTip(0, topic.title);
                row->setData(0, Qt::AccessibleTextRole, topic.title);
            }
        }
        section->setExpanded(true);
    }
    // Lowered before the two calls below because each raises and lowers the flag itself. Called
    // any earlier, they would leave it lowered while the tree is still being filled.
    m_syncing = false;
    applyExpandedGroups();
    showSelection();
}

// Opens the groups whose ids are in m_expanded and folds the others. Without the flag, these
// changes would reach the expand and collapse handlers as if the user had made them.
void HelpSidebar::applyExpandedGroups()
{
    m_syncing = true;
    for (int s = 0; s < m_topics->topLevelItemCount(); ++s) {
        QTreeWidgetItem* section = m_topics->topLevelItem(s);
        for (int g = 0; g < section->childCount(); ++g) {
            QTreeWidgetItem* group = section->child(g);
            group->setExpanded(m_expanded.contains(group->data(0, kGroupIdRole).toString()));
        }
    }
    m_syncing = false;
}

void HelpSidebar::rebuildResults()
{
    const bool searching = m_model.isSearching();
    // Chooses the page from the model's search state, not from the number of hits, so a search
    // that finds nothing still shows the results page with its message.
    m_lists->setCurrentIndex(searching ? 1 : 0);
    m_syncing = true;
    m_results->clear();
    const std::vector<HelpTopic> results = m_model.searchResults();
    for (const HelpTopic& topic : results) {
        auto* item = new QListWidgetItem(topic.title, m_results);
        item->setData(kTopicIdRole, topic.id);
        item->setData(kSummaryRole, topic.summary);
        item->setToolTip(topic.title);
        item->setData(Qt::AccessibleTextRole, topic.title);
    }
    m_noResults->setVisible(results.empty());
    m_noResultsClear->setVisible(results.empty());
    m_syncing = false;
    // The rows are new, so the open topic has to be marked again if it is among them.
    showSelection();
}

// Marks the model's selected topic in both lists, whichever page is visible, so switching pages
// needs no further step. A topic missing from a list, or no selection at all, leaves that list
// without a marked row.
void HelpSidebar::showSelection()
{
    // Setting a current item emits currentItemChanged; unguarded, showing the selection would ask
    // the model to open the same topic again.
    m_syncing = true;
    const std::optional<QString>& selected = m_model.selectedTopicId();
    QTreeWidgetItem* found = nullptr;
    for (QTreeWidgetItemIterator it(m_topics); *it && selected; ++it)
        if ((*it)->data(0, kTopicIdRole).toString() == *selected) {
            found = *it;
            break;
        }
    if (found)
        m_topics->setCurrentItem(found);
    else
        m_topics->clearSelection();
    QListWidgetItem* result = nullptr;
    for (int i = 0; i < m_results->count() && selected; ++i)
        if (m_results->item(i)->data(kTopicIdRole).toString() == *selected) {
            result = m_results->item(i);
            break;
        }
    if (result)
        m_results->setCurrentItem(result);
    else
        m_results->setCurrentItem(nullptr);  // no current row left behind, so a click on any result opens it
    m_syncing = false;
}

// Reached by mouse and keyboard alike through the current item. Rows without a topic id, meaning
// sections and groups, open nothing.
void HelpSidebar::chooseTopicItem(QTreeWidgetItem* item)
{
    if (m_syncing || !item || !item->data(0, kTopicIdRole).isValid())
        return;
    m_model.openTopic(item->data(0, kTopicIdRole).toString());
}

// Return in the search field opens the first result. The model is asked directly, so this does not
// depend on a current row in the list; without results nothing happens.
void HelpSidebar::submit()
{
    const std::vector<HelpTopic> results = m_model.searchResults();
    if (!results.empty())
        m_model.openTopic(results.front().id);
}

}  // namespace ovelmere::help
