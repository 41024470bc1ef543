#pragma once

#include <functional>

#include <QWidget>

#include "app/operationlog/StripServiceStates.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace ovelmere {

// A running copy, with Cancel: the container cancels the copy task when there is one. Main thread.
class CopyProgressStatus : public QWidget {
    Q_OBJECT
public:
    CopyProgressStatus(double textScale, std::function<void()> onCancel, QWidget* parent = nullptr);

    void setState(const CopyProgressState& copy);
    QLabel* text() const { return m_text; }
    QProgressBar* bar() const { return m_bar; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    std::function<void()> m_onCancel;
    CopyProgressState m_state;
    QProgressBar* m_bar = nullptr;
    QLabel* m_text = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace ovelmere
