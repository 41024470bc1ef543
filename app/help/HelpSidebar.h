#pragma once

#include <QFont>
#include <QSet>
#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace ovelmere::help {

class HelpWindowModel;

// The help window's left column: the search field over the topic list (by category and group)
// or, while searching, the search results. Both lists select the model's selected topic.
class HelpSidebar : public QWidget {
    Q_OBJECT
public:
    // `expandedGroups` is the content view's set of open group ids; it outlives the sidebar.
    HelpSidebar(HelpWindowModel& model, QSet<QString>& expandedGroups, QWidget* parent = nullptr);

    // The row text of a topic in a group: the title without "<group title> — " in front.
    static QString displayTitle(const QString& groupTitle, const QString& topicTitle);
    // A result's summary as drawn at `width`: at most two lines, the second cut with an ellipsis.
    static QStringList summaryLines(const QString& summary, const QFont& font, int width);
    static constexpr int kSearchFieldWidth = 220;

    void focusSearch();
    // Opens the tree's groups whose ids are in the expanded set.
    void applyExpandedGroups();

    QLineEdit* searchField() const { return m_search; }
    QToolButton* clearButton() const { return m_clear; }
    QTreeWidget* topicList() const { return m_topics; }
    QListWidget* resultsList() const { return m_results; }
    QLabel* noResultsLabel() const { return m_noResults; }
    QPushButton* noResultsClearButton() const { return m_noResultsClear; }
    bool showsResults() const;

private:
    void rebuildTopicList();
    void rebuildResults();
    void showSelection();
    void submit();
    void chooseTopicItem(QTreeWidgetItem* item);

    HelpWindowModel& m_model;
    QSet<QString>& m_expanded;
    QLineEdit* m_search = nullptr;
    QToolButton* m_clear = nullptr;
    QStackedWidget* m_lists = nullptr;
    QTreeWidget* m_topics = nullptr;
    QListWidget* m_results = nullptr;
    QLabel* m_noResults = nullptr;
    QPushButton* m_noResultsClear = nullptr;
    bool m_syncing = false;
};

}  // namespace ovelmere::help
