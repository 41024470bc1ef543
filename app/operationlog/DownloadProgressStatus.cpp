/*
 * Shows a download of several files as a bar, a line of text and a Cancel button. Each setState
 * call redraws from the progress passed in, with the text counting files and, when known, bytes,
 * while the bar follows the files alone.
 */
#include "app/operationlog/DownloadProgressStatus.h"

#include <limits>

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>

#include "app/infrastructure/ChosenItemNotices.h"
#include "app/operationlog/EstimatedProgressStatus.h"
#include "app/operationlog/StripItemStyle.h"

namespace ovelmere {
namespace {

// Uses decimal units, one decimal place and the default locale: 1500000 reads "1.5 MB" in an
// English one.
std::string bytes(int64_t count)
{
    return QLocale().formattedDataSize(count, 1, QLocale::DataSizeSIFormat).toStdString();
}

}  // namespace

std::string downloadProgressText(const MaterializeProgress& p)
{
    std::string text = "Downloading… " + formattedCount(p.processedCount) + " of " + formattedCount(p.totalCount);
    // A negative total or the largest int64_t means the size is unknown, and the byte part is left
    // out; a total of 0 is still shown.
    if (p.bytesTotal >= 0 && p.bytesTotal < std::numeric_limits<int64_t>::max())
        text += "  (" + bytes(p.bytesDone) + " of " + bytes(p.bytesTotal) + ")";
    return text;
}

DownloadProgressStatus::DownloadProgressStatus(double textScale, std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Downloading"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(scaled(12, textScale));
    m_bar = makeProgressBar(scaled(180, textScale), false, this);
    m_bar->setAccessibleName(QStringLiteral("Download progress"));
    m_text = makeCalloutLabel(textScale, this);
    m_cancel = makeBorderlessButton(QStringLiteral("Cancel"), textScale, this);
    layout->addWidget(m_bar);
    layout->addWidget(m_text);
    layout->addWidget(m_cancel);
    // The callback moves into the connection, which ends with this item.
    connect(m_cancel, &QPushButton::clicked, this, [onCancel = std::move(onCancel)] {
        if (onCancel)
            onCancel();
    });
}

void DownloadProgressStatus::setState(const MaterializeProgress& progress)
{
    m_text->setText(QString::fromStdString(downloadProgressText(progress)));
    m_text->setAccessibleName(m_text->text());
    // One of four files done gives 0.25, however large that file was.
    setProgressFraction(*m_bar, progress.totalCount >= 1 ? double(progress.processedCount) / double(progress.totalCount)
                                                         : 0);
}

}  // namespace ovelmere
