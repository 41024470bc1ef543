/*
 * Lays a transparent widget over the editor canvas that paints the mask tint, gradient handles and
 * brush ring, and turns mouse input into edits of the model's masks. Positions go from overlay
 * pixels to source units through sourcePoint() and back through overlayPoint(). A press settles
 * what is held in m_grab, dragTo() applies the moves, and the release finishes and empties it.
 * Handle drags and the first click of a placement run inside an undo bracket, which the release or
 * the hiding of the widget closes. Handles are computed afresh from the selected layer at every
 * use, so drawing and hit testing agree.
 */
#include "app/editor/masks/EditorMaskOverlay.h"

#include <algorithm>
#include <cmath>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolTip>

#include "app/editor/canvas/EditorCanvas.h"
#include "app/editor/canvas/EditorCropCursors.h"
#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorWhiteBalanceOverlay.h"
#include "app/editor/masks/EditorBrushVisuals.h"
#include "app/editor/masks/EditorMaskHandleVisuals.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/EditorRangeSession.h"
#include "app/editor/model/EditorSemanticInstances.h"
#include "app/editor/model/FloatingImageEditorModel.h"

namespace ovelmere {

using editing::MaskComponent;
using editing::MaskKind;
using editing::PointD;
using namespace EditorMaskHandleVisuals;

namespace {

// Projects p on the line through a and b and holds the foot of it between the ends, so beyond an
// end the distance is to that end. With a (0,0), b (10,0) and p (13,4), t is 1.3, held to 1, and
// the result is 5. A segment of no length measures to a.
double distanceToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const double length2 = QPointF::dotProduct(ab, ab);
    const double t = length2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / length2, 0.0, 1.0) : 0.0;
    const QPointF nearest = a + t * ab;
    return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

double distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

}  // namespace

EditorMaskOverlay::EditorMaskOverlay(FloatingImageEditorModel& model, EditorCanvas& canvas)
    : QWidget(&canvas), m_model(model), m_canvas(canvas)
{
    setObjectName(QStringLiteral("editorMaskOverlay"));
    setAccessibleName(QStringLiteral("Mask overlay"));
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(canvas.rect());
    canvas.setMaskLayer(this);  // over the canvas's photo and crop frame, beneath its eyedropper and badges
    // No layout sizes this child; eventFilter() copies the canvas's size at each of its resizes.
    canvas.installEventFilter(this);
    connect(&model.masks(), &EditorMaskModel::stateChanged, this, &EditorMaskOverlay::refresh);
    connect(&model.semanticInstances(), &EditorSemanticInstanceController::stateChanged, this, &EditorMaskOverlay::describe);
    // A new mask image touches neither handles nor cursor, so the tint alone is rebuilt rather
    // than everything in refresh().
    connect(&model.masks(), &EditorMaskModel::overlayImageChanged, this, [this] {
        rebuildTint();
        update();
    });
    // Handles and lines are worked out while painting, so a repaint is enough to show a changed
    // recipe.
    connect(&model, &FloatingImageEditorModel::recipeChanged, this, qOverload<>(&QWidget::update));
    connect(&model, &FloatingImageEditorModel::displayImageChanged, this, qOverload<>(&QWidget::update));
    connect(&model, &FloatingImageEditorModel::activeToolChanged, this, &EditorMaskOverlay::refresh);

    EditorRangeSession& range = model.rangeSession();
    // The callbacks keep a reference to the session, which therefore has to outlive this surface.
    // Being a child, the surface takes the mouse ahead of the overlay wherever it is shown.
    m_rangeSurface = new EditorWhiteBalanceOverlay(
        {.onPick = [&range](QPointF unit) { range.sampleRangePoint({unit.x(), unit.y()}); },
         .onPickRegion = [&range](QRectF unit) { range.sampleRangeRectangle({unit.x(), unit.y(), unit.width(), unit.height()}); },
         .rangePointMarkers = [&range] { return range.currentRangePointMarkers(); },
         .rangeRegionMarkers = [&range] { return range.currentRangeRegionMarkers(); },
         .onMoveRegion = [&range](QUuid id, QPointF from, QPointF to) {
             range.moveRangeRectangle(fromQUuid(id), {from.x(), from.y()}, {to.x(), to.y()});
         }},
        this);
    m_rangeSurface->setAccessibleName(QStringLiteral("Range sampling surface"));
    m_rangeSurface->hide();
    connect(&range, &EditorRangeSession::stateChanged, this, [this] {
        refresh();
        m_rangeSurface->update();
    });
    connect(&model, &FloatingImageEditorModel::recipeChanged, m_rangeSurface, qOverload<>(&QWidget::update));
    // A new display image can change the fitted rectangle, and the surface has to lie exactly over
    // it.
    connect(&model, &FloatingImageEditorModel::displayImageChanged, this, &EditorMaskOverlay::placeRangeSurface);
    // The reveal flash fades over about half a second.
    m_revealTimer = new QTimer(this);
    m_revealTimer->setInterval(30);
    connect(m_revealTimer, &QTimer::timeout, this, [this] {
        // Seventeen steps of 0.06 take the flash from 1 to nothing, 510 ms at this interval; the
        // timer then stops, so an idle overlay isn't repainted.
        m_reveal = std::max(0.0, m_reveal - 0.06);
        if (m_reveal <= 0)
            m_revealTimer->stop();
        update();
    });
    connect(&model.masks(), &EditorMaskModel::revealRequested, this, [this] {
        // A request in the middle of a fade starts again from full strength.
        m_reveal = 1;
        m_revealTimer->start();
        update();
    });
    // Comes last because refresh() places the range surface, which has to exist by then.
    refresh();
}

void EditorMaskOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeRangeSurface();
}

// Decides both where the range surface lies and whether it shows. It needs the mask tool, a range
// canvas tool, an open range session and a picture on the canvas; with one of them gone it hides
// and the overlay gets the mouse itself. The fitted rectangle is rounded outwards to whole pixels:
// edges at 10.4 and 50.2 become 10 and 51.
void EditorMaskOverlay::placeRangeSurface()
{
    const std::optional<EditorMaskCanvasTool>& tool = m_model.masks().activeCanvasTool();
    const bool sampling = m_model.activeTool() == EditorTool::mask && tool && tool->kind == EditorMaskCanvasTool::Kind::range &&
                          m_model.rangeSession().session() && !imageRect().isEmpty();
    if (sampling)
        m_rangeSurface->setGeometry(imageRect().toAlignedRect());
    m_rangeSurface->setVisible(sampling);
}

// Only watches: the base class's answer is passed on, so the canvas still handles its own resize.
bool EditorMaskOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_canvas && event->type() == QEvent::Resize)
        setGeometry(m_canvas.rect());
    return QWidget::eventFilter(watched, event);
}

// Brings everything derived from the model up to date. Visibility is set first, since
// updateCursor() asks for it, and hiding here runs hideEvent(), which ends a gesture in progress.
void EditorMaskOverlay::refresh()
{
    setVisible(m_model.activeTool() == EditorTool::mask);
    rebuildTint();
    placeRangeSurface();
    updateCursor();
    describe();
    update();
}

// Gives assistive technology a name and hint for what a click would do now. A pending gradient
// placement is named ahead of an object chooser.
void EditorMaskOverlay::describe()
{
    QString name = QStringLiteral("Mask overlay"), hint;
    if (const std::optional<EditorLinearPlacement>& placement = m_model.masks().pendingLinearPlacement()) {
        name = QStringLiteral("Linear Gradient ready to draw");
        hint = placement->firstSourcePoint ? QStringLiteral("Move the pointer and click where the effect fades to nothing")
                                           : QStringLiteral("Click or drag on the photograph where the effect is strongest");
    } else if (const auto& chooser = m_model.semanticInstances().session(); chooser && chooser->kind == editing::MaskKind::object) {
        name = QStringLiteral("Object selection ready");
        hint = QStringLiteral("Click the object in the photograph that this mask should follow");
    }
    setAccessibleName(name);
    setAccessibleDescription(hint);
}

// Asks grabAt() as a left press would, so the help names the very handle that press would take. A
// gradient's line is held by the right button only and so has no text here.
QString EditorMaskOverlay::handleHelp(QPointF at) const
{
    const std::optional<Grab> grab = grabAt(at, false);
    if (!grab)
        return {};
    switch (grab->kind) {
    case Grab::Kind::linearDot:
        return grab->isStart ? QStringLiteral("Full effect starts here — drag to move") : QStringLiteral("Effect fades to nothing here — drag to move");
    case Grab::Kind::radialCentre: return QStringLiteral("Drag to move the ellipse");
    case Grab::Kind::radialX:
    case Grab::Kind::radialY: return QStringLiteral("Drag to resize along this axis");
    case Grab::Kind::rotation: return QStringLiteral("Drag to turn the ellipse — either end works");
    default: return {};
    }
}

bool EditorMaskOverlay::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString text = handleHelp(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        // Taken even when there is no text, so the request doesn't travel on to the canvas
        // beneath.
        return true;
    }
    return QWidget::event(event);
}

// Caches the mask as an image ready to paint, so that paintEvent() converts no pixels. A null
// m_tint means there is nothing to show, and paintEvent() tests for that.
void EditorMaskOverlay::rebuildTint()
{
    const QImage& mask = m_model.masks().overlayImage();
    if (mask.isNull() || !m_model.masks().overlayVisible()) {
        m_tint = QImage();
        return;
    }
    const bool plate = m_model.masks().plateActive();
    // One byte per pixel from here on, whatever format the mask came in; the loop below reads the
    // rows that way.
    const QImage grey = mask.convertToFormat(QImage::Format_Grayscale8);
    m_tint = QImage(grey.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* in = grey.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(m_tint.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const int m = in[x];
            // The plate shows the mask itself as opaque grey. Otherwise it is red at half the
            // mask's value: 200 gives alpha 100, and a full 255 gives 127, so the photo still
            // shows through. The colour is premultiplied because the image's format demands it.
            out[x] = plate ? qRgba(m, m, m, 255) : qPremultiply(qRgba(255, 0, 0, m / 2));
        }
    }
}

QRectF EditorMaskOverlay::imageRect() const
{
    return m_canvas.fittedRect();
}

