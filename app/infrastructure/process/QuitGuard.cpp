/*
 * Decides whether a window close or quit request may end the application, asking the user where
 * work would be interrupted. Window closes with running work record the user's consent and queue a
 * quit request; applicationShouldTerminate() uses that consent or asks itself. Accepted requests
 * then continue in a coroutine that drains the marks, saves scan progress and prepares the editors
 * before approve() emits the signal. The hooks supply the state and do the work, and a flag keeps
 * a second quit coroutine from starting while one is pending.
 */
#include "app/infrastructure/process/QuitGuard.h"

#include <chrono>
#include <memory>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <qcoro/qcorotimer.h>

namespace ovelmere {

std::atomic<bool> applicationQuitAccepted{false};

namespace {

// Shows a modal alert whose first button is the default; true when the second was chosen.
bool askWithTwoButtons(QMessageBox::Icon icon, const QString& title, const QString& text, const QString& first,
                       const QString& second, QWidget* parent)
{
    QMessageBox alert(icon, title, title, QMessageBox::NoButton, parent);
    alert.setObjectName(QStringLiteral("quitAlert"));
    alert.setInformativeText(text);
    // One role for both keeps them in the order given.
    QPushButton* keep = alert.addButton(first, QMessageBox::AcceptRole);
    QPushButton* proceed = alert.addButton(second, QMessageBox::AcceptRole);
    // Return and Escape both pick the first button, so a reflex keypress keeps the application
    // open.
    alert.setDefaultButton(keep);
    alert.setEscapeButton(keep);
    alert.exec();
    return alert.clickedButton() == proceed;
}

// The callable is taken by value so that it lives in the coroutine frame: the drain may outlast
// its caller, and setHooks() may replace the original. The shared flag outlives the waiting side
// for the same reason.
QCoro::Task<void> drainThenMark(std::function<QCoro::Task<void>()> drain, std::shared_ptr<bool> finished)
{
    co_await drain();
    *finished = true;
}

}  // namespace

QuitGuard::QuitGuard(QuitGuardHooks hooks, QObject* parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
{
}

bool QuitGuard::editorWritingSave()
{
    return m_hooks.presentEditorWritingSave && m_hooks.presentEditorWritingSave() != nullptr;
}

bool QuitGuard::confirmQuitDuringCulling()
{
    return askWithTwoButtons(QMessageBox::Information, QStringLiteral("Quit while Intelligent Culling is running?"),
                             QStringLiteral("Ovelmere is running Intelligent Culling. Quitting now stops this "
                                            "foreground run. You can start it again later; already-written culling "
                                            "results stay in the catalog."),
                             QStringLiteral("Keep Ovelmere Open"), QStringLiteral("Stop Culling and Quit"),
                             m_mainWindow);
}

bool QuitGuard::confirmQuitDuringThumbnailBuild()
{
    // With no build running there is nothing to ask, and the quit counts as confirmed.
    if (!m_hooks.thumbnailBuilding || !m_hooks.thumbnailBuilding())
        return true;
    return askWithTwoButtons(QMessageBox::Warning, QStringLiteral("Quit while building thumbnails?"),
                             QStringLiteral("A thumbnail build is in progress. It’ll pick up where it left off the "
                                            "next time you open Ovelmere."),
                             QStringLiteral("Keep Building"), QStringLiteral("Quit Anyway"), m_mainWindow);
}

TerminateReply QuitGuard::confirmThumbnailQuitAndEditors()
{
    if (editorWritingSave())
        return TerminateReply::cancel;
    if (!confirmQuitDuringThumbnailBuild())
        return TerminateReply::cancel;
    // A save may have started while the question was up.
    if (editorWritingSave())
        return TerminateReply::cancel;
    return TerminateReply::now;
}

void QuitGuard::presentMainWindow()
{
    // Queued so that the window is raised after the current close or quit handling has returned.
    // The captured QPointer becomes null if the window is destroyed before then.
    QMetaObject::invokeMethod(
        this,
        [window = m_mainWindow] {
            if (!window)
                return;
            window->show();
            window->raise();
            window->activateWindow();
        },
        Qt::QueuedConnection);
}

bool QuitGuard::windowShouldClose()
{
    // Checked before any question: a save in progress refuses the close outright.
    if (editorWritingSave())
        return false;
    const bool culling = m_hooks.cullingRunning && m_hooks.cullingRunning();
    if (culling) {
        if (!confirmQuitDuringCulling()) {
            presentMainWindow();
            return false;
        }
        // The close is refused even after consent, because the quit coroutine still has work to
        // do. The stored approval keeps the queued request from asking the same question again.
        m_approvedWindowCloseQuit = ApprovedWindowCloseQuit::stopFocusThenQuit;
        requestQuit();
        return false;
    }
    if (m_hooks.thumbnailBuilding && m_hooks.thumbnailBuilding()) {
        if (!confirmQuitDuringThumbnailBuild()) {
            presentMainWindow();
            return false;
        }
        m_approvedWindowCloseQuit = ApprovedWindowCloseQuit::quitNow;
        requestQuit();
        return false;
    }
    // With no job running, the editors may still refuse. The auxiliary windows close only after
    // the editors agree, so a refusal leaves them open.
    if (m_hooks.prepareEditorsForQuit && !m_hooks.prepareEditorsForQuit())
        return false;
    if (m_hooks.closeAuxiliaryWindows)
        m_hooks.closeAuxiliaryWindows();
    return true;
}

TerminateReply QuitGuard::applicationShouldTerminate()
{
    if (m_quitTaskRunning)
        return TerminateReply::later;  // one pending termination at a time
    if (editorWritingSave())
        return TerminateReply::cancel;
    // A full restore or a reset finishes after the quit: no question about running jobs may
    // hold it (a "Keep Open" would leave the armed helper waiting).
    if (m_hooks.restoreOrResetAwaitsQuit && m_hooks.restoreOrResetAwaitsQuit()) {
        // Drops an approval left by a window close, since this path ends the quit without using
        // it.
        m_approvedWindowCloseQuit.reset();
        return TerminateReply::now;
    }
    if (m_approvedWindowCloseQuit) {
        const ApprovedWindowCloseQuit approved = *m_approvedWindowCloseQuit;
        // Cleared before use, so one consent covers one request and a later quit asks again.
        m_approvedWindowCloseQuit.reset();
        if (approved == ApprovedWindowCloseQuit::stopFocusThenQuit) {
            // The task is not awaited: it runs up to its first suspension and then continues from
            // the event loop. If nothing suspends, approve() can run before `later` is returned.
            runCullingQuit();
            return TerminateReply::later;
        }
        runPlainQuit();
        return TerminateReply::later;
    }
    if (m_hooks.cullingRunning && m_hooks.cullingRunning()) {
        if (!confirmQuitDuringCulling()) {
            presentMainWindow();
            return TerminateReply::cancel;
        }
        runCullingQuit();
        return TerminateReply::later;
    }
    if (confirmThumbnailQuitAndEditors() == TerminateReply::cancel)
        return TerminateReply::cancel;
    runPlainQuit();
    return TerminateReply::later;
}

void QuitGuard::requestQuit()
{
    // Answered from the event loop, as a termination request is, so the caller's alert has closed.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Only `now` is approved here. After `later` the coroutine calls approve() itself, and
            // `cancel` needs no action.
            if (applicationShouldTerminate() == TerminateReply::now)
                approve();
        },
        Qt::QueuedConnection);
}

