/*
 * Lets the user resize, move and straighten a crop frame with the mouse, and paints that frame.
 * setState supplies the geometry, and cropBox maps the unit frame onto the rotated bounds for hit
 * testing, painting and dragging alike. A press stores the box in m_drag, each move works out a
 * new box from that stored one in dragTo, and report turns the result back into unit coordinates
 * for the callback. Dragging never writes m_frame or m_angle, so the box on screen follows only
 * when the callback's owner calls setState again.
 */
#include "app/editor/canvas/EditorCropOverlay.h"

#include <array>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "EditingCore/ConversionModels/CropGeometry.h"
#include "app/editor/canvas/EditorCropCursors.h"
#include "app/editor/common/EditorButtonStyles.h"

namespace ovelmere {

namespace {

// The order settles ties in zoneAt, where the earlier handle wins at equal distance, and is also
// the order in which the handles are painted.
constexpr std::array<EditorCropOverlay::Handle, 8> kHandles{
    EditorCropOverlay::Handle::topLeft,    EditorCropOverlay::Handle::top,    EditorCropOverlay::Handle::topRight,
    EditorCropOverlay::Handle::right,      EditorCropOverlay::Handle::bottomRight, EditorCropOverlay::Handle::bottom,
    EditorCropOverlay::Handle::bottomLeft, EditorCropOverlay::Handle::left};

using Handle = EditorCropOverlay::Handle;

// These four tests name the edges that follow the pointer; an edge whose test is false stays put.
// The top and bottom handles fail both horizontal tests, which is how handlePoint centres them in
// x.
bool movesLeft(Handle h) { return h == Handle::topLeft || h == Handle::bottomLeft || h == Handle::left; }
bool movesRight(Handle h) { return h == Handle::topRight || h == Handle::right || h == Handle::bottomRight; }
bool movesTop(Handle h) { return h == Handle::topLeft || h == Handle::top || h == Handle::topRight; }
bool movesBottom(Handle h) { return h == Handle::bottomRight || h == Handle::bottom || h == Handle::bottomLeft; }
bool isCorner(Handle h) { return (movesLeft(h) || movesRight(h)) && (movesTop(h) || movesBottom(h)); }

double clampAngle(double degrees) { return editing::CropGeometry::clampedStraightenDegrees(degrees); }

}  // namespace

EditorCropOverlay::EditorCropOverlay(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("editorCropOverlay"));
    setAccessibleName(QStringLiteral("Crop box"));
    // Move events must arrive with no button held, or the hover cursor would not follow the zones.
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
}

void EditorCropOverlay::setState(QRectF imageRect, double angleDegrees, editing::RectD frame, std::optional<double> aspectRatio)
{
    // A running drag is left alone: m_drag keeps the box from the press, so state echoed back by
    // the callback does not accumulate rounding into the drag.
    m_imageRect = imageRect;
    m_angle = angleDegrees;
    m_frame = frame;
    m_aspectRatio = aspectRatio;
    update();
}

QRectF EditorCropOverlay::rotatedBounds(const QRectF& imageRect, double angleDegrees)
{
    const double theta = clampAngle(angleDegrees) * M_PI / 180;
    const double s = std::abs(std::sin(theta));
    const double c = std::abs(std::cos(theta));
    // A 400 by 300 image at 30° gives 0.866 * 400 + 0.5 * 300 = 496.4 wide and 0.5 * 400 + 0.866 *
    // 300 = 459.8 high, about the same centre.
    const double w = c * imageRect.width() + s * imageRect.height();
    const double h = s * imageRect.width() + c * imageRect.height();
    return QRectF(imageRect.center().x() - w / 2, imageRect.center().y() - h / 2, w, h);
}

QRectF EditorCropOverlay::cropBox() const
{
    const QRectF b = rotatedBounds(m_imageRect, m_angle);
    // With bounds at (10, 20) sized 400 by 300, a frame of {0.25, 0.5, 0.5, 0.25} becomes a box at
    // (110, 170) sized 200 by 75.
    return QRectF(b.x() + m_frame.x * b.width(), b.y() + m_frame.y * b.height(), m_frame.width * b.width(),
                  m_frame.height * b.height());
}

