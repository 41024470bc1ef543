/*
 * Drives the launch from the restore check to an open gallery and the maintenance that follows.
 * run() awaits its steps in order: restored preferences, folder bookmarks beside the catalogue
 * open, repair of a catalogue that will not open, the restored-library hand-off and the
 * recoveries. It then marks the view ready and goes on to owed passes and background work.
 * Optional services are tested before they are called, and a missing one skips its step. The
 * launch object or its view can go away during an await, so both are checked again before their
 * members are used. The hand-off alone is shared by the whole process.
 */
#include "app/launch/LaunchSequence.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include <QFuture>
#include <QMessageBox>
#include <QPromise>
#include <QPushButton>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include "app/infrastructure/process/ConsoleLine.h"
#include "app/infrastructure/process/StartupPerformance.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/launch/AdditiveImportRestart.h"
#include "app/launch/CatalogueOpener.h"
#include "app/launch/ContentView.h"
#include "app/launch/InterruptedRunRecovery.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

// Set in finishAfterGalleryReady, once the unfinished jobs have been recovered, and before then it
// reads false. True while a recovered photo still owes an analysis that is not stalled, or while
// the summary itself holds maintenance.
bool editorSaveRecoveryBlocksMaintenance = false;
// Becomes true when startOwedPass accepts the model retry. From then on firstOwedPass skips that
// retry for the rest of the process, even if its preference flag is still set.
bool faceIndexModelRetryAttempted = false;

namespace {

// The one restored-library hand-off of the process: every caller while it runs shares it, and
// once it answered true it keeps answering true without running again. One that answered false
// is dropped, so that the next attempt starts anew.
struct RestoredLibraryHandoffFlight {
    // The promise is finished exactly once, at the end of runRestoredLibraryHandoff. Waiters each
    // await a copy of `finished` and then read `handedOff`, which means nothing before that.
    QPromise<void> done{};
    QFuture<void> finished{};
    bool handedOff = false;
};
std::shared_ptr<RestoredLibraryHandoffFlight> restoredLibraryHandoffTask;

// The hand-off task's body: the restored library, then the interrupted runs it left open, then
// new jobs are admitted. Arguments by value: the flight outlives the launch that began it.
QCoro::Task<void> runRestoredLibraryHandoff(std::shared_ptr<RestoredLibraryHandoffFlight> flight,
                                            std::function<QCoro::Task<bool>()> finishHandoff,
                                            std::function<QCoro::Task<void>()> recoverInterruptedRuns,
                                            std::function<void()> openNewJobAdmission)
{
    bool handedOff = false;
    // Without a finishHandoff service the answer stays false, and the callers treat it as a failed
    // attempt.
    if (finishHandoff)
        handedOff = co_await finishHandoff();
    if (handedOff) {
        const double phaseStart = systemUptimeSeconds();
        if (recoverInterruptedRuns)
            co_await recoverInterruptedRuns();
        StartupPerformance::process().mark("focus_recovery", 0, phaseStart);
        if (openNewJobAdmission)
            openNewJobAdmission();
    }
    // The answer is stored before the promise finishes, because finishing it lets the waiters go
    // on to read it.
    flight->handedOff = handedOff;
    flight->done.finish();
}

void mark(const char* stage, double phaseStart)
{
    StartupPerformance::process().mark(stage, 0, phaseStart);
}

// The recorder is tested when the step begins, since it may have gone while the hand-off was
// running. It must then last until the recovery ends.
QCoro::Task<void> recoverInterruptedRunsIfPresent(QPointer<OperationLogRecorder> log)
{
    if (log)
        co_await recoverInterruptedRunsAtLaunch(processStartTime(), *log);
}

// The function is taken by value so that it lives in this coroutine's frame. A step that is a
// lambda coroutine reads its captures from that object even after it has been suspended.
QCoro::Task<void> runIfPresent(std::function<QCoro::Task<void>()> step)
{
    if (step)
        co_await step();
}

// Returns the position of the clicked button in content.buttons, or -1 when none of them was
// clicked. With "OK" and "Stop Tracking Stalled Saves", the second gives 1. exec() runs a nested
// event loop, so a caller must check again that its own objects still exist.
int runAlert(QMessageBox::Icon icon, const LaunchAlertContent& content, QWidget* parent)
{
    QMessageBox alert(icon, QString::fromStdString(content.title), QString::fromStdString(content.title),
                      QMessageBox::NoButton, parent);
    alert.setInformativeText(QString::fromStdString(content.text));
    std::vector<QPushButton*> buttons;
    for (const std::string& title : content.buttons)
        buttons.push_back(alert.addButton(QString::fromStdString(title), QMessageBox::AcceptRole));
    // The first entry answers the Enter key, so the harmless choice belongs at the front of the
    // list.
    if (!buttons.empty())
        alert.setDefaultButton(buttons.front());
    alert.exec();
    const auto chosen = std::find(buttons.begin(), buttons.end(), alert.clickedButton());
    return chosen == buttons.end() ? -1 : static_cast<int>(chosen - buttons.begin());
}

}  // namespace

