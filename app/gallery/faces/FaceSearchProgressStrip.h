#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace ovelmere {

class FaceRecognitionSearchProgress;
class FaceSearchProgressStatus;

// The strip under the grid while a face search runs and briefly after it ends: the status item
// with its separator, bar (moving on its own while the search gets ready), status line and, while
// a stop is possible, Stop, which the run notices before its next core call. Main thread.
class FaceSearchProgressStrip : public QWidget {
    Q_OBJECT
public:
    FaceSearchProgressStrip(FaceRecognitionSearchProgress& progress, double textScale, QWidget* parent = nullptr);

    void refresh();
    QLabel* label() const;
    QPushButton* stopButton() const;
    QProgressBar* bar() const;
    FaceSearchProgressStatus* status() const { return m_status; }

private:
    FaceRecognitionSearchProgress& m_progress;
    FaceSearchProgressStatus* m_status = nullptr;
};

}  // namespace ovelmere