// Takes a point in source units to overlay pixels by way of the displayed image's own units. With
// the image's left edge at 100 and a width of 400, a display x of 0.25 lands at 200. There is no
// result when the model can't map the point or no image is fitted. Nothing is clamped, so a point
// outside the displayed part lands outside the rectangle.
std::optional<QPointF> EditorMaskOverlay::overlayPoint(PointD source) const
{
    const QRectF rect = imageRect();
    const std::optional<PointD> display = m_model.displayUnitPoint(source);
    if (!display || rect.isEmpty())
        return std::nullopt;
    return QPointF(rect.left() + display->x * rect.width(), rect.top() + display->y * rect.height());
}

// The way back from overlayPoint(), but clamped: with the image between 100 and 500, a pointer at
// 600 gives 1.25, held to 1. A drag past the edge thus stays on the edge. Callers that must refuse
// a press outside the image test imageRect() themselves.
std::optional<PointD> EditorMaskOverlay::sourcePoint(QPointF overlay) const
{
    const QRectF rect = imageRect();
    if (rect.width() <= 0 || rect.height() <= 0)
        return std::nullopt;
    const double u = std::clamp((overlay.x() - rect.left()) / rect.width(), 0.0, 1.0);
    const double v = std::clamp((overlay.y() - rect.top()) / rect.height(), 0.0, 1.0);
    // A straightened image shows corners that lie off the source: they map to its edge too.
    const std::optional<PointD> source = m_model.sourceUnitPoint({u, v});
    if (!source)
        return std::nullopt;
    return PointD{std::clamp(source->x, 0.0, 1.0), std::clamp(source->y, 0.0, 1.0)};
}

// Width over height of the source, 1.5 for 3000 by 2000. It converts between source units, which
// are not square: one unit across is the width, one unit down the height. Without a proxy image it
// falls back to 1.
double EditorMaskOverlay::sourceAspect() const
{
    const editing::ImageHandle& proxy = m_model.proxySource();
    if (!proxy || proxy->height() < 1)
        return 1;
    return double(proxy->width()) / double(proxy->height());
}

// Finds the centre and the ends of both half axes in overlay pixels. Each end is mapped as a
// point, so whatever the display does to the source is already in it. If one of the three can't be
// mapped there is no ellipse to draw or grab.
std::optional<EditorMaskOverlay::EllipseAxes> EditorMaskOverlay::ellipseAxes(const MaskComponent& c) const
{
    // The first axis is radiusX of the source's width long and points at the angle on the
    // source's pixel grid; the second stands square to it, radiusY of the source's height long.
    const double a = sourceAspect();
    const double theta = c.radialAngleDegrees * M_PI / 180;
    const std::optional<QPointF> centre = overlayPoint({c.centerX, c.centerY});
    // The vertical part is multiplied by the aspect to turn a share of the width into a share of
    // the height. On a 3000 by 2000 source, radiusX 0.2 is 600 pixels; at 90 degrees that is 0.2 *
    // 1.5 = 0.3 of the height, again 600 pixels.
    const std::optional<QPointF> first =
        overlayPoint({c.centerX + c.radiusX * std::cos(theta), c.centerY + c.radiusX * a * std::sin(theta)});
    // Here a share of the height becomes a share of the width, so the horizontal part is divided
    // by the aspect.
    const std::optional<QPointF> second =
        overlayPoint({c.centerX - c.radiusY * std::sin(theta) / a, c.centerY + c.radiusY * std::cos(theta)});
    if (!centre || !first || !second)
        return std::nullopt;
    return EllipseAxes{*centre, *first, *second};
}

// The reach of a left press, growing with the text size. The right button uses fixed distances of
// its own in grabAt().
double EditorMaskOverlay::handleHitRadius() const
{
    return 16 * editorTextScale(this);
}

// The pending placement, but only while the linear gradient tool is the active one. Mouse handling
// and the preview go through here.
std::optional<EditorLinearPlacement> EditorMaskOverlay::placement() const
{
    const std::optional<EditorMaskCanvasTool>& tool = m_model.masks().activeCanvasTool();
    if (!tool || tool->kind != EditorMaskCanvasTool::Kind::linearGradient)
        return std::nullopt;
    return m_model.masks().pendingLinearPlacement();
}

// Opens at most one bracket; a second call before the close does nothing, its name included. Each
// opening has to be met by closeGestureBracket(), or the model stays in its shaping state.
void EditorMaskOverlay::openGestureBracket(const QString& undoName)
{
    if (m_gestureBracketOpen)
        return;
    m_gestureBracketOpen = true;
    m_model.masks().setShapingGestureActive(true);
    m_model.beginUndoBracket(undoName);
}

void EditorMaskOverlay::closeGestureBracket()
{
    if (!m_gestureBracketOpen)
        return;
    // Lowered before the model is called, so a call that comes back here through a signal finds
    // nothing left to close.
    m_gestureBracketOpen = false;
    m_model.endUndoBracket();
    m_model.masks().setShapingGestureActive(false);  // refreshes the overlay at full size
}

// Abandons whatever is held, and does no harm when nothing is. Override cursors form a stack, so
// the rotation cursor is taken off only if this widget put it there.
void EditorMaskOverlay::endGestures()
{
    if (m_rotateCursorPushed) {
        m_rotateCursorPushed = false;
        QGuiApplication::restoreOverrideCursor();
    }
    closeGestureBracket();
    // A stroke in progress is dropped; the cursor's last and parked places are kept.
    m_grab.reset();
    m_strokePoints.clear();
    m_pointerInside = false;
}

