#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include <QWidget>

#include "app/browse/table/BrowseInfoColumn.h"

class QListWidget;
class QMenu;
class QPushButton;
class QToolButton;

namespace ovelmere {

namespace platform {
class Preferences;
}

// The editor of the browse table's information columns, bound to "browseColumns": the chosen
// columns in a list, an Add menu of the others by group, Delete, Clear and Default. Every
// action stores the choice in clean form at once. Main thread.
class BrowseColumnsEditor : public QWidget {
    Q_OBJECT
public:
    explicit BrowseColumnsEditor(platform::Preferences& preferences, QWidget* parent = nullptr);
    ~BrowseColumnsEditor() override;

    std::vector<BrowseInfoColumn> chosenColumns() const;
    std::vector<BrowseInfoColumn> availableColumns() const;

    void add(BrowseInfoColumn column);
    void deleteSelected();
    void clear();
    void restoreDefault();

    QListWidget* list() const { return m_list; }
    QToolButton* addButton() const { return m_add; }
    QMenu* addMenu() const { return m_addMenu; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* clearButton() const { return m_clear; }
    QPushButton* defaultButton() const { return m_default; }

private:
    void store(const std::vector<BrowseInfoColumn>& columns);
    void refresh();

    platform::Preferences& m_preferences;
    uint64_t m_observer = 0;
    bool m_keepSelection = false;  // the last action was an Add
    QListWidget* m_list = nullptr;
    QToolButton* m_add = nullptr;
    QMenu* m_addMenu = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_default = nullptr;
};

}  // namespace ovelmere
