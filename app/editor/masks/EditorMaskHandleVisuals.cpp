#include "app/editor/masks/EditorMaskHandleVisuals.h"

#include <algorithm>

#include <QFont>
#include <QPainter>
#include <QPen>

namespace ovelmere::EditorMaskHandleVisuals {

void strokeGuide(QPainter& painter, const QPainterPath& path, QColor colour, double width, QList<qreal> dashes, bool shadow)
{
    const auto pen = [&](QColor penColour, double penWidth) {
        QPen made(penColour, penWidth, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        made.setMiterLimit(10);
        QList<qreal> pattern;
        for (qreal dash : dashes)
            pattern.push_back(dash / penWidth);
        made.setDashPattern(pattern);
        return made;
    };
    painter.save();
    painter.setBrush(Qt::NoBrush);
    if (shadow) {
        // A black shadow of one point's blur at 0.7: a pass one point wider on each side at 0.35
        // under one half a point wider at 0.54 makes it 0.7 beside the line, fading at its rim.
        painter.setPen(pen(QColor::fromRgbF(0, 0, 0, 0.35f), width + 2));
        painter.drawPath(path);
        painter.setPen(pen(QColor::fromRgbF(0, 0, 0, 0.54f), width + 1));
        painter.drawPath(path);
    }
    painter.setPen(pen(colour, width));
    painter.drawPath(path);
    painter.restore();
}

void strokeGuide(QPainter& painter, QPointF from, QPointF to, QColor colour, double width, QList<qreal> dashes, bool shadow)
{
    QPainterPath path(from);
    path.lineTo(to);
    strokeGuide(painter, path, colour, width, std::move(dashes), shadow);
}

void strokeGradientGuide(QPainter& painter, const QPainterPath& path)
{
    strokeGuide(painter, path, QColor(255, 255, 255, 217), 1.5, {5, 4}, true);
}

void strokeGradientLine(QPainter& painter, QPointF from, QPointF to)
{
    QPainterPath path(from);
    path.lineTo(to);
    strokeGradientGuide(painter, path);
}

void drawHandleDot(QPainter& painter, QPointF at, bool primary, double scale)
{
    painter.save();
    QPen rim(primary ? QColor(0, 0, 0, 153) : QColor(255, 255, 255, 230), 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    rim.setMiterLimit(10);
    painter.setPen(rim);
    painter.setBrush(primary ? QColor(255, 255, 255) : QColor(0, 0, 0, 89));
    painter.drawEllipse(at, 8 * scale, 8 * scale);
    painter.restore();
}

void drawRotationHandle(QPainter& painter, QPointF axisEnd, QPointF at, double scale)
{
    strokeGuide(painter, axisEnd, at, QColor(255, 255, 255, 128), 1, {2, 3}, false);
    painter.save();
    painter.setPen(QPen(QColor(255, 255, 255, 230), 1.5));
    painter.setBrush(QColor(0, 0, 0, 115));
    const double radius = 8 * scale;
    painter.drawEllipse(at, radius, radius);
    QFont font = painter.font();
    font.setPixelSize(std::max(1, qRound(8 * scale)));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255, 230));
    painter.drawText(QRectF(at.x() - radius, at.y() - radius, 2 * radius, 2 * radius), Qt::AlignCenter, QStringLiteral("\u21BB"));
    painter.restore();
}

}  // namespace ovelmere::EditorMaskHandleVisuals
