#include "app/fileimport/unfinished/UnfinishedJobs.h"

#include <algorithm>

#include <QPointer>
#include <QTimer>

#include "app/fileimport/unfinished/UnfinishedJobsSupport.h"
#include "app/infrastructure/queues/AdmissionDeadline.h"

// The stages after intake: a processing turn, its holds, the advance retries and the waits it ends with.

namespace ovelmere {

using namespace unfinishedjobs;

QCoro::Task<void> UnfinishedJobs::runProcessingTurn(std::shared_ptr<FileImportCarryOn> job)
{
    QPointer self(this);
    const std::optional<FileImportReservation> reservation = m_reservation;
    m_carriedRunIDs.insert(job->runId);
    job->processingTurnInFlight = true;
    job->advanceRetry.reset();
    // What the last turn waited for is over; a hold stays until this turn's try has begun.
    job->processingLabelPath.reset();
    job->processingLabelText.reset();
    job->waitsForProcessingReconnect = false;
    job->waitsForProcessingRelease = false;
    job->processingPaused = false;
    job->processingNamedItems.clear();
    const auto finish = [&] {
        job->processingTurnInFlight = false;
        refreshWaitingLines();
    };
    if (job->processingStage == FileImportStage::intake && !m_quitAccepted &&
        (job->legacyCoverageCount || intakeBlocked(*job))) {
        // Items still to be read first; a version 1 job's intake closes through the library check.
        job->needsProcessing = true;
        finish();
        co_return;
    }
    if (job->processingStage == FileImportStage::intake) {
        // No item is still to be read now: the intake closes and its tries end. A run that added
        // nothing has no thumbnails to make and closes at its intake instead, once every item is in.
        bool nothingImported = false;
        auto closing = changeControl(job, [this, &nothingImported](const coreapi::CarryOnJob& row,
                                                                   const FileImportJobChoice&,
                                                                   FileImportJobControl& c) {
            if (m_quitAccepted || c.legacySelection)
                return false;
            if (row.succeededCount == 0) {
                nothingImported = true;
                return false;
            }
            if (auto intake = c.triesByStage.find("intake"); intake != c.triesByStage.end())
                intake->second.finishTry(bestOf(intake->second), false);
            if (c.intakeTriesByItem)
                for (auto& [key, tries] : *c.intakeTriesByItem)
                    tries.finishTry(bestOf(tries), false);
            c.stage = FileImportStage::thumbnail;
            return true;
        });
        const std::optional<FileImportJobControl> moved = co_await std::move(closing);
        if (!self)
            co_return;
        if (nothingImported) {
            job->needsProcessing = false;
            auto closingAtIntake = closeIfFinished(job);
            co_await std::move(closingAtIntake);
            if (!self)
                co_return;
            finish();
            co_return;
        }
        if (!moved) {
            if (!m_quitAccepted && isCurrent(*job)) {
                // The saved job may have moved on meanwhile: it is followed first.
                auto holding = holdProcessing(job, FileImportStage::intake);
                co_await std::move(holding);
                if (!self)
                    co_return;
                if (job->processingStage != FileImportStage::intake) {
                    job->advanceRetrySeconds = 1;
                } else if (isCurrent(*job)) {
                    scanLog().error("File Import could not record the thumbnail stage of job " +
                                    std::to_string(job->runId) + ". It will try again.");
                    job->heldProcessingStage.reset();
                    job->processingItemID.reset();
                    scheduleAdvanceRetry(job);
                }
            }
            finish();
            co_return;
        }
        job->processingStage = FileImportStage::thumbnail;
        job->advanceRetrySeconds = 1;
    }
    while (!m_quitAccepted && isCurrent(*job)) {
        const FileImportStage stage = job->processingStage;
        // The hand-over to culling waits while thumbnails are still owed: the pass, which holds the
        // job back until they are settled, runs it then.
        if (stage == FileImportStage::cullingHandoff && runsByItself() && m_processingRunner &&
            m_handoff->thumbnailsStillOwed()) {
            job->needsProcessing = true;
            break;
        }
        std::optional<FileImportTries> held;
        bool stageMoved = false;
        auto beginning = beginIntake(job, std::nullopt, &held, &stageMoved);
        const std::optional<FileImportAttempt> attempt = co_await std::move(beginning);
        if (!self)
            co_return;
        if (!attempt) {
            if (held) {
                job->heldProcessingStage = stage;
                job->processingItemID = job->namedItem();
                job->needsProcessing = false;
            } else if (stageMoved) {
                // Another writer moved the saved job on: the job follows it.
                auto holding = holdProcessing(job, stage);
                co_await std::move(holding);
                if (!self)
                    co_return;
                if (job->processingStage != stage)
                    job->advanceRetrySeconds = 1;
            } else if (!m_quitAccepted && isCurrent(*job)) {
                if (libraryBusyFor(reservation)) {
                    // Other work holds the library: the stage waits for it to be let go.
                    endTurnWaiting(job, stage, m_openingGeneration,
                                   ProcessingResult::of(ProcessingResult::Kind::deferred));
                } else {
                    // The saved job could not be read, or the attempt not begun: looked at again
                    // after a pause rather than by the very next pass.
                    scheduleAdvanceRetry(job);
                }
            }
            break;
        }
        job->heldProcessingStage.reset();
        job->processingItemID.reset();
        job->unconfirmedStageTryID.reset();
        startHeartbeat(*attempt, stage);
        bool finished = true;
        bool cullingHandedOver = false;
        // Only a step that failed counts against the stage: one paused, put off, waiting for a
        // drive or kept out by other work tried nothing, and two of those must not hold the job.
        bool countsWithoutProgress = false;
        const uint64_t generation = m_openingGeneration;
        const uint64_t volumeChanges = m_volumeChanges;
        // Nothing when the turn found the library busy and did not run the stage.
        std::optional<ProcessingResult> result;
        // The thumbnails are made from the items as they were chosen: those outside granted
        // folders are held open until the stage has run (one that is gone is not waited for).
        std::vector<std::shared_ptr<FileImportScopedPick>> reopened;
        if (stage == FileImportStage::thumbnail && m_processingRunner) {
            auto reopening = reopenUngrantedPicks(job);
            reopened = co_await std::move(reopening);
            if (!self)
                co_return;
        }
        FileImportJobControl step;
        step.stage = stage;
        // A quit accepted while the picks were opened, or a library not known to be free, stops it.
        const bool mayRun = !m_quitAccepted && m_isLibraryBusy && !m_isLibraryBusy(attempt->owner) &&
                            attemptMayProceed(std::nullopt, *attempt, step);
        if (m_processingRunner && !mayRun) {
            finished = false;
        } else if (stage == FileImportStage::cullingHandoff &&
                   m_cullingHandedOverRequests.contains(attempt->cullingRequestID)) {
            // The thumbnail stage already handed this request's photos over: running it again would
            // hand them over twice. The stage only ends.
        } else if (m_processingRunner) {
            if (stage == FileImportStage::thumbnail)
                m_thumbnailStageOwner = attempt->owner;
            job->stageStop = std::make_shared<AdmissionCancellationToken>();
            auto running = m_processingRunner(stage, *attempt, job->stageStop);
            result = co_await std::move(running);
            if (!self)
                co_return;
            job->stageStop.reset();
            m_thumbnailStageOwner.reset();
            finished = result->finished();
            countsWithoutProgress = result->kind == ProcessingResult::Kind::stationaryFailure;
            cullingHandedOver = finished && stage == FileImportStage::thumbnail;
        }
        reopened.clear();
        // The photos went to culling with the hand-over: owed follow-ups already running are dropped.
        if (finished && stage == FileImportStage::cullingHandoff)
            if (std::optional<FileImportThumbnailHandoff::OwedFollowUps>& owed = m_handoff->owedFollowUps())
                m_handoff->dropFollowUpsAlreadyRunning(*owed, false);
        stopHeartbeat();
        std::optional<FileImportTries> after;
        // The try ends with what the stage reports it reached; one cut short by an accepted quit
        // never counts. The receipt stays until the end is recorded.
        auto recording = updateFileImportControl(
            *attempt, [this, stage, finished, countsWithoutProgress, &result, &after](FileImportJobControl& c) {
                if (std::optional<FileImportTries> tries = c.tries(stage)) {
                    tries->finishTry(result ? result->progress : bestOf(*tries),
                                     countsWithoutProgress && !m_quitAccepted);
                    c.setTries(*tries, stage);
                    after = tries;
                }
                if (finished && stage == FileImportStage::thumbnail)
                    c.stage = FileImportStage::cullingHandoff;
            });
        const std::optional<FileImportJobControl> saved = co_await std::move(recording);
        if (!self)
            co_return;
        if (!saved) {
            // The try's end may or may not have been written: held until the saved job says more.
            // Its receipt stays while the saved job is read, for a quit accepted meanwhile.
            job->unconfirmedStageTryID = attempt->attemptID;
            auto holding = holdProcessing(job, stage);
            co_await std::move(holding);
            if (!self)
                co_return;
            m_quitReceipt.reset();
            if (job->processingStage != stage)
                job->advanceRetrySeconds = 1;
            break;
        }
        m_quitReceipt.reset();
        if (cullingHandedOver)
            m_cullingHandedOverRequests.insert(attempt->cullingRequestID);
        job->forgottenIDs = saved->forgottenItemIDs;
        // An unfinished stage holds the job at it, whatever it waits for: the hold gives the job its line.
        if (!finished) {
            job->heldProcessingStage = stage;
            job->processingItemID = job->namedItem();
        }
        if (!finished && !(after && after->triesWithoutProgress >= kHeldAfterTries)) {
            const ProcessingResult::Kind kind = result ? result->kind : ProcessingResult::Kind::deferred;
            if (kind == ProcessingResult::Kind::paused ||
                (kind == ProcessingResult::Kind::deferred && !advanceRetryFits(generation, !result)) ||
                kind == ProcessingResult::Kind::waiting) {
                endTurnWaiting(job, stage, generation, result.value_or(ProcessingResult::of(kind)));
                // A drive mounted while the stage ran may be one it waits for: it looks again.
                if (job->waitsForProcessingReconnect && m_volumeChanges != volumeChanges) {
                    job->reconnectStamps.clear();
                    watchProcessingRoots(job);
                }
                break;
            }
        }
        if (!finished) {
            // A stage that failed waits for Try Again (or the next opening, which tries it once
            // more unless it has failed twice); one put off by other work is looked at again.
            if ((after && after->triesWithoutProgress >= kHeldAfterTries) || countsWithoutProgress) {
                job->needsProcessing = false;
                job->processingCause = result ? result->cause : std::string();
            } else {
                scheduleAdvanceRetry(job);
            }
            break;
        }
        job->advanceRetrySeconds = 1;
        if (stage == FileImportStage::thumbnail) {
            // The saved job is at its culling hand-over now, a stage with a try of its own.
            job->processingStage = FileImportStage::cullingHandoff;
            continue;
        }
        m_cullingHandedOverRequests.erase(attempt->cullingRequestID);
        job->needsProcessing = false;
        auto closing = closeIfFinished(job);
        co_await std::move(closing);
        if (!self)
            co_return;
        break;
    }
    finish();
}

QCoro::Task<void> UnfinishedJobs::holdProcessing(std::shared_ptr<FileImportCarryOn> job, FileImportStage stage)
{
    if (!isCurrent(*job))
        co_return;
    job->heldProcessingStage = stage;
    job->processingItemID = job->namedItem();
    job->needsProcessing = false;
    QPointer self(this);
    auto listing = m_services.catalogue.openCarryOnJobs();
    const coreapi::CarryOnJobsResult open = co_await std::move(listing);
    if (!self || !open.ok || !isCurrent(*job))
        co_return;
    // The same job is the same run with the very same choice text.
    const auto row = std::find_if(open.jobs.begin(), open.jobs.end(), [&job](const coreapi::CarryOnJob& candidate) {
        return candidate.runId == job->runId && candidate.choiceJson == job->choiceJSON;
    });
    if (row == open.jobs.end()) {
        dropCarryOn(job);
        co_return;
    }
    const std::optional<FileImportSavedControl> saved = decodeSavedJob(*row);
    if (!saved || saved->legacy || saved->control.stage == stage)
        co_return;
    // Another writer moved the job on: it follows the saved stage.
    const FileImportStage now = saved->control.stage;
    job->processingStage = now;
    job->unconfirmedStageTryID.reset();
    job->heldProcessingStage.reset();
    job->processingItemID.reset();
    const std::optional<FileImportTries> tries = saved->control.tries(now);
    if (now != FileImportStage::intake && tries && tries->triesWithoutProgress >= kHeldAfterTries) {
        job->heldProcessingStage = now;
        job->processingItemID = job->namedItem();
        co_return;
    }
    job->needsProcessing = now != FileImportStage::intake;
}

void UnfinishedJobs::dropCarryOn(const std::shared_ptr<FileImportCarryOn>& job)
{
    if (const auto registered = m_carryOnsByRun.find(job->runId);
        registered != m_carryOnsByRun.end() && registered->second == job) {
        m_carryOnsByRun.erase(registered);
        job->stopRunningStage();
        // Its items let go of what they hold open; their probes still waiting leave their lanes.
        for (FileImportCarryOn::Item& item : job->items) {
            m_readyScopes.erase({job->runId, item.id});
            withdrawProbe(job->runId, item.id);
            endReacquisition(item);
        }
    }
    m_carryOns.erase(std::remove(m_carryOns.begin(), m_carryOns.end(), job), m_carryOns.end());
    scheduleImportBookmarkPrune();
    refreshWaitingLines();
}

void UnfinishedJobs::scheduleAdvanceRetry(const std::shared_ptr<FileImportCarryOn>& job)
{
    if (job->advanceRetry)
        return;
    job->needsProcessing = false;
    const int wait = job->advanceRetrySeconds;
    job->advanceRetrySeconds = std::min(wait * 2, 60);
    const uint64_t token = m_nextTicket++;
    job->advanceRetry = token;
    runAdvanceRetry(std::chrono::seconds(wait), job, token);
}

QCoro::Task<void> UnfinishedJobs::runAdvanceRetry(std::chrono::seconds wait, std::shared_ptr<FileImportCarryOn> job,
                                                  uint64_t token)
{
    QPointer self(this);
    auto pausing = pause(wait);
    co_await std::move(pausing);
    if (!self || job->advanceRetry != token)
        co_return;  // a turn started meanwhile
    job->advanceRetry.reset();
    if (!isCurrent(*job) || m_quitAccepted)
        co_return;
    job->needsProcessing = true;
    scheduleResume();
}

bool UnfinishedJobs::libraryBusyFor(const std::optional<FileImportReservation>& reservation) const
{
    return reservation &&
           (m_libraryBusyReservation == reservation || (m_isLibraryBusy && m_isLibraryBusy(*reservation)));
}

bool UnfinishedJobs::advanceRetryFits(uint64_t generation, bool deferredBeforeRun) const
{
    return generation == m_openingGeneration && !m_quitAccepted && !deferredBeforeRun && m_isLibraryBusy &&
           !m_isLibraryBusy(m_reservation);
}

void UnfinishedJobs::endTurnWaiting(const std::shared_ptr<FileImportCarryOn>& job, FileImportStage stage,
                                    uint64_t generation, const ProcessingResult& result)
{
    job->heldProcessingStage = stage;
    job->processingItemID = job->namedItem();
    job->needsProcessing = false;
    switch (result.kind) {
    case ProcessingResult::Kind::paused:
        if (!m_quitAccepted)
            scanLog().notice("File Import job " + std::to_string(job->runId) +
                           ": its thumbnail work was paused. It waits for Try Again or the next opening.");
        job->processingPaused = true;
        return;
    case ProcessingResult::Kind::deferred:
        if (generation == m_openingGeneration || m_quitAccepted) {
            job->waitsForProcessingRelease = true;  // until the next wake or the release watch
            if (!m_quitAccepted)
                startReleaseWatch();
        } else {
            job->needsProcessing = true;  // the saved jobs were read again meanwhile
        }
        return;
    case ProcessingResult::Kind::waiting: {
        std::set<std::string> pickRoots;
        for (const FileImportCarryOn::Item& item : job->items)
            if (item.pick && !job->forgottenIDs.contains(item.id))
                pickRoots.insert(FileImportCarryOn::processingRoot(item));
        auto [roots, changed] = job->prunedProcessingRoots(result.roots);
        if (result.roots.empty() && pickRoots.size() == 1)
            roots = pickRoots;
        job->processingRoots = roots;
        if (roots.empty() && changed && !m_quitAccepted) {
            job->liftProcessingHold();  // only forgotten items needed those drives
            return;
        }
        job->processingNamedItems = result.items;
        const std::vector<const FileImportCarryOn::Item*> named = job->stageItems(job->forgottenIDs, result.items);
        if (!named.empty()) {
            const FileImportCarryOn::Item& first = *named.front();
            job->processingLabelPath = first.path;
            if (first.state == State::done)
                job->processingItemID = first.id;
            const size_t others = named.size() - 1;
            if (others == 0)
                job->processingLabelText.reset();
            else
                job->processingLabelText = pathText(first.path) + " and " + std::to_string(others) + " other chosen " +
                                           (others == 1 ? "item" : "items");
        }
        job->waitsForProcessingReconnect = true;
        job->reconnectStamps = reconnectStamps(job->processingRoots);
        return;
    }
    case ProcessingResult::Kind::verified:
    case ProcessingResult::Kind::stationaryFailure:
        return;
    }
}

void UnfinishedJobs::startReleaseWatch()
{
    if (m_releaseWatchPending)
        return;
    m_releaseWatchPending = true;
    QTimer::singleShot(std::chrono::seconds(1), this, [this] {
        m_releaseWatchPending = false;
        if (m_quitAccepted)
            return;
        if (m_isLibraryBusy && m_isLibraryBusy(std::nullopt)) {
            startReleaseWatch();
            return;
        }
        bool woke = false;
        for (const std::shared_ptr<FileImportCarryOn>& job : m_carryOns)
            if (job->waitsForProcessingRelease && isCurrent(*job)) {
                job->liftProcessingHold();
                woke = true;
            }
        if (woke) {
            refreshWaitingLines();
            scheduleResume();
        }
    });
}

std::map<std::string, uint64_t> UnfinishedJobs::reconnectStamps(const std::set<std::string>& roots) const
{
    std::map<std::string, uint64_t> stamps;
    for (const std::string& root : roots)
        stamps[root] = m_services.mountStamp ? m_services.mountStamp(root) : 0;
    return stamps;
}

void UnfinishedJobs::watchProcessingRoots(const std::shared_ptr<FileImportCarryOn>& job)
{
    if (!job->waitsForProcessingReconnect)
        return;
    std::map<std::string, uint64_t> now = reconnectStamps(job->processingRoots);
    if (now == job->reconnectStamps)
        return;
    job->liftProcessingHold();
    scheduleResume();
}

}  // namespace ovelmere
