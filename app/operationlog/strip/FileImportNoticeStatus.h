#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/operationlog/records/StripServiceStates.h"

class QLabel;
class QPushButton;

namespace ovelmere {

// A File Import notice, usually about one item an unfinished import waits on, with Try Again and
// Forget for that item and a dismiss button. At most one action runs per waiting item at a time:
// its buttons stay disabled until the action returns. Main thread.
class FileImportNoticeStatus : public QWidget {
    Q_OBJECT
public:
    using ItemAction = std::function<QCoro::Task<void>(FileImportWaitingItem)>;

    FileImportNoticeStatus(double textScale, ItemAction onTryAgain, ItemAction onForget,
                           std::function<void()> onDismiss, QWidget* parent = nullptr);

    void setNotice(const std::string& message, std::optional<FileImportWaitingItem> waitingItem);
    // A new UI text scale for the message, the buttons and the spacing; the symbol keeps its size.
    Q_INVOKABLE void setTextScale(double textScale);

    QLabel* message() const { return m_message; }
    QPushButton* tryAgainButton() const { return m_tryAgain; }
    QPushButton* forgetButton() const { return m_forget; }
    QPushButton* dismissButton() const { return m_dismiss; }

private:
    struct ActionKey {
        int64_t runID = 0;
        std::string itemID{};
        bool operator==(const ActionKey&) const = default;
    };

    void press(const ItemAction& action);
    QCoro::Task<void> runGuarded(ItemAction action, FileImportWaitingItem item);
    void refresh();

    ItemAction m_onTryAgain;
    ItemAction m_onForget;
    std::optional<FileImportWaitingItem> m_item{};
    std::optional<ActionKey> m_actionRunningFor{};
    QLabel* m_message = nullptr;
    QPushButton* m_tryAgain = nullptr;
    QPushButton* m_forget = nullptr;
    QPushButton* m_dismiss = nullptr;
};

}  // namespace ovelmere
