/*
 * Shows the running photo downloads as one progress row with one Cancel button for them all.
 * setState() takes the whole list, keeps its length and a copy of the first entry, and sees that a
 * timer runs; each tick calls refresh(), which works out the line and the bar from the clock. An
 * empty list hides the row and stops the timer.
 */
#include "app/operationlog/strip/SinglePhotoDownloadStatus.h"

#include <algorithm>

#include <QLabel>
#include <QDateTime>
#include <QPushButton>
#include <QTimer>

#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/operationlog/strip/StripItemStyle.h"

namespace ovelmere {

std::string singlePhotoDownloadCancelHelp(size_t downloads)
{
    if (downloads >= 2)
        return "Stop these " + std::to_string(downloads) + " downloads. The photos stay in the cloud.";
    return "Stop this download. The photo stays in the cloud.";
}

SinglePhotoDownloadStatus::SinglePhotoDownloadStatus(double textScale, std::function<void(size_t)> onCancel,
                                                     QWidget* parent)
    : CancellableProgressItem(QStringLiteral("Photo downloads"), QStringLiteral("Download progress"), true, textScale, parent)
    , m_onCancel(std::move(onCancel))
{
    m_ticks = new QTimer(this);
    m_ticks->setInterval(100);
    connect(m_ticks, &QTimer::timeout, this, &SinglePhotoDownloadStatus::refresh);
    connect(cancelButton(), &QPushButton::clicked, this, [this] {
        if (!m_onCancel)
            return;
        // Runs over the length of the last list given to setState(), so each index refers to that
        // list; entries already asked to stop are asked again.
        for (size_t index = 0; index < m_count; ++index)
            m_onCancel(index);
    });
    setVisible(false);
}

void SinglePhotoDownloadStatus::setState(const std::vector<SinglePhotoDownloadState>& downloads)
{
    m_count = downloads.size();
    setVisible(!downloads.empty());
    if (downloads.empty()) {
        // Cleared so that refresh() has nothing to draw; the early return matters because front()
        // below needs a non-empty list.
        m_first.reset();
        m_ticks->stop();
        return;
    }
    m_first = downloads.front();
    refresh();
    if (!m_ticks->isActive())
        m_ticks->start();
    const bool allAsked = std::all_of(downloads.begin(), downloads.end(),
                                      [](const SinglePhotoDownloadState& download) { return download.isCancelRequested; });
    // With two downloads and one asked to stop, Cancel stays enabled for the other.
    cancelButton()->setEnabled(!allAsked);
    cancelButton()->setToolTip(QString::fromStdString(singlePhotoDownloadCancelHelp(downloads.size())));
}

void SinglePhotoDownloadStatus::hideEvent(QHideEvent* event)
{
    // No ticks while out of sight; the next setState() with a download starts them again.
    m_ticks->stop();
    CancellableProgressItem::hideEvent(event);
}

void SinglePhotoDownloadStatus::refresh()
{
    if (!m_first)
        return;
    QString text = m_first->stripLabel.empty()
                       ? QStringLiteral("Downloading ") + QString::fromStdString(m_first->name) + QStringLiteral("\u2026")
                       : QString::fromStdString(m_first->stripLabel);
    const double elapsed =
        double(QDateTime::currentMSecsSinceEpoch() - m_first->startedAtMilliseconds) / 1000.0;
    // With an estimate of 20 s, a download begun 25 s ago gets this addition with its elapsed
    // time; one begun 19 s ago does not.
    if (elapsed >= m_first->estimatedSeconds)
        text += QStringLiteral(" Still working (") + estimatedProgressTimeText(elapsed) + QStringLiteral(")");
    showProgress(text, estimatedProgressValue(elapsed, m_first->estimatedSeconds, false));
}

}  // namespace ovelmere
