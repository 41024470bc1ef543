/*
 * Wraps plain text into a limited number of lines and elides the last one when text remains. The
 * same line breaking serves measuring and painting: the height for a width counts lines up to the
 * label's maximum, while painting and the elision check allow only as many as fit the current
 * height. Thus a label squeezed by its layout shows fewer lines with an ellipsis instead of
 * cutting one through.
 */
#include "app/infrastructure/widgets/LineLimitedLabel.h"

#include <algorithm>

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QToolTip>

namespace ovelmere {

LineLimitedLabel::LineLimitedLabel(int maxLines, QWidget* parent)
    : QLabel(parent)
    , m_maxLines(std::max(1, maxLines))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag layouts would not ask heightForWidth(), and the height would not follow
    // the wrapping.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QStringList LineLimitedLabel::shownLines(int width, bool* elided) const
{
    return linesWithin(width, m_maxLines, elided);
}

QStringList LineLimitedLabel::linesWithin(int width, int limit, bool* elided) const
{
    return lineLimitedText(text(), font(), width, limit, elided);
}

// Lays the text out line by line and stops at the limit. Empty text or a width of zero or less
// gives no lines and counts as not elided; a limit below 1 is treated as 1.
QStringList lineLimitedText(const QString& text, const QFont& font, int width, int maxLines, bool* elided)
{
    if (elided)
        *elided = false;
    // A line break in the text ends a line, as in a plain label.
    QString whole = text;
    // QTextLayout breaks at a line separator, not at a newline character.
    whole.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QStringList lines;
    if (whole.isEmpty() || width <= 0)
        return lines;
    const int limit = std::max(1, maxLines);
    const QFontMetrics metrics(font);
    QTextLayout layout(whole, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        const bool endsTheText = line.textStart() + line.textLength() >= whole.size();
        // With a limit of 2 and one line already stored, this is the second: if text remains,
        // everything from its start is elided together, so the ellipsis stands for all that is
        // left.
        if (lines.size() + 1 == limit && !endsTheText) {
            // The last line allowed, and more text after it: the rest, elided to the width.
            QString rest = whole.mid(line.textStart());
            // The remaining text may hold breaks of its own; as spaces they keep the elided result
            // on a single line.
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            lines.push_back(metrics.elidedText(rest.simplified(), Qt::ElideRight, width));
            if (elided)
                *elided = true;
            break;
        }
        QString shown = whole.mid(line.textStart(), line.textLength());
        shown.remove(QChar::LineSeparator);
        lines.push_back(shown.trimmed());
        if (endsTheText)
            break;
    }
    layout.endLayout();
    return lines;
}

int LineLimitedLabel::fittingLines() const
{
    // A height of 50 with a spacing of 16 gives 3 lines, or 2 if that is the maximum; a height of
    // 10 gives 0, raised to 1 so that something is still shown.
    return std::clamp(contentsRect().height() / std::max(1, fontMetrics().lineSpacing()), 1, m_maxLines);
}

bool LineLimitedLabel::isElided() const
{
    bool elided = false;
    linesWithin(contentsRect().width(), fittingLines(), &elided);
    return elided;
}

int LineLimitedLabel::linesHeight(int lines) const
{
    const QMargins margins = contentsMargins();
    return fontMetrics().lineSpacing() * std::max(1, lines) + margins.top() + margins.bottom();
}

int LineLimitedLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    // The width handed in includes the margins, but the text wraps only between them. Empty text
    // yields no lines, and linesHeight() still reserves one.
    return linesHeight(static_cast<int>(shownLines(width - margins.left() - margins.right()).size()));
}

QSize LineLimitedLabel::sizeHint() const
{
    const int width = QLabel::sizeHint().width();
    // The width is the plain label's own suggestion; its height is replaced because it would count
    // lines beyond the limit.
    return {width, heightForWidth(width)};
}

QSize LineLimitedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    // Room for four ellipses on one line, so a layout can shrink the label well below its full
    // text.
    return {fontMetrics().horizontalAdvance(QChar(0x2026)) * 4 + margins.left() + margins.right(), linesHeight(1)};
}

bool LineLimitedLabel::event(QEvent* event)
{
    // A tooltip set by the caller takes precedence, and text shown in full needs none; both cases
    // go on to QLabel.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && isElided()) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        return true;
    }
    return QLabel::event(event);
}

void LineLimitedLabel::paintEvent(QPaintEvent*)
{
    paintLabelLines(*this, linesWithin(contentsRect().width(), fittingLines(), nullptr));
}

// Draws lines that are already broken and elided, without wrapping them again. It opens a painter
// on the label, so it must be called from that label's paint event.
void paintLabelLines(QLabel& label, const QStringList& lines)
{
    QPainter painter(&label);
    const QRect area = label.contentsRect();
    const int spacing = label.fontMetrics().lineSpacing();
    const int height = spacing * static_cast<int>(lines.size());
    int top = area.top();
    // Two lines of 16 in an area of 50 start 9 below its top. If the lines are taller than the
    // area, max() keeps the first one at the top.
    if (label.alignment() & Qt::AlignVCenter)
        top += std::max(0, (area.height() - height) / 2);
    else if (label.alignment() & Qt::AlignBottom)
        top += std::max(0, area.height() - height);
    // Right-to-left text keeps to the right, as a plain label's does.
    const Qt::LayoutDirection direction = label.text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    painter.setLayoutDirection(direction);
    // Turns a leading alignment into a physical side: AlignLeft becomes right for right-to-left
    // text.
    const Qt::Alignment horizontal = QStyle::visualAlignment(direction, label.alignment() & Qt::AlignHorizontal_Mask);
    for (const QString& line : lines) {
        label.style()->drawItemText(&painter, QRect(area.left(), top, area.width(), spacing),
                                    int(horizontal | Qt::AlignVCenter), label.palette(), label.isEnabled(), line,
                                    label.foregroundRole());
        top += spacing;
    }
}

}  // namespace ovelmere