void EditorMaskOverlay::hideEvent(QHideEvent* event)
{
    endGestures();
    // The widget no longer counts as visible, so this gives the system pointer back if the brush
    // had blanked it.
    updateCursor();
    QWidget::hideEvent(event);
}

// A pending gradient placement suspends the brush even though a brush component is active, so its
// clicks don't paint.
bool EditorMaskOverlay::brushing() const
{
    return m_model.masks().activeBrushComponent() && !m_model.masks().pendingLinearPlacement();
}

// Chooses the ring's place in falling order: the pointer over the image, the spot where the last
// stroke or plant left it, the pointer as the window last reported it, and the middle of the
// image. While the brush is active there is thus always a ring.
std::optional<QPointF> EditorMaskOverlay::brushRingCentre() const
{
    if (!brushing())
        return std::nullopt;
    if (m_pointerInside && m_cursorLocation)
        return m_cursorLocation;
    if (m_parked)
        return m_parked;
    if (const std::optional<QPointF> pointer = brushPointerFromWindow())
        return pointer;
    return imageRect().center();
}

// Carries the pointer over by its share of the fitted rectangle. With that rectangle at 200 and
// 400 wide in the window, a pointer at 300 is a quarter across; in an overlay image at 0 and 800
// wide it becomes 200. Empty rectangles are turned away before the division.
std::optional<QPointF> EditorMaskOverlay::brushPointerFromWindow() const
{
    const std::optional<QPointF>& p = m_model.canvasPointerInWindow();
    const std::optional<QRectF>& f = m_model.canvasFittedRectInWindow();
    const QRectF rect = imageRect();
    if (!p || !f || f->width() <= 0 || f->height() <= 0 || rect.width() <= 0 || rect.height() <= 0 || !f->contains(*p))
        return std::nullopt;
    // Window and overlay coordinates both grow downwards.
    return QPointF(rect.left() + (p->x() - f->left()) / f->width() * rect.width(),
                   rect.top() + (p->y() - f->top()) / f->height() * rect.height());
}

// Outside the image only the flag falls; the last place stays in m_cursorLocation, which counts
// again only once the flag is back.
void EditorMaskOverlay::brushHoverChanged(std::optional<QPointF> at)
{
    if (at && imageRect().contains(*at)) {
        m_cursorLocation = at;
        m_pointerInside = true;
    } else {
        m_pointerInside = false;
    }
}

// A component shows handles only if it is the gradient that the active canvas tool names, by kind,
// layer and component alike. Painting and grabbing both ask here, so a handle that isn't drawn
// can't be taken.
bool EditorMaskOverlay::showsHandles(const editing::MaskLayer& layer, const MaskComponent& component) const
{
    using ToolKind = EditorMaskCanvasTool::Kind;
    const EditorMaskModel& masks = m_model.masks();
    if (component.kind != MaskKind::linearGradient && component.kind != MaskKind::radialGradient)
        return false;
    const ToolKind kind = component.kind == MaskKind::linearGradient ? ToolKind::linearGradient : ToolKind::radialGradient;
    if (masks.activeCanvasTool() != EditorMaskCanvasTool{kind, layer.id, component.id})
        return false;
    const auto position = std::find_if(layer.components.begin(), layer.components.end(),
                                       [&component](const MaskComponent& each) { return each.id == component.id; });
    // Frozen components are the first ones of the layer: with a count of 2, positions 0 and 1 have
    // no handles and position 2 may.
    if (size_t(position - layer.components.begin()) < frozenComponentCount(layer))
        return false;
    const std::optional<EditorLinearPlacement>& placement = masks.pendingLinearPlacement();
    // While a gradient is being placed, paintPlacementPreview() draws its points instead.
    return !(placement && placement->componentID == component.id);
}

// Lists the handles in painting order, which is also their order of precedence: grabAt() searches
// from the back. Adding a kind in the middle therefore changes what wins where two overlap.
std::vector<EditorMaskOverlay::Handle> EditorMaskOverlay::handles() const
{
    std::vector<Handle> found;
    const std::optional<editing::MaskLayer> layer = m_model.masks().selectedLayer();
    if (!layer)
        return found;
    for (const MaskComponent& c : layer->components) {
        if (!showsHandles(*layer, c))
            continue;
        if (c.kind == MaskKind::linearGradient) {
            const auto start = overlayPoint({c.startX, c.startY});
            const auto end = overlayPoint({c.endX, c.endY});
            if (!start || !end)
                continue;
            found.push_back({Grab::Kind::linearDot, c.id, true, *start});
            found.push_back({Grab::Kind::linearDot, c.id, false, *end});
        } else if (c.kind == MaskKind::radialGradient) {
            const std::optional<EllipseAxes> axes = ellipseAxes(c);
            if (!axes)
                continue;
            const QPointF centre = axes->centre;
            found.push_back({Grab::Kind::radialCentre, c.id, false, centre});
            found.push_back({Grab::Kind::radialX, c.id, false, axes->first});
            found.push_back({Grab::Kind::radialY, c.id, false, axes->second});
            // Rotation handles 20 points beyond both ends of the first axis.
            const QPointF axis = axes->first - centre;
            // The floor keeps an axis shrunk to nothing from dividing by zero.
            const double length = std::max(0.0001, std::hypot(axis.x(), axis.y()));
            // An axis of (30,40) is 50 long; at text scale 1 the factor is 70 / 50 = 1.4, giving
            // (42,56), which is 70 from the centre.
            const QPointF beyond = axis * ((length + 20 * editorTextScale(this)) / length);
            // The flag merely tells the two ends apart; a rotation drag doesn't read it, so either
            // end turns the ellipse alike.
            found.push_back({Grab::Kind::rotation, c.id, true, centre + beyond, centre + axis, centre});
            found.push_back({Grab::Kind::rotation, c.id, false, centre - beyond, centre - axis, centre});
        }
    }
    return found;
}

