#include "app/operationlog/logviewer/MiddleElidedLinesLabel.h"

#include <algorithm>

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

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

QStringList middleElidedLines(const QString& text, const QFont& font, int width, int maxLines)
{
    bool elided = false;
    const QStringList whole = lineLimitedText(text, font, width, maxLines, &elided);
    if (!elided)
        return whole;
    // The most characters whose shortened text still fits the lines.
    qsizetype fits = 0;
    qsizetype tooMany = text.size();
    while (tooMany - fits > 1) {
        const qsizetype kept = (fits + tooMany) / 2;
        lineLimitedText(keepEnds(text, kept), font, width, maxLines, &elided);
        (elided ? tooMany : fits) = kept;
    }
    return lineLimitedText(keepEnds(text, fits), font, width, maxLines);
}

MiddleElidedLinesLabel::MiddleElidedLinesLabel(const QString& text, int maxLines, QWidget* parent)
    : QLabel(text, parent)
    , m_maxLines(std::max(1, maxLines))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QStringList MiddleElidedLinesLabel::linesAt(int width) const
{
    return middleElidedLines(text(), font(), width, m_maxLines);
}

QStringList MiddleElidedLinesLabel::shownLines() const
{
    return linesAt(contentsRect().width());
}

int MiddleElidedLinesLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const auto lines = std::max<qsizetype>(1, linesAt(width - margins.left() - margins.right()).size());
    return fontMetrics().lineSpacing() * int(lines) + margins.top() + margins.bottom();
}

QSize MiddleElidedLinesLabel::sizeHint() const
{
    const int width = QLabel::sizeHint().width();
    return {width, heightForWidth(width)};
}

QSize MiddleElidedLinesLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(QChar(0x2026)) * 4 + margins.left() + margins.right(),
            fontMetrics().lineSpacing() + margins.top() + margins.bottom()};
}

bool MiddleElidedLinesLabel::event(QEvent* event)
{
    bool shortened = false;
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty())
        lineLimitedText(text(), font(), contentsRect().width(), m_maxLines, &shortened);
    if (shortened) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        return true;
    }
    return QLabel::event(event);
}

void MiddleElidedLinesLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const int spacing = fontMetrics().lineSpacing();
    const Qt::LayoutDirection direction = text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    painter.setLayoutDirection(direction);
    const Qt::Alignment horizontal = QStyle::visualAlignment(direction, alignment() & Qt::AlignHorizontal_Mask);
    int top = area.top();
    for (const QString& line : shownLines()) {
        style()->drawItemText(&painter, QRect(area.left(), top, area.width(), spacing), int(horizontal | Qt::AlignVCenter),
                              palette(), isEnabled(), line, foregroundRole());
        top += spacing;
    }
}

}  // namespace ovelmere
