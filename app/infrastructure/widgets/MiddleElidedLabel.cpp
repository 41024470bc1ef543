#include "app/infrastructure/widgets/MiddleElidedLabel.h"

#include <algorithm>

#include <QEvent>

#include "app/infrastructure/widgets/LineLimitedLabel.h"

namespace ovelmere {
namespace {

// The text with all but `kept` of its characters replaced by "…" in the middle, never
// splitting a surrogate pair.
QString keepEnds(const QString& text, qsizetype kept)
{
    QString head = text.left(kept - kept / 2);
    QString tail = text.right(kept / 2);
    if (!head.isEmpty() && head.back().isHighSurrogate())
        head.chop(1);
    if (!tail.isEmpty() && tail.front().isLowSurrogate())
        tail.remove(0, 1);
    return head + QChar(0x2026) + tail;
}

}  // namespace

QStringList middleElidedLines(const QString& text, const QFont& font, int width, int maxLines, bool* elided)
{
    bool needsMore = false;
    const QStringList whole = lineLimitedText(text, font, width, maxLines, &needsMore);
    if (elided)
        *elided = needsMore;
    if (!needsMore)
        return whole;
    // The most characters whose shortened text still fits the lines; "…" alone always does.
    qsizetype fits = 0;
    qsizetype tooMany = text.size();
    while (tooMany - fits > 1) {
        const qsizetype kept = (fits + tooMany) / 2;
        lineLimitedText(keepEnds(text, kept), font, width, maxLines, &needsMore);
        (needsMore ? tooMany : fits) = kept;
    }
    return lineLimitedText(keepEnds(text, fits), font, width, maxLines);
}

MiddleElidedLabel::MiddleElidedLabel(const QString& text, QWidget* parent)
    : MiddleElidedLabel(text, 1, parent)
{
}

MiddleElidedLabel::MiddleElidedLabel(const QString& text, int maxLines, QWidget* parent)
    : QLabel(text, parent)
    , m_maxLines(std::max(1, maxLines))
{
    setTextFormat(Qt::PlainText);
    setAccessibleName(text);
    if (m_maxLines == 1)
        return;
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QStringList MiddleElidedLabel::linesAt(int width, bool* elided) const
{
    return middleElidedLines(text(), font(), width, m_maxLines, elided);
}

QStringList MiddleElidedLabel::shownLines() const
{
    return linesAt(contentsRect().width());
}

bool MiddleElidedLabel::isElided() const
{
    bool elided = false;
    const QStringList lines = linesAt(contentsRect().width(), &elided);
    return elided || (lines.isEmpty() && !text().isEmpty());
}

int MiddleElidedLabel::linesHeight(qsizetype lines) const
{
    const QMargins margins = contentsMargins();
    return fontMetrics().lineSpacing() * int(std::max<qsizetype>(1, lines)) + margins.top() + margins.bottom();
}

int MiddleElidedLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    return linesHeight(linesAt(width - margins.left() - margins.right()).size());
}

QSize MiddleElidedLabel::sizeHint() const
{
    const int width = QLabel::sizeHint().width();
    return {width, m_maxLines > 1 ? heightForWidth(width) : linesHeight(1)};
}

QSize MiddleElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(QChar(0x2026)) + margins.left() + margins.right(), linesHeight(1)};
}

void MiddleElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateToolTip();
}

void MiddleElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateToolTip();
}

void MiddleElidedLabel::updateToolTip()
{
    setToolTip(isElided() ? text() : QString());
}

void MiddleElidedLabel::paintEvent(QPaintEvent*)
{
    paintLabelLines(*this, shownLines());
}

}  // namespace ovelmere