LaunchSequence::LaunchSequence(ContentView& view, platform::Preferences& preferences,
                               std::filesystem::path catalogue, LaunchServices services, QObject* parent)
    : QObject(parent)
    , m_view(&view)
    , m_preferences(preferences)
    , m_catalogue(std::move(catalogue))
    , m_services(std::move(services))
{
}

LaunchSequence::~LaunchSequence()
{
    // A hand-off whose launch went away before it ended would hold every later attempt.
    const std::shared_ptr<void> started = m_startedHandoff.lock();
    // Only an unfinished flight that this launch began, and that is still the current one, is
    // dropped. The running body holds its own reference, so the reset does not free the flight
    // under it.
    if (started && started == restoredLibraryHandoffTask && !restoredLibraryHandoffTask->finished.isFinished())
        restoredLibraryHandoffTask.reset();
}

// Callers make the first attempt themselves, so this starts with a wait. The view's retrying flag
// is cleared on success alone.
QCoro::Task<bool> LaunchSequence::retryUntilDone(std::function<QCoro::Task<bool>()> attempt)
{
    // 2, 4, 8, 16, then every 30 seconds, for as long as it takes; false only when this object goes away.
    QPointer self(this);
    m_view->setRetryingRestoreHandoff(true);
    auto delay = std::chrono::seconds(2);
    while (true) {
        co_await QCoro::sleepFor(delay);
        // Checked before the attempt as well as after it, because the attempt may capture the
        // launch object and would otherwise be called on one that is gone.
        if (!self || !m_view)
            co_return false;
        // After 16 seconds the doubled 32 is cut to 30, and it stays there.
        delay = std::min(delay * 2, std::chrono::seconds(30));
        const bool done = co_await attempt();
        if (!self || !m_view)
            co_return false;
        if (done) {
            m_view->setRetryingRestoreHandoff(false);
            co_return true;
        }
    }
}

// The ordinary route, for a launch without a restored library. After a hand-off run() skips it,
// since the flight has already done the same recovery.
QCoro::Task<void> LaunchSequence::recoverInterruptedRuns()
{
    if (m_services.recoverInterruptedRuns && m_services.operationLog)
        co_await recoverInterruptedRunsAtLaunch(processStartTime(), *m_services.operationLog);
}

