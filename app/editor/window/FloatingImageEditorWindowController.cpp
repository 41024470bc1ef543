/*
 * Builds one editor window around a model and a content view, and runs it from opening to
 * teardown. The constructor wires the parts together, and startLoading then starts the model's
 * load once. Keys come through an event filter on the application, which passes those of this
 * window's focus widget to handleKeyDown. A close request goes through closeEvent, which asks
 * windowShouldClose and then runs tearDown. The m_hasClosed flag set there turns later callbacks,
 * keys and repeated teardowns into no-ops, while the window object itself stays until the
 * destructor.
 */
#include "app/editor/window/EditorArmedCanvasCursor.h"
#include "app/editor/window/FloatingImageEditorWindowController.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QVBoxLayout>

#include "app/editor/common/EditorTextScale.h"
#include "app/editor/common/EditorWindowGeometry.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/EditorServices.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/editor/save/EditorCurationSheet.h"
#include "app/editor/window/FloatingImageEditorContentView.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

// Matches the typed text, not a key code, so the keyboard layout decides which key produces a
// bracket.
std::optional<int> brushSizeStep(const QString& key)
{
    if (key == QStringLiteral("[") || key == QStringLiteral("{"))
        return -1;
    if (key == QStringLiteral("]") || key == QStringLiteral("}"))
        return 1;
    return std::nullopt;
}

FloatingImageEditorWindow::FloatingImageEditorWindow(FloatingImageEditorWindowController& controller)
    : QWidget(nullptr, Qt::Window), m_controller(controller)
{
}

