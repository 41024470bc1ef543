#include "app/fileimport/unfinished/UnfinishedJobs.h"

#include <algorithm>

#include <QPointer>
#include <QTimer>

#include "app/fileimport/unfinished/UnfinishedJobsSupport.h"
#include "app/scan/common/BootClockWait.h"
#include "platform/prefs/Preferences.h"

// The carry-on pass, one step at a time: the library step, an attempt's begin and an item read under it.

namespace ovelmere {

using namespace unfinishedjobs;

void UnfinishedJobs::scheduleResume()
{
    if (m_resumeScheduled)
        return;
    m_resumeScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_resumeScheduled = false;
        m_handoff->resumeRan();
        refreshWaitingLines();
        runPass();
    });
}

void UnfinishedJobs::waitForOtherWork()
{
    if (m_otherWorkWait)
        return;
    m_otherWorkWait = true;
    otherWorkWait();
}

QCoro::Task<void> UnfinishedJobs::otherWorkWait()
{
    QPointer self(this);
    for (;;) {
        auto sleeping = sleepOnBootClock(std::chrono::seconds(1));
        co_await std::move(sleeping);
        if (!self)
            co_return;
        // A quit, a catalogue other than the jobs', or no busy test to ask: the next event that
        // runs the pass starts a new wait if one is still needed.
        if (m_quitAccepted || (!m_carryOnAllowed && m_releasedRunIDs.empty()) || !m_handoff->jobBindingStands() ||
            !m_isLibraryBusy) {
            m_otherWorkWait = false;
            co_return;
        }
        const bool busy = m_passRunning || m_reservation || !m_attemptRunIDs.empty() ||
                          (m_services.isScanning && m_services.isScanning()) || m_isLibraryBusy(std::nullopt);
        if (!busy)
            break;
    }
    m_otherWorkWait = false;
    wakeDeferredItems();
    scheduleResume();
}

void UnfinishedJobs::endPassStep(const FileImportReservation& reservation)
{
    m_passRunning = false;
    m_status.setCarryingOnByItself(false, false);
    if (isHeld(reservation))
        releaseLibrary(reservation);
    else
        scheduleResume();
}

