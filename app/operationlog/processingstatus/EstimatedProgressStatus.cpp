/*
 * Draws a bar that fills from a wall-clock estimate instead of from measured work. Each refresh
 * recomputes the elapsed time from the start time, turns it into a fraction, sets the bar and
 * rebuilds the label. Timer ticks and the setters all go through that one refresh, so bar, text
 * and accessible names change together. The timer is started by a show event and stopped by hiding
 * or completion. The free functions hold the arithmetic and bar setup and keep no state.
 */
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"

#include <algorithm>
#include <cmath>

#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

namespace ovelmere {
namespace {

// Steps are whole numbers, so the bar resolves a fraction to 0.001.
constexpr int kBarSteps = 1000;

}  // namespace

QString estimatedProgressTimeText(double seconds)
{
    // This must come before the cast below, since converting NaN or infinity to an integer is
    // undefined.
    if (!std::isfinite(seconds) || seconds <= 0)
        return QStringLiteral("0:00");
    // The cap equals 99:59:59, and the cast drops part seconds: 3725.8 becomes 3725, giving 1
    // hour, 2 minutes and 5 seconds, or "1:02:05".
    const auto whole = static_cast<int64_t>(std::min(seconds, 359999.0));
    const int64_t hours = whole / 3600;
    const int64_t minutes = (whole % 3600) / 60;
    const int64_t rest = whole % 60;
    if (hours == 0)
        return QString::asprintf("%d:%02d", int(minutes), int(rest));
    return QString::asprintf("%d:%02d:%02d", int(hours), int(minutes), int(rest));
}

double estimatedProgressValue(double elapsedSeconds, double estimatedSeconds, bool complete)
{
    if (complete)
        return 1.0;
    // The negated comparison also catches a NaN estimate, which a plain "<= 0" test would let
    // through. A start time in the future gives a negative elapsed time and an empty bar.
    if (!(estimatedSeconds > 0) || !std::isfinite(elapsedSeconds) || elapsedSeconds < 0)
        return 0.0;
    // With a 60 second estimate, 30 seconds gives 0.45, and 60 seconds or more stays at 0.9. The
    // last tenth is filled by completion alone.
    return std::min(elapsedSeconds * 0.9 / estimatedSeconds, 0.9);
}

QColor estimatedProgressTint()
{
    return QColor::fromRgbF(0.5f, 0.82f, 0.5f);
}

QProgressBar* makeProgressBar(int width, bool tinted, QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, kBarSteps);
    bar->setTextVisible(false);
    // Never nameless: the strip that owns the bar names it after its work.
    bar->setAccessibleName(QStringLiteral("Progress"));
    bar->setFixedHeight(6);
    // A width of zero or less leaves the width to the layout.
    if (width > 0)
        bar->setFixedWidth(width);
    if (tinted) {
        QPalette palette = bar->palette();
        palette.setColor(QPalette::Highlight, estimatedProgressTint());
        bar->setPalette(palette);
    }
    return bar;
}

void setProgressFraction(QProgressBar& bar, double fraction)
{
    if (!std::isfinite(fraction) || fraction < 0)
        fraction = 0;
    // Rounds to the nearest step, so 0.45 sets 450; anything above 1 is held at the full 1000.
    bar.setValue(static_cast<int>(std::lround(std::min(fraction, 1.0) * kBarSteps)));
}

double progressFraction(const QProgressBar& bar)
{
    // The divisor is at least 1, so a bar whose minimum equals its maximum doesn't divide by zero.
    return double(bar.value() - bar.minimum()) / double(std::max(1, bar.maximum() - bar.minimum()));
}

