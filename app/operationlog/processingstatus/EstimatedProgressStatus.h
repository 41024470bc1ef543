#pragma once

#include <QDateTime>
#include <QWidget>

class QLabel;
class QProgressBar;
class QTimer;

namespace ovelmere {

// Elapsed seconds as "m:ss", or "h:mm:ss" from one hour on; "0:00" for zero, negative or
// non-finite input; capped at 359,999 seconds.
QString estimatedProgressTimeText(double seconds);

// The fraction of a bar that fills over an estimated duration: 1 when complete, otherwise
// min(elapsed × 0.9 ÷ estimate, 0.9).
double estimatedProgressValue(double elapsedSeconds, double estimatedSeconds, bool complete);

// The shared green of progress bars.
QColor estimatedProgressTint();

// A label beside or above a bar that fills over an estimated duration. Its clock starts at
// `startedAt` (the first time its row was shown), so a rebuilt view keeps its progress. Once the
// estimate is reached the label adds " Still working (elapsed)"; with an empty label it is the
// bar alone. Main thread; redraws ten
// times a second while shown and not complete.
class EstimatedProgressStatus : public QWidget {
    Q_OBJECT
public:
    EstimatedProgressStatus(QString label, double estimatedSeconds, Qt::Orientation axis, int barWidth, int spacing,
                            QDateTime startedAt, QWidget* parent = nullptr);

    void setComplete(bool complete);
    // Starts again from an empty bar with a new estimate, as a view given a new identity does.
    void restart(double estimatedSeconds);
    void setLabel(QString label);
    // Puts the label before the bar (above it on the vertical axis).
    void placeLabelFirst();
    QString labelText() const;
    // The label, for an owner that gives it a text style and colour of its own.
    QLabel* labelView() const { return m_text; }
    double value() const;
    const QDateTime& startedAt() const { return m_startedAt; }
    QProgressBar* bar() const { return m_bar; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    QString m_label;
    double m_estimatedSeconds;
    QDateTime m_startedAt;
    bool m_complete = false;
    QLabel* m_text = nullptr;
    QProgressBar* m_bar = nullptr;
    QTimer* m_timer = nullptr;
};

// The strip's progress bar: determinate, total 1, a fixed width, optionally tinted green.
QProgressBar* makeProgressBar(int width, bool tinted, QWidget* parent = nullptr);
// Sets a value from 0 to 1 (a negative or not-a-number value shows as 0).
void setProgressFraction(QProgressBar& bar, double fraction);
double progressFraction(const QProgressBar& bar);

}  // namespace ovelmere