// Says what a press at this place would take hold of, without changing anything. The left button
// reaches handles of every kind, the right button only linear gradients, including their line. The
// result carries the layer and component ids, so later moves address the same gradient.
std::optional<EditorMaskOverlay::Grab> EditorMaskOverlay::grabAt(QPointF at, bool rightButton) const
{
    const std::optional<editing::MaskLayer> layer = m_model.masks().selectedLayer();
    if (!layer)
        return std::nullopt;
    const std::vector<Handle> all = handles();
    if (!rightButton) {
        // Later handles lie above earlier ones: the last within reach wins.
        const double reach = handleHitRadius();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (distance(at, it->at) <= reach) {
                Grab grab{it->kind, layer->id, it->componentID, it->isStart};
                // Fixed for the whole drag: the cursor chosen from this sector at the press isn't
                // changed while the ellipse turns.
                if (it->kind == Grab::Kind::rotation)
                    grab.cursorSector = editorRotationCursorSector(it->at, it->centre);
                return grab;
            }
        return std::nullopt;
    }
    // The right button: a linear gradient's start before its end, then its line.
    for (const Handle& handle : all)
        if (handle.kind == Grab::Kind::linearDot && distance(at, handle.at) <= kHandleGrabDistance)
            return Grab{handle.kind, layer->id, handle.componentID, handle.isStart};
    // Runs from the last component to the first, so the one on top is found first.
    for (auto it = layer->components.rbegin(); it != layer->components.rend(); ++it) {
        if (it->kind != MaskKind::linearGradient || !showsHandles(*layer, *it))
            continue;
        const auto a = overlayPoint({it->startX, it->startY});
        const auto b = overlayPoint({it->endX, it->endY});
        const std::optional<PointD> grab = sourcePoint(at);
        // Keeps both ends and the pressed point as they were at the press. dragTo() measures the
        // whole shift from them, so small moves don't add up rounding errors.
        if (a && b && grab && distanceToSegment(at, *a, *b) <= kLineGrabDistance)
            return Grab{Grab::Kind::linearLine, layer->id, it->id, false, {it->startX, it->startY}, {it->endX, it->endY}, *grab};
    }
    return std::nullopt;
}

// Tries the claims on a press in a fixed order. For the left button that is an object chooser, a
// pending placement, a handle, then the brush; for the right button a linear gradient, then
// planting the brush. A press nobody claims is ignored and so goes on to the canvas.
void EditorMaskOverlay::mousePressEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    EditorMaskModel& masks = m_model.masks();
    if (event->button() == Qt::RightButton) {
        if (std::optional<Grab> grab = grabAt(at, true)) {
            // Nothing moves at a right press itself; the first move after it does the first edit.
            m_grab = grab;
            openGestureBracket(QStringLiteral("Move Gradient"));
            return;
        }
        // The brush takes a right press anywhere: the cursor is planted (nothing painted) wherever
        // the press or its drag lies inside the image.
        if (brushing()) {
            // Planting changes no mask, so it opens no undo bracket.
            m_grab = Grab{Grab::Kind::plant};
            dragTo(at);
            update();
            return;
        }
        event->ignore();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // An object chooser waiting for its click lies on top; the object is picked at the release.
    if (const auto& chooser = m_model.semanticInstances().session();
        chooser && chooser->kind == editing::MaskKind::object && imageRect().contains(at)) {
        m_grab = Grab{Grab::Kind::objectPick};
        return;
    }
    if (const std::optional<EditorLinearPlacement> pending = placement();
        pending && pending->layerID == masks.selectedLayerID() && imageRect().contains(at)) {
        m_grab = Grab{Grab::Kind::placement, pending->layerID, pending->componentID};
        const std::optional<PointD> source = sourcePoint(at);
        if (!source)
            return;
        if (pending->firstSourcePoint) {
            // The second click of a placement: the end follows the press, outside any bracket.
            if (const std::optional<EditorLinearPlacement> valid = masks.validatedPendingLinearPlacement(); valid && valid->firstSourcePoint)
                masks.setLinearGradientEnd(source->x, source->y, valid->layerID, valid->componentID);
            return;
        }
        // Opened before the first point is set, so that the start and the drag that may follow
        // fall inside one bracket.
        openGestureBracket(QStringLiteral("Place Gradient"));
        masks.beginLinearPlacement(source->x, source->y);
        return;
    }
    if (std::optional<Grab> grab = grabAt(at, false)) {
        m_grab = grab;
        openGestureBracket(grab->kind == Grab::Kind::rotation                                       ? QStringLiteral("Rotate Gradient")
                           : grab->kind == Grab::Kind::radialX || grab->kind == Grab::Kind::radialY ? QStringLiteral("Resize Gradient")
                                                                                                    : QStringLiteral("Move Gradient"));
        if (grab->kind == Grab::Kind::rotation) {
            if (!m_rotateCursorPushed) {
                // Remembers the push, so that the release or endGestures() undoes it exactly once.
                m_rotateCursorPushed = true;
                QGuiApplication::setOverrideCursor(editorRotationCursor(grab->cursorSector));
            }
            dragTo(at);  // anchors the angle at the press
        }
        if (grab->kind == Grab::Kind::linearDot || grab->kind == Grab::Kind::radialCentre ||
            grab->kind == Grab::Kind::radialX || grab->kind == Grab::Kind::radialY)
            dragTo(at);  // a handle goes to the press at once, as at every move after it
        return;
    }
    // The brush surface covers the canvas; only the points of a drag inside the image paint.
    if (brushing()) {
        m_grab = Grab{Grab::Kind::brushStroke};
        // The press goes through dragTo() like each later point, so one outside the image adds
        // nothing and the stroke starts where the drag enters the image.
        m_strokePoints.clear();
        dragTo(at);
        update();
        return;
    }
    event->ignore();
}