EstimatedProgressStatus::EstimatedProgressStatus(QString label, double estimatedSeconds, Qt::Orientation axis,
                                                 int barWidth, int spacing, QDateTime startedAt, QWidget* parent)
    : QWidget(parent)
    , m_label(std::move(label))
    , m_estimatedSeconds(estimatedSeconds)
    , m_startedAt(std::move(startedAt))
{
    auto* layout = axis == Qt::Vertical ? static_cast<QBoxLayout*>(new QVBoxLayout(this))
                                        : static_cast<QBoxLayout*>(new QHBoxLayout(this));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    m_text = new QLabel(this);
    m_bar = makeProgressBar(barWidth, true, this);
    // refresh() leaves accessible names alone when the label is empty, so the bar gets its more
    // specific name here.
    if (m_label.isEmpty())
        m_bar->setAccessibleName(QStringLiteral("Estimated progress"));
    // The bar, then its label, along either axis.
    const Qt::Alignment centred = axis == Qt::Vertical ? Qt::AlignHCenter : Qt::AlignVCenter;
    layout->addWidget(m_bar, 0, centred);
    layout->addWidget(m_text, 0, centred);
    m_timer = new QTimer(this);
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, &EstimatedProgressStatus::refresh);
    // Comes last because refresh() uses the label, the bar and, when complete, the timer.
    refresh();
}

void EstimatedProgressStatus::placeLabelFirst()
{
    // The cast holds because the constructor installs a box layout on either axis. Both items
    // share one alignment, so reading it from the first item is right even when the label already
    // leads, and a repeated call changes nothing.
    auto* layout = static_cast<QBoxLayout*>(this->layout());
    const Qt::Alignment alignment = layout->itemAt(0)->alignment();
    layout->removeWidget(m_text);
    layout->insertWidget(0, m_text, 0, alignment);
}

void EstimatedProgressStatus::setComplete(bool complete)
{
    m_complete = complete;
    refresh();
}

void EstimatedProgressStatus::restart(double estimatedSeconds)
{
    m_estimatedSeconds = estimatedSeconds;
    m_startedAt = QDateTime::currentDateTimeUtc();
    m_complete = false;
    refresh();
}

void EstimatedProgressStatus::setLabel(QString label)
{
    m_label = std::move(label);
    refresh();
}

QString EstimatedProgressStatus::labelText() const
{
    return m_text->text();
}

double EstimatedProgressStatus::value() const
{
    return progressFraction(*m_bar);
}

void EstimatedProgressStatus::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A status completed before it is shown needs no ticks, as its bar is already full.
    if (!m_complete)
        m_timer->start();
}

void EstimatedProgressStatus::hideEvent(QHideEvent* event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

void EstimatedProgressStatus::refresh()
{
    // Measured afresh from the start time, so late or missed ticks add no drift and a hidden
    // status catches up at its next refresh.
    const double elapsed = double(m_startedAt.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
    setProgressFraction(*m_bar, estimatedProgressValue(elapsed, m_estimatedSeconds, m_complete));
    // For example, the label "Scanning" with a 60 second estimate reads "Scanning Still working
    // (1:15)" after 75 seconds.
    QString text = m_label;
    // Only a real estimate can be overrun: a zero, negative or unknown one never adds the suffix.
    const bool estimated = std::isfinite(m_estimatedSeconds) && m_estimatedSeconds > 0;
    // Without a label the status is the bar alone, with no running time beside it.
    if (!m_label.isEmpty() && !m_complete && estimated && std::isfinite(elapsed) && elapsed >= m_estimatedSeconds)
        text += QStringLiteral(" Still working (") + estimatedProgressTimeText(elapsed) + QStringLiteral(")");
    m_text->setText(text);
    m_text->setHidden(m_label.isEmpty());
    // A status without a label keeps the names its owner gave it.
    if (!m_label.isEmpty()) {
        m_text->setAccessibleName(text);
        setAccessibleName(text);
        // The bar is named by the bare label, while the text and the whole widget also carry the
        // running time.
        m_bar->setAccessibleName(m_label);
    }
    if (m_complete)
        m_timer->stop();
}

}  // namespace ovelmere
