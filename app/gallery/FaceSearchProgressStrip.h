#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace ovelmere {

class FaceRecognitionSearchProgress;

// The strip under the grid while a face search runs and briefly after it ends: its status line,
// its bar (moving on its own while the search gets ready) and, while a stop is possible, Stop,
// which the run notices before its next core call. Main thread.
class FaceSearchProgressStrip : public QWidget {
    Q_OBJECT
public:
    explicit FaceSearchProgressStrip(FaceRecognitionSearchProgress& progress, QWidget* parent = nullptr);

    void refresh();
    QLabel* label() const { return m_label; }
    QPushButton* stopButton() const { return m_stop; }
    QProgressBar* bar() const { return m_bar; }

private:
    FaceRecognitionSearchProgress& m_progress;
    QLabel* m_label = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_stop = nullptr;
    QTimer* m_creep = nullptr;
};

}  // namespace ovelmere
