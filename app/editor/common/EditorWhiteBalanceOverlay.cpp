/*
 * Turns presses and drags over an image into point picks, region picks or region moves, and paints
 * the markers it asks its callbacks for. The mouse handlers feed dragChanged(), which fixes an
 * anchor once per gesture and then follows the pointer. draggedRegion() derives the box from that
 * state, both for the preview and for the result dragEnded() reports, so the two agree. Drag state
 * is in widget coordinates and is converted to unit coordinates at release; which callbacks are
 * set decides which gestures exist.
 */
#include "app/editor/common/EditorWhiteBalanceOverlay.h"

#include <cmath>

#include <QMouseEvent>
#include <QPainter>

#include "app/editor/common/EditorButtonStyles.h"

namespace ovelmere {

namespace {

const QColor kBlue = QColor::fromRgbF(0.12f, 0.52f, 1.0f);
const QColor kYellow = QColor(255, 204, 0);

QPen outline(const QColor& colour) { return QPen(colour, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin); }

// Markers carry a faint dark halo so they read on light and dark photos alike.
void drawHalo(QPainter& painter, const QRectF& box)
{
    painter.setPen(QPen(QColor(0, 0, 0, 140), 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box.adjusted(-1, -1, 1, 1));
}

void drawRegionBox(QPainter& painter, const QRectF& r)
{
    drawHalo(painter, r);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(outline(kBlue));
    painter.drawRect(r);
    // The yellow box sits 2.5 inside the blue one on each side. The floor of 1 keeps a thin region
    // drawable: 40 by 3 gives an inner box of 35 by 1.
    const QSizeF inner(std::max(r.width() - 5, 1.0), std::max(r.height() - 5, 1.0));
    painter.setPen(outline(kYellow));
    painter.drawRect(QRectF(r.center() - QPointF(inner.width() / 2, inner.height() / 2), inner));
}

// Each shape is laid on a one-point black shadow at 0.55 so it reads on light and dark photos.
const QColor kShadow = QColor::fromRgbF(0, 0, 0, 0.55f);

// `s` scales the squares but not the line widths. Both shadows go down before either colour, since
// the inner shadow reaches under the blue line and would darken it if drawn later.
void drawSampleSquare(QPainter& painter, QPointF centre, double s)
{
    const QRectF outer(centre - QPointF(14 * s, 14 * s), QSizeF(28 * s, 28 * s));
    const QRectF inner(centre - QPointF(11.5 * s, 11.5 * s), QSizeF(23 * s, 23 * s));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kShadow, 4, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawRect(outer);
    painter.drawRect(inner);
    painter.setPen(outline(kBlue));
    painter.drawRect(outer);
    painter.setPen(outline(kYellow));
    painter.drawRect(inner);
}

void drawPointGlyph(QPainter& painter, QPointF centre, double s)
{
    // The cross arms reach 2 * s beyond the ring of radius 7 * s, and stay one unit thick at any
    // scale.
    const QRectF across(centre.x() - 9 * s, centre.y() - 0.5, 18 * s, 1);
    const QRectF down(centre.x() - 0.5, centre.y() - 9 * s, 1, 18 * s);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kShadow, 4));
    painter.drawEllipse(centre, 7 * s, 7 * s);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kShadow);
    painter.drawEllipse(centre, 2 * s + 1, 2 * s + 1);
    painter.drawRect(across.adjusted(-1, -1, 1, 1));
    painter.drawRect(down.adjusted(-1, -1, 1, 1));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(outline(kBlue));
    painter.drawEllipse(centre, 7 * s, 7 * s);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kYellow);
    painter.drawEllipse(centre, 2 * s, 2 * s);
    painter.drawRect(across);
    painter.drawRect(down);
}

}  // namespace

EditorWhiteBalanceOverlay::EditorWhiteBalanceOverlay(Callbacks callbacks, QWidget* parent)
    : QWidget(parent), m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("editorWhiteBalanceOverlay"));
    setAccessibleName(QStringLiteral("Sampling overlay"));
    setAttribute(Qt::WA_NoSystemBackground);
    // Keeps a right press from being passed to a parent's context menu, so it can sample like a
    // left one.
    setContextMenuPolicy(Qt::PreventContextMenu);
    // Runs once at once, taking the scale from the parents, and again at each change.
    followEditorTextScale(this, [this] { setTextScale(editorTextScale(this)); });
}

