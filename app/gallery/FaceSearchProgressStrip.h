#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace ovelmere {

class FaceRecognitionSearchProgress;

// The strip under the grid while a face search runs: what it does, how many reference faces it
// has compared, and Stop, which the run notices before its next core call. Main thread.
class FaceSearchProgressStrip : public QWidget {
    Q_OBJECT
public:
    explicit FaceSearchProgressStrip(FaceRecognitionSearchProgress& progress, QWidget* parent = nullptr);

    void refresh();
    QLabel* label() const { return m_label; }
    QPushButton* stopButton() const { return m_stop; }

private:
    FaceRecognitionSearchProgress& m_progress;
    QLabel* m_label = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_stop = nullptr;
};

}  // namespace ovelmere
