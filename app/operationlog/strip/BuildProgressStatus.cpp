/*
 * Turns the state of a thumbnail cache build into one line of text and a bar fraction, and passes
 * both to the shared progress item. The widget keeps no copy of the state, so each setState
 * replaces the whole display.
 */
#include "app/operationlog/strip/BuildProgressStatus.h"

#include <algorithm>
#include <vector>

#include <QLabel>
#include <QPushButton>

#include "app/infrastructure/notices/ChosenItemNotices.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/operationlog/strip/StripItemStyle.h"

namespace ovelmere {

std::string thumbnailCacheBuildText(const ThumbnailCacheBuilderState& b)
{
    std::vector<std::string> parts;
    const auto add = [&](int64_t count, const char* what) {
        // Zero counts are left out, so an untroubled build shows only its progress.
        if (count >= 1)
            parts.push_back(formattedCount(count) + what);
    };
    add(b.noAccessSkipped, " no access");
    add(b.volumeAbsentSkipped, " drive absent");
    add(b.cloudSkipped, " online-only");
    // Failures are derived, not reported: 10 completed with 7 built reads as 3 failed.
    add(std::max<int64_t>(0, b.completedFiles - b.builtCount), " failed");
    std::string text = "Building thumbnails… " + formattedCount(b.completedFiles) + " of " + formattedCount(b.totalFiles);
    for (const std::string& part : parts)
        text += " · " + part;
    return text;
}

BuildProgressStatus::BuildProgressStatus(double textScale, std::function<void()> onCancel, QWidget* parent)
    : CancellableProgressItem(QStringLiteral("Building thumbnails"), QStringLiteral("Thumbnail cache progress"), false, textScale, parent)
{
    connect(cancelButton(), &QPushButton::clicked, this, [onCancel = std::move(onCancel)] {
        if (onCancel)
            onCancel();
    });
}

void BuildProgressStatus::setState(const ThumbnailCacheBuilderState& builder)
{
    // Before the total is known the bar stays at 0, which also avoids dividing by zero; 30 of 120
    // gives 0.25.
    showProgress(QString::fromStdString(thumbnailCacheBuildText(builder)),
                 builder.totalFiles >= 1 ? double(builder.completedFiles) / double(builder.totalFiles) : 0);
}

}  // namespace ovelmere
