/*
 * Draws a push button as a filled rounded rectangle whose colour glides between resting, hover and
 * pressed. Hover events and the button's signals start an animation towards the colour of the
 * current state, and each step stores the fill and asks for a repaint.
 */
#include "app/thumbnails/plan/EmphasizedActionButtonStyle.h"

#include <QEasingCurve>
#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {

namespace {

constexpr int kHorizontalInset = 12;
constexpr int kVerticalInset = 5;
constexpr qreal kCornerRadius = 6;

}  // namespace

EmphasizedActionButton::EmphasizedActionButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
    setAccessibleName(text);
    // Return answers the sheet's default button, even while this one has the focus.
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    QFont semibold = scaledFont(TextStyle::callout);
    semibold.setWeight(QFont::DemiBold);
    setFont(semibold);
    m_animation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_fill = value.value<QColor>();
        update();
    });
    // The button's own signals, not the mouse events: a press with Space holds the fill too.
    connect(this, &QAbstractButton::pressed, this, [this] { animateTo(80); });
    connect(this, &QAbstractButton::released, this, [this] { animateTo(80); });
}

// Pressed wins over hover, so the fill stays dark or light as pressed while the pointer is also
// over the button.
QColor EmphasizedActionButton::targetFill() const
{
    if (isDown())
        return pressed;
    return m_hovering ? hover : resting;
}

// The insets count on both sides: text of 80 × 16 asks for 104 × 26.
QSize EmphasizedActionButton::sizeHint() const
{
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, this->text());
    return {text.width() + 2 * kHorizontalInset, text.height() + 2 * kVerticalInset};
}

void EmphasizedActionButton::animateTo(int milliseconds)
{
    m_animation.stop();
    m_animation.setDuration(milliseconds);
    // Starting from the fill now on screen avoids a jump when a change interrupts an earlier one.
    m_animation.setStartValue(m_fill);
    m_animation.setEndValue(targetFill());
    m_animation.start();
}

void EmphasizedActionButton::enterEvent(QEnterEvent* event)
{
    // Must be set before animateTo, which reads the target colour once, at the start.
    m_hovering = true;
    animateTo(120);
    QPushButton::enterEvent(event);
}

void EmphasizedActionButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    animateTo(120);
    QPushButton::leaveEvent(event);
}

// The base class is not called, so whatever the style would draw, such as a focus frame, does not
// appear.
void EmphasizedActionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(shape, m_fill);
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

}  // namespace ovelmere
