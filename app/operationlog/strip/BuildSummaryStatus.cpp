/*
 * Shows how a finished or cancelled thumbnail build went, as a symbol, one line of text and a
 * dismiss button. The summary is rendered once in the constructor and there is no setter, so a new
 * result needs a new widget.
 */
#include "app/operationlog/strip/BuildSummaryStatus.h"

#include <vector>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/infrastructure/notices/ChosenItemNotices.h"
#include "app/operationlog/strip/StripItemStyle.h"

namespace ovelmere {

std::string thumbnailCacheSummaryText(const ThumbnailCacheBuildSummary& s)
{
    std::string prefix;
    // Failed downloads alone are enough for the prefix: 0 downloaded and 2 failed gives
    // "Downloaded 0 · 2 download failed · ", whose last separator leads into the headline.
    if (s.downloaded > 0 || s.downloadFailed >= 1) {
        prefix = "Downloaded " + formattedCount(s.downloaded);
        if (s.downloadFailed >= 1)
            prefix += " · " + formattedCount(s.downloadFailed) + " download failed";
        prefix += " · ";
    }
    const std::string headline = s.cancelled ? "Cancelled — built " + formattedCount(s.built) + " so far"
                                             : "Built " + formattedCount(s.built);
    std::vector<std::string> parts;
    const auto add = [&](int64_t count, const char* what) {
        if (count >= 1)
            parts.push_back(formattedCount(count) + what);
    };
    add(s.noAccess, " no access");
    add(s.volumeAbsent, " drive absent");
    add(s.cloud, " online-only");
    // A cancelled build leaves out its failed count, while the skip reasons above are shown either
    // way.
    if (!s.cancelled)
        add(s.failed, " failed");
    // With 12 built and 3 online-only this reads "Built 12 · 3 online-only".
    std::string text = prefix + headline;
    for (const std::string& part : parts)
        text += " · " + part;
    return text;
}

BuildSummaryStatus::BuildSummaryStatus(double textScale, const ThumbnailCacheBuildSummary& summary,
                                       std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(scaled(8, textScale));
    m_symbol = makeSymbolLabel(summary.cancelled ? QStringLiteral("exclamationmark.circle")
                                                 : QStringLiteral("checkmark.circle"), this);
    m_text = makeCalloutLabel(textScale, this);
    m_text->setText(QString::fromStdString(thumbnailCacheSummaryText(summary)));
    m_text->setAccessibleName(m_text->text());
    m_dismiss = makeDismissButton(textScale, QStringLiteral("Dismiss the thumbnail build summary"), this);
    layout->addWidget(m_symbol);
    layout->addWidget(m_text);
    layout->addWidget(m_dismiss);
    setAccessibleName(QStringLiteral("Thumbnail build summary"));
    // The click only reports to the owner; the widget neither hides nor deletes itself. The test
    // guards against an empty std::function, which would throw when called.
    connect(m_dismiss, &QPushButton::clicked, this, [onDismiss = std::move(onDismiss)] {
        if (onDismiss)
            onDismiss();
    });
}

void BuildSummaryStatus::setTextScale(double textScale)
{
    layout()->setSpacing(scaled(8, textScale));
    setCalloutFont(textScale, {m_text, m_dismiss});
}

}  // namespace ovelmere
