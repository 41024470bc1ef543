#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QDialog>

#include "app/query/FilterSegment.h"

class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace ovelmere {

// "Remove Keywords": the user picks which of the keywords the query searched go from the chosen
// photos; "Remove from N photos" hands the picks to `onRemove`, which confirms and removes.
// Window-modal; made new for each showing. Main thread.
class KeywordRemoveSheet : public QDialog {
    Q_OBJECT
public:
    KeywordRemoveSheet(std::vector<std::string> eligible, int64_t photoCount,
                       std::function<void(std::vector<std::string>)> onRemove, QWidget* parent = nullptr);

    // The keywords a query searched for ("has" conditions of any origin), each trimmed like a
    // typed name, blank ones skipped, each text once, in order of first appearance.
    static std::vector<std::string> queryKeywords(const std::vector<FilterSegment>& segments);
    // The modal confirmation ("Cancel" first and default, then "Remove"); true for Remove.
    // No keywords: false at once, nothing shown.
    static bool confirmationMessage(const std::vector<std::string>& labels, int64_t photoCount, QWidget* parent = nullptr);
    struct ConfirmationTexts {
        QString message{};
        QString informative{};
    };
    static ConfirmationTexts confirmationTexts(const std::vector<std::string>& labels, int64_t photoCount);

    void setOnRemove(std::function<void(std::vector<std::string>)> onRemove) { m_onRemove = std::move(onRemove); }
    const std::vector<std::string>& draftLabels() const { return m_draft; }
    const std::string& pickedLabel() const { return m_picked; }
    std::vector<std::string> remaining() const;

    void selectFirstEligible();
    void setPickedLabel(const std::string& label);
    void addPicked();
    void addAll();
    void keep(const std::string& label);

    QComboBox* picker() const { return m_picker; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* addAllButton() const { return m_addAll; }
    QPushButton* removeButton() const { return m_remove; }
    QLabel* caption() const { return m_caption; }
    QWidget* chipRow() const { return m_chipRow; }

private:
    void refresh();

    std::vector<std::string> m_eligible;
    int64_t m_photoCount = 0;
    std::function<void(std::vector<std::string>)> m_onRemove;
    std::vector<std::string> m_draft{};
    std::string m_picked{};
    QLabel* m_caption = nullptr;
    QComboBox* m_picker = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_addAll = nullptr;
    QLabel* m_empty = nullptr;
    QWidget* m_chipRow = nullptr;
    QPushButton* m_remove = nullptr;
};

}  // namespace ovelmere
