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
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QStringList LineLimitedLabel::shownLines(int width, bool* elided) const
{
    if (elided)
        *elided = false;
    const QString whole = text();
    QStringList lines;
    if (whole.isEmpty() || width <= 0)
        return lines;
    QTextLayout layout(whole, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        const bool endsTheText = line.textStart() + line.textLength() >= whole.size();
        if (lines.size() + 1 == m_maxLines && !endsTheText) {
            // The last line allowed, and more text after it: the rest, elided to the width.
            lines.push_back(fontMetrics().elidedText(whole.mid(line.textStart()).simplified(), Qt::ElideRight, width));
            if (elided)
                *elided = true;
            break;
        }
        lines.push_back(whole.mid(line.textStart(), line.textLength()).trimmed());
        if (endsTheText)
            break;
    }
    layout.endLayout();
    return lines;
}

bool LineLimitedLabel::isElided() const
{
    bool elided = false;
    shownLines(contentsRect().width(), &elided);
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
    return linesHeight(static_cast<int>(shownLines(width - margins.left() - margins.right()).size()));
}

QSize LineLimitedLabel::sizeHint() const
{
    const int width = QLabel::sizeHint().width();
    return {width, heightForWidth(width)};
}

QSize LineLimitedLabel::minimumSizeHint() const
{
    return {fontMetrics().horizontalAdvance(QChar(0x2026)) * 4, linesHeight(1)};
}

bool LineLimitedLabel::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (isElided())
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

void LineLimitedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const QStringList lines = shownLines(area.width());
    const int spacing = fontMetrics().lineSpacing();
    const int height = spacing * static_cast<int>(lines.size());
    int top = area.top();
    if (alignment() & Qt::AlignVCenter)
        top += std::max(0, (area.height() - height) / 2);
    else if (alignment() & Qt::AlignBottom)
        top += std::max(0, area.height() - height);
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    for (const QString& line : lines) {
        style()->drawItemText(&painter, QRect(area.left(), top, area.width(), spacing), int(horizontal | Qt::AlignVCenter),
                              palette(), isEnabled(), line, foregroundRole());
        top += spacing;
    }
}

}  // namespace ovelmere
