/*
 * Chooses the mouse cursor for the zone of the crop overlay under the pointer. Handles and the
 * inside map to stock Qt shapes, while the outside uses a drawn double-headed arc turned in
 * 45-degree steps. The sector number links the two halves: one function derives it from the
 * pointer's position, another turns it into a cursor, drawing the pixmap on first use and reusing
 * it afterwards.
 */
#include "app/editor/canvas/EditorCropCursors.h"

#include <array>
#include <cmath>
#include <optional>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace ovelmere {

namespace {

using Handle = EditorCropOverlay::Handle;

// The base straddles the arc's radius of 7, from 4 to 10, and the tip lies 5.5 along the tangent:
// towards growing angles for direction 1, shrinking for -1.
QPainterPath arrowhead(QPointF centre, double phi, double direction)
{
    const QPointF radial(std::cos(phi), std::sin(phi));
    const QPointF p = centre + 7 * radial;
    QPainterPath head;
    head.moveTo(p + 5.5 * direction * QPointF(-std::sin(phi), std::cos(phi)));
    head.lineTo(p + 3 * radial);
    head.lineTo(p - 3 * radial);
    head.closeSubpath();
    return head;
}

// The arc bows over the centre at angle 0; y grows upward in the drawing, so the painter is
// flipped first.
QPixmap rotationCursorImage(double angle)
{
    QPixmap image(24, 24);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(0, 24);
    painter.scale(1, -1);
    painter.translate(12, 12);
    painter.rotate(angle * 180 / M_PI);
    painter.translate(-12, -12);
    const QPointF centre(12, 12);
    QPainterPath arc;
    const double from = 160 * M_PI / 180;
    const double to = 20 * M_PI / 180;
    arc.moveTo(centre + 7 * QPointF(std::cos(from), std::sin(from)));
    for (int k = 1; k <= 28; ++k) {
        // The 140 degrees from 160 down to 20 are cut into 28 chords of 5 degrees.
        const double phi = from + (to - from) * k / 28;
        arc.lineTo(centre + 7 * QPointF(std::cos(phi), std::sin(phi)));
    }
    const QPainterPath heads[] = {arrowhead(centre, from, 1), arrowhead(centre, to, -1)};
    // White goes first and wider, so a rim of (4.5 - 2) / 2 = 1.25 pixels stays around the black
    // arc and it shows on dark and light photos.
    for (const auto& [colour, arcWidth] : {std::pair(QColor(Qt::white), 4.5), std::pair(QColor(Qt::black), 2.0)}) {
        painter.setPen(QPen(colour, arcWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(arc);
        for (const QPainterPath& head : heads) {
            painter.setPen(colour == Qt::white ? QPen(colour, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin) : Qt::NoPen);
            painter.setBrush(colour);
            painter.drawPath(head);
        }
    }
    return image;
}

}  // namespace

int editorRotationCursorSector(QPointF point, QPointF center)
{
    const double n = std::round((std::atan2(point.y() - center.y(), center.x() - point.x()) + M_PI / 2) / (M_PI / 4));
    // The rounded value runs from -2 to 6, so negatives must wrap: up and to the right gives -1,
    // which becomes 7.
    return ((int(n) % 8) + 8) % 8;
}

const QCursor& editorRotationCursor(int sector)
{
    static std::array<std::optional<QCursor>, 8> cache;
    // Wrapping lets any sector index the eight slots, and -1 shares slot 7 because both angles
    // draw the same image.
    std::optional<QCursor>& entry = cache[size_t(((sector % 8) + 8) % 8)];
    if (!entry)
        entry = QCursor(rotationCursorImage(sector * M_PI / 4), 12, 12);
    return *entry;
}

QCursor editorCropCursor(const EditorCropOverlay::Zone& zone, bool dragging)
{
    using Kind = EditorCropOverlay::Zone::Kind;
    switch (zone.kind) {
    case Kind::inside: return dragging ? Qt::ClosedHandCursor : Qt::OpenHandCursor;
    case Kind::outside: return editorRotationCursor(zone.sector);
    case Kind::handle: break;
    }
    switch (zone.handle) {
    case Handle::topLeft:
    case Handle::bottomRight: return Qt::SizeFDiagCursor;
    case Handle::topRight:
    case Handle::bottomLeft: return Qt::SizeBDiagCursor;
    case Handle::left:
    case Handle::right: return Qt::SizeHorCursor;
    case Handle::top:
    case Handle::bottom: return Qt::SizeVerCursor;
    }
    return Qt::ArrowCursor;
}

}  // namespace ovelmere