QCoro::Task<void> UnfinishedJobs::runPass()
{
    QPointer self(this);
    if (m_quitAccepted || m_passRunning || (!m_carryOnAllowed && m_releasedRunIDs.empty()))
        co_return;
    // Nothing carries on under a catalogue other than the one the jobs were read under.
    if (const std::optional<ScanCatalogueBindingValue>& memo = m_handoff->jobBinding();
        memo && (!m_services.bindings || m_services.bindings->isInvalidating() || m_services.bindings->baseline() != *memo))
        co_return;
    std::vector<std::shared_ptr<FileImportCarryOn>> candidates;
    for (const std::shared_ptr<FileImportCarryOn>& job : m_carryOns)
        if (isCurrent(*job) && !m_attemptRunIDs.contains(job->runId) &&
            (runsByItself() || m_releasedRunIDs.contains(job->runId)))
            candidates.push_back(job);
    const bool libraryWorkOwed =
        m_carryOnAllowed && (m_handoff->owedFollowUps() || m_handoff->thumbnailVerificationOwed());
    if (candidates.empty() && !libraryWorkOwed)
        co_return;
    // Other library work comes first: look again in a second.
    const bool busy = m_reservation || !m_attemptRunIDs.empty() || (m_services.isScanning && m_services.isScanning()) ||
                      !m_isLibraryBusy || m_isLibraryBusy(std::nullopt);
    if (busy) {
        waitForOtherWork();
        co_return;
    }
    // Items and stages put off by other work are woken once the library has been free for a moment.
    if (std::any_of(candidates.begin(), candidates.end(), [](const std::shared_ptr<FileImportCarryOn>& job) {
            return job->waitsForProcessingRelease || hasItemIn(*job, {State::deferred});
        }))
        waitForOtherWork();
    // Until the saved jobs are read, the owed follow-ups that need no verified job go ahead.
    if (m_carryOnAllowed && !m_savedJobsRead && m_handoff->thumbnailVerificationOwed())
        if (const std::optional<FileImportThumbnailHandoff::OwedFollowUps> owed = m_handoff->owedFollowUps())
            m_handoff->runOwedFollowUps(*owed, true);
    // A recorded hand-off that no thumbnail build serves any more is abandoned and tried again.
    if (runsByItself() && m_handoff->thumbnailHandoffID() && !m_handoff->thumbnailHandoffInFlight() &&
        !(m_services.preferences && m_services.preferences->boolValue("thumbnailBuildInProgress"))) {
        m_handoff->thumbnailHandoffID().reset();
        m_handoff->scheduleThumbnailCheckRetry(false);
    }
    if (!m_itemReader) {
        auto stepping = runLibraryStep(std::move(candidates));
        co_await std::move(stepping);
        co_return;
    }
    // An item that comes back after its job moved past its intake is read too: the read takes
    // the job back to its intake.
    for (const std::shared_ptr<FileImportCarryOn>& job : candidates) {
        for (FileImportCarryOn::Item& item : job->items) {
            if (item.state != State::ready)
                continue;
            const auto scope = m_readyScopes.find({job->runId, item.id});
            if (scope == m_readyScopes.end() || !scope->second) {
                if (!item.pickLetGo || !item.pick) {
                    // Nothing holds the item open: it waits for its volume or Try Again.
                    item.state = State::missing;
                    refreshWaitingLines();
                    continue;
                }
                // Its opened pick was let go for want of room in its lane: it is opened again
                // once the lane has room, one re-acquisition a drive.
                const FileImportProbeRoot root = FileImportProbeRoot::forPick(*item.pick);
                const FileImportProbes::Lane lane = FileImportProbes::lane(*item.pick);
                if (m_reacquisitionByRoot.contains(root) || !laneHasRoom(lane))
                    continue;
                startItemCheck(job, item);
                if (item.state == State::checking) {
                    item.reacquiring = true;
                    m_reacquisitionByRoot[root] = lane;
                }
                continue;
            }
            const std::optional<FileImportReservation> reservation = reserveLibrary();
            if (!reservation)
                co_return;
            std::shared_ptr<FileImportScopedPick> held = scope->second;
            m_readyScopes.erase(scope);
            // The grace counts from the last item read: one pending now starts again later.
            m_checkingGraceElapsed = false;
            m_checkingGracePending = false;
            ++m_checkingGraceGeneration;
            m_passRunning = true;
            ++m_passSteps;
            m_status.setCarryingOnByItself(true, true);
            auto reading = readItem(job, item.id, held, *reservation);
            co_await std::move(reading);
            if (!self)
                co_return;
            // Given back while the step still runs: its own release wakes no deferred item.
            releaseLibrary(*reservation);
            m_passRunning = false;
            m_status.setCarryingOnByItself(false, false);
            scheduleResume();
            co_return;
        }
    }
    // A job at its culling hand-off waits while thumbnails are still owed.
    const bool thumbnailsOwed = runsByItself() && m_processingRunner && m_handoff->thumbnailsStillOwed();
    if (thumbnailsOwed)
        for (const std::shared_ptr<FileImportCarryOn>& job : candidates)
            if (job->needsProcessing && job->processingStage == FileImportStage::cullingHandoff) {
                m_handoff->waitForThumbnails();
                break;
            }
    // Checks that do not answer hold a job's intake for a grace only, counted from the last item read.
    if (m_processingRunner && !m_checkingGraceElapsed && !m_checkingGracePending)
        for (const std::shared_ptr<FileImportCarryOn>& job : candidates)
            if (job->needsProcessing && job->processingStage == FileImportStage::intake && !job->legacyCoverageCount &&
                hasItemIn(*job, {State::checking}) &&
                !hasItemIn(*job, {State::ready, State::reading, State::editing, State::deferred})) {
                startCheckingGrace();
                break;
            }
    for (const std::shared_ptr<FileImportCarryOn>& job : candidates) {
        // A version 1 job's intake is finished by the whole-library check, never by a turn. A hold
        // alone keeps no job back: one held for Try Again owes no processing until then.
        if (!job->needsProcessing ||
            (job->processingStage == FileImportStage::intake && (job->legacyCoverageCount || intakeBlocked(*job))) ||
            (thumbnailsOwed && job->processingStage == FileImportStage::cullingHandoff))
            continue;
        const std::optional<FileImportReservation> reservation = reserveLibrary();
        if (!reservation)
            co_return;
        m_passRunning = true;
        ++m_passSteps;
        m_status.setCarryingOnByItself(true, false);
        auto turning = runProcessingTurn(job);
        co_await std::move(turning);
        if (!self)
            co_return;
        // Given back while the step still runs: a stage put off is not tried again at once.
        releaseLibrary(*reservation);
        m_passRunning = false;
        m_status.setCarryingOnByItself(false, false);
        co_return;
    }
    auto stepping = runLibraryStep(std::move(candidates));
    co_await std::move(stepping);
}

