/*
 * Shows single-photo downloads as one item that names the first and counts the others. An empty
 * list hides it, and the bar, byte figures and name come from the first download alone. Cancel
 * covers the whole group, calling the callback once per index.
 */
#include "app/operationlog/SinglePhotoDownloadStatus.h"

#include <algorithm>

#include <QLabel>
#include <QLocale>
#include <QPushButton>

#include "app/infrastructure/ChosenItemNotices.h"
#include "app/operationlog/EstimatedProgressStatus.h"
#include "app/operationlog/StripItemStyle.h"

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
    connect(cancelButton(), &QPushButton::clicked, this, [this] {
        if (!m_onCancel)
            return;
        // The indexes refer to the list of the latest setState call.
        for (size_t index = 0; index < m_count; ++index)
            m_onCancel(index);
    });
    // Stays hidden until a list with a download arrives.
    setVisible(false);
}

void SinglePhotoDownloadStatus::setState(const std::vector<SinglePhotoDownloadState>& downloads)
{
    // Set before the early return, so an empty list also resets the count that Cancel loops over.
    m_count = downloads.size();
    setVisible(!downloads.empty());
    // Below here front() needs at least one download.
    if (downloads.empty())
        return;
    const SinglePhotoDownloadState& first = downloads.front();
    QString text = QStringLiteral("Downloading ") + QString::fromStdString(first.name) + QStringLiteral("… ")
                 + QLocale().formattedDataSize(first.bytesDone, 1, QLocale::DataSizeSIFormat);
    if (first.bytesTotal > 0)
        text += QStringLiteral(" of ") + QLocale().formattedDataSize(first.bytesTotal, 1, QLocale::DataSizeSIFormat);
    // Three downloads end the text in "· 2 more".
    if (downloads.size() > 1)
        text += QStringLiteral(" · ") + QString::fromStdString(formattedCount(int64_t(downloads.size() - 1)))
              + QStringLiteral(" more");
    // With no known size the bar stays at 0.
    showProgress(text, first.bytesTotal > 0 ? double(first.bytesDone) / double(first.bytesTotal) : 0);
    // Cancel is disabled once every download was asked to stop; one that was not asked enables it
    // again.
    const bool allAsked = std::all_of(downloads.begin(), downloads.end(),
                                      [](const SinglePhotoDownloadState& download) { return download.isCancelRequested; });
    cancelButton()->setEnabled(!allAsked);
    cancelButton()->setToolTip(QString::fromStdString(singlePhotoDownloadCancelHelp(downloads.size())));
}

}  // namespace ovelmere
