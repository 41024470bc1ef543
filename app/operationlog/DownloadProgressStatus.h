#pragma once

#include <functional>
#include <string>

#include <QWidget>

#include "app/operationlog/StripServiceStates.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace ovelmere {

std::string downloadProgressText(const MaterializeProgress& progress);

// A running download of cloud-only files, before a thumbnail build (the build plan's) or a copy
// (the copy gate's): the same view on either. Cancel asks the download to stop. Main thread.
class DownloadProgressStatus : public QWidget {
    Q_OBJECT
public:
    DownloadProgressStatus(double textScale, std::function<void()> onCancel, QWidget* parent = nullptr);

    void setState(const MaterializeProgress& progress);
    QLabel* text() const { return m_text; }
    QProgressBar* bar() const { return m_bar; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QProgressBar* m_bar = nullptr;
    QLabel* m_text = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace ovelmere