void UnfinishedJobs::startCheckingGrace()
{
    m_checkingGracePending = true;
    afterOnBootClock(this, m_services.checkingGrace, [this, generation = m_checkingGraceGeneration] {
        if (generation != m_checkingGraceGeneration)
            return;
        m_checkingGracePending = false;
        m_checkingGraceElapsed = true;
        scheduleResume();
    });
}

bool UnfinishedJobs::hasItemIn(const FileImportCarryOn& job, std::initializer_list<State> states)
{
    return std::any_of(job.items.begin(), job.items.end(), [states](const FileImportCarryOn::Item& item) {
        return std::find(states.begin(), states.end(), item.state) != states.end();
    });
}

bool UnfinishedJobs::intakeBlocked(const FileImportCarryOn& job) const
{
    // Items waiting for their drive, for a person or for Try Again do not hold the intake: their
    // photos are processed when they are read.
    return hasItemIn(job, {State::ready, State::reading, State::deferred, State::editing}) ||
           (!m_checkingGraceElapsed && hasItemIn(job, {State::checking}));
}

QCoro::Task<void> UnfinishedJobs::runLibraryStep(std::vector<std::shared_ptr<FileImportCarryOn>> candidates)
{
    if (!runsByItself())
        co_return;
    FileImportThumbnailHandoff& handoff = *m_handoff;
    const auto runOwed = [&handoff](bool stillSettling) {
        if (const std::optional<FileImportThumbnailHandoff::OwedFollowUps> owed = handoff.owedFollowUps())
            handoff.runOwedFollowUps(*owed, stillSettling);
    };
    if (handoff.thumbnailHandoffID()) {
        handoff.waitForThumbnails();
        runOwed(false);
        co_return;
    }
    std::vector<int64_t> legacy;
    for (const std::shared_ptr<FileImportCarryOn>& job : candidates)
        if (job->needsProcessing && job->processingStage == FileImportStage::intake && job->legacyCoverageCount)
            legacy.push_back(job->runId);
    // Checks still out get a grace before the whole-library check of version 1 jobs goes ahead
    // without them; every item read opens a new one.
    const bool checking = std::any_of(candidates.begin(), candidates.end(), [](const auto& job) {
        return std::any_of(job->items.begin(), job->items.end(),
                           [](const FileImportCarryOn::Item& item) { return item.state == State::checking; });
    });
    if (!legacy.empty() && m_itemReader && checking && !m_checkingGraceElapsed) {
        if (!m_checkingGracePending)
            startCheckingGrace();
        co_return;
    }
    const bool buildOwed = m_services.preferences && m_services.preferences->boolValue("thumbnailBuildInProgress");
    bool due = !legacy.empty();
    if (handoff.thumbnailVerificationOwed())
        due = true;
    else if (handoff.owedFollowUps() && handoff.owedFollowUps()->thumbnails)
        due = !legacy.empty() || buildOwed;
    if (!due) {
        runOwed(false);
        co_return;
    }
    if (handoff.thumbnailCheckRetryPending()) {
        runOwed(true);
        co_return;
    }
    const std::vector<int64_t>& waiting = handoff.thumbnailCheckWaitingRuns();
    if (handoff.thumbnailCheckStopped() && !legacy.empty() &&
        std::any_of(legacy.begin(), legacy.end(), [&waiting](int64_t runId) {
            return std::find(waiting.begin(), waiting.end(), runId) == waiting.end();
        })) {
        handoff.resetThumbnailCheckRetries();
        refreshWaitingLines();
    }
    if (handoff.thumbnailCheckStopped()) {
        runOwed(false);
        co_return;
    }
    // The build of the last hand-off still runs, or its settle does; either asks for the pass
    // again when it ends.
    if (handoff.thumbnailBuildInFlight() || handoff.thumbnailHandoffInFlight() || !m_followUps.loadWholeLibraryRecords)
        co_return;
    const std::optional<FileImportReservation> reservation = reserveLibrary();
    if (!reservation) {
        waitForOtherWork();
        co_return;
    }
    m_passRunning = true;
    ++m_passSteps;
    m_status.setCarryingOnByItself(true, true);
    // Every way out of the hand-off ends the step and hands the library back.
    auto handing = handoff.handOffThumbnails(*reservation, std::move(legacy));
    co_await std::move(handing);
}

