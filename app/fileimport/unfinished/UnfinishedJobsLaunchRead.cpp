#include "app/fileimport/unfinished/UnfinishedJobs.h"

#include <algorithm>
#include <cstdint>

#include <QPointer>
#include <qcoro/qcorotimer.h>

#include "app/fileimport/unfinished/UnfinishedJobsSupport.h"
#include "platform/prefs/Preferences.h"
#include "platform/threading/BootClock.h"

// The launch read of the saved jobs, the re-read after a new catalogue identity and the read retries.

namespace ovelmere {

using namespace unfinishedjobs;

namespace {

// A job saved in the version 1 form: one item per chosen path, with no pick (a path not yet
// settled or forgotten can be read again only once the user chooses it again). Its thumbnails
// are verified over the whole library; it needs that until its records are covered through the
// run's present count.
std::shared_ptr<FileImportCarryOn> legacyCarryOn(const coreapi::CarryOnJob& job,
                                                 const ScanCatalogueBindingValue& binding)
{
    const std::optional<FileImportChoice> choice = decodeLegacyChoice(job.choiceJson);
    const std::optional<FileImportControl> control = decodeLegacyControl(job.controlJson);
    if (!choice || !control)
        return nullptr;
    const std::set<std::string> settled(control->settledPaths.begin(), control->settledPaths.end());
    const std::set<int64_t> forgotten = control->forgottenIndices.value_or(std::set<int64_t>{});
    std::vector<FileImportCarryOn::Item> items;
    for (size_t i = 0; i < choice->paths.size(); ++i) {
        const std::string& path = choice->paths[i];
        const bool done = settled.contains(path) || forgotten.contains(int64_t(i));
        items.push_back({.id = legacyItemID(binding, job.runId, int64_t(i), path), .path = path, .ordinal = int64_t(i),
                         .state = done ? State::done : State::reselect});
    }
    auto made = std::make_shared<FileImportCarryOn>(job, binding, std::move(items));
    made->legacyCoverageCount = job.succeededCount;
    made->needsProcessing = control->coveredThrough != job.succeededCount;
    return made;
}

}  // namespace

QCoro::Task<std::vector<std::shared_ptr<FileImportCarryOn>>> UnfinishedJobs::resumeAtLaunch(bool mayRun)
{
    QPointer self(this);
    if (m_launchResumeCalled) {
        // After the launch only a catalogue given a new identity is read again.
        if (!mayRun || m_quitAccepted || !bindingChangedSinceRead())
            co_return {};
        m_launchSettled = true;
        auto rereading = rereadSavedJobsForNewIdentity();
        co_return co_await std::move(rereading);
    }
    m_launchResumeCalled = true;
    m_launchSettled = mayRun && !m_quitAccepted;
    if (!m_launchSettled)
        co_return {};
    m_lastOpeningReceipts = takeQuitReceipts();
    m_status.clearDismissedLines();
    if (bindingChangedSinceRead()) {
        auto rereading = rereadSavedJobsForNewIdentity();
        co_return co_await std::move(rereading);
    }
    // A read that fails answers nothing; its retry takes the jobs up.
    auto reading = readSavedJobs();
    const bool read = co_await std::move(reading);
    if (!self || !read)
        co_return {};
    co_return carryOnsToLookAt();
}

void UnfinishedJobs::catalogueBindingChanged()
{
    if (m_launchResumeCalled && !m_quitAccepted && bindingChangedSinceRead())
        resumeAtLaunch(true);
}

bool UnfinishedJobs::bindingChangedSinceRead() const
{
    const std::optional<ScanCatalogueBindingValue>& memo = m_handoff->jobBinding();
    return memo && m_services.bindings && !m_services.bindings->isInvalidating() && m_services.bindings->baseline() &&
           *m_services.bindings->baseline() != *memo;
}

std::vector<std::shared_ptr<FileImportCarryOn>> UnfinishedJobs::carryOnsToLookAt() const
{
    std::vector<std::shared_ptr<FileImportCarryOn>> answer;
    for (const std::shared_ptr<FileImportCarryOn>& job : m_carryOns)
        if (job->needsProcessing || std::any_of(job->items.begin(), job->items.end(), [](const FileImportCarryOn::Item& item) {
                return item.state == State::ready;
            }))
            answer.push_back(job);
    return answer;
}

QCoro::Task<std::vector<std::shared_ptr<FileImportCarryOn>>> UnfinishedJobs::rereadSavedJobsForNewIdentity()
{
    const std::optional<ScanCatalogueBindingValue> from = m_handoff->jobBinding();
    const std::optional<ScanCatalogueBindingValue> to = m_services.bindings ? m_services.bindings->baseline() : std::nullopt;
    if (!from || !to)
        co_return {};
    // The dropped imports' probes leave their lanes (one that runs ends on its own) and their
    // drives' re-acquisitions no longer take room there; late answers carry an old ticket. A
    // stage one of them runs is stopped.
    std::vector<std::shared_ptr<FileImportCarryOn>> kept;
    for (const std::shared_ptr<FileImportCarryOn>& job : m_carryOns) {
        if (job->binding == *to) {
            kept.push_back(job);
            continue;
        }
        for (FileImportCarryOn::Item& item : job->items) {
            withdrawProbe(job->runId, item.id);
            endReacquisition(item);
            item.ticket = m_nextTicket++;
            item.heldReconnectRetry.reset();
            m_readyScopes.erase({job->runId, item.id});
        }
        job->advanceRetry.reset();
        job->stopRunningStage();
    }
    m_carryOns = std::move(kept);
    std::erase_if(m_carryOnsByRun, [&to](const auto& entry) { return entry.second->binding != *to; });
    m_unconfirmedRunIDs.clear();
    // The hand-off record of the old identity is the new identity's, unless it has its own.
    if (platform::Preferences* preferences = m_services.preferences) {
        const std::string oldKey = FileImportThumbnailHandoff::thumbnailVerificationKey(*from);
        const std::string newKey = FileImportThumbnailHandoff::thumbnailVerificationKey(*to);
        if (preferences->hasStoredValue(oldKey)) {
            if (!preferences->hasStoredValue(newKey))
                preferences->set(newKey, *preferences->value(oldKey));
            preferences->remove(oldKey);
            preferences->synchronize();
        }
    }
    m_handoff->thumbnailHandoffID().reset();
    m_handoff->setThumbnailHandoffInFlight(false);
    m_handoff->resetBinding();
    m_savedJobsRead = false;
    scanLog().notice("File Import read its saved jobs again because the library was given a new identity by an "
                     "additive restore.");
    QPointer self(this);
    auto reading = readSavedJobs();
    const bool read = co_await std::move(reading);
    if (!self)
        co_return {};
    refreshWaitingLines();
    if (!read)
        co_return {};
    co_return carryOnsToLookAt();
}

bool UnfinishedJobs::takeOverOwedPasses(const std::vector<std::shared_ptr<FileImportCarryOn>>& carried)
{
    if (!m_launchSettled || m_quitAccepted)
        return false;
    if (std::any_of(carried.begin(), carried.end(), [this](const auto& job) { return !isCurrent(*job); }))
        return false;
    m_carryOnAllowed = true;
    m_followUpRequested = true;
    FileImportThumbnailHandoff& handoff = *m_handoff;
    if (!handoff.followUpIntent())
        handoff.followUpIntent() = followUpIntentFromPreferences();
    const FileImportThumbnailHandoff::OwedFollowUps owed =
        FileImportThumbnailHandoff::readOwedFollowUps(m_services.preferences);
    if (!m_savedJobsRead) {
        if (!handoff.thumbnailVerificationOwed())
            return false;
        if (!handoff.owedFollowUps())
            handoff.owedFollowUps() = owed;
        scheduleResume();
        return true;
    }
    bool takeOver = true;
    if (handoff.thumbnailVerificationOwed()) {
        runPassNow();
    } else {
        takeOver = anyNeedsProcessing() && (owed.thumbnails || owed.culling);
        if (!runPassNow() && !takeOver)
            return false;
    }
    if (!handoff.owedFollowUps())
        handoff.owedFollowUps() = owed;
    if (takeOver)
        scheduleResume();
    return true;
}

void UnfinishedJobs::allowCarryOn()
{
    if (!m_launchSettled || m_quitAccepted)
        return;
    m_carryOnAllowed = true;
    wakeDeferredItems();
    runPassNow();
}

bool UnfinishedJobs::runPassNow()
{
    const uint64_t before = m_passSteps;
    // The pass runs until its first wait, by which time a step it starts has begun.
    runPass();
    return m_passSteps != before;
}

FileImportTries::Progress UnfinishedJobs::progressMeasure(const coreapi::CarryOnJob& job,
                                                          const FileImportJobChoice& choice,
                                                          const FileImportJobControl& control)
{
    if (control.stage != FileImportStage::intake) {
        const std::optional<FileImportTries> tries = control.tries(control.stage);
        return tries ? bestOf(*tries) : FileImportTries::Progress{};
    }
    // The pick an item stands for now: the one chosen again for it, else the chosen one.
    const auto isDirectory = [&](const QUuid& id) -> std::optional<bool> {
        if (control.reselectedPicks)
            if (const auto again = control.reselectedPicks->find(id); again != control.reselectedPicks->end())
                return again->second.kind == FileImportPick::Kind::directory;
        const auto pick = std::find_if(choice.picks.begin(), choice.picks.end(),
                                       [&id](const FileImportPick& p) { return p.itemID == id; });
        if (pick == choice.picks.end())
            return std::nullopt;
        return pick->kind == FileImportPick::Kind::directory;
    };
    if (!control.intakeItemID) {
        uint64_t roots = 0;
        for (const FileImportPick& pick : choice.picks)
            if (control.settledItemIDs.contains(pick.itemID) && isDirectory(pick.itemID).value_or(false))
                ++roots;
        return {.settledItems = control.settledItemIDs.size(), .finishedRoots = roots,
                .committedInserts = job.succeededCount, .coveredThumbnails = 0};
    }
    const QUuid item = *control.intakeItemID;
    const std::optional<FileImportTries> tries = control.intakeTries(item);
    FileImportTries::Progress progress = tries ? bestOf(*tries) : FileImportTries::Progress{};
    if (tries && tries->running) {
        if (!tries->addedAtIntakeStart) {
            progress.committedInserts = std::max(progress.committedInserts, job.succeededCount);
        } else if (job.succeededCount >= *tries->addedAtIntakeStart) {
            const uint64_t atStart = tries->evidence ? tries->evidence->atStart.committedInserts : 0;
            const uint64_t added = job.succeededCount - *tries->addedAtIntakeStart;
            progress.committedInserts = added > UINT64_MAX - atStart ? UINT64_MAX : atStart + added;
        }
    }
    if (control.settledItemIDs.contains(item)) {
        progress.settledItems = std::max<uint64_t>(progress.settledItems, 1);
        if (isDirectory(item).value_or(false))
            progress.finishedRoots = std::max<uint64_t>(progress.finishedRoots, 1);
    }
    return progress;
}

QCoro::Task<bool> UnfinishedJobs::readSavedJobs()
{
    ++m_openingGeneration;
    QPointer self(this);
    // One recovery retry at a time, each waiting twice as long as the last, up to a minute.
    if (!m_services.bindings || m_services.bindings->isInvalidating() || !m_services.bindings->baseline()) {
        scanLog().error("File Import could not identify the open catalog. Recovery is waiting.");
        scheduleReadRetry();
        co_return false;
    }
    const ScanCatalogueBindingValue binding = *m_services.bindings->baseline();
    const bool adopting = !m_handoff->jobBinding();
    if (!m_handoff->verificationBindingMatches(binding)) {
        scanLog().error("File Import stopped reading saved jobs because the open catalog changed.");
        co_return false;
    }
    if (adopting)
        m_handoff->setThumbnailVerificationOwed(m_handoff->handoffStarted());
    auto listing = m_services.catalogue.openCarryOnJobs();
    const coreapi::CarryOnJobsResult jobs = co_await std::move(listing);
    if (!self)
        co_return false;
    if (!jobs.ok || m_services.bindings->isInvalidating() || m_services.bindings->baseline() != binding) {
        scanLog().error("File Import could not verify the open jobs in this catalog. Recovery is waiting.");
        scheduleReadRetry();
        co_return false;
    }
    // The first full read of an opening reads every open job; later reads only those asked
    // for by their job id and those whose recovery could not be saved yet.
    const bool firstFullRead = m_launchSettled && !m_savedJobsRead;
    if (m_launchSettled)
        m_savedJobsRead = true;
    if (firstFullRead)
        scheduleImportBookmarkPrune();
    const std::set<QUuid> requestedJobIDs = std::exchange(m_requestedJobIDs, {});
    // The job whose records the intake is saving right now is that intake's, not a carried-on one.
    std::optional<QUuid> beginningJobID;
    if (m_intakeRequest)
        if (const auto* beginning = std::get_if<IntakeBeginning>(&*m_intakeRequest))
            beginningJobID = beginning->choice.jobID;
    const auto beginningNow = [&beginningJobID](const coreapi::CarryOnJob& job) {
        if (!beginningJobID)
            return false;
        const std::optional<FileImportSavedControl> decoded = decodeSavedJob(job);
        return decoded && !decoded->legacy && decoded->choice.jobID == *beginningJobID;
    };
    const auto requested = [&requestedJobIDs](const coreapi::CarryOnJob& job) {
        if (requestedJobIDs.empty())
            return false;
        const std::optional<FileImportSavedControl> decoded = decodeSavedJob(job);
        return decoded && !decoded->legacy && requestedJobIDs.contains(decoded->choice.jobID);
    };
    for (const coreapi::CarryOnJob& job : jobs.jobs) {
        if (job.kind != "file_import" || m_attemptRunIDs.contains(job.runId))
            continue;
        if (!firstFullRead && !m_unconfirmedRunIDs.contains(job.runId) && !requested(job))
            continue;
        if (beginningNow(job))
            continue;
        if (const std::shared_ptr<FileImportCarryOn> known = carryOn(job.runId);
            known && isCurrent(*known) && !m_unconfirmedRunIDs.contains(job.runId))
            continue;
        const std::optional<FileImportSavedControl> saved = decodeSavedJob(job);
        if (!saved) {
            scanLog().error("File Import: job " + std::to_string(job.runId) +
                            " has unreadable saved choices or control. Its row is still open.");
            m_status.setTransientNotice("A saved File Import could not be read. Its choices are still in the log.",
                                        false);
            continue;
        }
        if (saved->legacy) {
            if (const std::shared_ptr<FileImportCarryOn> made = legacyCarryOn(job, binding)) {
                m_carryOnsByRun[job.runId] = made;
                m_carryOns.erase(std::remove_if(m_carryOns.begin(), m_carryOns.end(),
                                                [&](const auto& other) { return other->runId == job.runId; }),
                                 m_carryOns.end());
                m_carryOns.push_back(made);
                if (!made->needsProcessing && made->allItemsDone()) {
                    auto closing = closeIfFinished(made);
                    co_await std::move(closing);
                    if (!self)
                        co_return false;
                }
            }
            continue;
        }
        if (saved->choice.binding != binding)
            continue;
        const FileImportJobChoice& choice = saved->choice;
        FileImportJobControl control = saved->control;
        // The items a menu pass just judged wait in the state it gave them instead of being checked.
        std::map<QUuid, State> passStates;
        if (const auto judged = m_passStates.find(job.runId); judged != m_passStates.end()) {
            passStates = std::move(judged->second);
            m_passStates.erase(judged);
        }
        std::vector<FileImportCarryOn::Item> items;
        for (size_t i = 0; i < choice.picks.size(); ++i) {
            const FileImportPick& chosen = choice.picks[i];
            FileImportPick pick = chosen;
            if (control.reselectedPicks)
                if (const auto found = control.reselectedPicks->find(chosen.itemID);
                    found != control.reselectedPicks->end())
                    pick = found->second;
            const bool done =
                control.settledItemIDs.contains(chosen.itemID) || control.forgottenItemIDs.contains(chosen.itemID);
            const auto judged = passStates.find(chosen.itemID);
            const State waiting = judged == passStates.end() ? State::checking : judged->second;
            items.push_back({.id = chosen.itemID, .pick = pick, .path = pick.path, .ordinal = int64_t(i),
                             .state = done ? State::done : waiting});
        }
        // A job converted from the version 1 form has one item per chosen path: its pick where
        // one was recorded, else a pick-less item like those of a version 1 job.
        const std::optional<FileImportChoice> legacyChoice =
            control.legacySelection ? decodeLegacyChoice(job.choiceJson) : std::nullopt;
        if (legacyChoice) {
            const FileImportLegacySelection& selection = *control.legacySelection;
            std::vector<FileImportCarryOn::Item> byPath;
            for (size_t i = 0; i < legacyChoice->paths.size(); ++i) {
                const std::string& path = legacyChoice->paths[i];
                const auto picked = selection.picks.find(int64_t(i));
                const auto item = std::find_if(items.begin(), items.end(), [&](const FileImportCarryOn::Item& made) {
                    return picked != selection.picks.end() && made.id == picked->second.itemID;
                });
                if (item != items.end()) {
                    byPath.push_back(*item);
                    byPath.back().ordinal = int64_t(i);
                    continue;
                }
                const bool done =
                    selection.settledPaths.contains(path) || selection.forgottenIndices.contains(int64_t(i));
                byPath.push_back({.id = legacyItemID(binding, job.runId, int64_t(i), path), .path = path,
                                  .ordinal = int64_t(i), .state = done ? State::done : State::reselect});
            }
            items = std::move(byPath);
        }
        auto made = std::make_shared<FileImportCarryOn>(job, binding, std::move(items));
        if (legacyChoice)
            made->legacyCoverageCount = job.succeededCount;
        // At intake a job owes processing once its run added photos; a converted version 1 job
        // until its coverage reached the run's count.
        const bool coverageOwed = legacyChoice ? control.legacySelection->coveredThrough != job.succeededCount
                                               : made->needsProcessing;
        made->processingStage = control.stage;
        made->forgottenIDs = control.forgottenItemIDs;
        if (std::none_of(made->items.begin(), made->items.end(),
                         [&](const FileImportCarryOn::Item& item) { return item.id == choice.jobID; }))
            made->stageActionID = choice.jobID;
        m_carryOnsByRun[job.runId] = made;
        if (requestedJobIDs.contains(choice.jobID))
            m_releasedRunIDs.insert(job.runId);
        if (control.settledFailureCount && *control.settledFailureCount > job.failedCount) {
            auto confirming = confirmLoggedFailureCount(made);
            co_await std::move(confirming);
            if (!self)
                co_return false;
        }

        // A try the last run left running is judged now: one that died soon after it started,
        // without progress and outside a debugger, counts against its stage or item; one that
        // was running when the user quit does not. The judgement is made again on the tries the
        // saved control holds when it is saved, so a count another writer stored since this read
        // is carried on rather than written over.
        // The stage is held by its tries as this read found them; a try judged now counts from
        // the next opening on.
        const std::optional<FileImportTries> stored = control.tries(control.stage);
        if (stored) {
            const auto judge = [this, &choice](const coreapi::CarryOnJob& row, const FileImportJobControl& saved,
                                               const FileImportTries& tries) {
                const FileImportTries::Progress progress = progressMeasure(row, choice, saved);
                const QuitReceipt current{.jobID = choice.jobID, .attemptID = saved.attemptID, .stage = saved.stage,
                                          .binding = choice.binding};
                const bool quitDuringIt =
                    tries.running && std::find(m_lastOpeningReceipts.begin(), m_lastOpeningReceipts.end(),
                                                current) != m_lastOpeningReceipts.end();
                if (!quitDuringIt)
                    return FileImportTries::reconciled(tries, row.runId, progress);
                FileImportTries closed = tries;
                closed.finishTry(progress, false);
                return closed;
            };
            if (judge(job, control, *stored) != *stored) {
                std::optional<FileImportJobControl> unchanged;
                auto saving = changeControl(made, [judge, &unchanged](const coreapi::CarryOnJob& row,
                                                                      const FileImportJobChoice&, FileImportJobControl& c) {
                    const std::optional<FileImportTries> atSave = c.tries(c.stage);
                    const FileImportTries judged = atSave ? judge(row, c, *atSave) : FileImportTries{};
                    if (!atSave || judged == *atSave) {
                        unchanged = c;
                        return false;
                    }
                    c.setTries(judged, c.stage);
                    return true;
                });
                const std::optional<FileImportJobControl> savedControl = co_await std::move(saving);
                if (!self)
                    co_return false;
                if (savedControl || unchanged) {
                    control = savedControl ? *savedControl : *unchanged;
                } else {
                    scanLog().error("File Import could not confirm recovery for job " + std::to_string(job.runId) +
                                    ". Its row is still open.");
                    // Kept under its run, outside the carried-on list, for its waiting line; the
                    // end of the read schedules its retry.
                    m_unconfirmedRunIDs.insert(job.runId);
                    continue;
                }
            }
        }
        for (FileImportCarryOn::Item& item : made->items)
            if (item.state == State::checking)
                if (const std::optional<FileImportTries> tries = control.intakeTries(item.id);
                    tries && tries->triesWithoutProgress >= kHeldAfterTries)
                    item.state = State::held;
        if (control.stage != FileImportStage::intake) {
            made->needsProcessing = !stored || stored->triesWithoutProgress < kHeldAfterTries;
            if (!made->needsProcessing) {
                made->heldProcessingStage = control.stage;
                made->processingItemID = made->namedItem();
            }
        } else {
            // Photos already added owe their thumbnails; a job that added none may close at its intake.
            made->needsProcessing = legacyChoice ? coverageOwed : job.succeededCount != 0;
        }
        if (carryOn(job.runId) != made)
            continue;
        m_unconfirmedRunIDs.erase(job.runId);
        m_carryOns.erase(std::remove_if(m_carryOns.begin(), m_carryOns.end(),
                                        [&](const auto& other) { return other->runId == job.runId; }),
                         m_carryOns.end());
        m_carryOns.push_back(made);
        for (FileImportCarryOn::Item& item : made->items) {
            if (item.state == State::checking)
                startItemCheck(made, item);
            else if (item.state == State::held)
                scheduleHeldItemRetry(made, item);
        }
        // A job that imported nothing and has nothing left to read closes (the menu import closes its own).
        if (made->allItemsDone() && !made->needsProcessing && !requestedJobIDs.contains(choice.jobID)) {
            auto closing = closeIfFinished(made);
            co_await std::move(closing);
            if (!self)
                co_return false;
        }
    }
    std::set<int64_t> stillOpen;
    for (const coreapi::CarryOnJob& job : jobs.jobs)
        if (m_unconfirmedRunIDs.contains(job.runId))
            stillOpen.insert(job.runId);
    m_unconfirmedRunIDs = std::move(stillOpen);
    if (m_unconfirmedRunIDs.empty())
        m_readRetrySeconds = 1;
    if (firstFullRead) {
        auto waiting = waitForFirstChecks();
        co_await std::move(waiting);
        if (!self)
            co_return false;
    }
    refreshWaitingLines();
    scheduleReadRetryIfUnconfirmed();
    scheduleResume();
    co_return true;
}

void UnfinishedJobs::scheduleReadRetryIfUnconfirmed()
{
    // Also for the runs this read skipped and kept unconfirmed (a try running, an unreadable record).
    if (!m_unconfirmedRunIDs.empty())
        scheduleReadRetry();
}

void UnfinishedJobs::scheduleReadRetry()
{
    // One recovery retry at a time, each waiting twice as long as the last, up to a minute.
    if (m_readRetryPending || m_quitAccepted)
        return;
    m_readRetryPending = true;
    const std::chrono::seconds wait{m_readRetrySeconds};
    m_readRetrySeconds = std::min(m_readRetrySeconds * 2, 60);
    retryReadAfter(wait);
}

QCoro::Task<void> UnfinishedJobs::retryReadAfter(std::chrono::seconds wait)
{
    QPointer self(this);
    auto pausing = pause(wait);
    co_await std::move(pausing);
    if (!self)
        co_return;
    m_readRetryPending = false;
    if (m_quitAccepted)
        co_return;
    auto reading = readSavedJobs();
    co_await std::move(reading);
    if (self)
        scheduleResume();
}

QCoro::Task<void> UnfinishedJobs::waitForFirstChecks()
{
    // The pass starts from known answers: up to 5 seconds for the first item to be found, or
    // for every check to answer, unless a job has processing to do anyway.
    const auto anyItem = [this](State state) {
        for (const std::shared_ptr<FileImportCarryOn>& job : m_carryOns)
            for (const FileImportCarryOn::Item& item : job->items)
                if (item.state == state && isCurrent(*job))
                    return true;
        return false;
    };
    if (std::any_of(m_carryOns.begin(), m_carryOns.end(), [](const auto& job) { return job->needsProcessing; }))
        co_return;
    QPointer self(this);
    const auto deadline = platform::BootClock::now() + m_services.firstCheckWait;
    while (self && anyItem(State::checking) && !anyItem(State::ready) && platform::BootClock::now() < deadline)
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
}

}  // namespace ovelmere