QPointF EditorCropOverlay::handlePoint(Handle handle) const
{
    const QRectF r = cropBox();
    const double x = movesLeft(handle) ? r.left() : movesRight(handle) ? r.right() : r.center().x();
    const double y = movesTop(handle) ? r.top() : movesBottom(handle) ? r.bottom() : r.center().y();
    return {x, y};
}

EditorCropOverlay::Zone EditorCropOverlay::zoneAt(QPointF p) const
{
    std::optional<Handle> kept;
    double keptDistance = 0;
    for (Handle handle : kHandles) {
        const QPointF h = handlePoint(handle);
        const double distance = std::hypot(p.x() - h.x(), p.y() - h.y());
        // The nearest handle wins, not the first in reach: on a box 32 points wide, neighbouring
        // handles are 16 apart and their 14 point circles overlap. Handles are tested before the
        // inside, so they also win within the box.
        if (distance <= handleHitRadius && (!kept || distance < keptDistance)) {
            kept = handle;
            keptDistance = distance;
        }
    }
    if (kept)
        return {Zone::Kind::handle, *kept, 0};
    const QRectF r = cropBox();
    if (p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom())
        return {Zone::Kind::inside, Handle::topLeft, 0};
    // Only this zone carries a sector. Inside the box it stays 0, so all inside zones compare
    // equal and mouseMoveEvent does not reset the cursor on every move.
    return {Zone::Kind::outside, Handle::topLeft, editorRotationCursorSector(p, r.center())};
}

QString EditorCropOverlay::angleReadout() const
{
    return isStraightening() ? QString::asprintf("%.1f°", m_angle) : QString();
}

void EditorCropOverlay::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF start = event->position();
    const QRectF r = cropBox();
    const Zone zone = zoneAt(start);
    Drag drag;
    // The box as it was at the press is the base for the whole drag, so each move is computed
    // afresh and not added to the last one.
    drag.anchor = r;
    switch (zone.kind) {
    case Zone::Kind::handle:
        drag.mode = DragMode::resize;
        drag.handle = zone.handle;
        break;
    case Zone::Kind::inside:
        drag.mode = DragMode::move;
        // The pointer's offset from the top-left corner keeps the box from jumping its corner to
        // the pointer.
        drag.grip = start - r.topLeft();
        break;
    case Zone::Kind::outside:
        drag.mode = DragMode::rotate;
        drag.anchorAngle = m_angle;
        drag.startBearing = std::atan2(start.y() - r.center().y(), start.x() - r.center().x());
        break;
    }
    // Must be set before dragTo, which dereferences m_drag, and before the callback leads to a
    // repaint that asks isStraightening.
    m_drag = drag;
    updateCursor(zone, true);
    // The press itself already reports an edit: a free resize brings the edge to the pointer,
    // which may be up to 14 points from the handle.
    dragTo(start);
}

void EditorCropOverlay::mouseMoveEvent(QMouseEvent* event)
{
    if (m_drag) {
        dragTo(event->position());
        return;
    }
    const Zone zone = zoneAt(event->position());
    // An empty m_hover differs from every zone, so the first move after entering sets the cursor.
    if (m_hover != zone) {
        m_hover = zone;
        updateCursor(zone, false);
    }
}

void EditorCropOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button during a drag does not end it.
    if (!m_drag || event->button() != Qt::LeftButton)
        return;
    m_drag.reset();
    // Hover is not tracked during a drag, so the zone is looked up again here; the update then
    // removes the angle readout.
    m_hover = zoneAt(event->position());
    updateCursor(*m_hover, false);
    update();
}

void EditorCropOverlay::leaveEvent(QEvent* event)
{
    // Forgetting the zone makes a return to the same zone set the cursor again after unsetCursor.
    m_hover.reset();
    unsetCursor();
    QWidget::leaveEvent(event);
}

void EditorCropOverlay::updateCursor(const Zone& zone, bool dragging)
{
    setCursor(editorCropCursor(zone, dragging));
}