QCoro::Task<std::optional<FileImportAttempt>> UnfinishedJobs::beginIntake(std::shared_ptr<FileImportCarryOn> job,
                                                                          std::optional<QUuid> itemID,
                                                                          std::optional<FileImportTries>* heldTries,
                                                                          bool* stageMoved,
                                                                          std::function<bool()> mayBegin)
{
    QPointer self(this);
    if (!m_reservation || m_quitAccepted)
        co_return std::nullopt;
    auto reading = savedJob(job->runId);
    const std::optional<SavedJob> found = co_await std::move(reading);
    if (!self || !found || found->saved.legacy || !m_reservation || (mayBegin && !mayBegin()))
        co_return std::nullopt;
    const FileImportJobChoice& choice = found->saved.choice;
    const FileImportJobControl& control = found->saved.control;
    // One intake at a time under the hold: a job being begun, or another job resumed, comes first.
    if (m_intakeRequest) {
        const auto* resuming = std::get_if<IntakeResuming>(&*m_intakeRequest);
        if (!resuming || resuming->jobID != choice.jobID)
            co_return std::nullopt;
    }
    m_intakeRequest = IntakeResuming{.jobID = choice.jobID};
    // A stage runs only while the saved job is at it; one that moved on is for the caller to follow.
    if (!itemID && control.stage != job->processingStage) {
        if (stageMoved)
            *stageMoved = true;
        co_return std::nullopt;
    }
    const FileImportAttempt current{.runId = job->runId, .jobID = choice.jobID, .attemptID = control.attemptID,
                                    .binding = choice.binding, .owner = *m_reservation,
                                    .cullingRequestID = control.cullingRequestID};
    const FileImportStage stage = itemID ? FileImportStage::intake : job->processingStage;
    // The try starts on top of the stored one; one that already failed twice holds instead.
    FileImportJobControl probe = control;
    if (itemID)
        probe.intakeItemID = *itemID;
    const FileImportTries::Progress progress = progressMeasure(found->job, choice, probe);
    const FileImportTries tries = FileImportTries::reconciled(probe.tries(stage), job->runId, progress);
    if (tries.triesWithoutProgress >= kHeldAfterTries) {
        *heldTries = tries;
        co_return std::nullopt;
    }
    const bool debugger = m_services.underDebugger();
    const FileImportStage jobStage = job->processingStage;
    // What the run had added when an item's try began: the try's own inserts are counted from it.
    const uint64_t addedAtStart = found->job.succeededCount;
    const QUuid attemptID = QUuid::createUuid();
    // The receipt stands before the try is saved as running: a quit accepted while that save is
    // confirmed still leaves it for the next opening.
    m_quitReceipt = QuitReceipt{.jobID = choice.jobID, .attemptID = attemptID, .stage = stage,
                                .binding = choice.binding};
    auto updating = updateAttemptControl(
        current, attemptID, control.revision, itemID,
        [itemID, tries, progress, debugger, stage, jobStage, addedAtStart](FileImportJobControl& c) {
            FileImportTries started = startedTry(tries, progress, debugger);
            if (itemID) {
                started.addedAtIntakeStart = addedAtStart;
                if (!c.intakeTriesByItem)
                    c.intakeTriesByItem.emplace();
                (*c.intakeTriesByItem)[uuidRecordText(*itemID)] = started;
            } else {
                c.stage = jobStage;
                c.setTries(started, stage);
            }
        });
    const std::optional<FileImportJobControl> saved = co_await std::move(updating);
    if (!self)
        co_return std::nullopt;
    if (!saved || !isHeld(current.owner) || m_quitAccepted) {
        // A stage's try that may have been saved as running is this attempt's: Try Again may end it.
        if (!saved && !itemID)
            job->unconfirmedStageTryID = attemptID;
        if (!m_quitAccepted)
            m_quitReceipt.reset();
        co_return std::nullopt;
    }
    co_return FileImportAttempt{.runId = job->runId, .jobID = choice.jobID, .attemptID = saved->attemptID,
                                .binding = choice.binding, .owner = current.owner,
                                .cullingRequestID = saved->cullingRequestID};
}

