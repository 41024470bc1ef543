#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "app/operationlog/StripServiceStates.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace ovelmere {

// The Cancel button's tooltip for this many running downloads.
std::string singlePhotoDownloadCancelHelp(size_t downloads);

// The downloads of cloud-only files that single photos started: the oldest one's progress with
// how many more run, and Cancel, which asks every download to stop (disabled once all were asked).
// Shows nothing while no download runs. Main thread.
class SinglePhotoDownloadStatus : public QWidget {
    Q_OBJECT
public:
    // `onCancel` asks the download at that index of the list to stop.
    SinglePhotoDownloadStatus(double textScale, std::function<void(size_t)> onCancel, QWidget* parent = nullptr);

    void setState(const std::vector<SinglePhotoDownloadState>& downloads);
    QLabel* text() const { return m_text; }
    QProgressBar* bar() const { return m_bar; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    std::function<void(size_t)> m_onCancel;
    size_t m_count = 0;
    QProgressBar* m_bar = nullptr;
    QLabel* m_text = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace ovelmere