void EditorCropOverlay::dragTo(QPointF location)
{
    // Requires m_drag to be set; both callers see to that.
    const Drag& drag = *m_drag;
    if (drag.mode == DragMode::rotate) {
        const QPointF c = drag.anchor.center();
        const double bearing = std::atan2(location.y() - c.y(), location.x() - c.x());
        // Sine and cosine wrap the difference into -180° to 180°. Going from a bearing of 170° to
        // -170° is a raw -340° but a turn of 20°, so crossing the left side does not make the
        // angle leap.
        const double delta = std::atan2(std::sin(bearing - drag.startBearing), std::cos(bearing - drag.startBearing));
        // With y pointing down, bearings grow clockwise, so a clockwise drag lowers the angle:
        // from 5°, a turn of 20° gives -15°.
        const double angle = clampAngle(drag.anchorAngle - delta * 180 / M_PI);
        report(drag.anchor, angle);
        return;
    }
    const QRectF b = rotatedBounds(m_imageRect, m_angle);
    const QPointF p(std::min(b.right(), std::max(b.left(), location.x())), std::min(b.bottom(), std::max(b.top(), location.y())));
    if (drag.mode == DragMode::move) {
        // The size stays fixed and the position stops at the bounds: with bounds from 0 to 400, a
        // box 100 wide and a grip of 30, a pointer at 390 asks for 360 and gets 300.
        const double x = std::min(b.right() - drag.anchor.width(), std::max(b.left(), p.x() - drag.grip.x()));
        const double y = std::min(b.bottom() - drag.anchor.height(), std::max(b.top(), p.y() - drag.grip.y()));
        report(QRectF(x, y, drag.anchor.width(), drag.anchor.height()), m_angle);
        return;
    }
    report(resized(drag, p), m_angle);
}

QRectF EditorCropOverlay::resized(const Drag& drag, QPointF p) const
{
    const QRectF b = rotatedBounds(m_imageRect, m_angle);
    const QRectF& a = drag.anchor;
    const Handle h = drag.handle;
    if (!m_aspectRatio) {
        // The moving edge stops 32 points short of the fixed one, so the box cannot turn inside
        // out. With the right edge at 200 and the pointer at 190, left becomes 168.
        const double left = movesLeft(h) ? std::min(a.right() - minimumSide, p.x()) : a.left();
        const double right = movesRight(h) ? std::max(p.x(), left + minimumSide) : a.right();
        const double top = movesTop(h) ? std::min(a.bottom() - minimumSide, p.y()) : a.top();
        const double bottom = movesBottom(h) ? std::max(p.y(), top + minimumSide) : a.bottom();
        // Clipping comes last, so the bounds win over the minimum side: a right edge 20 points
        // from the left bound yields a box 20 wide.
        return QRectF(QPointF(left, top), QPointF(right, bottom)).intersected(b);
    }
    const double ratio = *m_aspectRatio;
    // The smallest width that keeps both sides at 32 or more: a ratio of 2 needs 64 by 32, a ratio
    // of 0.5 needs 32 by 64.
    const double m = std::isnan(ratio) ? minimumSide : std::max(minimumSide, minimumSide * ratio);
    if (isCorner(h)) {
        const QPointF fixed(movesLeft(h) ? a.right() : a.left(), movesTop(h) ? a.bottom() : a.top());
        // Distances count away from the fixed corner and turn negative once the pointer passes it;
        // the minimum width below then holds the box on its own side.
        const double dx = movesLeft(h) ? fixed.x() - p.x() : p.x() - fixed.x();
        const double dy = movesTop(h) ? fixed.y() - p.y() : p.y() - fixed.y();
        // Projects the pointer onto the diagonal of the locked ratio, so both axes count. For
        // ratio 2, dx 200 and dy 50 this gives 2 * (400 + 50) / 5 = 180, and so a height of 90.
        double w = ratio * (ratio * dx + dy) / (ratio * ratio + 1);
        w = std::max(w, m);
        // Room is applied after the minimum, across and then down, with the vertical room turned
        // into a width by the ratio.
        w = std::min(w, movesLeft(h) ? fixed.x() - b.left() : b.right() - fixed.x());
        w = std::min(w, ratio * (movesTop(h) ? fixed.y() - b.top() : b.bottom() - fixed.y()));
        const double height = w / ratio;
        const double x = movesLeft(h) ? fixed.x() - w : fixed.x();
        const double y = movesTop(h) ? fixed.y() - height : fixed.y();
        return QRectF(x, y, w, height);
    }
    if (h == Handle::left || h == Handle::right) {
        const double fixedX = h == Handle::left ? a.right() : a.left();
        double w = std::max(h == Handle::left ? fixedX - p.x() : p.x() - fixedX, m);
        w = std::min(w, h == Handle::left ? fixedX - b.left() : b.right() - fixedX);
        // The height grows evenly about the anchor's centre, so the nearer bound counts twice.
        // With 100 above, 150 below and a ratio of 1.5, the height stops at 200 and the width at
        // 300.
        w = std::min(w, ratio * 2 * std::min(a.center().y() - b.top(), b.bottom() - a.center().y()));
        const double height = w / ratio;
        return QRectF(h == Handle::left ? fixedX - w : fixedX, a.center().y() - height / 2, w, height);
    }
    const double fixedY = h == Handle::top ? a.bottom() : a.top();
    // The same scheme as for the side handles with the axes swapped; m / ratio is the minimum
    // width expressed as a height.
    double height = std::max(h == Handle::top ? fixedY - p.y() : p.y() - fixedY, m / ratio);
    height = std::min(height, h == Handle::top ? fixedY - b.top() : b.bottom() - fixedY);
    height = std::min(height, 2 * std::min(a.center().x() - b.left(), b.right() - a.center().x()) / ratio);
    const double w = ratio * height;
    return QRectF(a.center().x() - w / 2, h == Handle::top ? fixedY - height : fixedY, w, height);
}

