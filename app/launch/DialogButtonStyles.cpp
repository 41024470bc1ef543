/*
 * Gives dialog buttons their look in two ways. The primary and cancel buttons receive a style
 * sheet once and Qt then picks the rule for each state, while the neutral icon button paints
 * itself from its enabled, pressed, hover and focus state. Its enter and leave events keep the
 * hover flag and request the repaint that reads it.
 */
#include "app/launch/DialogButtonStyles.h"

#include <cmath>

#include <QApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace ovelmere {
namespace {

QColor grey(double level)
{
    return QColor::fromRgbF(level, level, level);
}

// As an alpha this is 0.8 * 255 = 204, the figure written out in both style sheets; change them
// together.
constexpr double kPressedOpacity = 0.8;

QString rgb(const QColor& colour)
{
    return QStringLiteral("rgb(%1,%2,%3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

QString rgba(const QColor& colour, double opacity)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(static_cast<int>(std::lround(opacity * 255)));
}

}  // namespace

void applyPrimaryDialogButtonStyle(QPushButton& button)
{
    button.setAttribute(Qt::WA_Hover);
    button.setProperty("dialogRole", "primary");
    // Pressed, the whole button shows at 0.8: its text and whichever fill it has, the hover fill too.
    const QColor accent = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
    // The accent is copied into the sheet as text, so a later palette change shows only after this
    // function is called again.
    const QString hover = rgb(accent);
    const QString hoverPressed = rgba(accent, kPressedOpacity);
    button.setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: rgb(65,105,225); border: none; border-radius: 6px;"
                       " padding: 5px 14px; }"
                       "QPushButton:hover { background: %1; }"
                       "QPushButton:pressed { color: rgba(255,255,255,204); background: rgba(65,105,225,204); }"
                       "QPushButton:hover:pressed { background: %2; }"
                       "QPushButton:disabled { color: rgb(90,90,90); background: rgba(255,255,255,26); }")
            .arg(hover, hoverPressed));
}

void applyCancelDialogButtonStyle(QPushButton& button)
{
    button.setAttribute(Qt::WA_Hover);
    button.setProperty("dialogRole", "cancel");
    // The rule with both hover and pressed is more specific than either alone, so a pressed button
    // under the pointer fades its hover fill. The disabled rule comes last to win over equally
    // specific ones, and it cancels the hover underline.
    button.setStyleSheet(QStringLiteral(
        "QPushButton { color: rgb(224,224,224); background: rgb(58,58,58); border: none; border-radius: 6px;"
        " padding: 5px 14px; }"
        "QPushButton:hover { background: rgb(74,74,74); text-decoration: underline; }"
        "QPushButton:pressed { color: rgba(224,224,224,204); background: rgba(58,58,58,204); }"
        "QPushButton:hover:pressed { background: rgba(74,74,74,204); }"
        "QPushButton:disabled { color: rgb(90,90,90); background: rgba(255,255,255,26);"
        " text-decoration: none; }"));
}

QColor AppNeutralIconButton::backgroundColor() const
{
    // The order sets the priority: disabled beats pressed, and pressed beats hover.
    if (!isEnabled())
        return grey(0.74);
    if (isDown())
        return grey(0.72);
    return m_hovering ? grey(0.91) : grey(0.82);
}

bool AppNeutralIconButton::isFirstResponder() const
{
    // The focus widget of its window, whether or not that window is the active one.
    return window()->focusWidget() == this;
}

QColor AppNeutralIconButton::borderColor() const
{
    // Asks for the Active group by name, so the focus border keeps its accent while the window is
    // inactive, in line with isFirstResponder.
    return isFirstResponder() ? palette().color(QPalette::Active, QPalette::Highlight) : grey(0.48);
}

int AppNeutralIconButton::borderWidth() const
{
    return isFirstResponder() ? 2 : 1;
}

void AppNeutralIconButton::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QPushButton::enterEvent(event);
}

void AppNeutralIconButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QPushButton::leaveEvent(event);
}

// Draws the whole button without the base class, so nothing of the widget style or a style sheet
// appears.
void AppNeutralIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColor());
    const int border = borderWidth();
    painter.setPen(QPen(borderColor(), border));
    // A pen is centred on its line, so the rectangle is inset to keep the border inside the
    // widget. Width 1 adjusts by 0, 0, -1, -1 and width 2 by 1, 1, -1, -1.
    painter.drawRect(rect().adjusted(border / 2, border / 2, -(border + 1) / 2, -(border + 1) / 2));
    // Template icons take the tint: dark grey, lighter when disabled.
    const QColor tint = isEnabled() ? grey(0.12) : grey(0.35);
    if (!icon().isNull()) {
        QPixmap pixmap = icon().pixmap(iconSize());
        QPainter tinting(&pixmap);
        // SourceIn keeps the icon's alpha and replaces its colour, so only the shape of the icon
        // matters. The pixmap is a copy, and the icon itself stays untinted.
        tinting.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tinting.fillRect(pixmap.rect(), tint);
        tinting.end();
        const QPoint at((width() - iconSize().width()) / 2, (height() - iconSize().height()) / 2);
        painter.drawPixmap(at, pixmap);
    }
    if (!text().isEmpty()) {
        // The pen still holds the border colour here, so it must be set again for the text.
        painter.setPen(tint);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
}

}  // namespace ovelmere