FileImportCarryOn::State UnfinishedJobs::itemState(const std::optional<ImportResult>& result, QUuid itemID,
                                                   const FileImportPick& pick, const std::set<std::string>& unreadable)
{
    if (!result)
        return State::missing;
    if (!result->verificationFailures.empty())
        return State::unverified;
    if (result->rootResults.empty()) {
        if (!result->storageIssues.empty())
            return State::failed;
        return result->lookupIssues.count != 0 ? State::missing : State::done;
    }
    if (result->rootResults.size() > 1)
        return State::failed;
    const FileImportRootResult& root = result->rootResults.front();
    if (root.path != pick.path || root.itemID != itemID)
        return State::failed;
    return FileImportCarryOn::Item::verdict(*result, root, pick, unreadable, false);
}

std::set<std::string> UnfinishedJobs::unreadablePaths(const ImportResult& result, const FileImportPick& pick)
{
    std::set<std::string> paths;
    for (const std::string& path : result.unreadablePaths)
        if (pick.covers(path))
            paths.insert(path);
    for (const ImportMetadataFailure& failure : result.metadataFailures)
        if (!failure.failure.stopsImport && pick.covers(failure.path))
            paths.insert(failure.path);
    return paths;
}

void UnfinishedJobs::reportUnsavedLogDetails(const ImportResult& result)
{
    if (result.unsavedLogEvents.empty() && !result.scanLogCloseUnconfirmed)
        return;
    scanLog().error("File Import: " + std::to_string(result.unsavedLogEvents.size()) +
                    " import detail(s) could not be saved to Logging; the scanner wrote them to the system log.");
    if (result.scanLogCloseUnconfirmed)
        scanLog().error("File Import: Logging could not confirm that it recorded the end of this import.");
    m_status.setTransientNotice(
        "Logging could not save every detail of a File Import. The details were written to the system log.", false);
}

void UnfinishedJobs::endItemRead(const std::shared_ptr<FileImportCarryOn>& job, QUuid itemID, State next,
                                 uint64_t generation)
{
    FileImportCarryOn::Item* item = job->item(itemID);
    if (!item || item->state != State::reading)
        return;
    item->state = next;
    // A wake that came while the item was read passed it by: it is checked now. Otherwise the
    // pass's wait for other work wakes it once the library is free.
    if (next == State::deferred && generation != m_carryOnGeneration && !m_quitAccepted)
        startItemCheck(job, *item);
}

void UnfinishedJobs::parkReadItem(const std::shared_ptr<FileImportCarryOn>& job, QUuid itemID,
                                  const FileImportReservation& reservation, uint64_t generation)
{
    endItemRead(job, itemID, libraryBusyFor(reservation) ? State::deferred : State::failed, generation);
}

