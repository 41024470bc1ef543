#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

namespace ovelmere {

// A progress bar that fills against an estimated duration, with a label beside it, for work
// that reports no progress of its own. It approaches but never reaches full until marked
// complete; restart() empties it for a new run. Main thread.
class EstimatedProgressStatus : public QWidget {
    Q_OBJECT
public:
    EstimatedProgressStatus(const QString& label, double estimateSeconds, int barWidth, QWidget* parent = nullptr);

    void restart(double estimateSeconds);
    void setComplete();
    // 0…1000: the bar's value.
    int value() const { return m_bar->value(); }
    // The fraction shown after `elapsed` seconds of an `estimate`: a linear fill to 90 %, then
    // an ever slower approach to 99 %.
    static double fractionAfter(double elapsed, double estimate);

private:
    void tick();

    QProgressBar* m_bar;
    QLabel* m_label;
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_estimateSeconds;
};

}  // namespace ovelmere