void QuitGuard::approve()
{
    if (m_terminationApproved)
        return;
    // Set before the hook and the signal, so a nested call returns at once and windows closing in
    // response already see the approval.
    m_terminationApproved = true;
    if (m_hooks.applicationWillTerminate)
        m_hooks.applicationWillTerminate();
    emit terminationApproved();
}

QCoro::Task<void> QuitGuard::runPlainQuit()
{
    // The guard may be destroyed while the coroutine is suspended, so `self` is checked after each
    // wait before a member is touched.
    QPointer self(this);
    m_quitTaskRunning = true;
    co_await flushStaleVectorMarksBounded();
    if (!self)
        co_return;
    const bool quit = co_await saveScanProgressBeforeQuit();
    if (!self)
        co_return;
    // Cleared on refusal too; otherwise later requests would be answered `later` with no task
    // behind them.
    m_quitTaskRunning = false;
    if (quit)
        approve();
}

QCoro::Task<void> QuitGuard::runCullingQuit()
{
    QPointer self(this);
    m_quitTaskRunning = true;
    if (m_hooks.stopCullingForTermination)
        co_await m_hooks.stopCullingForTermination();
    if (!self)
        co_return;
    co_await flushStaleVectorMarksBounded();
    if (!self)
        co_return;
    bool quit = false;
    // Asked here because the culling paths have not put the thumbnail question yet. If both jobs
    // run, the user answers for culling first and for thumbnails after culling has stopped.
    if (confirmThumbnailQuitAndEditors() == TerminateReply::now)
        quit = co_await saveScanProgressBeforeQuit();
    // This also covers the alert's nested event loop, in which the guard could be destroyed.
    if (!self)
        co_return;
    // While the guard lives, a stop is followed by either commit or cancel, depending on `quit`.
    if (quit && m_hooks.commitCullingTermination)
        m_hooks.commitCullingTermination();
    if (!quit && m_hooks.cancelCullingTermination)
        m_hooks.cancelCullingTermination();
    m_quitTaskRunning = false;
    if (quit)
        approve();
}

