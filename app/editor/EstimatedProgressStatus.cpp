/*
 * Shows the time run so far as a share of an estimate. restart() empties the bar and starts the
 * clock and the timer together; each tick() works the fraction out afresh from the clock, so late
 * ticks do not slow the bar. setComplete() stops the timer, so no tick can pull the full bar back.
 */
#include "app/editor/EstimatedProgressStatus.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>

namespace ovelmere {

EstimatedProgressStatus::EstimatedProgressStatus(const QString& label, double estimateSeconds, int barWidth, QWidget* parent)
    : QWidget(parent)
    , m_bar(new QProgressBar(this))
    , m_label(new QLabel(label, this))
    , m_estimateSeconds(estimateSeconds)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setFixedWidth(barWidth);
    m_bar->setAccessibleName(label);
    m_label->setAccessibleName(label);
    layout->addWidget(m_bar);
    layout->addWidget(m_label);
    setAccessibleName(label);
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, &EstimatedProgressStatus::tick);
    restart(estimateSeconds);
}

double EstimatedProgressStatus::fractionAfter(double elapsed, double estimate)
{
    if (estimate <= 0)
        return 0.99;
    // With an estimate of 10 s, 5 s gives 0.5 and 9 s gives 0.9. At 19 s linear is 1.9, one
    // estimate past the bend, so the result is 0.99 - 0.09 / 2 = 0.945.
    const double linear = elapsed / estimate;
    if (linear <= 0.9)
        return std::max(0.0, linear);
    // Past 90 % of the estimate the rest up to 99 % halves with every further estimate.
    return 0.99 - 0.09 * std::exp2(-(linear - 0.9) / 1.0);
}

void EstimatedProgressStatus::restart(double estimateSeconds)
{
    m_estimateSeconds = estimateSeconds;
    m_bar->setValue(0);
    m_clock.start();
    m_timer.start();
}

void EstimatedProgressStatus::setComplete()
{
    m_timer.stop();
    m_bar->setValue(1000);
}

void EstimatedProgressStatus::tick()
{
    const double fraction = fractionAfter(static_cast<double>(m_clock.elapsed()) / 1000.0, m_estimateSeconds);
    m_bar->setValue(static_cast<int>(std::lround(fraction * 1000)));
}

}  // namespace ovelmere
