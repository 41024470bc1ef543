/*
 * Shortens the text when it is needed and leaves the stored text whole. Painting, isElided and the
 * tooltip all go through shownText, which measures with the current font and contents width, so
 * they agree on what is visible.
 */
#include "app/wholemachine/sheet/WholeMachineMiddleElidedLabel.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

namespace ovelmere {

WholeMachineMiddleElidedLabel::WholeMachineMiddleElidedLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setAccessibleName(text);
}

QString WholeMachineMiddleElidedLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

QSize WholeMachineMiddleElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    // Only the width is replaced: QLabel would ask for the whole unwrapped text, and a layout
    // could not shrink the label below that.
    return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) + margins.left() + margins.right(),
            QLabel::minimumSizeHint().height()};
}

void WholeMachineMiddleElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // A new font changes what fits without any resize, so the tooltip is worked out again here.
    if (event->type() == QEvent::FontChange)
        updateToolTip();
}

void WholeMachineMiddleElidedLabel::paintEvent(QPaintEvent*)
{
    // QLabel's own painting is not called, as it would draw the full text.
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shownText(), foregroundRole());
}

void WholeMachineMiddleElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateToolTip();
}

void WholeMachineMiddleElidedLabel::updateToolTip()
{
    setToolTip(isElided() ? text() : QString());
}

}  // namespace ovelmere