QCoro::Task<void> UnfinishedJobs::readItem(std::shared_ptr<FileImportCarryOn> job, QUuid itemID,
                                           std::shared_ptr<FileImportScopedPick> scope,
                                           FileImportReservation reservation)
{
    QPointer self(this);
    FileImportCarryOn::Item* item = job->item(itemID);
    if (!item)
        co_return;
    const uint64_t generation = m_carryOnGeneration;
    item->state = State::reading;
    item->lastReconnect = reconnectStamp(*item);
    item->checkAgain = false;
    refreshWaitingLines();
    const FileImportPick readPick = scope->pick();
    // The job takes the item only while it is still being read at the pick that was opened (a
    // saved job not in the tracked form, or an item whose tries are used up, is not begun either).
    std::optional<FileImportTries> usedUp;
    auto beginning = beginIntake(job, itemID, &usedUp, nullptr, [this, job, itemID, readPick] {
        const FileImportCarryOn::Item* now = job->item(itemID);
        return !m_quitAccepted && now && now->state == State::reading && now->pick == readPick;
    });
    const std::optional<FileImportAttempt> attempt = co_await std::move(beginning);
    if (!self)
        co_return;
    if (!attempt) {
        parkReadItem(job, itemID, reservation, generation);
        refreshWaitingLines();
        co_return;
    }
    // The read takes a job that had moved on back to its intake: what it adds is processed after
    // it, and whatever held its later stage is over.
    if (job->processingStage != FileImportStage::intake)
        job->liftProcessingHold();
    job->processingStage = FileImportStage::intake;
    job->heldProcessingStage.reset();
    job->processingItemID.reset();
    startHeartbeat(*attempt, FileImportStage::intake);
    // Other work that took the library since the attempt began keeps the item unread.
    std::optional<ImportResult> read;
    if (!m_quitAccepted && isHeld(reservation) && m_isLibraryBusy && !m_isLibraryBusy(reservation)) {
        m_status.setPassInFlight(true, !m_releasedRunIDs.contains(job->runId));
        const std::string url = scope->url();
        auto reading = m_itemReader({url}, *attempt, {scope});
        read = co_await std::move(reading);
        if (!self)
            co_return;
        m_status.setPassInFlight(false, true);
    }
    scope.reset();
    // The receipt stays until the try's end is recorded: a quit accepted meanwhile leaves it on
    // disk, so the next opening does not count a try that the quit cut short.
    stopHeartbeat();
    if (read) {
        if (read->imported > 0)
            emit catalogueDidChange();
        reportUnsavedLogDetails(*read);
        if (!read->admissionDeferred)
            job->noteItemPassSkips(itemID, *read);
        // What the pass added owes thumbnails whatever becomes of the item; a job that added
        // nothing may close at its intake.
        if (read->imported > 0 || read->savedAddedCount.value_or(0) > 0)
            job->needsProcessing = true;
    }
    // The pass names its root by the pick it read, which for an item chosen again is the new
    // pick rather than the item the job knows it by. A drive found gone leaves the item missing.
    State verdict = itemState(read, readPick.itemID, readPick,
                              read ? unreadablePaths(*read, readPick) : std::set<std::string>{});
    if (read && verdict != State::done && !read->rootResults.empty() && read->rootResults.front().driveFoundGone)
        verdict = State::missing;
    const bool paused = read && read->pausedEarly;
    const bool putOff = read && read->admissionDeferred;
    const bool stopped = read && std::any_of(read->metadataFailures.begin(), read->metadataFailures.end(),
                                             [](const ImportMetadataFailure& f) { return f.failure.stopsImport; });
    // A read that paused, was put off, did not run, or found its place gone or not the one chosen
    // tried nothing: its try ends uncounted. Only a read in full settles; any other counts.
    const bool triedNothing = paused || putOff || verdict == State::missing || verdict == State::unverified;
    const bool settles = !triedNothing && !stopped && verdict == State::done;
    const bool failedTry = !triedNothing && !settles;
    const uint64_t failures =
        settles && !read->rootResults.empty() ? settledFailures(*read, read->rootResults.front(), readPick) : 0;
    const uint32_t imported = read ? read->imported : 0;
    bool firstSettled = false;  // nothing of the job was settled before this pass
    // A quit accepted before the end is written also keeps the item from settling and the try from
    // counting, as the pass may have stopped short.
    auto recording = updateFileImportControl(
        *attempt, [this, itemID, settles, failedTry, failures, imported, &firstSettled](FileImportJobControl& c) {
            const std::string key = uuidRecordText(itemID);
            if (settles && !m_quitAccepted) {
                firstSettled = c.settledItemIDs.empty();
                if (c.settledItemIDs.insert(itemID).second)
                    addSettledFailures(c, failures);
                if (c.intakeTriesByItem)
                    c.intakeTriesByItem->erase(key);
                return;
            }
            if (std::optional<FileImportTries> tries = c.intakeTries(itemID)) {
                FileImportTries::Progress progress = bestOf(*tries);
                progress.committedInserts += imported;
                tries->finishTry(progress, failedTry && !m_quitAccepted);
                (*c.intakeTriesByItem)[key] = *tries;
            }
        });
    const std::optional<FileImportJobControl> saved = co_await std::move(recording);
    if (!self)
        co_return;
    m_quitReceipt.reset();
    if (!saved) {
        scanLog().error("File Import could not record what job " + std::to_string(job->runId) +
                        " read. It waits for Try Again or the next opening.");
        endItemRead(job, itemID, State::failed, generation);
        refreshWaitingLines();
        co_return;
    }
    job->forgottenIDs = saved->forgottenItemIDs;
    if (read && !putOff && isCurrent(*job)) {
        auto raising = raiseRunCountsAfterPass(job, *read);
        co_await std::move(raising);
        if (!self)
            co_return;
    }
    if (saved->settledItemIDs.contains(itemID)) {
        if (!(item = job->item(itemID)))
            co_return;
        item->state = State::done;
        if (failures > 0) {
            auto confirming = confirmLoggedFailureCount(job);
            co_await std::move(confirming);
            if (!self)
                co_return;
        }
        item = job->item(itemID);
        if (item && item->state == State::done) {
            if (firstSettled && job->allItemsDone())
                job->discoveredInOnePass = read->discovered;
            if (job->allItemsDone() && !job->needsProcessing) {
                refreshWaitingLines();
                auto closing = closeIfFinished(job);
                co_await std::move(closing);
                if (!self)
                    co_return;
            }
        }
    } else if (const std::optional<FileImportTries> tries = saved->intakeTries(itemID);
               tries && tries->triesWithoutProgress >= kHeldAfterTries) {
        // Held for Try Again, which the return of access to its place runs by itself.
        endItemRead(job, itemID, State::held, generation);
        if ((item = job->item(itemID)) && item->state == State::held)
            scheduleHeldItemRetry(job, *item);
    } else if (!read) {
        // The library was taken, or the quit came, before the reader ran.
        parkReadItem(job, itemID, reservation, generation);
    } else if (paused) {
        // What paused the pass stops the job's other items too until Try Again.
        endItemRead(job, itemID, State::failed, generation);
        for (FileImportCarryOn::Item& other : job->items) {
            if (other.id == itemID || !other.pick || other.state == State::editing || other.state == State::done)
                continue;
            withdrawProbe(job->runId, other.id);
            endReacquisition(other);
            other.ticket = m_nextTicket++;
            m_readyScopes.erase({job->runId, other.id});
            other.state = State::failed;
        }
    } else if (putOff) {
        endItemRead(job, itemID, State::deferred, generation);
    } else if (verdict == State::missing || verdict == State::unverified) {
        endItemRead(job, itemID, verdict, generation);
        // Access that came back during the read is looked at now rather than at the next grant.
        if ((item = job->item(itemID)) && item->state == verdict && item->checkAgain && !m_quitAccepted) {
            item->checkAgain = false;
            item->lastReconnect = reconnectStamp(*item);
            startItemCheck(job, *item);
        }
    } else {
        endItemRead(job, itemID, State::failed, generation);
    }
    refreshWaitingLines();
}

}  // namespace ovelmere
