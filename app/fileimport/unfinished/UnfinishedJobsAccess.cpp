#include "app/fileimport/unfinished/UnfinishedJobs.h"

#include <algorithm>

#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include "app/fileimport/unfinished/UnfinishedJobsSupport.h"
#include "app/folders/access/GrantRegistry.h"
#include "platform/threading/BootClock.h"

// Granted folders, Try Again, Forget, a newly chosen pick and the prune of the picks' bookmarks.

namespace ovelmere {

using namespace unfinishedjobs;

QCoro::Task<std::optional<bool>> UnfinishedJobs::forgetVersionOnePath(std::shared_ptr<FileImportCarryOn> job,
                                                                       int64_t position, std::string path)
{
    QPointer self(this);
    auto body = [this, self, job, position, path]() -> QCoro::Task<std::optional<bool>> {
        // Read and saved under the binding's admission, which `found` holds until it goes.
        auto reading = currentSavedJob(job);
        const std::optional<SavedJob> found = co_await std::move(reading);
        if (!self || !found)
            co_return false;
        if (!found->saved.legacy)
            co_return std::nullopt;  // a tracked job: its own change records it
        std::optional<FileImportControl> control = decodeLegacyControl(found->job.controlJson);
        if (!control || std::find(control->settledPaths.begin(), control->settledPaths.end(), path) !=
                            control->settledPaths.end())
            co_return false;
        if (!control->forgottenIndices)
            control->forgottenIndices.emplace();
        if (!control->forgottenIndices->insert(position).second)
            co_return isCurrent(*job);  // already forgotten: nothing to write
        const std::optional<std::string> text = encodedJobRecordJSON(*control);
        if (!text)
            co_return false;
        auto saving = saveControlText(*text, found->job);
        const bool confirmed = co_await std::move(saving);
        co_return self && confirmed && isCurrent(*job);
    };
    auto running = m_gate.withControlAccess(ControlQueue::forRow(job->runId), std::move(body));
    co_return co_await std::move(running);
}

QCoro::Task<std::vector<std::shared_ptr<FileImportScopedPick>>> UnfinishedJobs::reopenUngrantedPicks(
    std::shared_ptr<FileImportCarryOn> job)
{
    QPointer self(this);
    // A root is one folder however it is written: a trailing "/" is ignored.
    std::set<std::string> granted;
    for (std::string root : m_grantedFolders ? m_grantedFolders() : std::set<std::string>{}) {
        if (root.size() > 1 && root.ends_with('/'))
            root.pop_back();
        granted.insert(std::move(root));
    }
    // Every probe starts at once; the lanes decide how many run. The opened items come in the
    // order their probes answered.
    const auto opened = std::make_shared<std::vector<std::shared_ptr<FileImportScopedPick>>>();
    std::vector<QCoro::Task<void>> probes;
    for (const FileImportCarryOn::Item& item : job->items) {
        if (!item.pick)
            continue;
        const QString text = QString::fromUtf8(item.pick->path.data(), qsizetype(item.pick->path.size()));
        if (GrantRegistry::isCovered(text.toStdString(), granted))
            continue;
        probes.push_back([](QCoro::Task<FileImportProbeAnswer> probing,
                            std::shared_ptr<std::vector<std::shared_ptr<FileImportScopedPick>>> into)
                             -> QCoro::Task<void> {
            const FileImportProbeAnswer answer = co_await std::move(probing);
            if (answer.result == FileImportProbeResult::ready && answer.scope)
                into->push_back(answer.scope);
        }(FileImportProbes::run(*item.pick, nullptr, probeOptions(m_services.userCheckDeadline)), opened));
    }
    for (QCoro::Task<void>& probe : probes)
        co_await std::move(probe);
    if (!self)
        co_return {};
    co_return *opened;
}

void UnfinishedJobs::noteAccessReturned(std::string root, uint64_t stamp)
{
    const auto known = m_accessStamps.find(root);
    if (known != m_accessStamps.end() && known->second >= stamp)
        return;  // this grant was handled
    m_accessStamps[root] = stamp;
    for (const std::shared_ptr<FileImportCarryOn>& job : m_carryOns) {
        if (!isCurrent(*job))
            continue;
        wakeProcessingOnReconnect(job);
        for (FileImportCarryOn::Item& item : job->items) {
            if (!item.pick || item.lastReconnect == stamp || !belongsToRoot(item, root))
                continue;
            switch (item.state) {
            case State::missing:
            case State::unverified:
            case State::reselect:
            case State::checking:  // a check running now looks once more when it ends
                item.lastReconnect = stamp;
                startItemCheck(job, item);
                break;
            case State::reading:
                item.checkAgain = true;
                break;
            case State::held:
                // An item held after failed reads is tried again now that its place is back.
                scheduleHeldItemRetry(job, item);
                break;
            default:
                break;
            }
        }
    }
    refreshWaitingLines();
}

void UnfinishedJobs::wakeProcessingOnReconnect(const std::shared_ptr<FileImportCarryOn>& job)
{
    if (!job->waitsForProcessingReconnect)
        return;
    bool cameBack = false;
    for (const std::string& root : job->processingRoots) {
        const auto granted = m_accessStamps.find(root);
        if (granted == m_accessStamps.end())
            continue;
        const auto used = job->usedProcessingReconnect.find(root);
        if (used != job->usedProcessingReconnect.end() && used->second == granted->second)
            continue;
        job->usedProcessingReconnect[root] = granted->second;
        cameBack = true;
    }
    if (!cameBack)
        return;
    job->liftProcessingHold();
    scheduleResume();
}

void UnfinishedJobs::scheduleImportBookmarkPrune()
{
    if (m_prunePending)
        return;
    m_prunePending = true;
    QTimer::singleShot(0, this, [this] { pruneImportBookmarks(); });
}

QCoro::Task<void> UnfinishedJobs::pruneImportBookmarks()
{
    QPointer self(this);
    if (!m_services.storedImportPickIDs || !m_services.removeImportPickBookmarks) {
        m_prunePending = false;
        co_return;
    }
    auto body = [this, self]() -> QCoro::Task<bool> {
        // Pending until the pass runs: schedules while an earlier pass holds the key make one pass.
        m_prunePending = false;
        auto listing = m_services.storedImportPickIDs();
        std::set<QUuid> unused = co_await std::move(listing);
        if (!self)
            co_return false;
        if (unused.empty())
            co_return true;
        // Whenever a bookmark cannot be proved unused, every one is kept.
        const CatalogueBindingRegistry* bindings = m_services.bindings;
        if (!bindings || bindings->isInvalidating() || !bindings->baseline()) {
            scanLog().error("File Import kept its picker grants because it could not verify the open catalog.");
            co_return false;
        }
        const ScanCatalogueBindingValue binding = *bindings->baseline();
        std::optional<QUuid> admission;
        if (m_services.admitBinding) {
            auto admitting = m_services.admitBinding(binding);
            admission = co_await std::move(admitting);
            if (!self)
                co_return false;
            if (!admission) {
                scanLog().error("File Import kept its picker grants because it could not verify the open catalog.");
                co_return false;
            }
        }
        // The admission is held until the bookmarks were removed or kept.
        const std::shared_ptr<void> release(nullptr, [this, self, admission](void*) {
            if (self && admission && m_services.releaseBinding)
                m_services.releaseBinding(*admission);
        });
        auto reading = m_services.catalogue.openCarryOnJobs();
        const coreapi::CarryOnJobsResult jobs = co_await std::move(reading);
        if (!self)
            co_return false;
        if (!jobs.ok || bindings->isInvalidating() || bindings->baseline() != binding) {
            scanLog().error("File Import kept its picker grants because the open jobs could not be read.");
            co_return false;
        }
        for (const coreapi::CarryOnJob& job : jobs.jobs) {
            if (job.kind != "file_import")
                continue;
            const std::optional<FileImportSavedControl> saved = decodeSavedJob(job);
            if (!saved) {
                scanLog().error("File Import kept its picker grants because job " + std::to_string(job.runId) +
                                " could not be read.");
                co_return false;
            }
            if (saved->legacy)
                continue;  // a version 1 job has no picks
            // Each pick not forgotten needs its bookmark, or its replacement's when it was chosen again.
            for (const FileImportPick& pick : saved->choice.picks) {
                if (saved->control.forgottenItemIDs.contains(pick.itemID))
                    continue;
                QUuid needed = pick.itemID;
                if (const auto& reselected = saved->control.reselectedPicks)
                    if (const auto found = reselected->find(pick.itemID); found != reselected->end())
                        needed = found->second.itemID;
                unused.erase(needed);
            }
        }
        if (!unused.empty()) {
            auto removing = m_services.removeImportPickBookmarks(unused, [self] {
                if (self)
                    self->scheduleImportBookmarkPrune();
            });
            co_await std::move(removing);
        }
        co_return true;
    };
    auto pruning = m_gate.withControlAccess(ControlQueue::forBookmarks(), std::move(body));
    co_await std::move(pruning);
}

// Try Again and Forget -----------------------------------------------------------------------

QCoro::Task<void> UnfinishedJobs::tryAgain(int64_t runID, QUuid itemID)
{
    QPointer self(this);
    if (m_quitAccepted)
        co_return;
    if (m_handoff->thumbnailCheckStopped() && itemID == m_handoff->thumbnailCheckStopToken()) {
        m_handoff->resetThumbnailCheckRetries();
        refreshWaitingLines();
        scheduleResume();
        co_return;
    }
    const std::shared_ptr<FileImportCarryOn> job = carryOn(runID);
    if (!job || !isCurrent(*job))
        co_return;
    if (job->heldProcessingStage && job->processingItemID == itemID) {
        const FileImportStage stage = *job->heldProcessingStage;
        const std::optional<QUuid> unconfirmed = job->unconfirmedStageTryID;
        bool alreadyRunning = false;
        auto retrying = changeControl(job, [stage, unconfirmed, &alreadyRunning](
                                               const coreapi::CarryOnJob& row, const FileImportJobChoice& choice,
                                               FileImportJobControl& c) {
            if (c.stage != stage)
                return false;
            const FileImportTries::Progress now = progressMeasure(row, choice, c);
            std::optional<FileImportTries> tries = c.tries(stage);
            if (!tries)
                tries = FileImportTries::reconciled(std::nullopt, row.runId, now);
            if (tries->running) {
                // Only the try this job could not confirm as ended is ended here; any other runs.
                if (unconfirmed != c.attemptID) {
                    alreadyRunning = true;
                    return false;
                }
                tries->finishTry(now, false);
            }
            tries->triesWithoutProgress = std::min<int64_t>(tries->triesWithoutProgress, 1);
            c.setTries(*tries, stage);
            return true;
        });
        const std::optional<FileImportJobControl> saved = co_await std::move(retrying);
        if (!self)
            co_return;
        if (!saved) {
            m_status.setTransientNotice(alreadyRunning
                                            ? "That step of the File Import is already running."
                                            : "File Import could not save that change just now. Please try again in a "
                                              "moment.",
                                        true);
            co_return;
        }
        job->unconfirmedStageTryID.reset();
        job->liftProcessingHold();
        refreshWaitingLines();
        scheduleResume();
        co_return;
    }
    FileImportCarryOn::Item* item = job->item(itemID);
    if (!item || !item->pick)
        co_return;
    switch (item->state) {
    case State::checking:
        item->userCheck = true;
        startItemCheck(job, *item);
        refreshWaitingLines();
        co_return;
    case State::ready:
    case State::reading:
    case State::editing:
    case State::done:
        co_return;
    default:
        break;
    }
    const State before = item->state;
    item->editingFrom = before;
    item->state = State::editing;
    item->userCheck = true;
    item->ticket = m_nextTicket++;
    refreshWaitingLines();
    // An item that is not stopped needs no write; one whose try is under way is not touched.
    bool notStopped = false;
    auto retrying = changeControl(job, [itemID, &notStopped](const coreapi::CarryOnJob&, const FileImportJobChoice&,
                                                             FileImportJobControl& c) {
        if (c.settledItemIDs.contains(itemID) || c.forgottenItemIDs.contains(itemID))
            return false;
        std::optional<FileImportTries> tries = c.intakeTries(itemID);
        if (!tries || tries->triesWithoutProgress < 2) {
            notStopped = true;
            return false;
        }
        if (tries->running)
            return false;
        tries->triesWithoutProgress = 1;
        if (!c.intakeTriesByItem)
            c.intakeTriesByItem.emplace();
        (*c.intakeTriesByItem)[uuidRecordText(itemID)] = *tries;
        return true;
    });
    const bool saved = (co_await std::move(retrying)).has_value() || notStopped;
    if (!self)
        co_return;
    item = job->item(itemID);
    if (!item)
        co_return;
    item->editingFrom.reset();
    if (saved && isCurrent(*job) && !m_quitAccepted) {
        item->lastReconnect = reconnectStamp(*item);
        item->checkAgain = false;
        if (const std::optional<std::string> root = item->removableVolumeRoot())
            if (const auto retry = m_missingRootRetries.find(*root); retry != m_missingRootRetries.end())
                retry->second.waits = 0;
        startItemCheck(job, *item);
    } else {
        item->state = before;
        item->userCheck = false;
        if (before == State::held)
            scheduleHeldItemRetry(job, *item);
    }
    refreshWaitingLines();
}

QCoro::Task<bool> UnfinishedJobs::forget(int64_t runID, QUuid itemID)
{
    QPointer self(this);
    std::shared_ptr<FileImportCarryOn> job = carryOn(runID);
    if (m_quitAccepted || !job || !isCurrent(*job))
        co_return false;
    if (FileImportCarryOn::Item* item = job->item(itemID); item && item->state == State::editing) {
        const auto deadline = platform::BootClock::now() + std::chrono::seconds(5);
        while (self && !m_quitAccepted && isCurrent(*job) && (item = job->item(itemID)) &&
               item->state == State::editing && platform::BootClock::now() < deadline)
            co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        if (!self || m_quitAccepted || !isCurrent(*job))
            co_return false;
        item = job->item(itemID);
        if (item && item->state == State::editing) {
            m_status.setTransientNotice("File Import is saving a change to that item. Choose Forget again in a moment.",
                                        true);
            co_return false;
        }
        if (item && item->state == State::done)
            co_return job->forgottenIDs.contains(itemID);
    }
    FileImportCarryOn::Item* item = job->item(itemID);
    if (item && item->state == State::reading) {
        m_status.setTransientNotice("File Import is reading that item now, so it was not forgotten.", true);
        co_return false;
    }
    if (job->processingItemID == itemID || !item || item->state == State::editing)
        co_return false;
    const State before = item->state;
    item->editingFrom = before;
    item->state = State::editing;
    item->ticket = m_nextTicket++;
    // A pick-less item stands for a path of a version 1 job: it is forgotten by its position
    // among the job's paths. In a job converted from that form, an item that is the selection's
    // at its position (both without a pick, or with equal picks) is too; any other by its id.
    const std::optional<FileImportPick> ownPick = item->pick;
    const int64_t position = item->ordinal;
    const std::string path = item->path;
    std::optional<bool> saved;
    if (!ownPick) {
        auto forgettingPath = forgetVersionOnePath(job, position, path);
        saved = co_await std::move(forgettingPath);
        if (!self)
            co_return false;
    }
    if (!saved) {
        // An item the saved job already has forgotten is not written again.
        bool alreadyForgotten = false;
        auto forgetting = changeControl(job, [itemID, ownPick, position, path, &alreadyForgotten](
                                                 const coreapi::CarryOnJob&, const FileImportJobChoice& choice,
                                                 FileImportJobControl& c) {
            const auto forgetByID = [&](const QUuid& id) {
                if (c.settledItemIDs.contains(id))
                    return false;
                if (c.forgottenItemIDs.contains(id)) {
                    alreadyForgotten = true;
                    return false;
                }
                c.forgottenItemIDs.insert(id);
                if (c.intakeTriesByItem)
                    c.intakeTriesByItem->erase(uuidRecordText(id));
                if (c.retryItemID == id)
                    c.retryItemID.reset();
                return true;
            };
            if (c.legacySelection) {
                FileImportLegacySelection& selection = *c.legacySelection;
                const auto recorded = selection.picks.find(position);
                const bool selections = recorded == selection.picks.end() ? !ownPick
                                                                          : ownPick && recorded->second == *ownPick;
                if (selections) {
                    if (selection.settledPaths.contains(path))
                        return false;
                    if (!selection.forgottenIndices.insert(position).second) {
                        alreadyForgotten = true;
                        return false;
                    }
                    // A recorded pick forgotten by its position reads back as a forgotten item,
                    // which the copy says too, so that it is checked as it will be read.
                    return recorded == selection.picks.end() || forgetByID(recorded->second.itemID);
                }
            }
            const bool chosen = std::any_of(choice.picks.begin(), choice.picks.end(),
                                            [&](const FileImportPick& pick) { return pick.itemID == itemID; });
            return chosen && forgetByID(itemID);
        });
        saved = (co_await std::move(forgetting)).has_value() || alreadyForgotten;
    }
    if (!self)
        co_return false;
    item = job->item(itemID);
    if (!item)
        co_return false;
    item->editingFrom.reset();
    if (*saved && isCurrent(*job)) {
        m_readyScopes.erase({job->runId, itemID});
        item->heldReconnectRetry.reset();
        item->state = State::done;
        job->forgottenIDs.insert(itemID);
        // What the job added still owes its stages; the close below sees to that, so a job that
        // added nothing closes at once.
        job->releaseForgottenProcessingRoots();
        scheduleImportBookmarkPrune();
        refreshWaitingLines();
        scheduleResume();
        auto closing = closeIfFinished(job);
        co_await std::move(closing);
        co_return true;
    }
    item->state = before;
    if (before == State::checking) {
        startItemCheck(job, *item);
    } else if (before == State::missing || before == State::reselect || before == State::unverified) {
        // Looked at again only when access to its place returned meanwhile.
        if (const std::optional<uint64_t> stamp = reconnectStamp(*item); item->pick && stamp != item->lastReconnect) {
            item->lastReconnect = stamp;
            startItemCheck(job, *item);
        }
    } else if (before == State::held) {
        scheduleHeldItemRetry(job, *item);
    }
    refreshWaitingLines();
    co_return false;
}

// Re-checking an item with a newly chosen pick ------------------------------------------------

namespace {

bool present(const std::optional<std::string>& bytes)
{
    return bytes && !bytes->empty();
}

// Whether an item in its present state may take a newly chosen pick.
bool mayTakeNewPick(const FileImportCarryOn::Item& item, const FileImportPick& chosen)
{
    switch (item.state) {
    case State::held:
        // A pick that knows its volume and itself is tried again, never replaced.
        return !item.pick || !present(item.pick->volumeIdentity) || !present(item.pick->itemIdentity);
    case State::checking:
    case State::missing:
        return chosen.matchesTarget(item.pick, true);
    case State::unverified:
    case State::reselect:
        return !item.pick || !present(item.pick->volumeIdentity) || chosen.matchesTarget(item.pick, false);
    default:
        return false;
    }
}

// What recording a newly chosen pick changes in a saved job: the id the job then knows the item
// by, and the control to save with the choice it must be valid for (none: the pick is recorded
// already).
struct Reselection {
    QUuid itemID{};
    std::optional<FileImportJobControl> control{};
    FileImportJobChoice choice{};
};

// A current job: the pick replaces the chosen one under the item's id.
std::optional<Reselection> reselectInJob(const FileImportSavedControl& saved, const QUuid& itemID,
                                         const FileImportPick& chosen)
{
    const FileImportJobControl& control = saved.control;
    const bool chosenBefore = std::any_of(saved.choice.picks.begin(), saved.choice.picks.end(),
                                          [&](const FileImportPick& pick) { return pick.itemID == itemID; });
    if (!chosenBefore || control.settledItemIDs.contains(itemID) || control.forgottenItemIDs.contains(itemID))
        return std::nullopt;
    if (control.reselectedPicks)
        if (const auto found = control.reselectedPicks->find(itemID);
            found != control.reselectedPicks->end() && found->second == chosen)
            return Reselection{.itemID = itemID};
    FileImportJobControl changed = control;
    if (!changed.reselectedPicks)
        changed.reselectedPicks.emplace();
    (*changed.reselectedPicks)[itemID] = chosen;
    if (!changed.intakeTriesByItem)
        changed.intakeTriesByItem.emplace();
    changed.intakeTriesByItem->erase(uuidRecordText(itemID));
    return Reselection{.itemID = itemID, .control = std::move(changed), .choice = saved.choice};
}

// A job converted from the version 1 form: the pick becomes the one of the item's path index.
std::optional<Reselection> reselectInConvertedJob(const coreapi::CarryOnJob& row, const FileImportSavedControl& saved,
                                                  const FileImportCarryOn::Item& item, const FileImportPick& chosen)
{
    const FileImportJobControl& control = saved.control;
    const FileImportLegacySelection& selection = *control.legacySelection;
    if (selection.forgottenIndices.contains(item.ordinal) || selection.settledPaths.contains(item.path))
        return std::nullopt;
    const std::optional<FileImportChoice> paths = decodeLegacyChoice(row.choiceJson);
    if (!paths)
        return std::nullopt;
    FileImportJobControl changed = control;
    if (const auto found = selection.picks.find(item.ordinal); found != selection.picks.end()) {
        const QUuid& replaced = found->second.itemID;
        if (control.settledItemIDs.contains(replaced) || control.forgottenItemIDs.contains(replaced))
            return std::nullopt;
        if (found->second == chosen)
            return Reselection{.itemID = replaced};
        if (!changed.intakeTriesByItem)
            changed.intakeTriesByItem.emplace();
        changed.intakeTriesByItem->erase(uuidRecordText(replaced));
        if (changed.intakeItemID == replaced)
            changed.intakeItemID.reset();
    }
    changed.legacySelection->picks[item.ordinal] = chosen;
    std::optional<FileImportJobChoice> choice =
        convertingLegacyChoice(paths->paths, changed.jobID, *changed.legacySelection);
    if (!choice)
        return std::nullopt;
    return Reselection{.itemID = chosen.itemID, .control = std::move(changed), .choice = std::move(*choice)};
}

// A job still in the version 1 form is converted: a new current control in intake whose legacy
// selection holds the pick at the item's path index; the version 1 choice stays as it is.
std::optional<Reselection> reselectInVersionOneJob(const coreapi::CarryOnJob& row, const FileImportSavedControl& saved,
                                                   const FileImportCarryOn& job, const FileImportCarryOn::Item& item,
                                                   const FileImportPick& chosen)
{
    const std::optional<FileImportChoice> paths = decodeLegacyChoice(row.choiceJson);
    const std::optional<FileImportControl> old = decodeLegacyControl(row.controlJson);
    if (!paths || !old)
        return std::nullopt;
    const std::set<int64_t> forgotten = old->forgottenIndices.value_or(std::set<int64_t>{});
    if (forgotten.contains(item.ordinal) || saved.settledPaths.contains(item.path))
        return std::nullopt;
    FileImportJobControl control = FileImportJobControl::fresh(QUuid::createUuid());
    control.legacySelection = FileImportLegacySelection{.binding = job.binding,
                                                        .picks = {{item.ordinal, chosen}},
                                                        .settledPaths = saved.settledPaths,
                                                        .forgottenIndices = forgotten,
                                                        .coveredThrough = old->coveredThrough};
    std::optional<FileImportJobChoice> choice =
        convertingLegacyChoice(paths->paths, control.jobID, *control.legacySelection);
    if (!choice)
        return std::nullopt;
    return Reselection{.itemID = chosen.itemID, .control = std::move(control), .choice = std::move(*choice)};
}

}  // namespace

QCoro::Task<bool> UnfinishedJobs::recheckItem(int64_t runID, QUuid itemID, FileImportPick newPick)
{
    QPointer self(this);
    if (m_quitAccepted)
        co_return false;
    const std::shared_ptr<FileImportCarryOn> job = carryOn(runID);
    if (!job || !isCurrent(*job))
        co_return false;
    FileImportCarryOn::Item* item = job->item(itemID);
    if (!item || !mayTakeNewPick(*item, newPick))
        co_return false;
    const State restore = item->state;
    // A check still out is stopped: its answer, if it comes, carries an old ticket, and a probe
    // still waiting in its lane leaves it.
    if (restore == State::checking) {
        withdrawProbe(job->runId, itemID);
        endReacquisition(*item);
        item->ticket = m_nextTicket++;
    }
    item->editingFrom = restore == State::checking ? State::missing : restore;
    item->state = State::editing;
    refreshWaitingLines();

    auto probing = probeChosenPick(newPick);
    const FileImportProbeResult opened = co_await std::move(probing);
    if (!self || !(item = job->item(itemID)))
        co_return false;
    if (opened != FileImportProbeResult::ready || !isCurrent(*job) || m_quitAccepted) {
        endEditing(job, *item, restore);
        co_return false;
    }
    auto recording = m_gate.withControlAccess(ControlQueue::forRow(runID), [this, job, itemID, newPick] {
        return recordReselectedPick(job, itemID, newPick);
    });
    const std::optional<QUuid> recorded = co_await std::move(recording);
    if (!self || !(item = job->item(itemID)))
        co_return false;
    if (!recorded || !isCurrent(*job)) {
        endEditing(job, *item, restore);
        co_return false;
    }
    // The item moves to the new pick; a held item's retry of its old pick ends. A return of
    // access noted while the old pick was read, and a Try Again's deadline, were the old pick's:
    // the new pick's check is neither looked at again nor cut short for them.
    m_readyScopes.erase({job->runId, itemID});
    item->heldReconnectRetry.reset();
    item->id = *recorded;
    item->pick = newPick;
    item->path = newPick.path;
    item->lastReconnect.reset();
    item->checkAgain = false;
    item->userCheck = false;
    startItemCheck(job, *item);
    endEditing(job, *item, restore);
    co_return true;
}

QCoro::Task<FileImportProbeResult> UnfinishedJobs::probeChosenPick(FileImportPick pick)
{
    // Only the answer's kind counts: the opened item is let go at once.
    auto probing = FileImportProbes::run(std::move(pick), nullptr, probeOptions(m_services.userCheckDeadline));
    const FileImportProbeAnswer answer = co_await std::move(probing);
    co_return answer.result;
}

void UnfinishedJobs::endEditing(const std::shared_ptr<FileImportCarryOn>& job, FileImportCarryOn::Item& item,
                                State restore)
{
    item.editingFrom.reset();
    if (item.state == State::editing) {
        item.state = restore;
        if (restore == State::checking) {
            startItemCheck(job, item);
        } else if (restore == State::held) {
            scheduleHeldItemRetry(job, item);
        } else if (item.pick) {
            // Access to its place returned while it was being edited: it looks again.
            const std::optional<uint64_t> stamp = reconnectStamp(item);
            if (stamp != item.lastReconnect) {
                item.lastReconnect = stamp;
                startItemCheck(job, item);
            }
        }
    }
    refreshWaitingLines();
    scheduleResume();
}

QCoro::Task<std::optional<QUuid>> UnfinishedJobs::recordReselectedPick(std::shared_ptr<FileImportCarryOn> job,
                                                                        QUuid itemID, FileImportPick newPick)
{
    QPointer self(this);
    auto reading = currentSavedJob(job);
    const std::optional<SavedJob> found = co_await std::move(reading);
    const FileImportCarryOn::Item* item = self ? job->item(itemID) : nullptr;
    if (!found || !item)
        co_return std::nullopt;
    const coreapi::CarryOnJob* row = &found->job;
    const FileImportSavedControl* saved = &found->saved;
    std::optional<Reselection> change;
    if (saved->legacy)
        change = reselectInVersionOneJob(*row, *saved, *job, *item, newPick);
    else if (saved->control.legacySelection)
        change = reselectInConvertedJob(*row, *saved, *item, newPick);
    else
        change = reselectInJob(*saved, itemID, newPick);
    if (!change)
        co_return std::nullopt;
    if (!change->control)
        co_return change->itemID;  // recorded already: nothing to write
    change->control->revision = QUuid::createUuid();
    if (m_quitAccepted || !change->control->isConsistent(change->choice, job->runId))
        co_return std::nullopt;
    auto saving = m_gate.withControlAccess(ControlQueue::forBookmarks(), [this, job, itemID, change, row = *row] {
        return saveReselection(job, itemID, *change->control, row);
    });
    const bool confirmed = co_await std::move(saving);
    if (!self)
        co_return std::nullopt;
    // The replaced pick's bookmark is no longer needed.
    scheduleImportBookmarkPrune();
    if (!confirmed)
        co_return std::nullopt;
    co_return change->itemID;
}

QCoro::Task<bool> UnfinishedJobs::saveReselection(std::shared_ptr<FileImportCarryOn> job, QUuid itemID,
                                                  FileImportJobControl control, coreapi::CarryOnJob row)
{
    const FileImportCarryOn::Item* item = job->item(itemID);
    if (m_quitAccepted || !isCurrent(*job) || !item || item->state != State::editing)
        co_return false;
    // The new pick's bookmark is still owned by the open panel (File > Import gives it up only
    // once `beginMenuImport` has ended), so no prune removes it before this save records it.
    auto saving = saveControl(control, row);
    co_return co_await std::move(saving);
}

}  // namespace ovelmere
