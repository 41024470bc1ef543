#pragma once

#include <atomic>
#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

namespace ovelmere {

// Set once a quit was accepted; never cleared. File > Import stops without an alert while it is set.
extern std::atomic<bool> applicationQuitAccepted;

// What the quit guard asks of the services; a hook left empty stands for a service that does
// not exist yet, whose state is idle. Every hook runs on the main thread.
struct QuitGuardHooks {
    std::function<bool()> cullingRunning{};
    std::function<bool()> thumbnailBuilding{};
    // The first editor window writing a save, made key with its save-in-progress sheet shown; else nullptr.
    std::function<QWidget*()> presentEditorWritingSave{};
    // Asks the editors to prepare for quitting (they close the floating windows); false refuses.
    std::function<bool()> prepareEditorsForQuit{};
    // Closes the operation-log, processing-status, whole-machine details and help windows.
    std::function<void()> closeAuxiliaryWindows{};
    std::function<QCoro::Task<void>()> stopCullingForTermination{};
    std::function<void()> commitCullingTermination{};
    std::function<void()> cancelCullingTermination{};
    // A full restore or a reset of all data waits for the quit: it ends the application at once.
    std::function<bool()> restoreOrResetAwaitsQuit{};
    // Drains the pending search-vector marks; the quit waits for it at most 2 seconds.
    std::function<QCoro::Task<void>()> drainStaleVectorMarks{};
    // The saved-scan coordinator's progress save; empty while no coordinator exists.
    std::function<QCoro::Task<bool>()> prepareSavedScanForQuit{};
    std::function<void()> cancelSavedScanQuitPreparation{};
    std::function<void()> noteAcceptedQuitForFileImport{};
    std::function<void()> applicationWillTerminate{};
};

enum class TerminateReply { cancel, now, later };

// Guards every way of quitting, closing the main window included: never while an editor
// writes a save, and only with the user's consent while culling or a thumbnail build runs;
// the saved-scan progress and pending search-vector marks get their chance first.
// Main thread only. Emits terminationApproved() once the application may end.
class QuitGuard : public QObject {
    Q_OBJECT
public:
    QuitGuard(QuitGuardHooks hooks, QObject* parent = nullptr);

    void setMainWindow(QWidget* window) { m_mainWindow = window; }
    void setHooks(QuitGuardHooks hooks) { m_hooks = std::move(hooks); }

    // The main window's close: true lets it close. A consented quit is started from here.
    bool windowShouldClose();
    // A request to quit; `later` answers through terminationApproved() or not at all.
    TerminateReply applicationShouldTerminate();
    // Quit from the menu or after the main window was allowed to close.
    void requestQuit();
    // True when an editor window is writing a save: it is then brought forward with its
    // save-in-progress alert.
    bool presentEditorWritingSave() { return editorWritingSave(); }
    // True once terminationApproved() was emitted: the application is ending and its windows may close.
    bool terminationWasApproved() const { return m_terminationApproved; }

signals:
    void terminationApproved();

private:
    enum class ApprovedWindowCloseQuit { quitNow, stopFocusThenQuit };

    bool editorWritingSave();
    bool confirmQuitDuringCulling();
    bool confirmQuitDuringThumbnailBuild();
    TerminateReply confirmThumbnailQuitAndEditors();
    void presentMainWindow();
    void approve();
    QCoro::Task<void> runPlainQuit();
    QCoro::Task<void> runCullingQuit();
    QCoro::Task<void> flushStaleVectorMarksBounded();
    QCoro::Task<bool> saveScanProgressBeforeQuit();

    QuitGuardHooks m_hooks;
    QPointer<QWidget> m_mainWindow;
    std::optional<ApprovedWindowCloseQuit> m_approvedWindowCloseQuit{};
    bool m_quitTaskRunning = false;
    bool m_terminationApproved = false;
};

}  // namespace ovelmere