void EditorWhiteBalanceOverlay::setCallbacks(Callbacks callbacks)
{
    // A drag under way is kept and is judged by the new callbacks from here on.
    m_callbacks = std::move(callbacks);
    update();
}

void EditorWhiteBalanceOverlay::setTextScale(double scale)
{
    m_textScale = scale;
    update();
}

QPointF EditorWhiteBalanceOverlay::clamped(QPointF p) const
{
    // Both edges are included, so positions reported later run from 0 to 1 inclusive.
    return {std::min(double(width()), std::max(p.x(), 0.0)), std::min(double(height()), std::max(p.y(), 0.0))};
}

std::vector<EditorRangeRegionMarker> EditorWhiteBalanceOverlay::viewRegionMarkers() const
{
    std::vector<EditorRangeRegionMarker> shown;
    if (!m_callbacks.rangeRegionMarkers)
        return shown;
    const double w = width(), h = height();
    for (EditorRangeRegionMarker marker : m_callbacks.rangeRegionMarkers()) {
        const QRectF u = marker.rect.normalized();
        // In a 400 by 200 overlay, the unit rectangle (0.25, 0.5, 0.5, 0.25) becomes (100, 100,
        // 200, 50).
        marker.rect = QRectF(u.x() * w, u.y() * h, u.width() * w, u.height() * h);
        shown.push_back(marker);
    }
    return shown;
}

std::optional<QRectF> EditorWhiteBalanceOverlay::draggedRegion() const
{
    if (!m_callbacks.onPickRegion || !m_dragAnchor || !m_dragPoint)
        return std::nullopt;
    const QPointF a = *m_dragAnchor;
    const QPointF p = *m_dragPoint;
    double dx = p.x() - a.x();
    double dy = p.y() - a.y();
    // Measured from the anchor in a straight line: 3 across and 4 down is 5, still a click, while
    // exactly 6 is a drag. Coming back within the threshold makes it a click again.
    if (std::sqrt(dx * dx + dy * dy) < regionDragThreshold)
        return std::nullopt;
    if (!m_movingRegion)
        return QRectF(std::min(a.x(), p.x()), std::min(a.y(), p.y()), std::abs(dx), std::abs(dy));
    const QRectF u = m_movingRegion->rect.normalized();
    const QRectF r(u.x() * width(), u.y() * height(), u.width() * width(), u.height() * height());
    // Limits the shift so the region keeps its size and stays inside: spanning 100 to 300 in a
    // width of 400, it can move by -100 to 100.
    dx = std::min(width() - r.right(), std::max(dx, -r.left()));
    dy = std::min(height() - r.bottom(), std::max(dy, -r.top()));
    return r.translated(dx, dy);
}

void EditorWhiteBalanceOverlay::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return;
    m_isDragging = true;  // a second button while down continues the same gesture
    dragChanged(event->position());
}

void EditorWhiteBalanceOverlay::mouseMoveEvent(QMouseEvent* event)
{
    if (m_isDragging)
        dragChanged(event->position());
}

void EditorWhiteBalanceOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_isDragging)
        return;
    // The first button released ends the gesture; the release of a second one then stops at the
    // check above.
    m_isDragging = false;
    dragEnded(event->position());
}

void EditorWhiteBalanceOverlay::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();  // the secondary button samples too; no menu over the image
}

void EditorWhiteBalanceOverlay::hideEvent(QHideEvent* event)
{
    // Hiding in mid-drag abandons the gesture without calling back, and a release that still
    // arrives is ignored.
    m_isDragging = false;
    m_dragPoint.reset();
    m_dragAnchor.reset();
    m_movingRegion.reset();
    QWidget::hideEvent(event);
}

void EditorWhiteBalanceOverlay::dragChanged(QPointF location)
{
    beginDragIfNeeded(location);
    m_dragPoint = clamped(location);
    update();
}