// Updates the ring's place first, then moves what is held; with nothing held, a half-finished
// placement may follow the pointer.
void EditorMaskOverlay::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    brushHoverChanged(at);
    if (m_grab)
        dragTo(at);
    else if (event->buttons() != Qt::NoButton || isActiveWindow())
        followPendingPlacement(at);  // a pointer passing over a window in the background moves nothing
    update();
}

// Acts only after the first point is set and while the placement's layer is still selected. The
// ids written to are those the model's validating call returns, not the ones read at the top.
void EditorMaskOverlay::followPendingPlacement(QPointF at)
{
    // Between the two clicks of a placement the gradient's end follows the pointer.
    EditorMaskModel& masks = m_model.masks();
    const std::optional<EditorLinearPlacement> pending = placement();
    if (!pending || !pending->firstSourcePoint || masks.selectedLayerID() != pending->layerID)
        return;
    const std::optional<PointD> source = sourcePoint(at);
    if (!source)
        return;
    if (const std::optional<EditorLinearPlacement> placement = masks.validatedPendingLinearPlacement(); placement && placement->firstSourcePoint)
        masks.setLinearGradientEnd(source->x, source->y, placement->layerID, placement->componentID);
}

// Applies one pointer position to what is held; m_grab must be set. Strokes and planting work in
// overlay pixels and return early, while everything after them works in source units.
void EditorMaskOverlay::dragTo(QPointF at)
{
    EditorMaskModel& masks = m_model.masks();
    const Grab& grab = *m_grab;
    if (grab.kind == Grab::Kind::brushStroke) {
        if (!imageRect().contains(at))
            return;
        m_cursorLocation = at;
        m_pointerInside = true;
        // Thins the stroke: a point closer to the last one than half the brush radius is dropped,
        // and never less than 3 pixels apart. A radius of 40 spaces points by 20, a radius of 4 by
        // 3.
        if (!m_strokePoints.empty() && distance(m_strokePoints.back(), at) < std::max(3.0, 0.5 * masks.brushRadius()))
            return;
        m_strokePoints.push_back(at);
        return;
    }
    if (grab.kind == Grab::Kind::plant) {
        if (imageRect().contains(at)) {
            // A drag that leaves the image keeps the last place inside it.
            m_parked = at;
            m_cursorLocation = at;
        }
        return;
    }
    const std::optional<PointD> source = sourcePoint(at);
    if (!source)
        return;
    switch (grab.kind) {
    case Grab::Kind::placement:
        // The end follows only once the placement has its first point.
        if (const auto placement = masks.pendingLinearPlacement(); placement && placement->firstSourcePoint)
            masks.setLinearGradientEnd(source->x, source->y, grab.layerID, grab.componentID);
        return;
    case Grab::Kind::linearDot: masks.setLinearGradientPoint(grab.isStart, source->x, source->y, grab.layerID, grab.componentID); return;
    case Grab::Kind::linearLine: {
        // The whole line moves with the pointer; it stops where one end would leave the image.
        double dx = source->x - grab.grab.x, dy = source->y - grab.grab.y;
        // For ends at 0.2 and 0.7 the shift may run from -0.2 to 0.3; a pointer that moved 0.5
        // shifts the line by 0.3, to 0.5 and 1. Both ends get the same shift, so length and
        // direction stay.
        dx = std::clamp(dx, -std::min(grab.start.x, grab.end.x), 1 - std::max(grab.start.x, grab.end.x));
        dy = std::clamp(dy, -std::min(grab.start.y, grab.end.y), 1 - std::max(grab.start.y, grab.end.y));
        masks.translateLinearGradient(grab.layerID, grab.componentID, grab.start, grab.end, {dx, dy});
        return;
    }
    case Grab::Kind::radialCentre: masks.setRadialCenter(source->x, source->y, grab.layerID, grab.componentID); return;
    case Grab::Kind::radialX:
    case Grab::Kind::radialY: {
        // Both radius setters get the aspect along with the point, because a source unit across
        // and one down differ in length.
        const double aspect = sourceAspect();
        if (grab.kind == Grab::Kind::radialX)
            masks.setRadialRadiusX(source->x, source->y, aspect, grab.layerID, grab.componentID);
        else
            masks.setRadialRadiusY(source->x, source->y, aspect, grab.layerID, grab.componentID);
        return;
    }
    case Grab::Kind::rotation: {
        // Only the change of the pointer's angle about the centre turns the ellipse.
        std::optional<editing::MaskLayer> layer = masks.selectedLayer();
        if (!layer)
            return;
        for (const MaskComponent& c : layer->components) {
            if (c.id != grab.componentID)
                continue;
            // Dividing by the aspect brings the vertical distance to shares of the width, so the
            // angle is the one on the pixel grid: at 1.5, 0.3 of the height equals 0.2 of the
            // width.
            const double dx = source->x - c.centerX, dy = (source->y - c.centerY) / sourceAspect();
            // On the centre the pointer has no angle. The previous one is kept, and the turn goes
            // on from it at the next move.
            if (std::abs(dx) <= 1e-9 && std::abs(dy) <= 1e-9)
                return;
            const double raw = std::atan2(dy, dx) * 180 / M_PI;
            // The first call of a drag, made at the press, only stores the angle. The ellipse
            // therefore doesn't jump to the pointer.
            const std::optional<double> previous = std::exchange(m_grab->previousAngle, raw);
            if (!previous)
                return;
            // Takes the short way across the seam of atan2: from 170 to -170 degrees the raw
            // change is -340, which becomes +20.
            double delta = std::fmod(raw - *previous, 360.0);
            if (delta > 180)
                delta -= 360;
            if (delta < -180)
                delta += 360;
            if (delta != 0)
                masks.rotateRadialGradient(delta, grab.layerID, grab.componentID);
        }
        return;
    }
    // Strokes and planting have returned above, and an object pick waits for the release wherever
    // the pointer goes meanwhile.
    case Grab::Kind::brushStroke:
    case Grab::Kind::plant:
    case Grab::Kind::objectPick: return;
    }
}

void EditorMaskOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_grab) {
        event->ignore();
        return;
    }
    // Emptied before the model is called, so whatever its signals set off here finds no gesture in
    // progress.
    const Grab grab = *std::exchange(m_grab, std::nullopt);
    const QPointF at = event->position();
    EditorMaskModel& masks = m_model.masks();
    switch (grab.kind) {
    case Grab::Kind::brushStroke: {
        const std::vector<QPointF> stroke = std::exchange(m_strokePoints, {});
        // A drag that never entered the image commits nothing and leaves the cursor's resting
        // place alone.
        if (stroke.empty())
            break;
        m_parked = stroke.back();  // the cursor rests where the stroke ended
        const QRectF rect = imageRect();
        if (rect.width() <= 0)
            break;
        std::vector<PointD> points;
        // Strokes are handed over in shares of the displayed image, without the mapping to the
        // source that the gradient and object tools go through.
        for (const QPointF& p : stroke)
            points.push_back({(p.x() - rect.left()) / rect.width(), (p.y() - rect.top()) / rect.height()});
        // The radius becomes a share of the image's width: 40 pixels on an image 800 wide is 0.05.
        masks.commitBrushStroke(points, masks.brushRadius() / rect.width());
        break;
    }
    case Grab::Kind::placement:
        if (const std::optional<PointD> source = sourcePoint(at))
            masks.completeLinearPlacement(source->x, source->y);
        // Closed after the placement is completed, so the completion still belongs to the bracket.
        // After a second click none is open and this does nothing.
        closeGestureBracket();
        break;
    case Grab::Kind::objectPick:
        // sourcePoint() clamps, so a release beyond the edge picks at the edge.
        if (const std::optional<PointD> source = sourcePoint(at))
            m_model.semanticInstances().selectObject(*source);
        break;
    case Grab::Kind::plant: break;
    default:
        // Handles and the gradient's line end here. Only a rotation has pushed a cursor, and the
        // flag makes sure just that one is taken off.
        if (std::exchange(m_rotateCursorPushed, false))
            QGuiApplication::restoreOverrideCursor();
        closeGestureBracket();
        break;
    }
    update();
}

void EditorMaskOverlay::enterEvent(QEnterEvent* event)
{
    brushHoverChanged(event->position());
    // The blank cursor depends on the pointer being over the widget, so entering is a moment at
    // which it may have to go on.
    updateCursor();
    update();
}

void EditorMaskOverlay::leaveEvent(QEvent*)
{
    brushHoverChanged(std::nullopt);
    // Taken off here directly, so the pointer is visible again as soon as it leaves the surface.
    if (m_overrideCursor) {
        QGuiApplication::restoreOverrideCursor();
        m_overrideCursor = false;
    }
    update();
}

// Brings the blank cursor in line with the current state. The flag holds it to a single push, so
// repeated calls change nothing; a rotation cursor is counted apart, in m_rotateCursorPushed.
void EditorMaskOverlay::updateCursor()
{
    // The ring is the brush's cursor: the system pointer is hidden over the surface.
    const bool want = isVisible() && brushing() && underMouse();
    if (want && !m_overrideCursor) {
        QGuiApplication::setOverrideCursor(Qt::BlankCursor);
        m_overrideCursor = true;
    } else if (!want && m_overrideCursor) {
        QGuiApplication::restoreOverrideCursor();
        m_overrideCursor = false;
    }
}

