#include "app/operationlog/SinglePhotoDownloadStatus.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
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
    : QWidget(parent)
    , m_onCancel(std::move(onCancel))
{
    setAccessibleName(QStringLiteral("Photo downloads"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(scaled(12, textScale));
    m_bar = makeProgressBar(scaled(180, textScale), true, this);
    m_bar->setAccessibleName(QStringLiteral("Download progress"));
    m_text = makeCalloutLabel(textScale, this);
    m_cancel = makeBorderlessButton(QStringLiteral("Cancel"), textScale, this);
    layout->addWidget(m_bar);
    layout->addWidget(m_text);
    layout->addWidget(m_cancel);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (!m_onCancel)
            return;
        for (size_t index = 0; index < m_count; ++index)
            m_onCancel(index);
    });
    setVisible(false);
}

void SinglePhotoDownloadStatus::setState(const std::vector<SinglePhotoDownloadState>& downloads)
{
    m_count = downloads.size();
    setVisible(!downloads.empty());
    if (downloads.empty())
        return;
    const SinglePhotoDownloadState& first = downloads.front();
    setProgressFraction(*m_bar, first.bytesTotal > 0 ? double(first.bytesDone) / double(first.bytesTotal) : 0);
    QString text = QStringLiteral("Downloading ") + QString::fromStdString(first.name) + QStringLiteral("… ")
                 + QLocale().formattedDataSize(first.bytesDone, 1, QLocale::DataSizeSIFormat);
    if (first.bytesTotal > 0)
        text += QStringLiteral(" of ") + QLocale().formattedDataSize(first.bytesTotal, 1, QLocale::DataSizeSIFormat);
    if (downloads.size() > 1)
        text += QStringLiteral(" · ") + QString::fromStdString(formattedCount(int64_t(downloads.size() - 1)))
              + QStringLiteral(" more");
    m_text->setText(text);
    m_text->setAccessibleName(text);
    const bool allAsked = std::all_of(downloads.begin(), downloads.end(),
                                      [](const SinglePhotoDownloadState& download) { return download.isCancelRequested; });
    m_cancel->setEnabled(!allAsked);
    m_cancel->setToolTip(QString::fromStdString(singlePhotoDownloadCancelHelp(downloads.size())));
}

}  // namespace ovelmere
