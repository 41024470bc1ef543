#pragma once

#include <memory>
#include <string>

#include <QObject>
#include <QPointer>
#include <QUndoStack>
#include <QWidget>

#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

class QMessageBox;

namespace ovelmere {

class EditorArmedCanvasCursorOwner;
class EditorCurationSheet;
class FloatingImageEditorContentView;
class FloatingImageEditorModel;
struct EditorServices;
class FloatingImageEditorWindowController;

// The editor's top-level window; it asks its controller before closing.
class FloatingImageEditorWindow : public QWidget {
    Q_OBJECT
public:
    explicit FloatingImageEditorWindow(FloatingImageEditorWindowController& controller);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    FloatingImageEditorWindowController& m_controller;
};

// Owns one editor window for its whole life: builds it around the content view and the model,
// keeps its undo stack, handles its keys (Shift+Ctrl+C/V, brush-size brackets, the tool letters),
// refuses to close while a committed save is writing, and on close tears the model down, writes
// the last recipe and gives the source claim back. Main thread.
class FloatingImageEditorWindowController : public QObject {
    Q_OBJECT
public:
    using SourceClaim = EditorSaveDestinationCoordinator::SourceClaim;

    FloatingImageEditorWindowController(coreapi::ImageRecord record, SourceClaim claim, EditorServices& services,
                                        QObject* parent = nullptr);
    ~FloatingImageEditorWindowController() override;

    FloatingImageEditorWindow* window() const { return m_window; }
    FloatingImageEditorModel& model() const { return *m_model; }
    FloatingImageEditorContentView* contentView() const { return m_contentView; }
    EditorArmedCanvasCursorOwner* armedCanvasCursor() const { return m_armedCanvasCursor; }
    QUndoStack& undoStack() { return m_undoStack; }
    const std::string& filePath() const { return m_filePath; }
    const SourceClaim& sourceClaim() const { return m_sourceClaim; }
    bool hasClosed() const { return m_hasClosed; }

    // Starts the open flow (once the window is shown).
    void startLoading();
    bool windowShouldClose();
    void presentSaveInProgressAlert();
    // The key handling; true when the key was consumed.
    bool handleKeyDown(QKeyEvent* event);

signals:
    // After teardown; the open-window list forgets the controller.
    void closed(FloatingImageEditorWindowController* controller);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class FloatingImageEditorWindow;
    void tearDown();
    void stopObservingTextSize();

    EditorServices& m_services;
    std::string m_filePath;
    SourceClaim m_sourceClaim;
    QUndoStack m_undoStack;
    std::unique_ptr<FloatingImageEditorModel> m_model;
    QPointer<FloatingImageEditorWindow> m_window;
    FloatingImageEditorContentView* m_contentView = nullptr;
    EditorArmedCanvasCursorOwner* m_armedCanvasCursor = nullptr;
    QPointer<QMessageBox> m_committedSaveCloseAlert{};
    QPointer<EditorCurationSheet> m_curationSheet{};  // the save's "Tag the Saved Photo" sheet while shown
    bool m_hasClosed = false;
    bool m_loadStarted = false;
    uint64_t m_textSizeObserver = 0;
};

// −1 for "[" or "{", +1 for "]" or "}", none for any other key.
std::optional<int> brushSizeStep(const QString& key);

}  // namespace ovelmere
