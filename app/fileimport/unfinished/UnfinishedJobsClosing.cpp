/*
 * Brings a finished import job to its end and keeps proof that a running attempt is still alive.
 * Work on a saved job or its run waits for control access to that run's row, reads the row afresh
 * and decides on what it finds then. Closing goes from the catalogue to memory: the job leaves the
 * lists after its run is known to be closed. The heartbeat is a chain of timed saves; an
 * unconfirmed save or an accepted quit leaves a receipt in the preferences, which takeQuitReceipts
 * reads and removes.
 */
#include "app/fileimport/unfinished/UnfinishedJobs.h"

#include <algorithm>

#include <QPointer>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "app/fileimport/unfinished/FileImportRunClosing.h"
#include "app/fileimport/unfinished/UnfinishedJobsSupport.h"
#include "platform/prefs/Preferences.h"

// Closing a job: quit receipts, version 1 coverage, the logged failure count, the close and the heartbeat.

namespace ovelmere {

using namespace unfinishedjobs;

// Writes the current key names, the ones decode looks for first. The key order is fixed by
// ordered_json, so equal receipts give equal text.
std::string UnfinishedJobs::QuitReceipt::encoded() const
{
    nlohmann::ordered_json receipt;
    receipt["job"] = uuidRecordText(jobID);
    receipt["attempt"] = uuidRecordText(attemptID);
    receipt["stage"] = stageText(stage);
    receipt["binding"] = {{"incarnation", binding.incarnation}, {"fileIdentity", binding.fileIdentity}};
    return receipt.dump();
}

// All or nothing: a receipt missing its job, attempt, stage or either binding string is refused as
// a whole, so a caller never gets one with a null ID.
std::optional<UnfinishedJobs::QuitReceipt> UnfinishedJobs::QuitReceipt::decode(const std::string& text)
{
    // With exceptions off, broken text yields a discarded value; that is no object, so it takes
    // the same exit as a valid array or number.
    const nlohmann::json o = nlohmann::json::parse(text, nullptr, false);
    if (!o.is_object())
        return std::nullopt;
    // Receipts written before the keys were "job" and "attempt" named them "jobID" and "attemptID".
    const auto uuid = [&o](const char* key, const char* earlierKey) {
        // The current key wins whenever it is present, even with a value that is not text; the
        // earlier key is then not consulted.
        const auto found = o.contains(key) ? o.find(key) : o.find(earlierKey);
        if (found == o.end() || !found->is_string())
            return QUuid();
        // Malformed text becomes a null QUuid here, which the check below refuses just like an
        // absent key.
        return QUuid::fromString(QString::fromStdString(found->get<std::string>()));
    };
    const QUuid job = uuid("job", "jobID");
    const QUuid attempt = uuid("attempt", "attemptID");
    const auto stage = o.contains("stage") && o["stage"].is_string() ? stageFromText(o["stage"].get<std::string>())
                                                                      : std::nullopt;
    if (job.isNull() || attempt.isNull() || !stage || !o.contains("binding") || !o["binding"].is_object())
        return std::nullopt;
    // Reading a missing key through a const json is undefined, so "binding" had to be checked
    // first, and each inner key is checked with contains before it is read.
    const nlohmann::json& binding = o["binding"];
    if (!binding.contains("incarnation") || !binding["incarnation"].is_string() || !binding.contains("fileIdentity") ||
        !binding["fileIdentity"].is_string())
        return std::nullopt;
    return QuitReceipt{.jobID = job,
                       .attemptID = attempt,
                       .stage = *stage,
                       .binding = {binding["incarnation"].get<std::string>(),
                                   binding["fileIdentity"].get<std::string>()}};
}

// Goes through the runs one after another: record the coverage, then try to close. A run that
// fails a step is skipped and the next one still gets its turn.
QCoro::Task<void> UnfinishedJobs::settleLegacyCoverage(std::vector<int64_t> runIDs)
{
    // This object may be destroyed while the coroutine is suspended. After each wait self is
    // tested before a member is touched.
    QPointer self(this);
    for (const int64_t runId : runIDs) {
        const std::shared_ptr<FileImportCarryOn> job = carryOn(runId);
        if (!job || !job->legacyCoverageCount || !isCurrent(*job))
            continue;
        const uint64_t count = *job->legacyCoverageCount;
        auto recording = m_gate.withControlAccess(ControlQueue::forRow(runId),
                                                  [this, job, count] { return recordLegacyCoverage(job, count); });
        const bool recorded = co_await std::move(recording);
        if (!self)
            co_return;
        // Without a recorded coverage the job must stay open, since closeIfFinished takes the
        // presence of the count on the job, not the saved row, as its sign of a version 1 job.
        if (!recorded || !isCurrent(*job))
            continue;
        // This asks for control access to the same run itself, so it follows the recording and is
        // not part of its body.
        auto closing = closeIfFinished(job);
        co_await std::move(closing);
        if (!self)
            co_return;
    }
}

// Call with control access to the run's row held, as settleLegacyCoverage does: the row read here
// is the one the save is based on. With a count of 40 and a row that now says 41 succeeded,
// nothing is written and the answer is false.
QCoro::Task<bool> UnfinishedJobs::recordLegacyCoverage(std::shared_ptr<FileImportCarryOn> job, uint64_t count)
{
    QPointer self(this);
    auto reading = currentSavedJob(job);
    const std::optional<SavedJob> found = co_await std::move(reading);
    // A run that has moved on since the count was taken keeps its record as it is.
    if (!self || !found || found->job.succeededCount != count)
        co_return false;
    // The saved record is already in the current form here. It can take the coverage if it still
    // carries a legacySelection; otherwise there is nowhere to put it.
    if (!found->saved.legacy) {
        FileImportJobControl converted = found->saved.control;
        if (!converted.legacySelection)
            co_return false;
        converted.legacySelection->coveredThrough = count;
        converted.revision = QUuid::createUuid();
        auto saving = saveControl(converted, found->job);
        co_return co_await std::move(saving);
    }
    // A record still in the old form is decoded, changed and written back in that form; recording
    // coverage does not convert it.
    std::optional<FileImportControl> control = decodeLegacyControl(found->job.controlJson);
    if (!control)
        co_return false;
    control->coveredThrough = count;
    const std::optional<std::string> text = encodedJobRecordJSON(*control);
    if (!text)
        co_return false;
    auto saving = saveControlText(*text, found->job);
    co_return co_await std::move(saving);
}

// Returns at most one receipt per key, the accepted quit before the unconfirmed heartbeat. A
// second call finds nothing unless a new receipt was written in between.
std::vector<UnfinishedJobs::QuitReceipt> UnfinishedJobs::takeQuitReceipts()
{
    std::vector<QuitReceipt> receipts;
    if (!m_services.preferences)
        return receipts;
    // Each is used by this launch only: a receipt left behind would excuse every later crash of
    // the same try.
    bool stored = false;
    for (const char* key : {kAcceptedQuitKey, kUnconfirmedHeartbeatKey}) {
        if (const std::optional<std::string> text = m_services.preferences->stringValue(key))
            if (const std::optional<QuitReceipt> receipt = QuitReceipt::decode(*text))
                receipts.push_back(*receipt);
        // Asks whether anything is stored, not whether it decoded, so an unreadable receipt is
        // removed as well and does not turn up at every launch.
        if (m_services.preferences->hasStoredValue(key)) {
            m_services.preferences->remove(key);
            stored = true;
        }
    }
    if (stored)
        m_services.preferences->synchronize();
    return receipts;
}

// True means the count is right or there was nothing to correct, including for an old-format job.
// False means the row could not be read or the catalogue did not take the counts.
QCoro::Task<bool> UnfinishedJobs::confirmLoggedFailureCount(std::shared_ptr<FileImportCarryOn> job)
{
    QPointer self(this);
    auto confirming = updateOpenRunCounts(job, true, [](const SavedJob& found) {
        return reconciledOpenRunCounts(found.job, found.saved);
    });
    const bool confirmed = co_await std::move(confirming);
    if (self && !confirmed)
        scanLog().error("File Import could not confirm the logged failure count for job " + std::to_string(job->runId) +
                        ".");
    co_return confirmed;
}

// Unlike the failure count check, this passes false for refuseLegacy, so old-format jobs reach
// passRunCounts too. The answer is not handed on to the caller.
QCoro::Task<void> UnfinishedJobs::raiseRunCountsAfterPass(std::shared_ptr<FileImportCarryOn> job, ImportResult result)
{
    // The result moves into the callback because the counts are worked out later, from the row as
    // it stands once access is granted.
    auto raising = updateOpenRunCounts(job, false, [result = std::move(result)](const SavedJob& found) {
        return passRunCounts(found.job, found.saved, result);
    });
    co_await std::move(raising);
}

// Shared path for changing the counts of a run without closing it. The counts callback sees the
// freshly read job and returns the wanted numbers, or nothing when the row may stay as it is; that
// case answers true without a write.
QCoro::Task<bool> UnfinishedJobs::updateOpenRunCounts(
    std::shared_ptr<FileImportCarryOn> job, bool refuseLegacy,
    std::function<std::optional<FileImportRunClose>(const SavedJob&)> counts)
{
    QPointer self(this);
    auto body = [this, self, job, refuseLegacy, counts = std::move(counts)]() -> QCoro::Task<bool> {
        auto reading = currentSavedJob(job);
        const std::optional<SavedJob> found = co_await std::move(reading);
        if (!self || !found)
            co_return false;
        if (refuseLegacy && found->saved.legacy)
            co_return true;  // an old-format job keeps no settled count: nothing to confirm
        if (!m_services.catalogue.updateRunCounts)
            co_return false;
        const std::optional<FileImportRunClose> wanted = counts(*found);
        if (!wanted)
            co_return true;
        auto updating = m_services.catalogue.updateRunCounts(found->job.runId, wanted->total, wanted->succeeded,
                                                             wanted->skipped, wanted->failed);
        const bool updated = co_await std::move(updating);
        if (self && updated)
            emit operationLogDidChange();
        co_return updated;
    };
    auto updating = m_gate.withControlAccess(ControlQueue::forRow(job->runId), std::move(body));
    co_return co_await std::move(updating);
}

// Safe to ask at any time in the sense that an unfinished job is left as it is. The in-memory job
// decides whether a close is worth trying, the saved row decides whether it happens, and the job
// is dropped from memory last.
QCoro::Task<void> UnfinishedJobs::closeIfFinished(std::shared_ptr<FileImportCarryOn> job)
{
    QPointer self(this);
    if (!job->allItemsDone())
        co_return;
    // A version 1 job closes once its coverage is recorded; a job that imported nothing at its
    // intake; any other at its culling hand-off.
    const bool legacy = job->legacyCoverageCount.has_value();
    const bool atIntake = !legacy && job->processingStage == FileImportStage::intake;
    // The condition reads as (legacy || atIntake) ? needsProcessing : stage is not the hand-off. A
    // version 1 job that still needs processing stops here, while any other job past intake goes
    // on only at cullingHandoff.
    if (legacy || atIntake ? job->needsProcessing : job->processingStage != FileImportStage::cullingHandoff) {
        // Its later stages are still owed and not held: the pass takes the job on.
        if (!legacy && !atIntake && !job->needsProcessing && !job->heldProcessingStage && isCurrent(*job)) {
            job->needsProcessing = true;
            scheduleResume();
        }
        co_return;
    }
    bool owesProcessing = false;
    bool notDue = false;  // the saved job is not ready to close yet: nothing to report
    // owesProcessing and notDue are locals taken by reference. They stay valid because this
    // coroutine waits for the body to end before it reads them.
    auto body = [this, self, job, legacy, atIntake, &owesProcessing, &notDue]() -> QCoro::Task<bool> {
        auto reading = currentSavedJob(job);
        const std::optional<SavedJob> found = co_await std::move(reading);
        // A row that cannot be read is a close not confirmed.
        if (!self || !found || !isCurrent(*job))
            co_return false;
        // What an earlier pass imported, or a saved job that has moved past its intake, still owes
        // its thumbnails and culling: asked for unless the job is held, waits or runs a turn.
        const FileImportJobControl& control = found->saved.control;
        // An intake job closes here only if it brought in nothing. If its row says 3 succeeded,
        // the close is given up and a pass is asked for instead.
        if (atIntake && !found->saved.legacy && !control.legacySelection &&
            (found->job.succeededCount > 0 || control.stage != FileImportStage::intake)) {
            // When one of these four holds, no pass is asked for now and the job simply stays
            // open.
            owesProcessing = !job->heldProcessingStage && !job->waitsForProcessingRelease &&
                             !job->waitsForProcessingReconnect && !job->processingTurnInFlight;
            co_return false;
        }
        // The job in memory picks the first two forms. For a version 1 job the saved record picks
        // between the last two, as it may or may not have been converted already.
        const std::optional<FileImportRunClose> close =
            atIntake              ? emptyIntakeClose(found->job, found->saved, job->discoveredInOnePass)
            : !legacy             ? cullingHandoffClose(found->job, found->saved, job->discoveredInOnePass)
            : found->saved.legacy ? legacyIntakeClose(found->job)
                                  : legacySelectionIntakeClose(found->job, found->saved);
        // Any other form or stage of the saved job is not due here.
        if (!close) {
            notDue = true;
            co_return false;
        }
        auto closing = m_services.catalogue.closeRun(job->runId, close->outcome, close->total, close->succeeded,
                                                     close->skipped, close->failed, close->summary);
        const bool closedNow = co_await std::move(closing);
        if (!self)
            co_return false;
        // Whatever the answer, the run may have changed.
        emit operationLogDidChange();
        if (closedNow)
            co_return true;
        // A close the core did not confirm stands when the run is no longer open.
        auto listing = m_services.catalogue.openCarryOnJobs();
        const coreapi::CarryOnJobsResult open = co_await std::move(listing);
        // A failed listing proves nothing, so it counts as not closed. With a good listing of runs
        // 4 and 9, run 7 counts as closed and run 9 does not.
        co_return open.ok && std::none_of(open.jobs.begin(), open.jobs.end(), [&job](const coreapi::CarryOnJob& row) {
            return row.runId == job->runId;
        });
    };
    auto closing = m_gate.withControlAccess(ControlQueue::forRow(job->runId), std::move(body));
    const bool closed = co_await std::move(closing);
    if (!self)
        co_return;
    // Set after the gated body has ended. The job may have been replaced during the wait, so it
    // must still be current before a pass is asked for it.
    if (owesProcessing && isCurrent(*job)) {
        job->needsProcessing = true;
        scheduleResume();
        co_return;
    }
    // An intake job that did not close leaves quietly; the error below speaks of photos handed to
    // culling, which is not its case.
    if (atIntake && !closed)
        co_return;
    if (!closed && !legacy && !notDue && isCurrent(*job))
        scanLog().error("File Import could not close job " + std::to_string(job->runId) +
                        " after its photos were handed to Intelligent Culling. It closes at the next opening.");
    if (!closed || !isCurrent(*job))
        co_return;
    // Both containers must lose the job together. The job parameter keeps the object alive for the
    // lines that follow.
    m_carryOnsByRun.erase(job->runId);
    m_carryOns.erase(std::remove(m_carryOns.begin(), m_carryOns.end(), job), m_carryOns.end());
    job->stopRunningStage();
    m_releasedRunIDs.erase(job->runId);
    scheduleImportBookmarkPrune();
    refreshWaitingLines();
    FileImportThumbnailHandoff::announceSkippedItems(job->runId, job->passSkips, m_carriedRunIDs, m_status);
    // Sent last, so that a listener finds the job gone from the lists and the waiting lines
    // already rebuilt.
    emit jobClosed(job->runId);
}

// Quitting and the heartbeat -----------------------------------------------------------------

void UnfinishedJobs::acceptQuit()
{
    // Set before anything else: from here heartbeatMayBeat refuses, and new item checks and
    // retries do not start.
    m_quitAccepted = true;
    stopHeartbeat();
    if (m_quitReceipt && m_services.preferences) {
        m_services.preferences->setString(kAcceptedQuitKey, m_quitReceipt->encoded());
        // Flushed at once, because the next launch depends on finding the receipt even if the
        // process ends right after this.
        m_services.preferences->synchronize();
    }
}

// One heartbeat runs at a time: the previous one is stopped first, which also raises the
// generation this one captures.
void UnfinishedJobs::startHeartbeat(FileImportAttempt attempt, FileImportStage stage)
{
    stopHeartbeat();
    // With both flags cleared, a confirmed beat of this heartbeat leaves alone a receipt that an
    // earlier one wrote.
    m_heartbeatReceiptWritten = false;
    m_heartbeatRemoveWhenConfirmed = false;
    connect(m_heartbeat.get(), &QTimer::timeout, this, [this, attempt, stage, generation = m_heartbeatGeneration] {
        beat(attempt, stage, generation);
    });
    m_heartbeat->start();
}

void UnfinishedJobs::stopHeartbeat()
{
    m_heartbeat->stop();
    // startHeartbeat adds a connection each time, so the old one must go or a timeout would also
    // beat for the earlier attempt.
    m_heartbeat->disconnect();
    ++m_heartbeatGeneration;  // a beat still saving ends without a word
}

// beat asks this before its save and again after it, as a quit, a lost hold or a changed binding
// can arrive during the wait.
bool UnfinishedJobs::heartbeatMayBeat(const FileImportAttempt& attempt) const
{
    if (m_quitAccepted || !isHeld(attempt.owner))
        return false;
    if (!m_services.bindings || m_services.bindings->isInvalidating() || m_services.bindings->baseline() != attempt.binding)
        return false;
    // A menu import's attempt runs before its job is carried on.
    const std::shared_ptr<FileImportCarryOn> job = carryOn(attempt.runId);
    return !job || isCurrent(*job);
}

// One beat: check, save a new sign of life under control access, note the outcome, set the timer
// again. The arguments are copies, as the timer's connection may be gone before the save answers.
QCoro::Task<void> UnfinishedJobs::beat(FileImportAttempt attempt, FileImportStage stage, uint64_t generation)
{
    QPointer self(this);
    if (!heartbeatMayBeat(attempt)) {
        stopHeartbeat();
        co_return;
    }
    // The touch works on the control as it stands when access is granted: another writer may
    // have saved since this beat began. A stopped heartbeat's touch still queued changes nothing.
    const auto touch = [this, stage, generation](FileImportJobControl& control) {
        // The generation is compared first, so a beat begun at generation 4 leaves the control
        // untouched once stopHeartbeat has moved it to 5.
        return generation == m_heartbeatGeneration && touchStageTry(control, stage, jobRecordDateNow());
    };
    auto beating = m_gate.withControlAccess(ControlQueue::forRow(attempt.runId), [=, this] {
        return updateAttemptControlHeld(attempt, std::nullopt, std::nullopt, std::nullopt, touch);
    });
    const bool confirmed = (co_await std::move(beating)).has_value();
    // A stale beat must neither write a receipt nor restart the timer, which may by now serve
    // another attempt.
    if (!self || generation != m_heartbeatGeneration)
        co_return;
    if (!heartbeatMayBeat(attempt)) {
        stopHeartbeat();
        co_return;
    }
    noteHeartbeat(confirmed, QuitReceipt{.jobID = attempt.jobID, .attemptID = attempt.attemptID, .stage = stage,
                                         .binding = attempt.binding});
    // Started after the save has answered, so the interval counts from here and slow saves do not
    // pile up.
    m_heartbeat->start();
}

// False means the control was not changed: the saved job is at another stage, or that stage has no
// running try to keep alive.
bool UnfinishedJobs::touchStageTry(FileImportJobControl& control, FileImportStage stage, double now)
{
    if (control.stage != stage)
        return false;
    // This is a copy; the new time reaches the control through setTries below.
    std::optional<FileImportTries> tries = control.tries(stage);
    if (!tries || !tries->running)
        return false;
    tries->markAlive(now);
    control.setTries(*tries, stage);
    return true;
}

// Follows a streak of beats. For fail, fail, confirm: the first writes the receipt, the second
// finds it written and writes nothing, the third removes it. Confirmed beats outside a streak do
// not touch the preferences.
void UnfinishedJobs::noteHeartbeat(bool confirmed, const QuitReceipt& receipt)
{
    platform::Preferences* preferences = m_services.preferences;
    if (!preferences)
        return;
    // One write per unconfirmed streak, one removal when a beat is confirmed again; each reaches
    // the disk before the next beat.
    if (!confirmed && !m_heartbeatReceiptWritten) {
        preferences->setString(kUnconfirmedHeartbeatKey, receipt.encoded());
        preferences->synchronize();
        m_heartbeatReceiptWritten = m_heartbeatRemoveWhenConfirmed = true;
    } else if (confirmed && m_heartbeatRemoveWhenConfirmed) {
        preferences->remove(kUnconfirmedHeartbeatKey);
        preferences->synchronize();
        m_heartbeatReceiptWritten = m_heartbeatRemoveWhenConfirmed = false;
    } else if (confirmed) {
        m_heartbeatRemoveWhenConfirmed = false;
    } else {
        m_heartbeatRemoveWhenConfirmed = m_heartbeatReceiptWritten;
    }
}

}  // namespace ovelmere