void EditorCropOverlay::report(const QRectF& box, double angleDegrees) const
{
    // Uses the angle passed in, not m_angle: during a rotation the new angle has other bounds, and
    // the unit box must be relative to those.
    const QRectF b = rotatedBounds(m_imageRect, angleDegrees);
    if (b.width() <= 0 || b.height() <= 0 || !m_onEdit)
        return;  // nothing laid out to crop against
    const editing::RectD unit{(box.left() - b.left()) / b.width(), (box.top() - b.top()) / b.height(), box.width() / b.width(),
                              box.height() / b.height()};
    m_onEdit(editing::CropGeometry::straightenedCropRect(unit, angleDegrees, {m_imageRect.width(), m_imageRect.height()}),
             angleDegrees);
}

void EditorCropOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = cropBox();
    QPainterPath dim;
    // The box lies inside the widget's rectangle and is counted twice, so the odd-even rule leaves
    // it undimmed.
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(rect());
    dim.addRect(r);
    painter.fillPath(dim, QColor(0, 0, 0, 140));
    painter.setPen(QPen(QColor(255, 255, 255, 230), 1.5));
    painter.drawRect(r);
    painter.setPen(QPen(QColor(255, 255, 255, 64), 1));
    for (double f : {1.0 / 3, 2.0 / 3}) {
        painter.drawLine(QPointF(r.left() + f * r.width(), r.top()), QPointF(r.left() + f * r.width(), r.bottom()));
        painter.drawLine(QPointF(r.left(), r.top() + f * r.height()), QPointF(r.right(), r.top() + f * r.height()));
    }
    painter.setPen(QPen(QColor(0, 0, 0, 128), 1));
    painter.setBrush(Qt::white);
    for (Handle handle : kHandles) {
        const QPointF h = handlePoint(handle);
        painter.drawRect(QRectF(h.x() - 4.5, h.y() - 4.5, 9, 9));
    }
    if (isStraightening()) {
        QFont font = painter.font();
        font.setPixelSize(11);  // layout points, one a pixel, as the rest of the editor
        font.setWeight(QFont::DemiBold);
        font = monospacedDigitFont(font);
        painter.setFont(font);
        const QString text = angleReadout();
        // The padding is 8 points at each side and 4 above and below; a corner radius of half the
        // height makes the ends round.
        const QSizeF size = QFontMetricsF(font).size(0, text) + QSizeF(16, 8);
        const QRectF capsule(r.center() - QPointF(size.width() / 2, size.height() / 2), size);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 179));
        painter.drawRoundedRect(capsule, size.height() / 2, size.height() / 2);
        painter.setPen(Qt::white);
        painter.drawText(capsule, Qt::AlignCenter, text);
    }
}

}  // namespace ovelmere
