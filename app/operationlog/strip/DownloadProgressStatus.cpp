/*
 * Turns the progress of a download into one line of text and a bar fraction. Both are rebuilt from
 * the state passed in and none of it is kept, so Cancel calls its callback whatever the progress
 * says.
 */
#include "app/operationlog/strip/DownloadProgressStatus.h"

#include <limits>

#include <QLabel>
#include <QPushButton>

#include "app/infrastructure/files/FileByteCount.h"
#include "app/infrastructure/notices/ChosenItemNotices.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/operationlog/strip/StripItemStyle.h"

namespace ovelmere {
namespace {

std::string bytes(int64_t count)
{
    return fileByteCountText(count);
}

}  // namespace

std::string downloadProgressText(const MaterializeProgress& p)
{
    std::string text = "Downloading… " + formattedCount(p.processedCount) + " of " + formattedCount(p.totalCount);
    // A negative total or the largest int64_t leaves the byte part out, and the line ends after
    // the file counts.
    if (p.bytesTotal >= 0 && p.bytesTotal < std::numeric_limits<int64_t>::max())
        text += "  (" + bytes(p.bytesDone) + " of " + bytes(p.bytesTotal) + ")";
    return text;
}

DownloadProgressStatus::DownloadProgressStatus(double textScale, std::function<void()> onCancel, QWidget* parent)
    : CancellableProgressItem(QStringLiteral("Downloading"), QStringLiteral("Download progress"), false, textScale, parent)
{
    connect(cancelButton(), &QPushButton::clicked, this, [onCancel = std::move(onCancel)] {
        if (onCancel)
            onCancel();
    });
}

void DownloadProgressStatus::setState(const MaterializeProgress& progress)
{
    // The bar follows files, not bytes: 1 of 4 files gives 0.25 however large that file is.
    showProgress(QString::fromStdString(downloadProgressText(progress)),
                 progress.totalCount >= 1 ? double(progress.processedCount) / double(progress.totalCount) : 0);
}

}  // namespace ovelmere
