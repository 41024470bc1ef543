/*
 * Shows a progress bar that fills by elapsed time, not by measured work. Showing the view restarts
 * the clock and the timer, each tick recomputes the bar from that start time, and hiding the view
 * stops the ticks.
 */
#include "app/gallery/grid/GalleryLoadingView.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"

namespace ovelmere {

namespace {

constexpr int kBarWidth = 240;

}  // namespace

GalleryLoadingView::GalleryLoadingView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("galleryLoadingView"));
    setAccessibleName(QStringLiteral("Loading images..."));
    auto* column = new QVBoxLayout(this);
    m_bar = makeProgressBar(kBarWidth, true, this);
    m_bar->setAccessibleName(QStringLiteral("Loading images"));
    m_text = new QLabel(QStringLiteral("Loading images..."), this);
    m_text->setObjectName(QStringLiteral("galleryLoading"));
    m_text->setAccessibleName(m_text->text());
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    // In the empty state's title size and secondary style.
    QFont font = m_text->font();
    font.setPointSizeF(font.pointSizeF() + 4);
    m_text->setFont(font);
    m_text->setForegroundRole(QPalette::PlaceholderText);
    // Equal stretches above and below keep the bar and its text in the vertical middle.
    column->addStretch(1);
    column->addWidget(m_bar, 0, Qt::AlignHCenter);
    column->addWidget(m_text);
    column->addStretch(1);
    m_timer = new QTimer(this);
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, &GalleryLoadingView::refresh);
}

void GalleryLoadingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each appearance is a new wait: the bar starts empty.
    m_startedAt = QDateTime::currentDateTimeUtc();
    // Drawn once before the timer starts; otherwise the bar would show the last wait's fill until
    // the first tick, 100 ms later.
    refresh();
    m_timer->start();
}

void GalleryLoadingView::hideEvent(QHideEvent* event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

void GalleryLoadingView::refresh()
{
    // Elapsed time comes from the clock and not from counting ticks, so late or dropped ticks do
    // not slow the bar. After 3500 ms the estimate is asked for 3.5 of 7 seconds.
    const double elapsed = double(m_startedAt.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
    setProgressFraction(*m_bar, estimatedProgressValue(elapsed, estimatedSeconds, false));
}

}  // namespace ovelmere
