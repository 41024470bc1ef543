/*
 * Walks a list of drives one after another and gathers a record for each drive it reaches, either
 * in memory or resumed from a worklist store. discover prepares each record, passes over drives
 * that cannot be walked, and hands the rest to walkRoot, which fills the record in place.
 * discoverWorklist runs discover over the store's own roots, then reads the saved records back and
 * lays this run's findings over them. Saved records go through decodeSaved, so one that cannot be
 * decoded becomes a failure.
 */
#include "app/wholemachine/walk/WholeMachineDiscoveryRun.h"

#include <algorithm>
#include <chrono>

#include "app/savedscan/SavedDiscoverySummary.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryJson.h"
#include "app/wholemachine/walk/WholeMachineExclusionKeys.h"

namespace ovelmere {

namespace {

using Failure = ScanWorklistStore::Failure;
using Operation = coreapi::ScanWorklistOperation;

void publish(const std::shared_ptr<WholeMachineDiscoveryRelay>& relay,
             const std::function<void(WholeMachineDiscoveryLiveSnapshot&)>& change)
{
    if (relay)
        relay->update(change);
}

constexpr const char* kInvalidMetrics = "The saved directory metrics are invalid.";

// Exactly one of failure and value is set, which lets callers read the value as soon as failure is
// absent.
ScanWorklistStore::Result<WholeMachineRootDiscovery> decodeSaved(const QJsonObject& json)
{
    std::optional<WholeMachineRootDiscovery> record = rootDiscoveryFromJson(json);
    if (!record)
        return {.failure = Failure{.kind = Failure::Kind::invalid, .message = kInvalidMetrics}};
    return {.value = std::move(*record)};
}

// Decoding comes first because validateSavedCounts needs a record to look at. An absent result
// means the record passed both steps.
std::optional<Failure> checkSavedRecord(const QJsonObject& json)
{
    const auto decoded = decodeSaved(json);
    return decoded.failure ? decoded.failure : decoded.value->validateSavedCounts();
}

// The saved scan reads the drive records it keeps through this type's own decoding and checks.
SavedDiscoverySummary::RecordForm savedRecordForm()
{
    return {.emptyRecord = toJson(WholeMachineDiscovery::freshRecord({})), .check = &checkSavedRecord};
}

}  // namespace

namespace WholeMachineDiscovery {

WholeMachineRootDiscovery freshRecord(const WholeMachineDiscoveryRoot& root)
{
    WholeMachineRootDiscovery record;
    record.rootPath = root.rootPath;
    record.displayName = root.displayName;
    record.kindLabel = root.kindLabel;
    // Keys without a hit stay in the record at 0. Records compare their maps entry by entry, so
    // one with a key at 0 and one lacking that key are unequal.
    for (const std::string& key : wholeMachineExclusionKeys())
        record.exclusions[key] = 0;
    return record;
}

WholeMachineDiscoveryResult discover(const WholeMachineDiscoveryRequest& request)
{
    const WholeMachineWalkContext context = request.context ? *request.context : WholeMachineWalkContext::current();
    auto token = request.cancelToken ? request.cancelToken : std::make_shared<WholeMachineDiscoveryCancelToken>();
    WholeMachineDiscoveryResult result{.isLibrarySearch = request.isLibrarySearch};
    const auto started = std::chrono::steady_clock::now();
    const auto rootsTotal = static_cast<int64_t>(request.roots.size());
    const double now = wholeMachineNow();
    publish(request.relay, [&](WholeMachineDiscoveryLiveSnapshot& s) {
        s.rootsTotal = rootsTotal;
        s.startedAt = now;
    });
    // A library search ignores a given worklist: no drive is confirmed, no saved record is read,
    // and walkRoot gets a null store.
    const ScanWorklistStore* store = request.isLibrarySearch ? nullptr : request.worklist;

    for (size_t i = 0; i < request.roots.size(); ++i) {
        const WholeMachineDiscoveryRoot& root = request.roots[i];
        const auto index = static_cast<int64_t>(i);
        const std::shared_ptr<WholeMachineDiscoveryRelay> drive =
            i < request.driveRelays.size() ? request.driveRelays[i] : nullptr;
        // Marks the drive 1 of 1, the state that merged counts as completed. rootsTotal is set
        // here too because a skipped drive never reaches the publish further down that sets it,
        // and a total of 0 does not count as done.
        const auto driveDone = [&drive] {
            publish(drive, [](auto& s) {
                s.rootsTotal = 1;
                s.rootsCompleted = 1;
            });
        };
        WholeMachineRootDiscovery record = freshRecord(root);
        // Checked before the token, so a drive that cannot be walked keeps its own reason even
        // after a stop.
        if (root.notWalkableReason) {
            record.notWalkedReason = wholeMachineUnwalkedReasonText(root.notWalkableReason);
            result.roots.push_back(std::move(record));
            publish(request.relay, [&](auto& s) { s.rootsCompleted = index + 1; });
            driveDone();
            continue;
        }
        // After a stop the loop goes on without walking, so each remaining drive still gets a
        // record that says why it was not reached. Its drive relay is not marked done.
        if (token->isCancelled()) {
            const bool byUser = token->wasStoppedByUser();
            record.cancelled = true;
            record.stoppedByUser = byUser;
            record.notWalkedReason = byUser ? "You stopped the scan before it reached this drive."
                                            : "The scan stopped before it reached this drive.";
            result.roots.push_back(std::move(record));
            result.cancelled = true;
            continue;
        }
        const double rootStarted = wholeMachineNow();
        publish(request.relay, [&](WholeMachineDiscoveryLiveSnapshot& s) {
            s.currentRootName = root.displayName;
            s.currentRootIsBoot = root.isBootVolume;
            s.rootsCompleted = index;
            s.currentRootStartedAt = rootStarted;
        });
        publish(drive, [&](WholeMachineDiscoveryLiveSnapshot& s) {
            s.currentRootName = root.displayName;
            s.currentRootIsBoot = root.isBootVolume;
            s.rootsTotal = 1;
            s.startedAt = rootStarted;
            s.currentRootStartedAt = rootStarted;
        });
        // Ends the run at this drive: its record goes into the result and later drives get none.
        // The record is moved from here, so the caller must return at once. This drive's batches
        // are not added to the totals, and the elapsed time is reported as 0.
        const auto abort = [&](const Failure& failure) {
            result.checkpointError = failure.description();
            record.checkpointIncompleteReason = failure.description();
            result.roots.push_back(std::move(record));
            result.overallElapsedSeconds = 0;
            return result;
        };
        if (store) {
            // Comes before the saved record is read or blocked folders are retried, so nothing
            // saved for the old drive is applied to a changed one. Only this drive is passed over;
            // the run goes on with the next.
            if (const auto changed = store->confirmSameDrive(root.rootPath)) {
                record.notWalkedReason = changed->description();
                record.checkpointIncompleteReason = changed->description();
                result.roots.push_back(std::move(record));
                driveDone();
                continue;
            }
            auto saved = savedMetrics(*store, root.rootPath);
            if (saved.failure)
                return abort(*saved.failure);
            // The outer optional says the read worked, the inner one whether a record was saved at
            // all. A saved record replaces the fresh one whole, names and exclusion counts
            // included.
            if (*saved.value) {
                record = std::move(**saved.value);
                // These three fields tell how an earlier run ended. Left in place, they could
                // carry an old stop into this run's outcome, where wentThrough reads cancelled.
                record.cancelled = false;
                record.stoppedByUser.reset();
                record.checkpointIncompleteReason.reset();
            }
            if (auto failure = store->performExpectingDone({.value = Operation::RetryBlocked{.root = root.rootPath}}))
                return abort(*failure);
        }
        const WholeMachineWalkRequest walk{.root = root,
                                           .context = context,
                                           .cancelToken = token,
                                           .relay = request.relay,
                                           .driveRelay = drive,
                                           .isLibrarySearch = request.isLibrarySearch,
                                           .sink = request.sink,
                                           .worklist = store,
                                           .onDirectorySaved = request.onDirectorySaved};
        if (auto failure = walkRoot(walk, record))
            return abort(*failure);
        result.batchesEmitted = saturatingAdd(result.batchesEmitted, record.batchesEmitted);
        result.batchesDropped = saturatingAdd(result.batchesDropped, record.batchesDropped);
        result.largestBatchFiles = std::max(result.largestBatchFiles, record.largestBatchFiles);
        // Worked out before the record is moved into the result. A stopped or lost drive leaves
        // its own relay short of done, while the shared relay still moves past it.
        const bool wentThrough = !record.cancelled && !record.becameUnreachableDuringWalk;
        result.roots.push_back(std::move(record));
        publish(request.relay, [&](auto& s) { s.rootsCompleted = index + 1; });
        if (wentThrough)
            driveDone();
        if (token->isCancelled())
            result.cancelled = true;
    }
    result.overallElapsedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Asked again because drives passed over with continue never reach the check at the end of the
    // loop, and a stop can also come after the last check or with no drives at all.
    if (token->isCancelled())
        result.cancelled = true;
    return result;
}

WholeMachineWorklistDiscovery discoverWorklist(const ScanWorklistStore& store,
                                               std::shared_ptr<WholeMachineDiscoveryCancelToken> cancelToken,
                                               std::shared_ptr<WholeMachineDiscoveryRelay> relay,
                                               std::function<bool()> onDirectorySaved,
                                               std::optional<WholeMachineWalkContext> context,
                                               std::vector<std::shared_ptr<WholeMachineDiscoveryRelay>> driveRelays)
{
    if (!cancelToken)
        cancelToken = std::make_shared<WholeMachineDiscoveryCancelToken>();
    WholeMachineDiscoveryResult walked = discover({.roots = store.header().roots,
                                                   .cancelToken = cancelToken,
                                                   .relay = std::move(relay),
                                                   .driveRelays = std::move(driveRelays),
                                                   .worklist = &store,
                                                   .onDirectorySaved = std::move(onDirectorySaved),
                                                   .context = std::move(context)});
    if (walked.checkpointError)
        return {.failure = Failure{.kind = Failure::Kind::invalid, .message = *walked.checkpointError}};
    const bool cancelled = walked.cancelled || cancelToken->isCancelled();
    auto saved = savedDiscovery(store, !cancelled);
    if (saved.failure)
        return {.failure = saved.failure};
    const std::vector<WholeMachineRootDiscovery>& records = saved.value->roots;
    std::vector<WholeMachineRootDiscovery> merged;
    // The saved record is the base, and this run's findings are laid over it. The merged list
    // follows the order of the walk; a drive with no saved record under exactly the same rootPath
    // is left out.
    for (const WholeMachineRootDiscovery& w : walked.roots) {
        auto found = std::find_if(records.begin(), records.end(),
                                  [&](const WholeMachineRootDiscovery& s) { return s.rootPath == w.rootPath; });
        if (found == records.end())
            continue;
        WholeMachineRootDiscovery s = *found;
        // A reason from this run wins, and without one the saved reason stays. The stop and
        // reachability fields further down are overwritten even when false, since they describe
        // this run.
        if (w.checkpointIncompleteReason)
            s.checkpointIncompleteReason = w.checkpointIncompleteReason;
        if (w.notWalkedReason)
            s.notWalkedReason = w.notWalkedReason;
        s.cancelled = w.cancelled;
        s.stoppedByUser = w.stoppedByUser;
        s.becameUnreachableDuringWalk = w.becameUnreachableDuringWalk;
        if (w.technicalNotes)
            s.technicalNotes = w.technicalNotes;
        // The larger count is taken, not the sum, because this run's record may have started from
        // the saved one and already hold its errors: 3 saved and 5 walked give 5, not 8. An empty
        // sample list does not wipe the saved samples.
        s.errorCount = std::max(s.errorCount, w.errorCount);
        if (!w.errorSamples.empty())
            s.errorSamples = w.errorSamples;
        merged.push_back(std::move(s));
    }
    walked.roots = std::move(merged);
    walked.cancelled = cancelled;
    // The scan's totals over all its sessions, not this walk's alone: a resumed scan's time and
    // batches include those of the runs before it. Batches dropped are this walk's own.
    walked.overallElapsedSeconds = saved.value->overallElapsedSeconds;
    walked.batchesEmitted = saved.value->batchesEmitted;
    walked.batchesReceived = saved.value->batchesReceived;
    walked.largestBatchFiles = saved.value->largestBatchFiles;
    return {.result = std::move(walked)};
}

ScanWorklistStore::Result<std::optional<WholeMachineRootDiscovery>> savedMetrics(const ScanWorklistStore& store,
                                                                                 const std::string& root)
{
    const auto stored = SavedDiscoverySummary::metrics(store, root, savedRecordForm());
    if (stored.failure)
        return {.failure = stored.failure};
    // No sealed record is a success with an empty inner optional; discover then keeps its fresh
    // record.
    if (!*stored.value)
        return {.value = std::optional<WholeMachineRootDiscovery>()};
    auto decoded = decodeSaved(**stored.value);
    if (decoded.failure)
        return {.failure = decoded.failure};
    return {.value = std::move(decoded.value)};
}

ScanWorklistStore::Result<WholeMachineDiscoveryResult> savedDiscovery(const ScanWorklistStore& store, bool finished)
{
    const auto rebuilt = SavedDiscoverySummary::savedDiscoveryResult(store, finished, savedRecordForm());
    if (rebuilt.failure)
        return {.failure = rebuilt.failure};
    WholeMachineDiscoveryResult result{.overallElapsedSeconds = rebuilt.value->overallElapsedSeconds,
                                       .batchesEmitted = rebuilt.value->batchesEmitted,
                                       .batchesReceived = rebuilt.value->batchesEmitted,
                                       .largestBatchFiles = rebuilt.value->largestBatchFiles};
    std::vector<WholeMachineRootDiscovery>& records = result.roots;
    // The same index reads the rebuilt roots and the header's roots, so both must keep the same
    // order. One record that cannot be decoded fails the whole call instead of being left out.
    for (size_t i = 0; i < rebuilt.value->roots.size(); ++i) {
        auto decoded = decodeSaved(rebuilt.value->roots[i]);
        if (decoded.failure)
            return {.failure = decoded.failure};
        WholeMachineRootDiscovery record = std::move(*decoded.value);
        // A drive left out of the scan reads as it did in the run: left out, not unfinished.
        if (const auto& reason = store.header().roots[i].notWalkableReason) {
            record.notWalkedReason = wholeMachineUnwalkedReasonText(reason);
            record.checkpointIncompleteReason.reset();
        }
        records.push_back(std::move(record));
    }
    return {.value = std::move(result)};
}

}  // namespace WholeMachineDiscovery

}  // namespace ovelmere
