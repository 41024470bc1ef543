#pragma once

#include <functional>
#include <string>

#include <QPointer>
#include <QWidget>

#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/operationlog/records/StripServiceStates.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace ovelmere {

std::string backupRestoreTitle(const BackupRestoreState& service);

// A running backup or restore: a bar with the step when the service knows its fraction, else an
// estimated bar of 60 seconds that starts again with each new run or step; Cancel for a backup.
// Main thread.
class BackupRestoreStatus : public QWidget {
    Q_OBJECT
public:
    BackupRestoreStatus(double textScale, std::function<void()> onCancel, QWidget* parent = nullptr);

    void setState(const BackupRestoreState& service);
    // Fonts, spacing and the bars' widths follow a new UI text scale, the estimate's too.
    Q_INVOKABLE void setTextScale(double textScale);
    QLabel* title() const { return m_title; }
    QProgressBar* bar() const { return m_bar; }
    EstimatedProgressStatus* estimate() const { return m_estimate; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    double m_textScale;
    BackupRestoreState m_state;
    std::string m_estimateIdentity{};
    QProgressBar* m_bar = nullptr;
    QLabel* m_title = nullptr;
    QPointer<EstimatedProgressStatus> m_estimate;
    QPushButton* m_cancel = nullptr;
};

}  // namespace ovelmere
