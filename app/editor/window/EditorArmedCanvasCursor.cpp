/*
 * Decides whether a click on the photo belongs to a tool, and keeps the application's override
 * cursor and the model's pointer position in step with that. Model signals lead to refresh, which
 * installs or removes the event filter; while it is installed, mouse moves reach updateCursor. Two
 * flags, one for the filter and one for the cursor, keep every installation and override paired
 * with one removal.
 */
#include "app/editor/window/EditorArmedCanvasCursor.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>

#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/EditorRangeSession.h"
#include "app/editor/model/EditorSemanticInstances.h"
#include "app/editor/model/FloatingImageEditorModel.h"

namespace ovelmere {

bool FloatingImageEditorModel::isCanvasToolArmed() const
{
    if (m_activeTool == EditorTool::whiteBalance)
        return true;
    if (m_activeTool != EditorTool::mask)
        return false;
    // An object chooser picks by clicking the photo. (The parts are checked: they go one by
    // one while the model is destroyed.)
    if (m_semanticInstances) {
        const std::optional<EditorSemanticChooserSession>& chooser = m_semanticInstances->session();
        if (chooser && chooser->kind == editing::MaskKind::object)
            return true;
    }
    // A canvas tool in the mask panel counts as armed only when what it acts on exists too: a
    // resolved scope, a running range session, or a pending gradient placed on the layer selected
    // now. A gradient pending on another layer does not arm the canvas.
    const std::optional<EditorMaskCanvasTool>& tool = m_masks->activeCanvasTool();
    if (tool) {
        using Kind = EditorMaskCanvasTool::Kind;
        if (tool->kind == Kind::whiteBalance && m_whiteBalance->resolvedWhiteBalanceScope())
            return true;
        if (tool->kind == Kind::range && m_rangeSession && m_rangeSession->session())
            return true;
        const std::optional<EditorLinearPlacement>& placement = m_masks->pendingLinearPlacement();
        if (tool->kind == Kind::linearGradient && placement && placement->layerID == m_masks->selectedLayerID())
            return true;
    }
    return false;
}

// The constructor only connects, so nothing is installed until a signal arrives or refresh is
// called. The model is held by reference and must outlive this object, because the destructor
// still calls it through stop.
EditorArmedCanvasCursorOwner::EditorArmedCanvasCursorOwner(FloatingImageEditorModel& model, QWidget* window, QObject* parent)
    : QObject(parent), m_model(model), m_window(window)
{
    // Everything the rule reads.
    connect(&m_model, &FloatingImageEditorModel::activeToolChanged, this, &EditorArmedCanvasCursorOwner::refresh);
    // A zoom or layout change can move the photo under a resting pointer, so the cursor is worked
    // out again without any mouse move.
    connect(&m_model, &FloatingImageEditorModel::canvasFittedRectInWindowChanged, this, &EditorArmedCanvasCursorOwner::refresh);
    connect(&m_model, &FloatingImageEditorModel::recipeChanged, this, &EditorArmedCanvasCursorOwner::refresh);
    connect(&m_model.masks(), &EditorMaskModel::stateChanged, this, &EditorArmedCanvasCursorOwner::refresh);
    connect(&m_model.rangeSession(), &EditorRangeSession::stateChanged, this, &EditorArmedCanvasCursorOwner::refresh);
    connect(&m_model.whiteBalance(), &EditorWhiteBalancePicker::stateChanged, this, &EditorArmedCanvasCursorOwner::refresh);
    connect(&m_model.semanticInstances(), &EditorSemanticInstanceController::stateChanged, this,
            &EditorArmedCanvasCursorOwner::refresh);
}

EditorArmedCanvasCursorOwner::~EditorArmedCanvasCursorOwner() { stop(); }

void EditorArmedCanvasCursorOwner::refresh()
{
    const bool painting = m_model.activeTool() == EditorTool::mask && m_model.masks().activeBrushComponent();
    if (m_model.isCanvasToolArmed() || painting)
        install();
    else
        stop();
}

// Repeated calls are fine: the filter goes in once, while the pointer position is read anew each
// time. That reading gives the crosshair at once when a tool is armed with the mouse already over
// the photo.
void EditorArmedCanvasCursorOwner::install()
{
    if (!m_installed) {
        qApp->installEventFilter(this);
        m_installed = true;
    }
    if (m_window)
        updateCursor(m_window->mapFromGlobal(QCursor::pos()));
}

void EditorArmedCanvasCursorOwner::stop()
{
    if (m_installed)
        qApp->removeEventFilter(this);
    m_installed = false;
    m_model.setCanvasPointerInWindow(std::nullopt);
    // Qt keeps override cursors on a stack, so restoring one this object did not set would remove
    // somebody else's. The exchange clears the flag and restores only if it was set.
    if (std::exchange(m_ownsCursor, false))
        QApplication::restoreOverrideCursor();
}

void EditorArmedCanvasCursorOwner::updateCursor(QPointF p)
{
    if (!m_window || !m_window->isActiveWindow())
        return;
    const std::optional<QRectF>& photo = m_model.canvasFittedRectInWindow();
    // The rectangle's left and top edges are inside, its right and bottom edges are not.
    if (photo && p.x() >= photo->left() && p.x() < photo->right() && p.y() >= photo->top() && p.y() < photo->bottom()) {
        // Only the move that enters the photo pushes a cursor; later moves inside it just update
        // the position. For a photo from x = 100 to 300, x = 100 enters and x = 300 leaves.
        if (!std::exchange(m_ownsCursor, true))
            QApplication::setOverrideCursor(Qt::CrossCursor);
        m_model.setCanvasPointerInWindow(p);
        return;
    }
    m_model.setCanvasPointerInWindow(std::nullopt);
    if (std::exchange(m_ownsCursor, false))
        QApplication::restoreOverrideCursor();
}

bool EditorArmedCanvasCursorOwner::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove) {
        // An application filter sees events for all objects in the application's main thread,
        // including ones that are not widgets. The window check also meets the condition of mapTo,
        // which needs m_window to be an ancestor of the widget or the widget itself.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && m_window && widget->window() == m_window)
            updateCursor(widget->mapTo(m_window, static_cast<QMouseEvent*>(event)->position().toPoint()));
    }
    return false;  // every event passes on unchanged
}

}  // namespace ovelmere
