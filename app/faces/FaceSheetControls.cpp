#include "app/faces/FaceSheetControls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/faces/FaceSheetPalette.h"

namespace ovelmere::faces {

FaceRecognitionButton::FaceRecognitionButton(const QString& title, Role role, QWidget* parent)
    : QPushButton(title, parent)
    , m_role(role)
{
    QFont semibold = font();
    semibold.setWeight(QFont::DemiBold);
    setFont(semibold);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

QSize FaceRecognitionButton::sizeHint() const
{
    const int padding = m_role == Role::primary ? 16 : 14;
    const int minimumWidth = m_role == Role::primary ? 88 : 82;
    const int textWidth = fontMetrics().horizontalAdvance(text());
    return {std::max(textWidth + 2 * padding, minimumWidth), std::max(fontMetrics().height(), 32)};
}

FaceRecognitionButton::Look FaceRecognitionButton::look() const
{
    namespace P = FaceSheetPalette;
    const bool enabled = isEnabled();
    const bool pressed = isDown();
    if (m_role == Role::primary) {
        if (!enabled)
            return {P::control(), P::hairline(), P::disabledText()};
        return {pressed ? P::accent() : P::selection(), P::accent(), Qt::white};
    }
    QColor faint = P::hairline();
    faint.setAlphaF(faint.alphaF() * 0.6f);
    return {pressed ? P::controlPressed() : P::control(), enabled ? P::hairline() : faint,
            enabled ? P::primaryText() : P::disabledText()};
}

void FaceRecognitionButton::paintEvent(QPaintEvent*)
{
    const Look colours = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.setClipPath(shape);
    painter.fillPath(shape, colours.fill);
    // Stroked along the clipped edge, so only the inner half of the outline shows.
    painter.setPen(QPen(colours.outline, 1));
    painter.drawPath(shape);
    painter.setPen(colours.text);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    if (hasFocus()) {
        painter.setPen(QPen(FaceSheetPalette::accent(), 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

FaceRecognitionClickCatcher::FaceRecognitionClickCatcher(std::function<void()> onClick, QWidget* parent)
    : QWidget(parent)
    , m_onClick(std::move(onClick))
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
}

void FaceRecognitionClickCatcher::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (m_onClick)
        m_onClick();
}

}  // namespace ovelmere::faces
