/*
 * Shows a running thumbnail build as a bar, a line of text and a Cancel button. Each setState call
 * rebuilds both text and bar from the builder's counts, and the item keeps no copy of them. A
 * click on Cancel goes straight to the callback given at construction.
 */
#include "app/operationlog/BuildProgressStatus.h"

#include <algorithm>
#include <vector>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "app/infrastructure/ChosenItemNotices.h"
#include "app/operationlog/EstimatedProgressStatus.h"
#include "app/operationlog/StripItemStyle.h"

namespace ovelmere {

// Skip and failure counts of 0 are left out. With 10 of 50 files completed, 7 built and 2 absent
// drives, the line ends in "10 of 50 · 2 drive absent · 3 failed".
std::string thumbnailCacheBuildText(const ThumbnailCacheBuilderState& b)
{
    std::vector<std::string> parts;
    const auto add = [&](int64_t count, const char* what) {
        if (count >= 1)
            parts.push_back(formattedCount(count) + what);
    };
    add(b.noAccessSkipped, " no access");
    add(b.volumeAbsentSkipped, " drive absent");
    add(b.cloudSkipped, " online-only");
    // Completed files that were not built count as failed; the floor of 0 keeps a built count
    // above the completed one from giving a negative number.
    add(std::max<int64_t>(0, b.completedFiles - b.builtCount), " failed");
    std::string text = "Building thumbnails… " + formattedCount(b.completedFiles) + " of " + formattedCount(b.totalFiles);
    for (const std::string& part : parts)
        text += " · " + part;
    return text;
}

BuildProgressStatus::BuildProgressStatus(double textScale, std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Building thumbnails"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(scaled(12, textScale));
    m_bar = makeProgressBar(scaled(180, textScale), false, this);
    m_bar->setAccessibleName(QStringLiteral("Thumbnail cache progress"));
    m_text = makeCalloutLabel(textScale, this);
    m_cancel = makeBorderlessButton(QStringLiteral("Cancel"), textScale, this);
    layout->addWidget(m_bar);
    layout->addWidget(m_text);
    layout->addWidget(m_cancel);
    // The connection owns the callback, and an empty one makes the click do nothing.
    connect(m_cancel, &QPushButton::clicked, this, [onCancel = std::move(onCancel)] {
        if (onCancel)
            onCancel();
    });
}

void BuildProgressStatus::setState(const ThumbnailCacheBuilderState& builder)
{
    m_text->setText(QString::fromStdString(thumbnailCacheBuildText(builder)));
    m_text->setAccessibleName(m_text->text());
    // Before the total is known the bar stays at 0, which also avoids dividing by zero.
    setProgressFraction(*m_bar, builder.totalFiles >= 1 ? double(builder.completedFiles) / double(builder.totalFiles) : 0);
}

}  // namespace ovelmere