void EditorMaskOverlay::paintPlacementPreview(QPainter& painter, const EditorLinearPlacement& pending)
{
    // The first point once it is set; the line and the end once the end has moved off it.
    const std::optional<QPointF> first = pending.firstSourcePoint ? overlayPoint(*pending.firstSourcePoint) : std::nullopt;
    if (!first)
        return;
    const double scale = editorTextScale(this);
    if (const std::optional<editing::MaskLayer> layer = m_model.masks().selectedLayer())
        for (const MaskComponent& c : layer->components) {
            // Until the end has moved by more than 0.0001 in source units, both points lie on one
            // spot and only the first is drawn.
            if (c.id != pending.componentID || std::abs(c.endX - c.startX) + std::abs(c.endY - c.startY) <= 0.0001)
                continue;
            if (const std::optional<QPointF> end = overlayPoint({c.endX, c.endY})) {
                strokeGradientLine(painter, *first, *end);
                drawHandleDot(painter, *end, false, scale);
            }
        }
    // Drawn last, so the first point stays on top where the two dots overlap.
    drawHandleDot(painter, *first, true, scale);
}

// Paints from the bottom up: plate, tint, gradient lines, ellipses, handles, placement preview and
// brush ring. Handles come after all the outlines, so no line crosses a dot.
void EditorMaskOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF rect = imageRect();
    EditorMaskModel& masks = m_model.masks();
    if (masks.overlayVisible() && !rect.isEmpty()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The plate hides the picture even before there is a mask to show on it.
        if (masks.plateActive())
            painter.fillRect(rect, Qt::black);
        // A range mask still waiting for its first sample has no mask of its own to show.
        const std::optional<EditorRangeMaskSession>& session = m_model.rangeSession().session();
        if (!m_tint.isNull() && (!masks.plateActive() || !session || !session->createsLayer)) {
            painter.drawImage(rect, m_tint);
            // A second coat of the same tint makes the flash: where one coat covers about half,
            // two at full opacity cover about three quarters. On the plate the tint is opaque
            // already, so it is left out.
            if (m_reveal > 0 && !masks.plateActive()) {
                painter.setOpacity(m_reveal);
                painter.drawImage(rect, m_tint);
                // Put back at once, or everything painted after this would fade along with the
                // flash.
                painter.setOpacity(1);
            }
        }
    }
    if (const std::optional<editing::MaskLayer> layer = masks.selectedLayer()) {
        for (const MaskComponent& c : layer->components) {
            if (c.kind != MaskKind::linearGradient || !showsHandles(*layer, c))
                continue;
            const auto a = overlayPoint({c.startX, c.startY});
            const auto b = overlayPoint({c.endX, c.endY});
            if (a && b)
                strokeGradientLine(painter, *a, *b);
        }
        for (const MaskComponent& c : layer->components) {
            const bool shown = c.kind == MaskKind::radialGradient && showsHandles(*layer, c);
            const std::optional<EllipseAxes> axes = shown ? ellipseAxes(c) : std::nullopt;
            if (!axes)
                continue;
            const QPointF first = axes->first - axes->centre, second = axes->second - axes->centre;
            painter.save();
            painter.translate(axes->centre);
            // Turns the painter rather than the path, so the ellipse can be drawn upright about
            // the origin. A first axis of (30,40) turns it by about 53 degrees and gives a half
            // axis of 50.
            painter.rotate(std::atan2(first.y(), first.x()) * 180 / M_PI);
            QPainterPath outline;
            // Each half axis is drawn at least 4 pixels long, so an ellipse shrunk to nothing can
            // still be seen.
            outline.addEllipse(QPointF(0, 0), std::max(4.0, std::hypot(first.x(), first.y())),
                               std::max(4.0, std::hypot(second.x(), second.y())));
            strokeGradientGuide(painter, outline);
            painter.restore();
        }
        const double scale = editorTextScale(this);
        for (const Handle& handle : handles()) {
            if (handle.kind == Grab::Kind::rotation) {
                drawRotationHandle(painter, handle.axisEnd, handle.at, scale);
                continue;
            }
            // The ellipse's centre and the gradient's start, where the effect is full, get the
            // primary look.
            const bool primary = handle.kind == Grab::Kind::radialCentre || (handle.kind == Grab::Kind::linearDot && handle.isStart);
            drawHandleDot(painter, handle.at, primary, scale);
        }
    }
    if (const std::optional<EditorLinearPlacement> pending = placement(); pending && pending->layerID == masks.selectedLayerID())
        paintPlacementPreview(painter, *pending);
    // The points gathered so far go along, so a stroke can be seen while it is drawn, although the
    // mask gets it only at the release.
    if (const std::optional<QPointF> centre = brushRingCentre())
        EditorBrushVisuals::draw(painter, *centre, m_strokePoints,
                                 {.radius = masks.brushRadius(),
                                  .feather = masks.brushFeather(),
                                  .intensity = masks.brushIntensity(),
                                  .erase = masks.activeBrushMode() == editing::MaskCombineMode::subtract,
                                  .plateActive = masks.plateActive()});
}

}  // namespace ovelmere
