/*
 * Brings a whole-machine scan run to its end, whether it finished, failed or was stopped. endRun
 * either closes the run at once or hands it to the follow-up work, whose callback later reaches
 * finishRun. Both ways go through markRunFinished, which sets the shared run state, and then
 * recordAndSettleRun, which writes the operation log, settles a self-started run and announces the
 * end, in that order. Failures come in through failRun, failGo or failResumedRun and end in the
 * same recording step. The coroutines compare run IDs and hold a QPointer to the coordinator,
 * because a new run may begin or the coordinator may go away while they are suspended.
 */
#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"

#include <QJsonDocument>
#include <QPointer>

#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/savedscan/SavedScanQueue.h"
#include "app/savedscan/ScanFollowUpRun.h"
#include "app/savedscan/ScanSavedFollowUp.h"
#include "app/wholemachine/ingest/WholeMachineIngestTexts.h"
#include "app/wholemachine/libraries/WholeMachineLibraryOrchestrator.h"
#include "app/wholemachine/report/WholeMachineReportText.h"
#include "app/wholemachine/report/WholeMachineTechnicalText.h"
#include "app/wholemachine/report/WholeMachineRunCompletion.h"
#include "app/wholemachine/report/WholeMachineRunReportLog.h"
#include "app/wholemachine/report/WholeMachineWalkReport.h"
#include "platform/log/Logger.h"

// How a run ends: the hand-over to the work after a scan, the finish, the run's record in the
// operation log and the settling of a run that carried on by itself.