QCoro::Task<void> QuitGuard::flushStaleVectorMarksBounded()
{
    if (!m_hooks.drainStaleVectorMarks)
        co_return;
    // The drain races a 2-second limit; a drain still running afterwards goes on while the quit proceeds.
    auto finished = std::make_shared<bool>(false);
    // Deliberately not awaited, or the limit below could not cut the wait short.
    drainThenMark(m_hooks.drainStaleVectorMarks, finished);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Sleeping in 10 ms steps returns to the event loop, which lets the drain make progress. One
    // that finishes after 35 ms is noticed at about 40 ms.
    while (!*finished && std::chrono::steady_clock::now() < deadline)
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
}

QCoro::Task<bool> QuitGuard::saveScanProgressBeforeQuit()
{
    QPointer self(this);
    if (editorWritingSave())
        co_return false;
    if (m_hooks.prepareSavedScanForQuit) {
        const bool saved = co_await m_hooks.prepareSavedScanForQuit();
        if (!self)
            co_return false;
        // A failed save is not final: the user may still quit, and the editors' gate below applies
        // all the same.
        if (!saved) {
            const bool quitAnyway = askWithTwoButtons(
                QMessageBox::Warning, QStringLiteral("Ovelmere could not finish saving scan progress"),
                QStringLiteral("You can keep Ovelmere open or quit using the last saved checkpoint."),
                QStringLiteral("Keep Open"), QStringLiteral("Quit"), m_mainWindow);
            if (!quitAnyway) {
                if (m_hooks.cancelSavedScanQuitPreparation)
                    m_hooks.cancelSavedScanQuitPreparation();
                co_return false;
            }
        }
    }
    // The editors' quit gate: a save that began meanwhile keeps the application open; otherwise
    // pending opens are cancelled and the viewer and editor windows close, each editor writing the
    // edits it has not written yet. Quit from the menu reaches no window's close but this.
    if (editorWritingSave() || (m_hooks.prepareEditorsForQuit && !m_hooks.prepareEditorsForQuit())) {
        // The application stays open, so the scan preparation made above is undone.
        if (m_hooks.cancelSavedScanQuitPreparation)
            m_hooks.cancelSavedScanQuitPreparation();
        co_return false;
    }
    if (m_hooks.noteAcceptedQuitForFileImport)
        m_hooks.noteAcceptedQuitForFileImport();
    // Set only after the last gate has passed, as no refusal can follow that would need it
    // cleared.
    applicationQuitAccepted = true;
    co_return true;
}

}  // namespace ovelmere