QCoro::Task<bool> LaunchSequence::awaitRestoredLibraryHandoff()
{
    // Joining covers a flight that has already succeeded too: its future is finished, so the
    // stored true comes back without another run.
    if (std::shared_ptr<RestoredLibraryHandoffFlight> joined = restoredLibraryHandoffTask) {
        co_await QFuture<void>(joined->finished);
        co_return joined->handedOff;
    }
    auto flight = std::make_shared<RestoredLibraryHandoffFlight>();
    flight->done.start();
    flight->finished = flight->done.future();
    // Published before the body starts. A QCoro task runs at once up to its first suspension, so a
    // caller arriving in the meantime must already find the flight here.
    restoredLibraryHandoffTask = flight;
    m_startedHandoff = flight;
    std::function<QCoro::Task<void>()> recover;
    // The recorder is captured through a QPointer and `this` is not captured, because the flight
    // may outlive the launch.
    if (m_services.recoverInterruptedRuns && m_services.operationLog)
        recover = [log = QPointer(m_services.operationLog)]() -> QCoro::Task<void> {
            // The lambda is a plain function that returns the task. The recorder pointer is copied
            // into that task's own frame, so the task does not depend on the lambda's capture.
            return recoverInterruptedRunsIfPresent(log);
        };
    // Not awaited here: the flight's future is, by this caller and any that join it.
    runRestoredLibraryHandoff(flight, m_services.finishRestoredLibraryHandoff, std::move(recover),
                              m_services.openNewJobAdmission);
    co_await QFuture<void>(flight->finished);
    // From here on only the local flight and the process-wide pointer are used, as this object may
    // have gone during the await. The comparison keeps a newer flight, started by someone else,
    // from being dropped.
    if (!flight->handedOff && restoredLibraryHandoffTask == flight)
        restoredLibraryHandoffTask.reset();
    co_return flight->handedOff;
}

