/*
 * Draws and hit-tests a round button carrying a turn arrow. The disc's diameter, taken from the
 * text scale, drives the size hint, the hit circle and the painting, so the three agree. event
 * keeps the hover and keyboard focus flags that paintEvent reads, then passes every event on to
 * the base class, which handles the clicking.
 */
#include "app/editor/canvas/EditorRotationHandle.h"

#include <QFocusEvent>
#include <QHoverEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorPalette.h"

namespace ovelmere {

EditorRotationHandle::EditorRotationHandle(Symbol symbol, const QString& help, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol)
{
    setToolTip(help);
    setAccessibleName(help);
    // Makes Qt send the hover events that event() relies on.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
}

double EditorRotationHandle::discDiameter() const
{
    return 28 * editorTextScale(this);
}

double EditorRotationHandle::symbolSize() const
{
    return 11 * editorTextScale(this);
}

QColor EditorRotationHandle::discColor(bool pressed, bool hovering)
{
    // The combined state must be tested first, or the plain pressed colour would hide it. Pressed
    // without hover occurs when the button is held down from the keyboard or the pointer has left
    // the disc.
    if (pressed && hovering)
        return EditorPalette::gray154;
    if (pressed)
        return QColor::fromRgbF(0, 0, 0, 0.78f);
    if (hovering)
        return EditorPalette::gray208;
    return QColor::fromRgbF(0, 0, 0, 0.6f);
}

QColor EditorRotationHandle::symbolColor(bool hovering)
{
    return hovering ? EditorPalette::gray32 : EditorPalette::white;
}

QSize EditorRotationHandle::sizeHint() const
{
    // Rounded up so that a fractional disc is not cut off: a scale of 1.1 gives 30.8 and a side of
    // 31.
    const int side = qCeil(discDiameter());
    return {side, side};
}

bool EditorRotationHandle::hitButton(const QPoint& pos) const
{
    const QPointF centre = QRectF(rect()).center();
    // Adding half a pixel measures from the pixel's centre. In a 28 point widget, pixel (0, 0) is
    // 13.5 off on both axes, and 364.5 exceeds 196, so the corner misses.
    const QPointF offset = QPointF(pos) + QPointF(0.5, 0.5) - centre;
    const double radius = discDiameter() / 2;
    return offset.x() * offset.x() + offset.y() * offset.y() <= radius * radius;
}

bool EditorRotationHandle::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    // Moves are checked as well as entry, since the pointer can enter the widget at a corner and
    // reach the disc later.
    case QEvent::HoverMove: setHovering(hitButton(static_cast<QHoverEvent*>(event)->position().toPoint())); break;
    case QEvent::HoverLeave: setHovering(false); break;
    case QEvent::FocusIn: m_keyboardFocus = static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason; break;
    case QEvent::FocusOut: m_keyboardFocus = false; break;
    default: break;
    }
    return QAbstractButton::event(event);
}

void EditorRotationHandle::setHovering(bool hovering)
{
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    update();
}

void EditorRotationHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1 : 0.72);
    const double diameter = discDiameter();
    const QPointF centre = QRectF(rect()).center();
    const QRectF disc(centre.x() - diameter / 2, centre.y() - diameter / 2, diameter, diameter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(discColor(isDown(), m_hovering));
    painter.drawEllipse(disc);
    if (m_keyboardFocus && hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        // Insetting by half the pen's width keeps the focus ring within the disc.
        painter.setPen(QPen(EditorPalette::focusBlue, 2));
        painter.drawEllipse(disc.adjusted(1, 1, -1, -1));
    }

    // The turn arrow in a square of the symbol size: along the bottom, round the corner and up
    // to an arrowhead; mirrored for the right-hand turn.
    const double s = symbolSize();
    // Coordinates are in a unit square that the painter scales up later.
    QPainterPath arrow;
    arrow.moveTo(0.95, 0.95);
    arrow.lineTo(0.45, 0.95);
    arrow.quadTo(0.15, 0.95, 0.15, 0.65);
    arrow.lineTo(0.15, 0.1);
    QPainterPath head;
    head.moveTo(-0.15, 0.38);
    head.lineTo(0.15, 0.05);
    head.lineTo(0.45, 0.38);
    painter.translate(centre.x() - s / 2, centre.y() - s / 2);
    painter.scale(s, s);
    if (m_symbol == Symbol::turnRightUp) {
        // Maps x to 1 - x, so the stem at 0.15 lands at 0.85; the shift has to come before the
        // flip.
        painter.translate(1, 0);
        painter.scale(-1, 1);
    }
    // The pen scales with the painter: 0.16 is 1.76 points at a symbol size of 11.
    QPen pen(symbolColor(m_hovering), 0.16);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(arrow);
    painter.drawPath(head);
}

}  // namespace ovelmere
