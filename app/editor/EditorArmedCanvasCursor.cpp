/*
 * Shows a cross cursor over the fitted photo while a canvas tool is armed, and reports the
 * pointer's place to the model. A tool change puts in an application-wide event filter or takes it
 * out again; while it is in, mouse moves are converted to window coordinates and tested against
 * the photo's rectangle. One flag pairs the filter with its removal, another pairs the override
 * cursor with its restore, so repeated calls do no harm.
 */
#include "app/editor/EditorArmedCanvasCursor.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>

#include "app/editor/FloatingImageEditorModel.h"

namespace ovelmere {

EditorArmedCanvasCursorOwner::EditorArmedCanvasCursorOwner(FloatingImageEditorModel& model, QWidget* window, QObject* parent)
    : QObject(parent), m_model(model), m_window(window)
{
    connect(&m_model, &FloatingImageEditorModel::activeToolChanged, this, &EditorArmedCanvasCursorOwner::refresh);
}

EditorArmedCanvasCursorOwner::~EditorArmedCanvasCursorOwner() { stop(); }

void EditorArmedCanvasCursorOwner::refresh()
{
    if (m_model.isCanvasToolArmed())
        install();
    else
        stop();
}

void EditorArmedCanvasCursorOwner::install()
{
    if (!m_installed) {
        qApp->installEventFilter(this);
        m_installed = true;
    }
    // Sets the cursor from the present pointer position, without waiting for the first move.
    if (m_window)
        updateCursor(m_window->mapFromGlobal(QCursor::pos()));
}

void EditorArmedCanvasCursorOwner::stop()
{
    if (m_installed)
        qApp->removeEventFilter(this);
    m_installed = false;
    m_model.setCanvasPointerInWindow(std::nullopt);
    // Qt stacks override cursors, so an unmatched restore would remove one that other code had
    // set.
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
        auto* widget = qobject_cast<QWidget*>(watched);
        // A move arrives in the coordinates of the widget under the pointer, hence the mapping.
        if (widget && m_window && widget->window() == m_window)
            updateCursor(widget->mapTo(m_window, static_cast<QMouseEvent*>(event)->position().toPoint()));
    }
    return false;  // every event passes on unchanged
}

}  // namespace ovelmere