QCoro::Task<void> LaunchSequence::run()
{
    // A QPointer becomes null when the launch object is destroyed. It sits in the coroutine's
    // frame, so it can still be tested when the object itself can no longer be touched.
    QPointer self(this);
    const double launchStart = systemUptimeSeconds();

    RestoreSwapVerdict verdict = RestoreSwapVerdict::noSwapPending;
    if (m_services.checkRestoreSwap)
        verdict = co_await m_services.checkRestoreSwap();
    mark("restore_swap_check", launchStart);
    if (!self)
        co_return;
    if (verdict == RestoreSwapVerdict::halfSwapped) {
        // The interrupted-restore alert ends the application; the catalogue stays unopened.
        if (m_services.presentInterruptedRestoreAlert)
            m_services.presentInterruptedRestoreAlert();
        co_return;
    }
    // Unlike the half-swapped case this is just reported, and the launch goes on with the
    // catalogue that is there.
    if (verdict == RestoreSwapVerdict::didNotStart && m_services.presentRestoreDidNotStartAlert)
        m_services.presentRestoreDidNotStartAlert();

    double phaseStart = systemUptimeSeconds();
    bool replayed = true;
    if (m_services.replayRestoredPreferences)
        replayed = co_await m_services.replayRestoredPreferences();
    mark("restored_preferences", phaseStart);
    if (!self)
        co_return;
    // The catalogue is not opened until the replay has answered true, however many attempts that
    // takes.
    if (!replayed && !co_await retryUntilDone(m_services.replayRestoredPreferences))
        co_return;

    // Read once, after the replay, and passed on by value, so the later steps all work from the
    // same answer.
    const bool auditPending = m_preferences.boolValue("postRestoreSourceAuditPending");

    // The folder bookmarks and the catalogue open run side by side; the bookmarks are awaited first.
    auto bookmarks = [](std::function<QCoro::Task<void>()> restore) -> QCoro::Task<void> {
        // The lambda object is a temporary that ends with this statement. `restore` is therefore a
        // parameter, which the coroutine's frame keeps; a capture would dangle after the first
        // suspension.
        const double start = systemUptimeSeconds();
        if (restore)
            co_await restore();
        mark("source_bookmarks", start);
    }(m_services.restoreFolderBookmarks);
    auto catalogue = openCatalogueAtLaunch(m_catalogue, m_services.bindSavedScan);
    // Both tasks are already under way, so this order decides what follows first, not what starts
    // first. The volume observers are installed once the bookmarks are back, possibly while the
    // catalogue is still opening.
    co_await bookmarks;
    if (self && m_services.installVolumeObservers)
        m_services.installVolumeObservers();
    bool opened = co_await catalogue;
    if (!self || !m_view)
        co_return;
    bool triedWithoutLog = false;
    // Each round diagnoses the file afresh. It first tries once without the write-ahead log, then
    // asks the user. The loop ends with an open catalogue, a termination request or a launch that
    // has gone away.
    while (!opened) {
        // A damaged catalogue is named and may be set aside for an empty one; nothing is deleted.
        const std::filesystem::path file = m_catalogue;
        auto diagnosing = runOnBlockingMetadataQueue([file] { return diagnoseCatalogueTrouble(file); });
        const CatalogueTrouble trouble = co_await std::move(diagnosing);
        if (!self || !m_view)
            co_return;
        if (trouble.logMayBeSetAside && !triedWithoutLog) {
            // Set before the attempt, so that a catalogue which also fails without its log reaches
            // the alert in the next round instead of trying the same thing again.
            triedWithoutLog = true;
            auto withoutLog = openCatalogueWithoutLog();
            opened = co_await std::move(withoutLog);
            if (!self || !m_view)
                co_return;
            continue;
        }
        std::vector<std::string> backups;
        // Backups are looked up only when setting aside will be offered.
        if (trouble.mayBeSetAside && m_services.backupsFound) {
            auto listing = m_services.backupsFound();
            backups = co_await std::move(listing);
        }
        if (!self || !m_view)
            co_return;
        // The failure screen stands behind the alert, and stays while a set-aside is tried.
        m_view->setCatalogLaunchFailed(true);
        // False both when the user chose OK and when no set-aside was offered. In either case the
        // application is asked to end with the catalogue file left where it is.
        if (!showCatalogueFailure(trouble, backups)) {
            emit terminationRequested();
            co_return;
        }
        auto moving = runOnBlockingMetadataQueue(
            [file, stamp = catalogueSetAsideStamp()] { return setAsideDamagedCatalogue(file, stamp); });
        const SetAsideCatalogue moved = co_await std::move(moving);
        if (!self || !m_view)
            co_return;
        if (!moved.failure.empty()) {
            printConsoleLine("Could not set the catalogue aside: " + moved.failure, platform::LogLevel::error);
            runAlert(QMessageBox::Warning,
                     {.title = "The catalog could not be set aside",
                      .text = "Ovelmere could not rename \u201C" + file.string() + "\u201D: " + moved.failure +
                              ". Nothing was deleted.",
                      .buttons = {"OK"}},
                     m_view);
            emit terminationRequested();
            co_return;
        }
        printConsoleLine("The damaged catalogue was set aside as " + moved.movedTo.string(), platform::LogLevel::notice);
        // Should this open fail too, the loop diagnoses again rather than giving up.
        auto reopening = openCatalogueAtLaunch(m_catalogue, m_services.bindSavedScan);
        opened = co_await std::move(reopening);
        if (!self || !m_view)
            co_return;
    }
    if (m_view->catalogLaunchFailed())  // the damaged catalogue was set aside and an empty one opened
        m_view->setCatalogLaunchFailed(false);

    const RestoredPreferencesHandoff handoff = m_services.restoredPreferencesHandoff
                                                   ? m_services.restoredPreferencesHandoff()
                                                   : RestoredPreferencesHandoff::ordinary;
    // For the two excluded answers there is no hand-off, and the interrupted runs are recovered
    // further down instead.
    if (handoff != RestoredPreferencesHandoff::ordinary && handoff != RestoredPreferencesHandoff::unchecked) {
        const bool handedOff = co_await awaitRestoredLibraryHandoff();
        if (!self)
            co_return;
        // The lambda may capture `this` because retryUntilDone tests the object before each call.
        // A failed flight has been dropped by then, so each retry starts a new one or joins
        // another caller's.
        if (!handedOff && !co_await retryUntilDone([this] { return awaitRestoredLibraryHandoff(); }))
            co_return;
        // Remembered for the rest of the launch: it skips the second run recovery and is handed to
        // the job recovery and the import review test.
        m_restoredLibraryHandedOff = true;
    }
    if (m_services.installUnreadableExclusion)
        m_services.installUnreadableExclusion();

    phaseStart = systemUptimeSeconds();
    co_await runIfPresent(m_services.recoverFaceVectors);
    mark("face_vector_recovery", phaseStart);
    if (!self)
        co_return;
    if (!m_restoredLibraryHandedOff) {
        phaseStart = systemUptimeSeconds();
        co_await recoverInterruptedRuns();
        mark("focus_recovery", phaseStart);
        if (!self)
            co_return;
    }
    phaseStart = systemUptimeSeconds();
    co_await runIfPresent(m_services.recoverNegativeDetection);
    mark("negative_recovery", phaseStart);
    if (!self)
        co_return;
    phaseStart = systemUptimeSeconds();
    co_await runIfPresent(m_services.recoverSearchIndex);
    mark("search_recovery", phaseStart);
    if (!self)
        co_return;
    phaseStart = systemUptimeSeconds();
    EditorSaveRecoverySummary summary;
    if (m_services.recoverEditorSaves)
        summary = co_await m_services.recoverEditorSaves();
    mark("editor_save_recovery", phaseStart);
    if (!self || !m_view)
        co_return;

    // The recoveries above have finished by now, so the gallery does not open on data they are
    // still changing. The mark below is measured from the start of the launch, not from the last
    // phase.
    m_view->setBootstrapComplete();
    mark("gallery_ready", launchStart);
    co_await finishAfterGalleryReady(launchStart, summary, auditPending);
    if (self)
        emit finished();
}