// An ignored event keeps the window open and the controller untouched. Teardown runs inside the
// accepted close, while the window and its content view still exist.
void FloatingImageEditorWindow::closeEvent(QCloseEvent* event)
{
    if (!m_controller.windowShouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
    m_controller.tearDown();
}

FloatingImageEditorWindowController::FloatingImageEditorWindowController(coreapi::ImageRecord record, SourceClaim claim,
                                                                         EditorServices& services, QObject* parent)
    : QObject(parent), m_services(services), m_filePath(record.filePath), m_sourceClaim(std::move(claim))
{
    const int64_t textSize = services.preferences ? services.preferences->integerValue(kTextSizePreferenceKey) : 0;
    m_model = std::make_unique<FloatingImageEditorModel>(record, services);
    m_window = new FloatingImageEditorWindow(*this);
    m_window->setObjectName(QStringLiteral("floating-image-editor"));
    // The destructor deletes the window, so closing must merely hide it.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    const QString title = QStringLiteral("Edit — ") + QString::fromStdString(record.fileName);
    m_window->setAccessibleName(title);
    // A title bar here has no second line: the pixel size follows the name in it.
    if (record.pixelWidth && record.pixelHeight) {
        // With 6000 by 4000 pixels and the name a.jpg the title reads "Edit — a.jpg — 6000 ×
        // 4000". The accessible name keeps the short title, and the size goes into the
        // description.
        const QString subtitle = QStringLiteral("%1 × %2").arg(*record.pixelWidth).arg(*record.pixelHeight);
        m_window->setWindowTitle(title + QStringLiteral(" — ") + subtitle);
        m_window->setAccessibleDescription(subtitle);
    } else {
        m_window->setWindowTitle(title);
    }
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_contentView = new FloatingImageEditorContentView(*m_model, textSize, m_window);
    layout->addWidget(m_contentView);
    connect(m_contentView, &FloatingImageEditorContentView::requestedMinimumSizeChanged, this,
            [this] { applyMinimumSize(*m_window, m_contentView->requestedMinimumSize()); });
    if (platform::Preferences* preferences = services.preferences) {
        QPointer<FloatingImageEditorWindowController> self(this);
        m_textSizeObserver = preferences->addObserver([self, preferences](const std::string& key) {
            if (key != kTextSizePreferenceKey)
                return;
            // The new size is applied from the application's event loop, not inside the preference
            // write. The controller may be closed or gone by then, so both are checked when the
            // call runs, and the value is read afresh at that point.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, preferences] {
                if (self && !self->m_hasClosed)
                    self->m_contentView->setTextSizePreference(preferences->integerValue(kTextSizePreferenceKey));
            }, Qt::QueuedConnection);
        });
    }

    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the sizes are worked out for a 1440 by 900 area.
    const QRect visible = screen ? screen->availableGeometry() : QRect(0, 0, 1440, 900);
    const EditorWindowSizes sizes = editorWindowSizes(visible, textSize);
    m_window->setMinimumSize(sizes.minimum);
    m_window->resize(sizes.content);

    m_model->setUndoStack(&m_undoStack);
    // The window's undo and redo keys (Ctrl+Z, Ctrl+Shift+Z) step through its undo stack.
    QAction* undo = m_undoStack.createUndoAction(m_window);
    undo->setShortcuts(QKeySequence::Undo);
    QAction* redo = m_undoStack.createRedoAction(m_window);
    redo->setShortcuts(QKeySequence::Redo);
    // Adding the actions to the window lets their shortcuts work wherever the focus is inside it.
    m_window->addActions({undo, redo});
    m_model->setHostWindow(m_window);
    m_armedCanvasCursor = new EditorArmedCanvasCursorOwner(*m_model, m_window, this);
    QPointer<FloatingImageEditorWindowController> self(this);
    m_model->setOnRequestWindowClose([self] {
        // Going through close() sends the model's request along the same path as the user's, so a
        // committed save can still refuse it.
        if (self && !self->m_hasClosed && self->m_window)
            self->m_window->close();
    });
    // The save's "Tag the Saved Photo" prompt, as a sheet on this window; a prompt the model ends
    // (the save was cancelled) closes it, unless its tags are being written.
    connect(m_model.get(), &FloatingImageEditorModel::isPresentingCurationChanged, this, [this] {
        if (!m_model->isPresentingCuration()) {
            // A dialog is already hidden when it emits finished, so a change signal that follows
            // from endCurationPresentation finds it not visible and does not close it again.
            if (m_curationSheet && m_curationSheet->isVisible())
                m_curationSheet->close();
            return;
        }
        if (!m_model->curationRecord() || !m_services.claims)
            return;
        auto* sheet = new EditorCurationSheet(*m_model->curationRecord(), *m_services.claims, m_window,
                                              editorTextScale(contentView()));
        m_curationSheet = sheet;
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        connect(sheet, &QDialog::finished, m_model.get(), &FloatingImageEditorModel::endCurationPresentation);
        connect(sheet, &EditorCurationSheet::catalogueDidChange, this, [this] {
            if (m_services.catalogueDidChange)
                m_services.catalogueDidChange();
        });
        sheet->open();
    });
    qApp->installEventFilter(this);
}

FloatingImageEditorWindowController::~FloatingImageEditorWindowController()
{
    stopObservingTextSize();
    if (qApp)
        qApp->removeEventFilter(this);
    // A child would go after the members, but its stop() still tells the model: it goes first.
    delete m_armedCanvasCursor;
    // Takes the content view and the undo actions with it now, while the model and the undo stack
    // they refer to are still alive as members.
    delete m_window;
}

void FloatingImageEditorWindowController::startLoading()
{
    if (m_loadStarted)
        return;
    m_loadStarted = true;
    // Sets the minimum from the content view's own layout needs, replacing the one the constructor
    // took from the screen area.
    applyMinimumSize(*m_window, m_contentView->requestedMinimumSize());
    m_model->load();
}

bool FloatingImageEditorWindowController::windowShouldClose()
{
    // A save that has not yet reached its committed write does not hold the window open.
    if (m_model->isSaveWriteCommitted()) {
        presentSaveInProgressAlert();
        return false;
    }
    return true;
}