namespace ovelmere {

namespace {

// The run's record in the operation log: the report and the technical details in parts of at
// most 60 lines, one warning for every drive that was not looked through to the end, the
// retained outcome and counts.
QCoro::Task<void> recordRun(OperationLogRecorder* log, std::optional<WholeMachineDiscoveryResult> walk,
                            WholeMachineRetainedReport retained, std::string report, std::string technical)
{
    const std::optional<int64_t> run = retained.existingRunID;
    std::vector<OperationLogEvent> events = wholeMachineRunReportEvents(report, technical, true);
    if (walk)
        for (const WholeMachineRootDiscovery& drive : walk->roots)
            if (const auto reason = drive.unfinishedReason())
                events.push_back({.severity = OperationLogSeverity::warning,
                                  .filePath = drive.rootPath,
                                  .reasonCode = "drive_not_finished",
                                  .message = drive.displayName + ": " + *reason});
    // The events are in the log before the run is closed below, so a finished log run already has
    // its report and its drive warnings.
    auto appending = log->appendOperationLogEvents(run, std::move(events));
    co_await std::move(appending);
    auto finishing = log->finishOperationLogRun(run, retained.outcome, retained.total, retained.succeeded,
                                                retained.skipped, retained.failed, retained.summary);
    co_await std::move(finishing);
}

}  // namespace

// Builds the report text from the best source at hand. A snapshot without a layout is rendered by
// the unlaid form and returns early; otherwise each part comes from the snapshot, or from the live
// run when there is none. recordAndSettleRun puts this same text into the operation log.
std::string WholeMachineDrivesCoordinator::resultsDocument() const
{
    const std::optional<WholeMachineCompletionSnapshot>& snapshot = m_completionSnapshot;
    if (snapshot && !snapshot->layout)
        return wholeMachineUnlaidReportDocument(m_runCompletedSuccessfully, m_completionMessages, snapshot->receipts,
                                                snapshot->libraries, snapshot->files, snapshot->discovery);
    const std::string libraries = snapshot ? snapshot->libraries : m_libraryOrchestrator->completionReportText();
    // The summary the snapshot kept, else the run's, else one that tells only how the run ended
    // (a run that failed before it could sum itself up).
    std::optional<WholeMachineScanSummary> summary;
    // The snapshot holds its summary as JSON, so it is turned back into text for the decoder. A
    // summary that does not decode leaves the optional empty, and the next two steps fill it.
    if (snapshot && snapshot->summary)
        summary = decodeScanSummary(QJsonDocument(*snapshot->summary).toJson(QJsonDocument::Compact).toStdString());
    if (!summary)
        summary = m_lastScanSummary;
    // Last resort, so that the dereference below holds. For a run the user stopped,
    // m_runCompletedSuccessfully is false and m_acceptedRunStopRequested is true, which gives both
    // stoppedEarly and stoppedByUser.
    if (!summary)
        summary = WholeMachineScanSummary{.stoppedEarly = !m_runCompletedSuccessfully,
                                          .stoppedByUser = m_acceptedRunStopRequested || m_preparingToQuit,
                                          .hadLibraries = !wholeMachineLibrariesReportText(libraries).empty()};
    std::string files;
    if (snapshot) {
        files = snapshot->files;
    } else {
        // Without a walk in the run record there are no drive names to mark, and the rows get an
        // empty list. The files text of a snapshot is used as it was stored.
        const std::vector<std::string> unreached =
            m_runRecord.walk ? wholeMachineUnreachedDriveNames(*m_runRecord.walk) : std::vector<std::string>{};
        files = WholeMachineIngestTexts::markUnreachedRows(m_generalIngest->state().completionReportText, unreached);
    }
    return wholeMachineReportDocument({.summary = *summary,
                                       .completed = m_runCompletedSuccessfully,
                                       .messages = m_completionMessages,
                                       .libraries = libraries,
                                       .files = files,
                                       .discovery = snapshot ? snapshot->discovery : m_discoveryReportText});
}

// Ends the run here when no work after the scan is owed, when the program is quitting or when
// there is no follow-up service. Otherwise it starts that work and returns early: the run is then
// still open, and the terminal callback closes it through finishRun.
QCoro::Task<void> WholeMachineDrivesCoordinator::endRun(ScanWorklistStore store, QUuid runID, bool importSucceeded,
                                                        std::vector<std::string> notes, bool isResume,
                                                        bool followUpOwed)
{
    QPointer self(this);
    ScanFollowUpServices* followUp = m_services.followUp ? m_services.followUp() : nullptr;
    if (!followUpOwed || m_preparingToQuit || !followUp || !followUp->followUp) {
        // Finished here, the run's task lasts until its record is written.
        if (markRunFinished(runID, importSucceeded, std::move(notes))) {
            auto ending = recordAndSettleRun(runID, m_currentRunStartedByItself, runStopRequested(), m_savedScanID,
                                             importSucceeded);
            co_await std::move(ending);
        }
        co_return;
    }
    // Thumbnails, culling and the rest of the work after a scan; the run finishes when it reports.
    m_isProcessingFollowUp = true;
    // The phase already reads finished while the follow-up works, so the phase alone does not tell
    // that the run is over. m_isProcessingFollowUp, set just before, is what makes resumeSavedScan
    // turn away a resume in the meantime.
    setPhase(Phase::finished);
    emit changed();
    const bool startedByItself = m_currentRunStartedByItself;
    // prepareForQuit sets this flag to stop follow-up work. It is cleared before the start, since
    // a value left from earlier would make the stop test below answer true from its first call.
    m_followUpStop->store(false);
    ScanFollowUpRun::startFollowUp(
        followUp, store,
        [self, runID, importSucceeded, notes](const TerminalResult& result) {
            // The follow-up can report after the coordinator is gone, so nothing of it is touched
            // before this test.
            if (!self)
                return;
            // The captured notes are const inside this lambda, hence the copy. The scan's own
            // notes come first and the follow-up's messages after them.
            std::vector<std::string> messages = notes;
            messages.insert(messages.end(), result.messages.begin(), result.messages.end());
            // Success needs both halves: an import that succeeded followed by a follow-up that did
            // not complete ends the run as not succeeded.
            self->finishRun(runID, importSucceeded && result.completed, std::move(messages));
        },
        [stop = m_followUpStop] { return stop->load(); },
        startedByItself ? std::nullopt : std::optional<bool>(isResume));
}

// Ends a run in the failed phase instead of the finished one. Who started it, whether a stop was
// asked for and the job ID come in as values, so resetting m_currentRunStartedByItself below does
// not change how the run is recorded and settled.
QCoro::Task<void> WholeMachineDrivesCoordinator::failRun(QUuid runID, bool startedByItself, bool stopRequested,
                                                         std::optional<std::string> jobID, std::string failure,
                                                         std::vector<std::string> messages)
{
    if (runID != m_runID)
        co_return;  // a late report of an earlier run
    QPointer self(this);
    m_isProcessingFollowUp = false;
    setPhase(Phase::failed, QString::fromStdString(kStoppedPrefix + failure));
    m_runCompletedSuccessfully = false;
    // The failure text becomes the first message. It is moved from here, so the phase text above
    // has to be built before this line.
    messages.insert(messages.begin(), std::move(failure));
    m_completionMessages = std::move(messages);
    m_currentRunStartedByItself = false;
    auto ending = recordAndSettleRun(runID, startedByItself, stopRequested, std::move(jobID), false);
    co_await std::move(ending);
    // recordAndSettleRun emits runEnded just for the finished phase, so a failed run announces its
    // end here, after its record and settling are done.
    if (self)
        emit runEnded();
}

// Keeps the failure for the technical details and the log, and returns the sentence meant for the
// user. The caller still has to end the run with that text.
std::string WholeMachineDrivesCoordinator::recordRunFailure(const std::string& description, const std::string& context)
{
    const std::string note = context + ": " + description;
    m_runFailureTechnicalNotes.push_back(note);
    // A run that fails before it has details of its own logs them made from its notes, under their
    // heading; one that had details gets each note after them.
    if (m_runRecord.technical.empty() || m_runRecord.technicalFromNotesOnly) {
        // Built again from all notes so far, so a second failure replaces this text with one that
        // holds both notes instead of adding a second heading.
        m_runRecord.technical = wholeMachineTechnicalDetailsText({.forResults = true,
                                                                  .failureNotes = m_runFailureTechnicalNotes,
                                                                  .savedReceiptSummary = m_savedReceiptSummary,
                                                                  .discoveryTechnical = m_technicalText.toStdString()});
        m_runRecord.technicalFromNotesOnly = true;
    } else {
        // The note was added to the list above, so a size of 1 marks the first failure note of
        // this run; later notes pass false.
        appendRunFailureNote(m_runRecord.technical, note, m_runFailureTechnicalNotes.size() == 1);
    }
    savedScanLog().error("Scan Everything: " + note + (note.ends_with('.') ? "" : "."));
    emit changed();
    // A stop reason the ingest itself gave is shown word for word. Other descriptions may be
    // technical, so the user gets the general sentence and the details stay in the log.
    const std::optional<std::string>& stopReason = m_generalIngest->state().metadataStopReason;
    if (stopReason && *stopReason == description)
        return "The scan stopped. " + description;
    return "The scan stopped. Ovelmere ran into a problem it could not get past. The technical details are in View > "
           "Logging.";
}

QCoro::Task<void> WholeMachineDrivesCoordinator::failGo(std::string description)
{
    savedScanLog().error("Saved scan stopped. job=" + m_runID.toString(QUuid::WithoutBraces).toStdString() +
                         " error=" + description);
    // Nothing of a run before shows with this one's stop.
    m_currentRunStartedByItself = false;
    m_completionSnapshot.reset();
    m_completionMessages.clear();
    m_runCompletedSuccessfully = false;
    m_lastScanSummary.reset();
    // recordRunFailure puts both this text and the failure notes into the technical details, so
    // they are emptied before the failure is recorded.
    m_technicalText.clear();
    m_runFailureTechnicalNotes.clear();
    auto failing = failResumedRun(std::move(description), "The scan stopped on this error");
    co_await std::move(failing);
}

// Gives a run that failed before it had a log entry one of its own, then ends it. Without a log
// service logRun stays empty, and recordAndSettleRun skips the log.
QCoro::Task<void> WholeMachineDrivesCoordinator::failResumedRun(std::string description, std::string context)
{
    QPointer self(this);
    // Taken before the log is opened: if another run takes over during that wait, markRunFinished
    // sees a different ID and leaves the new run's state alone.
    const QUuid runID = m_runID;
    std::optional<int64_t> logRun;
    if (OperationLogRecorder* log = m_services.operationLog) {
        logRun = co_await log->beginOperationLogRun(OperationLogRunKind::wholeMachineScan);
        if (!self)
            co_return;
    }
    // Replaces the whole record, so its technical text is empty and recordRunFailure builds it
    // from the notes.
    m_runRecord = {.logRun = logRun};
    auto ending = endResumedRun(runID, std::move(description), std::move(context));
    co_await std::move(ending);
}

// Gives back the catalogue reservation, then records the failure before the run is marked and
// logged, because recordAndSettleRun copies the technical text that recordRunFailure writes. The
// run ends in the finished phase with success false.
QCoro::Task<void> WholeMachineDrivesCoordinator::endResumedRun(QUuid runID, std::string description,
                                                               std::string context)
{
    releaseAdmission();
    const std::string text = recordRunFailure(description, context);
    if (markRunFinished(runID, false, {text})) {
        auto ending = recordAndSettleRun(runID, m_currentRunStartedByItself, runStopRequested(), m_savedScanID, false);
        co_await std::move(ending);
    }
}

void WholeMachineDrivesCoordinator::finishRun(const QUuid& runID, bool succeeded, std::vector<std::string> messages)
{
    // The task is not awaited, as this is a plain function called from a callback. A QCoro task
    // starts at once and runs on after its handle is dropped.
    if (markRunFinished(runID, succeeded, std::move(messages)))
        recordAndSettleRun(runID, m_currentRunStartedByItself, runStopRequested(), m_savedScanID, succeeded);
}

// Returns whether the run was still the current one; callers record and settle just on true. The
// messages and the success flag are stored here first, because the retained report and
// resultsDocument read them.
bool WholeMachineDrivesCoordinator::markRunFinished(const QUuid& runID, bool succeeded, std::vector<std::string> messages)
{
    if (runID != m_runID)
        return false;  // a late report of an earlier run
    m_isProcessingFollowUp = false;
    m_runCompletedSuccessfully = succeeded;
    m_completionMessages = std::move(messages);
    setPhase(Phase::finished);
    emit changed();
    return true;
}

bool WholeMachineDrivesCoordinator::runStopRequested() const
{
    return m_acceptedRunStopRequested || m_isDiscoveryCancelRequested || m_preparingToQuit;
}

// Logs, settles and then announces a run whose end state is already set. The phase decides the
// last step: a finished run emits runEnded here, while a failed one leaves that to failRun.
QCoro::Task<void> WholeMachineDrivesCoordinator::recordAndSettleRun(QUuid runID, bool startedByItself,
                                                                    bool stopRequested, std::optional<std::string> jobID,
                                                                    bool succeeded)
{
    QPointer self(this);
    // A copy, since m_runRecord may be replaced by another run while this one is suspended.
    const RunRecord record = m_runRecord;
    WholeMachineRetainedReport retained = WholeMachineRunCompletion::retainedReport(
        succeeded, stopRequested, m_completionMessages, record.snapshot, record.tallies);
    retained.existingRunID = record.logRun;
    if (m_services.operationLog && retained.existingRunID) {
        // The Logging window keeps the report the window shows.
        auto recording = recordRun(m_services.operationLog, record.walk, retained, resultsDocument(), record.technical);
        co_await std::move(recording);
        if (!self)
            co_return;
    }
    if (startedByItself && jobID) {
        auto settling = settleSelfStartedRun(*jobID, succeeded, stopRequested);
        co_await std::move(settling);
        if (!self)
            co_return;
    }
    // Checked again after the waits above: if a new run has begun meanwhile, its state is left
    // alone and no end is announced for it. The window is brought forward just for a run the user
    // started, and not during a quit.
    if (m_runID == runID && m_phase == Phase::finished) {
        m_currentRunStartedByItself = false;
        emit changed();
        emit runEnded();
        if (!startedByItself && !m_preparingToQuit)
            requestPresentation(false);
    } else if (m_runID == runID && m_phase == Phase::failed && !startedByItself && !m_preparingToQuit) {
        // A run that failed is brought forward too, so its stop is seen (its caller announces the end).
        requestPresentation(false);
    }
}

// Closes the self-start bookkeeping of a run that carried on by itself, then lets File Import have
// the turn it was owed. releasesTry is true when a stop was requested; the stored scan is then not
// read again, and the record is settled with the job's own ID.
QCoro::Task<void> WholeMachineDrivesCoordinator::settleSelfStartedRun(std::string jobID, bool finished, bool releasesTry)
{
    if (m_heartbeat)
        m_heartbeat->stop();
    QPointer self(this);
    if (m_services.preferences) {
        if (releasesTry) {
            SavedScanSelfStartRecord::settleRunEnd(*m_services.preferences, jobID, true, finished, jobID, std::nullopt);
        } else {
            auto reading = readSavedScanStanding();
            const std::optional<SavedScanStanding> standing = co_await std::move(reading);
            if (!self)
                co_return;
            const bool ownStanding = standing && standing->jobID == jobID;
            // The stored scan can overrule a failed end: with finished false but the standing of
            // this same job no longer unfinished, the run counts as finished. A standing of
            // another job, or one that could not be read, changes nothing.
            finished = finished || (ownStanding && !standing->unfinished);
            SavedScanSelfStartRecord::settleRunEnd(
                *m_services.preferences, jobID, false, finished,
                standing ? std::optional(standing->jobID) : std::nullopt,
                standing ? std::optional(standing->position) : std::nullopt);
            if (finished)
                logSelfStart("Scan Everything: the scan that carried on by itself has finished.", false);
            else
                logSelfStart("Scan Everything: the scan that carried on by itself ended and is not finished. Its "
                             "report says what is left.",
                             true);
        }
    }
    // Marked as settled before the turn is given; quitWasCancelled also looks at this mark when it
    // decides whether an owed turn may be taken. Both calls run without a preferences service too.
    m_fileImportHold->markSelfStartedRunSettled();
    m_fileImportHold->takeOwedImportTurn();
}

}  // namespace ovelmere