QCoro::Task<void> LaunchSequence::restoreCopyDestinationsInBackground()
{
    // The caller does not wait, so this may end after the launch object is gone. Nothing after the
    // await touches a member: mark is a free function.
    const double phaseStart = systemUptimeSeconds();
    co_await runIfPresent(m_services.restoreCopyDestinations);
    mark("copy_bookmarks", phaseStart);
}

QCoro::Task<void> LaunchSequence::finishAfterGalleryReady(double, EditorSaveRecoverySummary summary,
                                                          bool auditPending)
{
    QPointer self(this);
    // Not awaited: the copy destinations come back in the background.
    restoreCopyDestinationsInBackground();
    if (m_services.startNegativeKeywordIndex)
        m_services.startNegativeKeywordIndex();
    // Awaited, so the user has answered the alert, and any dropping of stalled records has ended,
    // before jobs are recovered.
    co_await showEditorSaveRecovery(summary);
    if (!self || !m_view)
        co_return;

    if (m_services.recoverUnfinishedJobs)
        co_await m_services.recoverUnfinishedJobs(m_restoredLibraryHandedOff);
    if (!self || !m_view)
        co_return;
    if (m_services.noteUnfinishedCopyImports)
        m_services.noteUnfinishedCopyImports();
    // After a restore File Import's jobs wait for its review; the root view's second task resumes them.
    const bool fileImportWaitsForReview = needsAdditiveImportReview(auditPending);

    // True when at least one recovered photo is not stalled: {true, false} gives true, while
    // {true, true} and an empty list give false.
    const bool targetOpen = std::any_of(summary.analysisTargetsStalled.begin(), summary.analysisTargetsStalled.end(),
                                        [](bool stalled) { return !stalled; });
    editorSaveRecoveryBlocksMaintenance = targetOpen || summary.blocksOrdinaryMaintenance;
    // Awaited: File Import's jobs are read back and the owed pass is settled before maintenance
    // starts and the additive-import restart is allowed. The pass itself runs on its own.
    co_await handOnOwedPasses(summary, auditPending, fileImportWaitsForReview);
    if (!self || !m_view)
        co_return;
    if (m_services.startStackSplitter)
        m_services.startStackSplitter();
    if (m_services.startThumbnailStamps)
        m_services.startThumbnailStamps();
    if (m_services.scheduleMaskBakeMaintenance)
        m_services.scheduleMaskBakeMaintenance();
    // This comes after the owed passes have been settled, and the restart of additive imports is
    // allowed only after it, so interrupted import runs are dealt with before new ones may begin.
    if (m_services.settleImportInterruptions) {
        std::vector<coreapi::OperationLogRun> runs = co_await coreapi::listOperationLogs(500);
        if (!self)
            co_return;
        co_await m_services.settleImportInterruptions(std::move(runs));
        if (!self)
            co_return;
    }
    // Only the summary's own block counts here. A recovered photo that still owes analysis holds
    // the owed passes back but not this restart.
    if (m_view)
        m_view->setLaunchAllowsAdditiveImportRestart(!summary.blocksOrdinaryMaintenance);
    if (m_services.refreshThumbnailBuildPlan)
        m_services.refreshThumbnailBuildPlan();
}

