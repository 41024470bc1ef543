/*
 * Finds out whether the picked items of carried-on jobs can be reached, and asks again when a
 * drive or access returns. Each check gives its item a new ticket, and a probe's answer counts
 * only while the item still carries the matching one. Missing items on removable volumes lead to
 * timed rechecks per volume root; held items get a retry loop of their own when a newer access
 * stamp appears. What still waits is then rebuilt as one list for the status.
 */
#include "app/fileimport/unfinished/UnfinishedJobs.h"

#include <algorithm>

#include <QPointer>

#include "app/fileimport/unfinished/UnfinishedJobsSupport.h"
#include "app/scan/common/BootClockWait.h"

// Checks of the jobs' items: probes, re-acquisition, reconnect retries, missing-item rechecks, waiting lines.

namespace ovelmere {

using namespace unfinishedjobs;

// Puts the item in the checking state and makes sure a probe will answer for it, either a new one
// or the one already running. Once a quit is accepted it does nothing.
void UnfinishedJobs::startItemCheck(std::shared_ptr<FileImportCarryOn> job, FileImportCarryOn::Item& item)
{
    if (m_quitAccepted)
        return;
    // The item's earlier ready scope is let go before the new check, whatever that check will
    // find.
    m_readyScopes.erase({job->runId, item.id});
    // Without its volume's and its own identity a pick cannot be told from whatever lies at its
    // path now: it is chosen again, never probed.
    if (!item.pick || item.pick->volumeIdentity.value_or("").empty() || item.pick->itemIdentity.value_or("").empty()) {
        item.state = State::reselect;
        item.userCheck = false;
        return;
    }
    item.state = State::checking;
    // A new ticket makes the answer to any earlier check of this item count for nothing.
    item.ticket = m_nextTicket++;
    // Started before the look at running probes, so a check that merely waits behind another one
    // has its deadline too.
    if (item.userCheck)
        startUserCheckDeadline(job, item.id, item.ticket);
    // One probe of an item at a time: a check asked while one runs waits for it and then looks
    // again, so checks of a drive that does not answer do not pile up in its lane.
    const std::pair<int64_t, QUuid> key{job->runId, item.id};
    if (const auto running = m_probesInFlight.find(key); running != m_probesInFlight.end()) {
        running->second = true;
        return;
    }
    // False means no one has asked again since this probe began; a later check turns it to true.
    m_probesInFlight[key] = false;
    checkItem(std::move(job), item.id, item.ticket, *item.pick);
}

// Runs one probe and applies its answer. Not awaited by its callers, so it holds the job by shared
// pointer and takes the pick by value. The item is found again by ID after the wait, as it may
// have changed or gone.
QCoro::Task<void> UnfinishedJobs::checkItem(std::shared_ptr<FileImportCarryOn> job, QUuid itemID, uint64_t ticket,
                                           FileImportPick pick)
{
    QPointer self(this);
    const std::pair<int64_t, QUuid> key{job->runId, itemID};
    const FileImportProbes::Lane lane = FileImportProbes::lane(pick);
    const auto cancellation = std::make_shared<FileImportProbes::Cancellation>();
    m_probeCalls[key] = cancellation;
    auto probing = FileImportProbes::run(pick, nullptr, probeOptions(FileImportProbes::kWait, cancellation));
    const FileImportProbeAnswer answer = co_await std::move(probing);
    if (!self)
        co_return;
    // The entry is removed only if it is still this probe's; a newer probe of the same item may
    // have put its own there.
    if (const auto call = m_probeCalls.find(key); call != m_probeCalls.end() && call->second == cancellation)
        m_probeCalls.erase(call);
    // This must come before m_probesInFlight is touched: withdrawProbe has already erased this
    // probe's entry, and one found now would belong to a later probe.
    if (cancellation->isCancelled())
        co_return;  // withdrawn: whoever withdrew it has settled the item
    const auto running = m_probesInFlight.find(key);
    const bool again = running != m_probesInFlight.end() && running->second;
    if (running != m_probesInFlight.end())
        m_probesInFlight.erase(running);
    // A reacquisition ends with its probe whatever the answer, so it is cleared before the exits
    // below.
    FileImportCarryOn::Item* checked = job->item(itemID);
    if (checked)
        endReacquisition(*checked);
    if (!isCurrent(*job))
        co_return;
    if (!checked || checked->state != State::checking || !checked->pick)
        co_return;
    // Example: a probe starts with ticket 7 and a new check sets ticket 8 and the flag. The answer
    // for 7 is dropped and a probe with ticket 8 starts, its in-flight entry put back first.
    if (again) {
        // Asked again while this probe ran: its answer may be older than the question.
        m_probesInFlight[key] = false;
        checkItem(job, itemID, checked->ticket, *checked->pick);
        co_return;
    }
    if (checked->ticket != ticket)
        co_return;
    checked->userCheck = false;
    checked->pickLetGo = false;
    switch (answer.result) {
    case FileImportProbeResult::ready:
        checked->state = State::ready;
        // A lane keeps only so many items open; the pass opens this one again when its lane
        // has room.
        if (laneHasRoom(lane))
            m_readyScopes[key] = answer.scope;
        else
            checked->pickLetGo = true;
        // The volume answers again, so its recheck delays start over at 5 seconds the next time an
        // item there goes missing.
        if (const std::optional<std::string> root = checked->removableVolumeRoot())
            if (const auto retry = m_missingRootRetries.find(*root); retry != m_missingRootRetries.end())
                retry->second.waits = 0;
        break;
    case FileImportProbeResult::unavailable:
        checked->state = State::missing;
        noteMissingItem(*checked);
        break;
    case FileImportProbeResult::needsReselection:
        checked->state = State::reselect;
        break;
    }
    refreshWaitingLines();
    scheduleResume();
}

// Cancels the running probe of an item, if there is one. The caller must settle the item's state
// itself, since checkItem leaves without doing so when it finds the cancellation.
void UnfinishedJobs::withdrawProbe(int64_t runId, QUuid itemID)
{
    const std::pair<int64_t, QUuid> key{runId, itemID};
    const auto call = m_probeCalls.find(key);
    if (call == m_probeCalls.end())
        return;
    // This copy keeps the cancellation alive after its map entry is erased. Both entries go before
    // cancel() is called, so a new check can start a fresh probe.
    const std::shared_ptr<FileImportProbes::Cancellation> cancellation = call->second;
    m_probeCalls.erase(call);
    m_probesInFlight.erase(key);
    cancellation->cancel();
}

FileImportProbes::RunOptions UnfinishedJobs::probeOptions(std::chrono::milliseconds wait,
                                                          std::shared_ptr<FileImportProbes::Cancellation> cancellation)
{
    FileImportProbeBody body;
    // A probe supplied by the services replaces the probe's body and gets the pick alone. It is
    // captured by copy and so does not reach back into this object. Without one the body stays
    // empty.
    if (m_services.probe)
        body = [probe = m_services.probe](const FileImportPick& pick, const std::shared_ptr<FileImportScopedPick>&) {
            return probe(pick);
        };
    return {.isCancelled = [self = QPointer(this)] { return !self; },
            .cancellation = std::move(cancellation),
            .body = std::move(body),
            .wait = wait,
            .scheduler = m_services.probeScheduler};
}

// Frees the root of the item's pick for another reacquisition. Calling it again does no harm to a
// later one, as the flag is cleared the first time.
void UnfinishedJobs::endReacquisition(FileImportCarryOn::Item& item)
{
    if (!item.reacquiring)
        return;
    item.reacquiring = false;
    if (item.pick)
        m_reacquisitionByRoot.erase(FileImportProbeRoot::forPick(*item.pick));
}

void UnfinishedJobs::startUserCheckDeadline(std::shared_ptr<FileImportCarryOn> job, QUuid itemID, uint64_t ticket)
{
    afterOnBootClock(this, m_services.userCheckDeadline, [this, job, itemID, ticket] {
        FileImportCarryOn::Item* item = job->item(itemID);
        // Any of these means the timed check is over: the job or item is gone, a newer check has
        // replaced it, or it has been answered.
        if (!isCurrent(*job) || !item || item->ticket != ticket || item->state != State::checking || !item->userCheck)
            return;
        // The probe's answer, if it still comes, carries an old ticket and is ignored; one
        // still waiting in its lane leaves it.
        withdrawProbe(job->runId, itemID);
        endReacquisition(*item);
        item->ticket = m_nextTicket++;
        item->userCheck = false;
        item->state = State::missing;
        scanLog().notice("File Import: the check of a chosen place did not answer within " +
                         std::to_string(kUserCheckSeconds.count()) + " seconds. It waits for its drive or Try Again.");
        noteMissingItem(*item);
        refreshWaitingLines();
        scheduleResume();
    });
}

// Checks anew the items that a change of volumes could help. Ready, checking and held items are
// left alone here.
void UnfinishedJobs::volumesChanged()
{
    ++m_volumeChanges;
    for (const std::shared_ptr<FileImportCarryOn>& job : m_carryOns) {
        if (!isCurrent(*job))
            continue;
        watchProcessingRoots(job);
        // A reselect item is included, but one without both identities goes straight back to
        // reselect in startItemCheck.
        for (FileImportCarryOn::Item& item : job->items)
            if (item.state == State::missing || item.state == State::unverified || item.state == State::reselect)
                startItemCheck(job, item);
    }
    refreshWaitingLines();
}

QCoro::Task<void> UnfinishedJobs::pause(std::chrono::milliseconds wait)
{
    if (m_services.pause) {
        auto pausing = m_services.pause(wait);
        co_await std::move(pausing);
        co_return;
    }
    auto sleeping = sleepOnBootClock(wait);
    co_await std::move(sleeping);
}

std::optional<uint64_t> UnfinishedJobs::reconnectStamp(const FileImportCarryOn::Item& item) const
{
    return reconnectStampOf(item, m_accessStamps);
}

// Gives the stamp of the latest return of access that concerns the item, or nothing. A pick on a
// removable volume stamped 2 gets 2 even if another root has 9, and gets nothing if its volume has
// no entry.
std::optional<uint64_t> UnfinishedJobs::reconnectStampOf(const FileImportCarryOn::Item& item,
                                                         const std::map<std::string, uint64_t>& stamps)
{
    if (!item.pick)
        return std::nullopt;
    // A pick on a removable volume (as recorded, or by its path) takes that volume's stamp alone.
    // Any other recorded root is the mount of the boot volume or of another fixed disk, while
    // access returns folder by folder there: those picks take the newest grant above them.
    if (const std::optional<std::string> volume = item.removableVolumeRoot()) {
        const auto found = stamps.find(*volume);
        return found == stamps.end() ? std::nullopt : std::optional(found->second);
    }
    // For the other picks the largest stamp among the roots above them wins: with 4 and 7 the
    // result is 7.
    std::optional<uint64_t> newest;
    for (const auto& [root, stamp] : stamps)
        if (belongsToRoot(item, root) && (!newest || stamp > *newest))
            newest = stamp;
    return newest;
}

// Starts at most one retry loop per item; heldReconnectRetry holds the token of the one running.
void UnfinishedJobs::scheduleHeldItemRetry(const std::shared_ptr<FileImportCarryOn>& job, FileImportCarryOn::Item& item)
{
    if (m_quitAccepted || !isCurrent(*job) || item.heldReconnectRetry || !item.pick || item.state != State::held)
        return;
    const std::optional<uint64_t> stamp = reconnectStamp(item);
    // A stamp equal to lastReconnect means access has not come back since the last answered try,
    // so another try would have nothing new to go on.
    if (!stamp || stamp == item.lastReconnect)
        return;
    const uint64_t token = m_nextTicket++;
    // Set before the coroutine starts, because it stops at once if the item does not carry its
    // token.
    item.heldReconnectRetry = token;
    retryHeldItemOnReconnect(job, item.id, *item.pick, token);
}

// Repeats tryAgain for a held item until it leaves that state, its grant is recorded, or the retry
// no longer owns it. The pauses run 1, 2, 4, 8, 16, 32 and then 60 seconds each.
QCoro::Task<void> UnfinishedJobs::retryHeldItemOnReconnect(std::shared_ptr<FileImportCarryOn> job, QUuid itemID,
                                                           FileImportPick pick, uint64_t token)
{
    QPointer self(this);
    // The item while this retry is still its own (Forget and a new identity end it).
    const auto ours = [&]() -> FileImportCarryOn::Item* {
        // Tests self before the job is asked, so a null answer also covers this object being gone.
        FileImportCarryOn::Item* item = self ? job->item(itemID) : nullptr;
        return item && item->heldReconnectRetry == token ? item : nullptr;
    };
    std::chrono::seconds wait{1};
    while (true) {
        // The null test has to come first in the condition below, as the tests after it read
        // members of this object.
        FileImportCarryOn::Item* item = ours();
        // Try Again that saved records the grant it answered: then the place has not moved since.
        if (!item || m_quitAccepted || !isCurrent(*job) || item->pick != pick || item->state != State::held ||
            reconnectStamp(*item) == item->lastReconnect)
            break;
        auto retrying = tryAgain(job->runId, itemID);
        co_await std::move(retrying);
        // Looked up anew after the wait; the earlier pointer may no longer be valid.
        item = ours();
        if (!item || item->state != State::held)
            break;
        auto pausing = pause(wait);
        co_await std::move(pausing);
        wait = std::min(wait * 2, std::chrono::seconds(60));
    }
    // Clearing the token lets a later reconnect start a new loop. If the item is still held but
    // with another pick, that loop is asked for here, since this one was bound to the old pick.
    if (FileImportCarryOn::Item* item = ours()) {
        item->heldReconnectRetry.reset();
        if (item->state == State::held && item->pick != pick)
            scheduleHeldItemRetry(job, *item);
    }
}

// Plans one recheck for the item's volume root, shared by all its missing items. Items not on a
// removable volume get none.
void UnfinishedJobs::noteMissingItem(const FileImportCarryOn::Item& item)
{
    const std::optional<std::string> root = item.removableVolumeRoot();
    if (!root || m_quitAccepted)
        return;
    MissingRootRetry& retry = m_missingRootRetries[*root];
    if (retry.pending || retry.waits > 5)
        return;
    // The delay doubles up to a cap: waits 0 to 5 give 5, 10, 20, 40, 60 and 60 seconds. After
    // those six no more are planned until an item on that root is ready and resets the count.
    const std::chrono::seconds after{std::min<int64_t>(int64_t(5) << retry.waits, 60)};
    retry.pending = true;
    ++retry.waits;
    recheckMissingItems(*root, after);
}

QCoro::Task<void> UnfinishedJobs::recheckMissingItems(std::string root, std::chrono::seconds after)
{
    QPointer self(this);
    auto pausing = pause(after);
    co_await std::move(pausing);
    if (!self)
        co_return;
    // Cleared before the exits below and before new checks, so an item found missing again can
    // plan the next recheck.
    m_missingRootRetries[root].pending = false;
    // Reading the mount table does not touch the drives.
    if (m_quitAccepted || reconnectStamps({root}).at(root) == 0)
        co_return;
    // The loop runs over a copy, so a change to m_carryOns while checks are started cannot disturb
    // it.
    const std::vector<std::shared_ptr<FileImportCarryOn>> jobs = m_carryOns;
    for (const std::shared_ptr<FileImportCarryOn>& job : jobs) {
        if (!isCurrent(*job))
            continue;
        for (FileImportCarryOn::Item& item : job->items)
            if (item.state == State::missing && item.removableVolumeRoot() == root)
                startItemCheck(job, item);
    }
    refreshWaitingLines();
}

// Rebuilds the whole list of waiting lines from the current state and replaces the old one, so a
// line disappears by no longer being added. Call it after a change to an item's state or to the
// set of jobs.
void UnfinishedJobs::refreshWaitingLines()
{
    std::vector<FileImportWaitingItem> lines;
    const bool checkStopped = m_handoff->thumbnailCheckStopped();
    const std::string stopToken = uuidRecordText(m_handoff->thumbnailCheckStopToken());
    bool stopReported = false;
    for (const std::shared_ptr<FileImportCarryOn>& job : m_carryOns) {
        if (!isCurrent(*job))
            continue;
        for (FileImportWaitingItem& line : job->waitingLines())
            lines.push_back(std::move(line));
        // A version 1 job whose thumbnails the stopped whole-library check still owes says so itself.
        const bool heldLater = job->heldProcessingStage && *job->heldProcessingStage != FileImportStage::intake &&
                               job->processingItemID;
        // The test for items guards the front() calls below. A job reported here also keeps the
        // general line about the library's thumbnails from being added at the end.
        if (checkStopped && !heldLater && job->legacyCoverageCount && job->processingStage == FileImportStage::intake &&
            job->needsProcessing && !job->items.empty()) {
            stopReported = true;
            lines.push_back({.runID = job->runId,
                             .itemID = stopToken,
                             .path = job->items.front().path,
                             .message = "File Import is waiting to finish thumbnails for " +
                                        pathText(job->items.front().path) + ". Choose Try Again to continue.",
                             .canTryAgain = true,
                             .needsPerson = true});
        }
    }
    // These lines offer no Try Again and ask nothing of the person. A run without a current job or
    // without items has no path to show and is passed over.
    for (const int64_t runId : m_unconfirmedRunIDs)  // ascending
        if (const std::shared_ptr<FileImportCarryOn> job = carryOn(runId); job && isCurrent(*job) && !job->items.empty())
            lines.push_back({.runID = runId,
                             .itemID = uuidRecordText(job->items.front().id),
                             .path = job->items.front().path,
                             .message = "File Import is waiting to verify its saved progress for " +
                                        pathText(job->items.front().path) + "."});
    // Used when the check has stopped but no job above spoke for it. It belongs to no run, so it
    // carries the stop token and neither a run ID nor a path.
    if (checkStopped && !stopReported)
        lines.push_back({.itemID = stopToken,
                         .message = "Ovelmere could not finish checking your library's thumbnails. Choose Try Again "
                                    "to continue.",
                         .canTryAgain = true,
                         .needsPerson = true});
    m_status.setWaitingItems(std::move(lines));
}

}  // namespace ovelmere