void EditorWhiteBalanceOverlay::beginDragIfNeeded(QPointF location)
{
    // Without onPickRegion no anchor is set, so the gesture can only end as a point pick, and
    // regions cannot be moved either. An existing anchor is kept for the whole gesture.
    if (!m_callbacks.onPickRegion || m_dragAnchor)
        return;
    m_dragAnchor = clamped(location);
    m_movingRegion.reset();
    if (!m_callbacks.onMoveRegion)
        return;
    const std::vector<EditorRangeRegionMarker> shown = viewRegionMarkers();
    // Backwards, because later markers are painted over earlier ones: where regions overlap, the
    // topmost is taken.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        if (!it->rect.contains(*m_dragAnchor))
            continue;
        // Fetched again by id because `shown` holds scaled rectangles, while m_movingRegion must
        // stay in unit coordinates for draggedRegion() to scale.
        for (const EditorRangeRegionMarker& marker : m_callbacks.rangeRegionMarkers())
            if (marker.id == it->id)
                m_movingRegion = marker;
        return;
    }
}

void EditorWhiteBalanceOverlay::dragEnded(QPointF location)
{
    const QPointF end = clamped(location);
    // Must be read before the resets below, which clear what it is derived from. It uses the last
    // tracked point; `end` serves only the point pick.
    const std::optional<QRectF> region = draggedRegion();
    std::optional<QPointF> anchor;
    if (m_dragAnchor)
        anchor = clamped(*m_dragAnchor);
    const std::optional<EditorRangeRegionMarker> moving = m_movingRegion;
    // Cleared before any callback runs, so a callback that causes a repaint or asks isPressed()
    // finds the gesture over.
    m_dragPoint.reset();
    m_dragAnchor.reset();
    m_movingRegion.reset();
    update();
    const double w = width(), h = height();
    if (w <= 0 || h <= 0)
        return;
    if (moving && region) {
        if (anchor && m_callbacks.onMoveRegion) {
            const QRectF u = moving->rect.normalized();
            const QPointF origin(u.x() * w, u.y() * h);
            // Applies the region's limited shift to the anchor rather than reporting the pointer.
            // In a width of 400, a region starting at 100 and limited to a shift of 100, grabbed
            // at 150, reports 0.375 to 0.625 however far the pointer went.
            const QPointF to = *anchor + (region->topLeft() - origin);
            m_callbacks.onMoveRegion(moving->id, QPointF(anchor->x() / w, anchor->y() / h), QPointF(to.x() / w, to.y() / h));
            return;
        }
    }
    if (region && m_callbacks.onPickRegion) {
        m_callbacks.onPickRegion(QRectF(region->x() / w, region->y() / h, region->width() / w, region->height() / h));
        return;
    }
    // A press inside a region that never passed the threshold also ends here, as a point pick.
    if (m_callbacks.onPick)
        m_callbacks.onPick(QPointF(end.x() / w, end.y() / h));
}

void EditorWhiteBalanceOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width(), h = height();
    const std::optional<QRectF> dragged = draggedRegion();
    if (isRangeMode()) {
        // The region being moved is left out at its old place; it is drawn at its new one below.
        for (const EditorRangeRegionMarker& marker : viewRegionMarkers())
            if (!(dragged && m_movingRegion && marker.id == m_movingRegion->id))
                drawRegionBox(painter, marker.rect);
        if (m_callbacks.rangePointMarkers)
            for (const EditorRangePointMarker& marker : m_callbacks.rangePointMarkers())
                drawPointGlyph(painter, QPointF(marker.point.x() * w, marker.point.y() * h), m_textScale);
    } else if (!m_dragPoint) {
        // Outside range mode the committed marker is hidden during a press, so only the preview
        // square shows.
        if (m_callbacks.markerDisplayPoint)
            if (std::optional<QPointF> p = m_callbacks.markerDisplayPoint())
                drawSampleSquare(painter, QPointF(p->x() * w, p->y() * h), m_textScale);
    }
    // The preview comes last and so lies over the committed markers.
    if (dragged)
        drawRegionBox(painter, *dragged);
    else if (m_dragPoint)
        drawSampleSquare(painter, *m_dragPoint, m_textScale);
}

}  // namespace ovelmere