// Without a view the answer is false, so a caller for whom that matters has to test the view or
// the launch itself. The `reviewNeeded` callback below does so and answers true once the launch is
// gone.
bool LaunchSequence::needsAdditiveImportReview(bool auditPending)
{
    return m_view && m_view->additiveImportRestart().needsAdditiveImportReview(m_restoredLibraryHandedOff, auditPending);
}

// File Import is asked first whether it takes the owed passes over. Only if it does not, and
// maintenance is free, is one owed pass started here. The analysis of recovered saves is scheduled
// in either case.
QCoro::Task<void> LaunchSequence::handOnOwedPasses(EditorSaveRecoverySummary summary, bool auditPending,
                                                   bool fileImportWaitsForReview)
{
    QPointer self(this);
    const bool targetOpen = std::any_of(summary.analysisTargetsStalled.begin(), summary.analysisTargetsStalled.end(),
                                        [](bool stalled) { return !stalled; });
    // While maintenance is held nothing owed starts, and nothing is taken over.
    const bool maintenance = !targetOpen && !summary.blocksOrdinaryMaintenance;
    // Stays false when the service is absent, so the owed pass is then started from here.
    bool takenOver = false;
    if (m_services.fileImportTakesOverOwedPasses) {
        auto asking = m_services.fileImportTakesOverOwedPasses(
            {.mayTakeOver = maintenance,
             .readJobs = !fileImportWaitsForReview,
             .askSavedScan = !auditPending,
             .reviewNeeded = [self, auditPending] { return !self || self->needsAdditiveImportReview(auditPending); }});
        takenOver = co_await std::move(asking);
    }
    if (!self || !m_view)  // a launch whose window is gone starts nothing more
        co_return;
    if (!takenOver && maintenance) {
        // At most one pass starts. startOwedPass answers whether it took the pass, and the retry
        // flag is set only on a yes, so a refused retry can still be made later in this process.
        const OwedPass pass = firstOwedPass(m_preferences, faceIndexModelRetryAttempted);
        const bool backstop = m_preferences.boolValue("similarGroupingBackstopPending");
        // A pass whose service is not built yet stays owed: its flag is left for the next launch.
        if (pass != OwedPass::none && m_services.startOwedPass
            && m_services.startOwedPass(pass, auditPending, backstop) && pass == OwedPass::faceIndexModelRetry)
            faceIndexModelRetryAttempted = true;
    }
    // This runs even while maintenance is held, since an open analysis target is itself one of the
    // reasons for holding it.
    if (!summary.analysisTargetsStalled.empty() && m_services.scheduleRecoveredSaveAnalysis)
        m_services.scheduleRecoveredSaveAnalysis(summary);
    // The condition is looser than the one for owed passes: an open analysis target does not stop
    // this, only the summary's block does.
    if (!takenOver && !summary.blocksOrdinaryMaintenance && m_services.resumePendingPasses)
        m_services.resumePendingPasses(takenOver);
    // While a review is awaited the carry-on is withheld, matching the `readJobs` value passed
    // above.
    if (m_services.allowFileImportCarryOn && !fileImportWaitsForReview)
        m_services.allowFileImportCarryOn();
}

