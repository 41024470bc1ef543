#pragma once

#include <functional>

#include <QWidget>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

class QToolButton;

namespace ovelmere {

// One keyword path of the Keywords tab: the path and its origin line, the visible, hidden,
// collection and total counts, and a delete button.
class KeywordManagementRowView : public QWidget {
    Q_OBJECT
public:
    KeywordManagementRowView(coreapi::KeywordManagementRow row, bool deleteDisabled, std::function<void()> onDelete,
                             QWidget* parent = nullptr);

    void setDeleteDisabled(bool disabled);
    QToolButton* deleteButton() const { return m_delete; }

private:
    QToolButton* m_delete = nullptr;
};

// The segments of a keyword path (split at U+001F) shown on one line, "›" between them.
QString keywordPathText(const std::string& path);

}  // namespace ovelmere