void FloatingImageEditorWindowController::presentSaveInProgressAlert()
{
    // The pointer clears itself when the alert is deleted on close. While one is still up, another
    // close attempt just beeps instead of stacking a second alert.
    if (m_committedSaveCloseAlert) {
        QApplication::beep();
        return;
    }
    auto* alert = new QMessageBox(QMessageBox::Information, QStringLiteral("Please wait for the save to finish"),
                                  QStringLiteral("Please wait for the save to finish"), QMessageBox::Ok, m_window);
    alert->setInformativeText(QStringLiteral("Ovelmere has started writing this edited photo. The editor must stay open until "
                                             "the image and all required closeout work have finished."));
    alert->setAccessibleName(QStringLiteral("Please wait for the save to finish"));
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    m_committedSaveCloseAlert = alert;
    alert->open();
}

// The filter sits on the whole application, so with two editors open both controllers see a key.
// The window() comparison leaves it to the one whose window holds the focus, and keys typed in a
// dialog, which is its own window, pass through. Returning true stops the key from reaching the
// widget.
bool FloatingImageEditorWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || m_hasClosed || !m_window)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Each key reaches the filter once, for the widget that has the focus.
    if (!widget || widget->window() != m_window || widget != QApplication::focusWidget())
        return false;
    return handleKeyDown(static_cast<QKeyEvent*>(event));
}

bool FloatingImageEditorWindowController::handleKeyDown(QKeyEvent* event)
{
    if (m_model->recipePersistencePhase() != RecipePersistencePhase::ready || m_model->isSaving())
        return false;
    // Drops flags such as the keypad one, so the exact comparison below sees just these four.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Handled ahead of the text field test, so copying and pasting settings also works while a
    // value field has the focus.
    if (modifiers == (Qt::ShiftModifier | Qt::ControlModifier)) {
        if (event->key() == Qt::Key_C) {
            m_contentView->copySettings();
            return true;
        }
        if (event->key() == Qt::Key_V) {
            m_contentView->pasteSettings();
            return true;  // also with an empty clipboard
        }
        return false;
    }
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (qobject_cast<QLineEdit*>(QApplication::focusWidget()))
        return false;  // typing into a value field
    if (const std::optional<int> step = brushSizeStep(event->text())) {
        // A brace counts like Shift: "}" gives step 1 with true, and "]" without Shift gives step
        // 1 with false. The key is consumed if the mask model says so.
        const bool brace = event->text() == QStringLiteral("{") || event->text() == QStringLiteral("}");
        return m_model->masks().adjustBrushSize(*step, brace || (modifiers & Qt::ShiftModifier));
    }
    // Shift alone gets this far, so "C" and "c" both toggle the crop tool.
    const QString key = event->text().toLower();
    if (key == QStringLiteral("c"))
        m_model->toggleCropTool();
    else if (key == QStringLiteral("h"))
        m_model->toggleHealTool();
    else if (key == QStringLiteral("d"))
        m_model->toggleDetailTool();
    else if (key == QStringLiteral("m"))
        m_model->toggleMaskTool();
    else
        return false;
    return true;
}

void FloatingImageEditorWindowController::stopObservingTextSize()
{
    // Zero means no observer is registered. Resetting it lets tearDown and the destructor both
    // call this.
    if (m_services.preferences && m_textSizeObserver != 0)
        m_services.preferences->removeObserver(m_textSizeObserver);
    m_textSizeObserver = 0;
}

void FloatingImageEditorWindowController::tearDown()
{
    if (m_hasClosed)
        return;
    // Set before the steps below, so that a close request raised by one of them is ignored.
    m_hasClosed = true;
    stopObservingTextSize();
    qApp->removeEventFilter(this);
    m_armedCanvasCursor->stop();
    m_model->setActiveTool(std::nullopt);
    m_model->stopBackgroundWork();
    // Comes after the tool is left and background work is stopped, and before the claim is
    // released, so the source is still claimed while the last recipe is written.
    m_model->closeRecipePersistence();
    if (m_services.claims)
        m_services.claims->releaseSourceClaim(m_sourceClaim);
    // Stays last, because a listener may let go of the controller.
    emit closed(this);
}

}  // namespace ovelmere