// Renames the write-ahead log away and tries the catalogue again. False sends run() back to a new
// diagnosis, while true means that the catalogue is open and the user has been told that the
// latest changes could not be read.
QCoro::Task<bool> LaunchSequence::openCatalogueWithoutLog()
{
    QPointer self(this);
    const std::filesystem::path file = m_catalogue;
    auto moving = runOnBlockingMetadataQueue(
        [file, stamp = catalogueSetAsideStamp()] { return setAsideCatalogueLog(file, stamp); });
    const SetAsideCatalogue moved = co_await std::move(moving);
    if (!self || !m_view)
        co_return false;
    if (!moved.failure.empty()) {
        printConsoleLine("Could not set the catalogue's write-ahead log aside: " + moved.failure,
                         platform::LogLevel::error);
        co_return false;
    }
    auto reopening = openCatalogueAtLaunch(m_catalogue, m_services.bindSavedScan);
    const bool opened = co_await std::move(reopening);
    // The open may have succeeded although the window is gone, so the real result is returned and
    // the alert is left out.
    if (!self || !m_view)
        co_return opened;
    if (!opened) {
        // The log was not what kept the catalogue shut: it goes back, to be judged with the catalogue.
        auto puttingBack = runOnBlockingMetadataQueue(
            [file, log = moved.movedTo] { return putBackCatalogueLog(file, log); });
        // An empty string means that the log is back in place. Otherwise it keeps its set-aside
        // name, which is written to the console so that it can be found.
        const std::string failure = co_await std::move(puttingBack);
        if (!failure.empty())
            printConsoleLine("The catalogue's write-ahead log stays set aside as " + moved.movedTo.string() + ": " +
                                 failure,
                             platform::LogLevel::error);
        co_return false;
    }
    printConsoleLine("The catalogue opened without its unreadable write-ahead log, set aside as " +
                         moved.movedTo.string(),
                     platform::LogLevel::notice);
    runAlert(QMessageBox::Warning,
             {.title = "The latest catalog changes could not be read",
              .text = catalogueLogSetAsideText(moved.movedTo),
              .buttons = {"OK"}},
             m_view);
    co_return true;
}

// True only when the user clicked the set-aside button. That button is offered just when the
// diagnosis allows it, and OK is the default, so pressing Enter does not move the catalogue.
bool LaunchSequence::showCatalogueFailure(const CatalogueTrouble& trouble, const std::vector<std::string>& backups)
{
    QMessageBox alert(QMessageBox::Critical, QStringLiteral("Ovelmere could not open the catalog"),
                      QStringLiteral("Ovelmere could not open the catalog"), QMessageBox::NoButton, m_view);
    alert.setObjectName(QStringLiteral("catalogueFailureAlert"));
    alert.setInformativeText(QString::fromStdString(catalogueFailureText(trouble, backups)));
    QPushButton* quit = alert.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    QPushButton* setAside = trouble.mayBeSetAside
                                ? alert.addButton(QStringLiteral("Set Aside and Start Empty"), QMessageBox::DestructiveRole)
                                : nullptr;
    alert.setDefaultButton(quit);
    alert.exec();
    // `setAside` is tested first because it is null when not offered, and clickedButton() may be
    // null as well; two nulls would compare as equal.
    return setAside && alert.clickedButton() == setAside;
}

QCoro::Task<void> LaunchSequence::showEditorSaveRecovery(EditorSaveRecoverySummary summary)
{
    QPointer self(this);
    if (summary.journalWasSetAside)
        runAlert(QMessageBox::Information, journalSetAsideAlert(), m_view);
    if (auto line = editorSaveRecoveryLine(summary))
        printConsoleLine(*line, platform::LogLevel::warning);
    const auto alert = editorSaveRecoveryAlert(summary);
    // The journal alert above runs its own event loop, so the launch may have gone by now.
    if (!alert || !self)
        co_return;
    // Position 1 is Stop Tracking. It exists only when stalled saves were counted, and any other
    // answer leaves the records as they are. The launch is tested after the alert and before its
    // services are read.
    if (runAlert(QMessageBox::Warning, *alert, m_view) != 1 || !self || !m_services.stopTrackingStalledSaves)
        co_return;
    // The records are dropped on the blocking queue; the main thread goes on meanwhile.
    auto stopping = m_services.stopTrackingStalledSaves();
    const int64_t dropped = co_await std::move(stopping);
    // Uses only the awaited count, so it is correct even if the launch object went away while the
    // records were being dropped.
    printConsoleLine("[WARN editorSaveRecovery] stopped tracking " + std::to_string(dropped)
                         + " stalled save record(s) at the user’s request; no files were changed",
                     platform::LogLevel::notice);
}

}  // namespace ovelmere
