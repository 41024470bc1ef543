#include "app/editor/masks/EditorMaskKindMenuButton.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorTextScale.h"

namespace ovelmere {
namespace {

constexpr double kItemSpacing = 8;
constexpr double kMinimumGap = 4;

// The leading symbol's side: a little under one line of the title.
double symbolSide(const QFont& font)
{
    return std::round(QFontMetricsF(font).height() * 0.8);
}

// The chevrons at the small symbol scale: narrower and lower than the leading symbol.
QSizeF chevronSize(const QFont& font)
{
    const double side = symbolSide(font);
    return {std::round(side * 0.55), std::round(side * 0.85)};
}

QPen symbolPen(const QColor& colour, double side)
{
    return QPen(colour, std::max(1.0, side * 0.09), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A square with a plus, in front of a second square standing up and to the right.
void drawPlusOnSquares(QPainter& painter, const QRectF& box, const QColor& colour)
{
    const QPen pen = symbolPen(colour, box.width());
    const double square = box.width() * 0.74;
    const double radius = square * 0.2;
    const double inset = pen.widthF() / 2;
    const QRectF front(box.left() + inset, box.bottom() - square + inset, square - 2 * inset, square - 2 * inset);
    const QRectF back(box.right() - square + inset, box.top() + inset, square - 2 * inset, square - 2 * inset);
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The back square shows only where the front one, with a hairline of air, does not cover it.
    const double air = pen.widthF() * 1.5;
    painter.setClipRegion(QRegion(box.toAlignedRect()).subtracted(QRegion(front.adjusted(-air, -air, air, air).toAlignedRect())));
    painter.drawRoundedRect(back, radius, radius);
    painter.setClipping(false);
    painter.drawRoundedRect(front, radius, radius);
    const QPointF centre = front.center();
    const double arm = front.width() * 0.26;
    painter.drawLine(QPointF(centre.x() - arm, centre.y()), QPointF(centre.x() + arm, centre.y()));
    painter.drawLine(QPointF(centre.x(), centre.y() - arm), QPointF(centre.x(), centre.y() + arm));
    painter.restore();
}

// A chevron pointing up over one pointing down.
void drawUpDownChevrons(QPainter& painter, const QRectF& box, double side, const QColor& colour)
{
    const QPen pen = symbolPen(colour, side);
    const QRectF inner = box.adjusted(pen.widthF() / 2, pen.widthF() / 2, -pen.widthF() / 2, -pen.widthF() / 2);
    const double rise = inner.height() * 0.32;
    QPainterPath chevrons;
    chevrons.moveTo(inner.left(), inner.top() + rise);
    chevrons.lineTo(inner.center().x(), inner.top());
    chevrons.lineTo(inner.right(), inner.top() + rise);
    chevrons.moveTo(inner.left(), inner.bottom() - rise);
    chevrons.lineTo(inner.center().x(), inner.bottom());
    chevrons.lineTo(inner.right(), inner.bottom() - rise);
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(chevrons);
    painter.restore();
}

EditorButtonMetrics metricsOf(const QAbstractButton* button)
{
    const std::optional<EditorButtonStyle> style = editorButtonStyle(button);
    return editorButtonMetrics(style.value_or(EditorDarkRestActionButtonStyle{}), editorTextScale(button));
}

}  // namespace

EditorMaskKindMenuButton::EditorMaskKindMenuButton(const QString& title, QWidget* parent) : QToolButton(parent)
{
    setText(title);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setEditorButtonStyle(this, EditorDarkRestActionButtonStyle{});
    takeTheWholeWidth();
}

bool EditorMaskKindMenuButton::event(QEvent* event)
{
    const bool handled = QToolButton::event(event);
    // The style fixes the frame to the title again at a new font or text scale.
    if (event->type() == QEvent::FontChange || event->type() == editorTextScaleChangeEvent())
        takeTheWholeWidth();
    return handled;
}

void EditorMaskKindMenuButton::paintEvent(QPaintEvent* event)
{
    const std::optional<EditorButtonStyle> style = editorButtonStyle(this);
    if (!style) {
        QToolButton::paintEvent(event);
        return;
    }
    // The style has drawn the frame; the label goes over it in the style's colour.
    const EditorButtonLook look = editorButtonLook(*style, editorButtonState(this), palette().color(QPalette::Highlight));
    const QColor colour = look.label.value_or(palette().color(QPalette::ButtonText));
    const Parts shape = parts();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(look.opacity);
    drawPlusOnSquares(painter, shape.leading, colour);
    painter.setFont(font());
    painter.setPen(colour);
    painter.drawText(shape.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, shape.title.width()));
    drawUpDownChevrons(painter, shape.trailing, symbolSide(font()), colour);
}

EditorMaskKindMenuButton::Parts EditorMaskKindMenuButton::parts() const
{
    const EditorButtonMetrics metrics = metricsOf(this);
    const QRectF content = QRectF(rect()).adjusted(metrics.paddingH, metrics.paddingV, -metrics.paddingH, -metrics.paddingV);
    const double side = symbolSide(font());
    const QSizeF chevron = chevronSize(font());
    const double middle = content.center().y();
    const QRectF leading(content.left(), middle - side / 2, side, side);
    const QRectF trailing(content.right() - chevron.width(), middle - chevron.height() / 2, chevron.width(), chevron.height());
    const double titleLeft = leading.right() + kItemSpacing;
    const double titleRight = trailing.left() - 2 * kItemSpacing - kMinimumGap;
    return {leading, QRectF(titleLeft, content.top(), std::max(0.0, titleRight - titleLeft), content.height()), trailing};
}

double EditorMaskKindMenuButton::contentWidth() const
{
    return symbolSide(font()) + kItemSpacing + QFontMetricsF(font()).horizontalAdvance(text()) + 2 * kItemSpacing + kMinimumGap +
           chevronSize(font()).width();
}

void EditorMaskKindMenuButton::takeTheWholeWidth()
{
    setMaximumWidth(QWIDGETSIZE_MAX);
    setMinimumWidth(qCeil(contentWidth() + 2 * metricsOf(this).paddingH));
    QSizePolicy policy = sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Expanding);
    setSizePolicy(policy);
}

}  // namespace ovelmere
