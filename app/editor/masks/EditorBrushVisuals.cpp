/*
 * Computes the colours, rings and path of the mask brush overlay and paints them. Outside draw(),
 * the functions work from their arguments alone and touch no painter, so their results can be
 * compared directly. draw() paints the stroke first and the rings from cursorRings() after it, so
 * the cursor stays on top of the preview.
 */
#include "app/editor/masks/EditorBrushVisuals.h"

#include <algorithm>

#include <QPainter>
#include <QPen>

namespace ovelmere::EditorBrushVisuals {

namespace {

QColor black(double opacity)
{
    return QColor::fromRgbF(0, 0, 0, static_cast<float>(opacity));
}

const std::vector<double> kEdgeDash{3, 4};

QPen ringPen(const Ring& ring)
{
    QPen pen(ring.colour, ring.lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    if (!ring.dash.empty()) {
        // Qt measures a dash pattern in line widths.
        QList<qreal> pattern;
        for (double length : ring.dash)
            pattern.append(length / ring.lineWidth);
        pen.setDashPattern(pattern);
    }
    return pen;
}

}  // namespace

QColor paintRingColour() { return QColor::fromRgbF(0.32f, 0.80f, 0.46f); }
QColor eraseRingColour() { return QColor::fromRgbF(0.97f, 0.97f, 0.97f); }
QColor featherRingColour() { return QColor::fromRgbF(0.12f, 0.52f, 1.0f); }

double innerRadius(double radius, double feather)
{
    // Radius 40 with feather 0.25 gives 30; feather 1 gives 0, raised to 1 so the core ring does
    // not vanish.
    const double inner = radius * (1 - feather);
    return inner <= 1 ? 1 : inner;
}

std::vector<Ring> cursorRings(double radius, double feather, bool erase)
{
    const double core = 2 * innerRadius(radius, feather);
    std::vector<Ring> rings{
        {core, black(0.55), 3.5, {}},
        {core, erase ? eraseRingColour() : paintRingColour(), 1.75, {}},
    };
    // At radius 100, feather 0.02 puts the edge only 2 outside the core ring, too close to read as
    // a second ring.
    if (feather > 0.02) {
        rings.push_back({2 * radius, black(0.5), 3, kEdgeDash});
        rings.push_back({2 * radius, featherRingColour(), 1.75, kEdgeDash});
    }
    return rings;
}

QColor strokePreviewColour(bool erase, bool plateActive, double intensity)
{
    // Intensity 0.1 counts as 0.3, so a faint brush still previews: painting over the tint then
    // gets opacity 0.15.
    const double a = std::max(intensity, 0.3);
    if (plateActive)
        return erase ? QColor::fromRgbF(0.06f, 0.06f, 0.06f, static_cast<float>(a)) : QColor::fromRgbF(1, 1, 1, static_cast<float>(a));
    return erase ? QColor::fromRgbF(1, 1, 1, static_cast<float>(0.55 * a)) : QColor::fromRgbF(1, 0, 0, static_cast<float>(0.5 * a));
}

QPainterPath strokePath(const std::vector<QPointF>& points)
{
    QPainterPath path;
    if (points.empty())
        return path;
    path.moveTo(points.front());
    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    if (points.size() == 1)
        path.lineTo(points.front() + QPointF(0.1, 0));
    return path;
}

void draw(QPainter& painter, QPointF centre, const std::vector<QPointF>& stroke, const Brush& brush)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    if (!stroke.empty()) {
        // The whole stroke is one path stroked once, so crossing itself does not build up opacity.
        // Its width spans the full radius, feather included.
        painter.setPen(QPen(strokePreviewColour(brush.erase, brush.plateActive, brush.intensity), 2 * brush.radius, Qt::SolidLine,
                            Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(strokePath(stroke));
    }
    for (const Ring& ring : cursorRings(brush.radius, brush.feather, brush.erase)) {
        painter.setPen(ringPen(ring));
        painter.drawEllipse(centre, ring.diameter / 2, ring.diameter / 2);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(paintRingColour());
    painter.drawEllipse(centre, 1.5, 1.5);
    painter.restore();
}

}  // namespace ovelmere::EditorBrushVisuals
