/*
 * Takes chosen files and folders into the catalogue: a root is listed, its files are cut into
 * batches, and a batch is read several files at a time, stored, and settled into the roots that
 * hold its paths. importChosenItems checks that the pass may start, runs the roots, then writes
 * folder states and log events and fills the result. Its stages share one PathImportPass, which
 * carries counts, failures and root dispositions, while a BatchState lasts for one batch. Pause, a
 * stopped reader, a lost catalogue and a superseded attempt are checked again between steps,
 * because any wait can change them.
 */
#include "app/fileimport/pass/ChosenItemsImport.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/fileimport/pass/ChosenRootListing.h"
#include "app/fileimport/pass/DirectorySyncStates.h"
#include "app/fileimport/pass/ImportIssueEvents.h"
#include "app/fileimport/pass/SavedSelectionImport.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/common/CompletionInbox.h"
#include "app/scan/pass/FileImportBatchStore.h"
#include "app/scan/pass/FileImportSelections.h"
#include "app/scan/pass/FolderSyncRecords.h"
#include "app/scan/pass/ImportLogEventWriter.h"
#include "app/scan/pass/PendingReceiptSettlement.h"
#include "app/scan/pass/PendingVideoWarningFlush.h"
#include "app/scan/pass/SavedJobPicks.h"
#include "app/scan/picks/FileImportProbes.h"
#include "app/scan/reading/FolderListing.h"
#include "app/scan/service/ScanService.h"
#include "app/scan/service/ScanThroughput.h"
#include "platform/files/PathText.h"
#include "platform/log/Logger.h"

namespace ovelmere {
namespace {

constexpr size_t kRootBatch = 500;   // found files handed to one intake
constexpr size_t kReaders = 8;       // reads in flight in one batch
constexpr size_t kStoreEvery = 50;   // records per catalogue call

using Disposition = FileImportRootResult::Disposition;

// The working state of one batch intake.
struct BatchState {
    // The roots that passed the check just before this batch. Scoped inputs of other roots are
    // marked unavailable and not read.
    std::set<int64_t> verifiedRoots{};
    // One input per distinct path. It keeps its full content for settling even when a saved job
    // reads only part of it.
    std::vector<PathImportInput> toRead{};
    // One path can lie under several chosen roots; it is read once and its outcome is applied to
    // all the roots listed here.
    std::map<std::string, std::vector<int64_t>> rootsByPath{};
    // A path of toRead without an entry here is settled as unfinished.
    std::map<std::string, PathImportPathOutcome> outcomes{};
    // Grows while the batch runs: reads add to it, and so does the drive probe afterwards.
    std::set<int64_t> goneRoots{};
    // Per root, the files passed over unread because every root holding them was gone.
    std::map<int64_t, int64_t> skippedByRoot{};
    // The paths here and in setAsidePaths failed in a way a vanished drive could explain, so
    // confirmAfterIntake probes the drives of their roots.
    std::set<std::string> refusedPaths{};
    std::set<std::string> setAsidePaths{};
    // Filled one record per read and handed to the catalogue when it reaches kStoreEvery, with the
    // remainder stored at the end of the batch.
    std::vector<ImageMetadata> pendingRecords{};
    std::vector<VideoWarningEntry> batchVideoNotes{};
    std::map<std::string, PathImportInput> inputsByPath{};
    // Used when there is no saved job; a job gathers its folders in the pass instead.
    std::set<std::string> parentDirectories{};
};

struct ReadDelivery {
    PathImportInput input{};
    PathImportReadResult result{};
};
using ReadInbox = CompletionInbox<ReadDelivery>;

template <typename Work>
auto onLane(QThreadPool& lane, Work work) -> QCoro::Task<decltype(work())>
{
    // The work is moved to the pool, so it must own what it uses or refer to things that outlive
    // the wait. The lane is held by reference and must do so as well.
    auto running = QtConcurrent::run(&lane, std::move(work));
    co_return co_await running;
}

// A sum above zero is what makes importRunOutcome report a failed run, and a rise during one root
// keeps that root's folders out of the sync states.
size_t storageTotal(const FileImportStorageIssues& issues)
{
    return issues.unconfirmed.size() + issues.unattempted.size() + issues.unsent.size();
}

// Expects at least one storage issue; both callers check storageTotal first. An unconfirmed store
// takes precedence over paths that were not attempted or sent.
const char* storageSentence(const FileImportStorageIssues& issues)
{
    return issues.unconfirmed.empty() ? "Import stopped before it could check every selected item in the library."
                                      : "The library could not confirm that every selected photo was stored.";
}

// Started and left running; the batch waits for its delivery before it ends.
QCoro::Task<void> readOne(ScanService& scan, PathImportInput input, std::shared_ptr<PathImportReaderGate> gate,
                          std::function<bool()> isCancelled, std::shared_ptr<ReadInbox> inbox)
{
    // The input is copied into the read because the delivery below needs it again. Arguments other
    // than the service come by value, since this coroutine goes on after the call that started it
    // has returned.
    auto reading = scan.readImportInput(input, gate, std::move(isCancelled));
    PathImportReadResult result = co_await std::move(reading);
    // One delivery per started read is what brings inFlight in readBatch back to zero. A path that
    // returned without delivering would leave the batch waiting for good.
    inbox->deliver({std::move(input), std::move(result)});
}

// The roots, of the (root, pick) pairs, whose pick's drive is no longer mounted, in order.
QCoro::Task<std::set<int64_t>> rootsWithUnmountedVolume(ScanService& scan,
                                                        std::vector<std::pair<int64_t, FileImportPick>> candidates)
{
    if (candidates.empty())
        co_return std::set<int64_t>{};
    // The candidates move into the worker's lambda, so the probe shares no data with the batch
    // while it runs on the metadata lane.
    auto probing = QtConcurrent::run(&scan.metadataLane(), [candidates = std::move(candidates)] {
        std::set<int64_t> gone;
        for (const auto& [root, pick] : candidates)
            if (pickDriveIsGone(pick))
                gone.insert(root);
        return gone;
    });
    co_return co_await std::move(probing);
}

// A true answer from checkCatalogueConnection means the catalogue is lost, hence the negation.
// readBatch leaves the stopped reader out of account for its first starts and counts it after each
// delivery.
bool readersMayGoOn(ScanService& scan, PathImportPass& pass, bool countStoppedReader)
{
    return !scan.isPauseRequested() && !(countStoppedReader && pass.readerStopped) && !pass.checkCatalogueConnection() &&
           pass.attemptIsCurrent();
}

void publishProcessed(ScanService& scan, PathImportPass& pass)
{
    // Publishes at every tenth extracted file and only when the number changed: at 20 extracted it
    // is sent, from 21 to 29 it waits. confirmAfterIntake sets the exact figure at the end of the
    // batch.
    if (pass.extracted % 10 == 0 && scan.processedFiles() != pass.processed)
        scan.setProcessedFiles(pass.processed);
}

QCoro::Task<void> flushRecords(BatchState& state, std::shared_ptr<PathImportPass> pass)
{
    // The records are moved out and the coroutine then waits. Nothing appends to them meanwhile,
    // because readBatch takes one delivery at a time and awaits it, flush included, before the
    // next.
    auto storing = storeImportBatch(std::move(state.pendingRecords), state.inputsByPath,
                                    std::move(state.batchVideoNotes), *pass);
    const std::map<std::string, PathImportPathOutcome> stored = co_await std::move(storing);
    for (const auto& [path, outcome] : stored)
        state.outcomes[path] = outcome;
    // A moved-from vector has no guaranteed content, so it is emptied explicitly; the count
    // towards kStoreEvery has to restart at zero.
    state.pendingRecords.clear();
    state.batchVideoNotes.clear();
}

// Returns a copy, and an empty list for a path that is not in the batch.
std::vector<int64_t> rootsOf(const BatchState& state, const std::string& path)
{
    const auto found = state.rootsByPath.find(path);
    return found == state.rootsByPath.end() ? std::vector<int64_t>{} : found->second;
}

// Takes one read's answer into the batch and the pass.
QCoro::Task<void> takeReadResult(ScanService& scan, ReadDelivery delivery, BatchState& state,
                                 std::shared_ptr<PathImportPass> pass)
{
    PathImportPass& p = *pass;
    const std::string path = delivery.input.path;
    PathImportReadResult& result = delivery.result;
    switch (result.kind) {
    case PathImportReadResult::Kind::metadata: {
        ScanRawOutcome& outcome = result.outcome.outcome;
        switch (outcome.kind) {
        case ScanRawOutcome::Kind::skipped:
            // An unreadable file leaves its path unfinished. Any other skip reason is treated as
            // online-only: a deliberate skip, which in a saved job also counts as processed right
            // away.
            if (outcome.reason == ImportSkipReason::unreadable) {
                p.unreadable.push_back(path);
                if (!outcome.detail.empty())
                    p.unreadableReasons[path] = outcome.detail;
                state.outcomes[path] = PathImportPathOutcome::unfinished;
            } else {
                p.online.push_back(path);
                ++p.skipped;
                if (p.job)
                    ++p.processed;
                state.outcomes[path] = PathImportPathOutcome::deliberatelySkipped;
            }
            break;
        case ScanRawOutcome::Kind::metadataFailed:
            // Stops new reads without dropping those in flight: readBatch starts nothing more, yet
            // still takes every delivery it is owed.
            if (outcome.failure.stopsImport)
                p.readerStopped = true;
            p.failures.push_back({.path = path, .failure = std::move(outcome.failure)});
            state.outcomes[path] = PathImportPathOutcome::unfinished;
            break;
        case ScanRawOutcome::Kind::still:
        case ScanRawOutcome::Kind::video:
            // The notes about substitutions go to the catalogue in the same flush as the video's
            // own record.
            if (outcome.kind == ScanRawOutcome::Kind::video && !outcome.substitutions.empty())
                state.batchVideoNotes.push_back({.path = path, .substitutions = outcome.substitutions});
            state.pendingRecords.push_back(std::move(outcome.facts));
            ++p.extracted;
            // Without a saved job a file counts as processed once its metadata is read. For a job
            // this step leaves the count alone.
            if (!p.job)
                ++p.processed;
            // Equality is enough because a delivery adds one record and a flush empties the list.
            // Of 120 records, two groups of 50 are stored here and the last 20 at the end of
            // readBatch.
            if (state.pendingRecords.size() == kStoreEvery) {
                auto flushing = flushRecords(state, pass);
                co_await std::move(flushing);
            }
            break;
        }
        publishProcessed(scan, p);
        break;
    }
    case PathImportReadResult::Kind::verificationRefused:
        // Several files can fail on the same verification path, which is reported once, while the
        // outcome and the failed open are recorded for each file.
        if (p.verificationFailedPicks.insert(result.verification.path).second)
            p.verificationFailures.push_back(result.verification);
        state.outcomes[path] = PathImportPathOutcome::verificationRefused;
        state.refusedPaths.insert(path);
        p.recordFailedOpen(path, rootsOf(state, path), false);
        break;
    case PathImportReadResult::Kind::notOpened:
        // No outcome is set, so the path settles as unfinished. It is listed as unattempted only
        // when the lost catalogue is what kept it from being opened.
        if (p.checkCatalogueConnection())
            p.storageIssues.unattempted.push_back(path);
        break;
    case PathImportReadResult::Kind::driveGone:
        state.outcomes[path] = PathImportPathOutcome::unfinished;
        // Marking every root of the path gone lets readBatch pass over the remaining files that
        // lie solely under gone roots.
        for (const int64_t root : rootsOf(state, path))
            state.goneRoots.insert(root);
        break;
    case PathImportReadResult::Kind::photoSetAside:
        p.unreadable.push_back(path);
        if (!result.reason.empty())
            p.unreadableReasons[path] = result.reason;
        state.outcomes[path] = PathImportPathOutcome::unfinished;
        // Remembered so that the drive is probed after the batch. If it turns out to be gone, the
        // failed open can be released and counted against the drive.
        state.setAsidePaths.insert(path);
        p.recordFailedOpen(path, rootsOf(state, path), true);
        publishProcessed(scan, p);
        break;
    }
}

// Reads the list at most kReaders at a time, taking each answer as it arrives; an input whose
// every root lies on a drive found gone is not started.
QCoro::Task<void> readBatch(ScanService& scan, std::vector<PathImportInput> readList, BatchState& state,
                            std::shared_ptr<PathImportPass> pass)
{
    const auto inbox = std::make_shared<ReadInbox>();
    size_t next = 0;
    size_t inFlight = 0;
    // Moves past an input before judging it, so none is offered twice. The pointer refers into
    // readList, which must not change while the batch runs.
    auto nextInput = [&]() -> const PathImportInput* {
        while (next < readList.size()) {
            const PathImportInput& input = readList[next++];
            const std::vector<int64_t> roots = rootsOf(state, input.path);
            // A path under roots 1 and 2 is still read when only 1 is gone. The test for an empty
            // root list matters because all_of is true for an empty range and would pass such a
            // path over.
            const bool allGone = !state.goneRoots.empty() && !roots.empty() &&
                                 std::all_of(roots.begin(), roots.end(),
                                             [&](int64_t root) { return state.goneRoots.contains(root); });
            if (!allGone)
                return &input;
            for (const int64_t root : roots)
                ++state.skippedByRoot[root];
        }
        return nullptr;
    };
    auto start = [&](const PathImportInput& input) {
        // Counted before the read starts: the coroutine begins running inside the call and could
        // deliver before it returns.
        ++inFlight;
        readOne(scan, input, pass->readerGate, pass->services().isCancelled, inbox);
    };
    // Starts up to eight reads. From then on a delivery is followed by at most one new read, so no
    // more than kReaders are in flight.
    for (size_t started = 0; started < kReaders && readersMayGoOn(scan, *pass, false); ++started) {
        const PathImportInput* input = nextInput();
        if (!input)
            break;
        start(*input);
    }
    // Runs on after a pause or a stop until every started read has delivered, so nothing read is
    // lost and no read outlives its batch.
    while (inFlight > 0) {
        ReadDelivery delivery = co_await inbox->next();
        --inFlight;
        // Looked up now because the delivery is moved away on the next line. An input that was not
        // opened starts no successor, so the number of readers shrinks.
        const bool opened = delivery.result.kind != PathImportReadResult::Kind::notOpened;
        auto taking = takeReadResult(scan, std::move(delivery), state, pass);
        co_await std::move(taking);
        if (opened && readersMayGoOn(scan, *pass, true))
            if (const PathImportInput* input = nextInput())
                start(*input);
    }
    // Also runs after a pause, so metadata already read is stored and not thrown away.
    if (!state.pendingRecords.empty()) {
        auto flushing = flushRecords(state, pass);
        co_await std::move(flushing);
    }
    // After a lost catalogue the unread rest is listed by name. After a pause it is not: those
    // paths have no outcome and settle as unfinished.
    if (pass->checkCatalogueConnection())
        for (; next < readList.size(); ++next)
            pass->storageIssues.unattempted.push_back(readList[next].path);
}

// After the reads: rechecks the roots verified before, releases what lay on vanished drives,
// settles every path into its roots and marks roots that no longer check out unavailable.
QCoro::Task<std::set<std::string>> confirmAfterIntake(ScanService& scan, std::vector<PathImportInput> batch,
                                                      BatchState& state, std::shared_ptr<PathImportPass> pass)
{
    PathImportPass& p = *pass;
    // Starting from the verified roots means that with the catalogue lost, when no recheck is
    // made, no root is marked unavailable below.
    std::set<int64_t> confirmed = state.verifiedRoots;
    if (!p.checkCatalogueConnection()) {
        auto rechecking = recheckChosenRoots(inputsInRoots(batch, state.verifiedRoots), pass);
        confirmed = co_await std::move(rechecking);
    }
    std::map<int64_t, std::string> scopePathByRoot;
    std::map<int64_t, FileImportPick> picksByRoot;
    // Many inputs share a root, and emplace keeps the first scope found for it. Inputs without a
    // scope have no pick, so their roots cannot be probed for a vanished drive.
    for (const PathImportInput& input : batch) {
        if (input.scope) {
            scopePathByRoot.emplace(input.root, input.scope->url());
            picksByRoot.emplace(input.root, input.scope->pick());
        }
    }
    // Roots whose photos failed to open, or that no longer check out while holding failed
    // opens, may have lost their drive: those are kept for another try, not set aside.
    std::set<int64_t> probeRoots;
    // Narrowed to roots that passed before the batch, do not pass now, are not yet known to be
    // gone and hold a failed open.
    if (!p.failedOpenHolders.empty())
        for (const PathImportInput& input : batch)
            if (input.scope && state.verifiedRoots.contains(input.root) && !confirmed.contains(input.root) &&
                !state.goneRoots.contains(input.root) && p.failedOpenHolders.contains(input.root))
                probeRoots.insert(input.root);
    for (const std::set<std::string>* paths : {&state.refusedPaths, &state.setAsidePaths})
        for (const std::string& path : *paths)
            for (const int64_t root : rootsOf(state, path))
                if (!state.goneRoots.contains(root))
                    probeRoots.insert(root);
    std::vector<std::pair<int64_t, FileImportPick>> candidates;
    for (const int64_t root : probeRoots)
        if (const auto pick = picksByRoot.find(root); pick != picksByRoot.end())
            candidates.emplace_back(root, pick->second);
    if (!candidates.empty()) {
        auto probing = rootsWithUnmountedVolume(scan, std::move(candidates));
        const std::set<int64_t> gone = co_await std::move(probing);
        // Merged before the steps below, so a root found gone here is treated like one a read
        // reported gone: its failed opens are released and it is not marked unavailable.
        state.goneRoots.insert(gone.begin(), gone.end());
    }

    std::map<int64_t, int64_t> releasedByRoot;
    if (!state.goneRoots.empty()) {
        // Entered in the pass before the release, which works on the drives recorded as gone.
        p.drivesGone.insert(state.goneRoots.begin(), state.goneRoots.end());
        auto [released, counts] = p.releaseFailedOpensOfGoneDrives();
        for (const std::string& path : released)
            if (state.rootsByPath.contains(path))
                state.outcomes[path] = PathImportPathOutcome::unfinished;
        releasedByRoot = std::move(counts);
    }

    // Walks toRead and not the shorter read list, so files a saved job found already in the
    // catalogue are settled as well.
    for (const PathImportInput& input : state.toRead) {
        const auto found = state.outcomes.find(input.path);
        const PathImportPathOutcome outcome = found == state.outcomes.end() ? PathImportPathOutcome::unfinished : found->second;
        p.noteOutcome(outcome, input.path, rootsOf(state, input.path));
        // Kept only where it can be of use: with two or more roots a later one may hold the same
        // path, and intakeBatch then takes over the outcome instead of reading the file again.
        if (p.job && p.roots.size() >= 2)
            p.known[input.path] = outcome;
        // Only a file that is in the catalogue, stored now or before, puts its folder forward for
        // a sync state. A job collects the folders in the pass, while otherwise they go back to
        // the caller.
        if (outcome == PathImportPathOutcome::stored || outcome == PathImportPathOutcome::alreadyPresent) {
            if (p.job)
                p.syncDirectories.insert(platform::parentPathText(repairedUtf8(input.path)));
            else
                state.parentDirectories.insert(platform::parentPathText(input.path));
        }
    }

    for (const int64_t root : state.goneRoots) {
        const auto scopePath = scopePathByRoot.find(root);
        // A gone root without a scope is recorded without a path. Released failed opens and files
        // passed over unread are two separate counts, 0 where a root has none.
        p.recordDriveGone(root, scopePath == scopePathByRoot.end() ? std::nullopt : std::optional(scopePath->second),
                          releasedByRoot.contains(root) ? releasedByRoot[root] : 0,
                          state.skippedByRoot.contains(root) ? state.skippedByRoot[root] : 0);
    }
    std::set<int64_t> reported;
    for (const PathImportInput& input : batch) {
        // The insert stands last in the chain, so it is reached just for roots that are to be
        // reported, and its result limits a root with hundreds of inputs to one issue.
        if (!input.scope || !state.verifiedRoots.contains(input.root) || confirmed.contains(input.root) ||
            state.goneRoots.contains(input.root) || !reported.insert(input.root).second)
            continue;
        p.roots[size_t(input.root)].disposition = Disposition::unavailable;
        p.issues->record(p.rootPathText(input.root), "Confirming the selected source after intake", 0, std::nullopt,
                         ImportLookupIssueCollector::Kind::chosenItem);
    }
    // The exact figure, to make up for the updates publishProcessed left out.
    scan.setProcessedFiles(p.processed);
    co_return p.job ? std::set<std::string>{} : state.parentDirectories;
}

QCoro::Task<std::set<std::string>> intakeBatch(ScanService& scan, std::vector<PathImportInput> batch,
                                               std::set<int64_t> verifiedRoots, std::shared_ptr<PathImportPass> pass)
{
    PathImportPass& p = *pass;
    // With the catalogue lost nothing is read and no root is judged; the batch's paths are listed
    // as unattempted and the dispositions stay as they were.
    if (p.checkCatalogueConnection()) {
        for (const PathImportInput& input : batch)
            p.storageIssues.unattempted.push_back(input.path);
        co_return std::set<std::string>{};
    }
    // A root that passes its check again stops counting as gone, so a drive that was reconnected
    // is not reported as missing at the end.
    for (const int64_t root : verifiedRoots)
        p.drivesGone.erase(root);

    BatchState state;
    state.verifiedRoots = std::move(verifiedRoots);
    std::set<int64_t> goneNow;
    if (!p.failedOpenHolders.empty()) {
        // The held roots not verified now, once each, that hold a failed open: their drive may be gone.
        std::vector<FailedOpenEntry> failedOpens;
        // Limits the probe to one entry per root however many of its files are in the batch; the
        // insert comes last, after the other conditions have held.
        std::set<int64_t> seen;
        for (const PathImportInput& input : batch)
            if (input.scope && !state.verifiedRoots.contains(input.root) && !p.drivesGone.contains(input.root) &&
                seen.insert(input.root).second)
                failedOpens.push_back({.root = input.root, .pick = input.scope->pick(), .scopePath = input.scope->url()});
        keepFailedOpensWithHolders(failedOpens, p);
        std::vector<std::pair<int64_t, FileImportPick>> candidates;
        std::map<int64_t, std::string> scopePaths;
        for (const FailedOpenEntry& entry : failedOpens) {
            candidates.emplace_back(entry.root, entry.pick);
            scopePaths.emplace(entry.root, entry.scopePath);
        }
        auto probing = rootsWithUnmountedVolume(scan, std::move(candidates));
        goneNow = co_await std::move(probing);
        if (!goneNow.empty()) {
            p.drivesGone.insert(goneNow.begin(), goneNow.end());
            const auto [released, releasedByRoot] = p.releaseFailedOpensOfGoneDrives();
            // Paths that will still be read through another root. With files a and b under gone
            // root 3, and b also under verified root 4, root 3 reports one unopened file.
            std::set<std::string> goingAhead;
            for (const PathImportInput& input : batch)
                if (!input.scope || state.verifiedRoots.contains(input.root))
                    goingAhead.insert(input.path);
            std::map<int64_t, std::set<std::string>> notOpened;
            for (const PathImportInput& input : batch)
                if (goneNow.contains(input.root) && !goingAhead.contains(input.path) && !p.known.contains(input.path))
                    notOpened[input.root].insert(input.path);
            // These roots are recorded here and not added to state.goneRoots, which keeps
            // confirmAfterIntake from recording the same drive a second time.
            for (const int64_t root : goneNow)
                p.recordDriveGone(root, scopePaths[root], releasedByRoot.contains(root) ? releasedByRoot.at(root) : 0,
                                  notOpened.contains(root) ? int64_t(notOpened[root].size()) : 0);
        }
    }
    for (const PathImportInput& input : batch) {
        // An input without a scope gets past this test whatever the verified set says. For a
        // scoped root whose drive was just recorded as gone, the issue is left out because the
        // cause is already noted.
        if (input.scope && !state.verifiedRoots.contains(input.root)) {
            p.roots[size_t(input.root)].disposition = Disposition::unavailable;
            if (!goneNow.contains(input.root))
                p.issues->record(p.rootPathText(input.root), "Rechecking the selected source", 0, std::nullopt,
                                 ImportLookupIssueCollector::Kind::chosenItem);
            continue;
        }
        // An outcome from an earlier batch is credited to this root without another read, and the
        // root becomes a further owner of the failed open if there was one.
        if (const auto known = p.known.find(input.path); known != p.known.end()) {
            p.noteOutcome(known->second, input.path, {input.root});
            if (!p.failedOpens.empty())
                p.addFailedOpenOwner(input.root, input.path);
        } else if (!state.rootsByPath.contains(input.path)) {
            state.toRead.push_back(input);
        }
        // Reached for known and new paths alike. It must follow the test above, which relies on
        // the path not being in the map yet: the second root of a path joins the first here and
        // causes no second read.
        state.rootsByPath[input.path].push_back(input.root);
    }
    for (const PathImportInput& input : state.toRead)
        state.inputsByPath.emplace(input.path, input);

    // A copy, because a saved job shortens it below while toRead must stay complete for the
    // settling.
    std::vector<PathImportInput> readList = state.toRead;
    if (p.job) {
        // A saved job's pass counts its files here and reads only what the catalogue lacks.
        p.discovered += int64_t(state.toRead.size());
        scan.setTotalFiles(scan.totalFiles() + int64_t(state.toRead.size()));
        std::vector<std::string> paths;
        for (const PathImportInput& input : state.toRead)
            paths.push_back(input.path);
        // No value means the catalogue was not asked or gave no answer; an empty set means it
        // already has every file. The two lead to opposite results below.
        std::optional<std::set<std::string>> fresh;
        if (!paths.empty() && !scan.isPauseRequested() && p.attemptIsCurrent()) {
            auto asking = uncataloguedPaths(paths, p);
            fresh = co_await std::move(asking);
        }
        // Without an answer nothing is read, since files already present could not be told apart.
        // The paths count as unattempted, except after a pause, when they are simply left for
        // later.
        if (!fresh) {
            readList.clear();
            if (!scan.isPauseRequested())
                p.storageIssues.unattempted.insert(p.storageIssues.unattempted.end(), paths.begin(), paths.end());
        } else {
            // If 500 files are found and the catalogue lacks 20, those 20 are read and the other
            // 480 count at once as present and processed.
            std::erase_if(readList, [&](const PathImportInput& input) { return !fresh->contains(input.path); });
            for (const std::string& path : paths) {
                if (fresh->contains(path))
                    continue;
                state.outcomes[path] = PathImportPathOutcome::alreadyPresent;
                ++p.present;
                ++p.processed;
            }
            scan.setProcessedFiles(p.processed);
        }
    }
    // Reading has to finish first: the confirmation turns the outcomes it leaves in the state into
    // root results and takes over the batch itself.
    auto reading = readBatch(scan, std::move(readList), state, pass);
    co_await std::move(reading);
    auto confirming = confirmAfterIntake(scan, std::move(batch), state, pass);
    co_return co_await std::move(confirming);
}

// The answer of a pass that did not start: its roots as built, nothing done.
ImportResult refusal(const PathImportPass& pass)
{
    // admissionDeferred is what tells this answer from a pass that ran and imported nothing.
    return {.admissionDeferred = true, .rootResults = pass.roots};
}

std::vector<std::string> failurePaths(const std::vector<ImportMetadataFailure>& failures)
{
    std::vector<std::string> paths;
    for (const ImportMetadataFailure& failure : failures)
        paths.push_back(failure.path);
    return paths;
}

}  // namespace

QCoro::Task<std::set<int64_t>> recheckChosenRoots(std::vector<PathImportInput> inputs, std::shared_ptr<PathImportPass> pass)
{
    // Roots of inputs without a scope count as confirmed without a probe. They are gathered before
    // the inputs are moved into the call below.
    std::set<int64_t> roots;
    for (const PathImportInput& input : inputs)
        if (!input.scope)
            roots.insert(input.root);
    auto probing = confirmedRoots(std::move(inputs), *pass);
    const std::set<int64_t> probed = co_await std::move(probing);
    roots.insert(probed.begin(), probed.end());
    co_return roots;
}

QCoro::Task<std::set<std::string>> importBatch(ScanService& scan, std::vector<PathImportInput> batch,
                                               std::shared_ptr<PathImportPass> pass, bool rootsAlreadyVerified)
{
    PathImportPass& p = *pass;
    // Returns early only while the catalogue is there. With it lost, control goes on to
    // intakeBatch, which records the paths as unattempted; the verified set stays empty then and
    // is not used.
    if (!p.checkCatalogueConnection() && (scan.isPauseRequested() || p.readerStopped || !p.attemptIsCurrent()))
        co_return std::set<std::string>{};
    std::set<int64_t> verified;
    if (!p.checkCatalogueConnection()) {
        // The caller vouches for every root in the batch, so the probe is left out.
        if (rootsAlreadyVerified) {
            for (const PathImportInput& input : batch)
                verified.insert(input.root);
        } else {
            auto rechecking = recheckChosenRoots(batch, pass);
            verified = co_await std::move(rechecking);
        }
    }
    auto intake = intakeBatch(scan, std::move(batch), std::move(verified), pass);
    co_return co_await std::move(intake);
}

QCoro::Task<std::set<std::string>> listChosenRoot(ScanService& scan, PathImportInput input,
                                                  std::shared_ptr<PathImportPass> pass, bool skipRecheck)
{
    PathImportPass& p = *pass;
    // Compared after the listing to learn whether this root added a lookup problem, since the
    // collector is shared by the whole pass.
    const int64_t attemptsBefore = p.issues->snapshot().attempts;
    if (input.scope && !skipRecheck) {
        auto rechecking = recheckChosenRoots({input}, pass);
        const std::set<int64_t> confirmed = co_await std::move(rechecking);
        // A root that fails here is not listed at all. It returns no folders, so none of them can
        // be recorded as synced.
        if (!confirmed.contains(input.root)) {
            p.issues->record(input.path, "Rechecking the selected source", 0, std::nullopt,
                             ImportLookupIssueCollector::Kind::chosenItem);
            p.roots[size_t(input.root)].disposition = Disposition::unavailable;
            co_return std::set<std::string>{};
        }
    }
    // Parent folders are wanted only for a folder chosen in a saved job, where they are recorded
    // as first listings below.
    const bool collectParents =
        p.job && input.scope && input.scope->pick().kind == FileImportPick::Kind::directory;
    // The input and the shared collector are copied into the work, but the notes are a reference
    // into the scan service, which therefore has to outlive the listing.
    auto list = [input, issues = p.issues, collectParents, &notes = scan.emptyFolderNotes()] {
        return enumerateChosenRoot(input, *issues, collectParents, notes);
    };
    auto listing = onLane(scan.metadataLane(), std::move(list));
    PathImportRootListing listed = co_await std::move(listing);
    // A reference into the pass's roots, used up to the end of the disposition chain with no
    // suspension in between. Code after a wait looks the root up again.
    FileImportRootResult& settled = p.roots[size_t(input.root)];

    settled.setAsideDirectories = int64_t(listed.setAside.size());
    for (SetAsideFolder& folder : listed.setAside) {
        p.setAsideDirectories.push_back(folder.event);
        // Each set-aside folder gets its event, but a folder reached through two roots appears
        // once in the path list.
        if (p.setAsideDirectoryPathsSeen.insert(folder.path).second)
            p.setAsideDirectoryPaths.push_back(folder.path);
    }
    if (listed.unavailable) {
        settled.disposition = Disposition::unavailable;
        co_return std::set<std::string>{};
    }
    if (p.job && listed.directory && collectParents && !listed.parents.empty()) {
        // With no Folder Sync every folder stays owed, so a record it could not take is reported.
        FolderSyncFirstComparisons* sweep = p.services().folderSync;
        const std::vector<std::string> accepted =
            sweep ? sweep->firstListingFolders(listed.parents)
                  : std::vector<std::string>(listed.parents.begin(), listed.parents.end());
        if (!accepted.empty())
            p.firstListings[input.root].insert(accepted.begin(), accepted.end());
    }
    const int64_t found = int64_t(listed.urls.size());
    settled.discovered = found;
    // The order matters: a lookup problem leaves the root unfinished even if files were found.
    // Completed is provisional, as no file has been read yet. A folder without files is empty,
    // except a photo library, which counts as deliberately skipped.
    if (p.issues->snapshot().attempts != attemptsBefore)
        settled.disposition = Disposition::unfinished;
    else if (found > 0)
        settled.disposition = Disposition::completed;
    else if (!listed.setAside.empty())
        settled.disposition = Disposition::deliberatelySkipped;
    else if (listed.directory && lowerExtension(input.path) != "photoslibrary")
        settled.disposition = Disposition::empty;
    else
        p.markRootDeliberatelySkipped(input.root);
    // Without a saved job the total grows by the whole listing here. A job adds its files in
    // intakeBatch, where paths shared by roots are already merged.
    if (!p.job)
        scan.setTotalFiles(scan.totalFiles() + found);

    std::set<std::string> directories;
    // 1200 files go in as batches of 500, 500 and 200.
    for (size_t start = 0; start < listed.urls.size(); start += kRootBatch) {
        // Lists everything from this batch to the end as unattempted. Earlier batches have
        // recorded their own paths, so none is entered twice.
        if (p.checkCatalogueConnection()) {
            p.storageIssues.unattempted.insert(p.storageIssues.unattempted.end(), listed.urls.begin() + long(start),
                                               listed.urls.end());
            p.roots[size_t(input.root)].disposition = Disposition::unfinished;
            break;
        }
        // A pause or stop leaves the remaining files out without listing them.
        if (scan.isPauseRequested() || p.readerStopped || !p.attemptIsCurrent())
            break;
        std::vector<PathImportInput> batch;
        const size_t end = std::min(start + kRootBatch, listed.urls.size());
        for (size_t at = start; at < end; ++at)
            batch.push_back({.path = listed.urls[at], .basePath = input.path, .root = input.root, .scope = input.scope});
        // Passing false has the root checked again for every batch, so a folder that disappears
        // halfway through a long import is noticed.
        auto importing = importBatch(scan, std::move(batch), pass, false);
        const std::set<std::string> parents = co_await std::move(importing);
        directories.insert(parents.begin(), parents.end());
    }
    // Adds the whole listing even when the loop broke off early, so the run's summary compares
    // what was imported with all that was found.
    if (!p.job)
        p.discovered += found;
    co_return directories;
}

std::vector<OperationLogEvent> importPassEvents(PathImportPass& pass, const ImportLookupIssues& lookupIssues)
{
    std::vector<OperationLogEvent> events;
    for (const std::string& path : pass.online)
        events.push_back({.severity = OperationLogSeverity::warning, .filePath = path, .reasonCode = "online_only",
                          .message = "Skipped because it is online-only. Make it available offline, then choose it "
                                     "with File > Import.",
                          .readsFileFacts = true});
    for (const std::string& path : pass.unreadable) {
        // What the read found the entry to be (a link, a special file, a sparse file), where it said.
        const auto known = pass.unreadableReasons.find(path);
        events.push_back({.severity = OperationLogSeverity::error, .filePath = path, .reasonCode = "unreadable",
                          .message = known != pass.unreadableReasons.end()
                                         ? known->second
                                         : "Could not be read — may be corrupt, in an unsupported format, or "
                                           "temporarily inaccessible.",
                          .readsFileFacts = true});
    }
    // Takes the events by value and moves them on, which suits lists built for this call. The
    // pass's own lists are copied instead, so the pass is unchanged.
    auto append = [&events](std::vector<OperationLogEvent> more) {
        events.insert(events.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    };
    events.insert(events.end(), pass.warnings.events.begin(), pass.warnings.events.end());
    append(videoWarningOverflowEvents(pass.warnings.rowsSuppressed));
    append(metadataFailureEvents(pass.failures));
    append(lookupSampleEvents(lookupReportLines(lookupIssues)));
    appendStorageIssueEvents(pass.storageIssues, pass.job.has_value(), events);
    append(verificationFailureEvents(pass.verificationFailures));
    events.insert(events.end(), pass.setAsideDirectories.begin(), pass.setAsideDirectories.end());
    return events;
}

ImportRunOutcome importRunOutcome(uint32_t inserted, int64_t discovered, const FileImportStorageIssues& storage,
                                  const std::optional<std::string>& stopMessage, bool pausedEarly,
                                  const ImportLookupIssues& lookupIssues)
{
    const std::string n = std::to_string(inserted);
    ImportRunOutcome run;
    // The cases are ranked: a stopping failure first, then storage issues, which win over a pause,
    // then the pause, and completion last. With 12 records added from 40 files, a pause reads
    // "Paused after adding 12 records from 40 files reached so far."
    if (stopMessage) {
        run = {OperationLogOutcome::failed, "Import stopped after adding " + n + " records. " + *stopMessage};
        if (storageTotal(storage) >= 1)
            run.summary += std::string(" ") + storageSentence(storage);
    } else if (storageTotal(storage) == 0 && pausedEarly) {
        run = {OperationLogOutcome::cancelled, "Paused after adding " + n + " records from " +
                                                   std::to_string(discovered) +
                                                   " files reached so far. The rest stay pending."};
    } else if (storageTotal(storage) == 0) {
        run = {OperationLogOutcome::completed, "Imported " + n + " of " + std::to_string(discovered) +
                                                   " discovered files."};
    } else {
        run = {OperationLogOutcome::failed, storageSentence(storage)};
    }
    // Lookup issues add a sentence but leave the outcome as it is, so a completed run can mention
    // them.
    if (lookupIssues.count >= 1)
        run.summary += " " + lookupIssueSummary(lookupIssues);
    return run;
}

QCoro::Task<ImportResult> importChosenItems(ScanService& scan, std::vector<std::string> rootPaths,
                                            FileImportRunServices services, std::optional<FileImportAttempt> attempt,
                                            std::vector<std::shared_ptr<FileImportScopedPick>> scopedPicks)
{
    if (attempt && services.attemptMayProceed) {
        const std::optional<QUuid> itemID = scopedPicks.empty() || !scopedPicks.front()
                                                ? std::nullopt
                                                : std::optional(scopedPicks.front()->pick().itemID);
        // Wraps the check the caller supplied, which is moved into the new one; an empty one
        // counts as agreement. This has to happen before the pass is built from services.pass, or
        // the pass would miss the second condition.
        services.pass.isCurrentAttempt = [current = std::move(services.pass.isCurrentAttempt),
                                          mayProceed = services.attemptMayProceed,
                                          itemID](const FileImportAttempt& running) {
            return (!current || current(running)) && mayProceed(itemID, running);
        };
    }
    auto pass = std::make_shared<PathImportPass>(rootPaths, scopedPicks, attempt, services.pass);
    PathImportPass& p = *pass;
    // Every refusal answers the roots as built here, with the items of their held picks.
    const ImportResult refusedResult = refusal(p);
    // Held picks belong to a saved job and must stand for the roots, one each, in order.
    if (!scopedPicks.empty()) {
        if (!attempt || scopedPicks.size() != rootPaths.size())
            co_return refusedResult;
        // Compares position by position, so the same picks in another order are refused, as is an
        // empty entry.
        for (size_t i = 0; i < rootPaths.size(); ++i)
            if (!scopedPicks[i] || scopedPicks[i]->pick().path != rootPaths[i] || scopedPicks[i]->url() != rootPaths[i])
                co_return refusedResult;
    }
    // Asked before the admission and again before the scan starts. An attempt ignores a
    // reservation of its own owner, while a pass without one is refused by any reservation held
    // elsewhere.
    auto refused = [&] {
        return scan.isScanning() ||
               (attempt ? services.reservationHeldOtherThan && services.reservationHeldOtherThan(attempt->owner)
                        : services.reservationHeldElsewhere && services.reservationHeldElsewhere()) ||
               !p.attemptIsCurrent();
    };
    if (refused())
        co_return refusedResult;
    // Every refusal from here gives the admission back as `admission` goes out of scope.
    auto admitting = takeImportWriterAdmission(
        services.writerAdmission, attempt ? std::optional(attempt->owner) : std::nullopt);
    std::optional<HeldImportWriterAdmission> admission = co_await std::move(admitting);
    if (!admission)
        co_return refusedResult;
    std::vector<std::optional<FileImportPick>> picksByRoot;
    if (attempt) {
        auto loading = currentPicks(*attempt, services.pass);
        const std::optional<std::pair<std::vector<FileImportPick>, bool>> open = co_await std::move(loading);
        // The job can move on while its picks are loading, so the attempt is checked again after
        // the wait.
        if (!open || !p.attemptIsCurrent())
            co_return refusedResult;
        p.needsThumbnailCheck = open->second;
        if (!scopedPicks.empty()) {
            for (size_t i = 0; i < rootPaths.size(); ++i) {
                const auto found = std::find_if(open->first.begin(), open->first.end(), [&](const FileImportPick& pick) {
                    return pick.itemID == scopedPicks[i]->pick().itemID;
                });
                // One held pick that is no longer among the job's open picks refuses the whole
                // pass, not just its root.
                if (found == open->first.end())
                    co_return refusedResult;
                p.roots[i].itemID = found->itemID;
            }
        } else {
            // Each root takes the first pick of its path not yet taken (a group lists its picks last first).
            std::vector<IdentifiedPick> identified;
            for (const FileImportPick& pick : open->first)
                identified.push_back({.id = pick.itemID, .pick = pick});
            std::map<std::string, std::vector<IdentifiedPick>> byPath = picksGroupedByPath(identified);
            for (size_t i = 0; i < rootPaths.size(); ++i) {
                std::optional<FileImportPick> matched;
                // With a path chosen twice, its first root takes the pick at the back of the group
                // and its second root the next one. A third root of that path finds the group
                // empty and gets no pick.
                if (const auto group = byPath.find(rootPaths[i]); group != byPath.end() && !group->second.empty()) {
                    matched = std::move(group->second.back().pick);
                    group->second.pop_back();
                    p.roots[i].itemID = matched->itemID;
                }
                // Added for unmatched roots too, so that index i here still means rootPaths[i].
                picksByRoot.push_back(std::move(matched));
            }
        }
    }
    // The waits above may have let another scan or reservation in. From this check to
    // setIsScanning nothing suspends, so no other coroutine on this thread can start in between.
    if (refused())
        co_return refusedResult;

    const auto startedAt = ScanService::Clock::now();
    scan.setIsScanning(true);
    scan.setLastError(std::nullopt);
    scan.setIsPauseRequested(false);
    scan.beginPass(0, startedAt);
    scan.setEstimatedSecondsRemaining(std::nullopt);
    // Drops what an earlier pass left behind, so the notes taken later belong to this one.
    scan.emptyFolderNotes().takeAll();
    scan.failureSnapshotNotes().reset();
    // From here the running pass keeps the other writers out.
    admission->release();

    std::optional<int64_t> runId;
    if (attempt) {
        runId = attempt->runId;  // the job opened its run
    } else if (services.operationLog) {
        auto beginning = services.operationLog->beginOperationLogRun(OperationLogRunKind::scan);
        runId = co_await std::move(beginning);
    }

    std::set<std::string> syncDirectories;
    std::map<std::string, ScannedEmptyFolder> emptyFolders;
    if (attempt) {
        // A saved job goes through its resolved picks here, and the loop below, which tests for
        // the lack of an attempt, does not run.
        auto resolving = resolveChosenInputs(scan, rootPaths, scopedPicks, std::move(picksByRoot), pass);
        co_await std::move(resolving);
    }
    for (size_t r = 0; !attempt && r < rootPaths.size(); ++r) {
        if (p.checkCatalogueConnection()) {
            // These roots have not been listed, so the root paths themselves stand in for the
            // files they hold.
            p.storageIssues.unattempted.insert(p.storageIssues.unattempted.end(), rootPaths.begin() + long(r),
                                               rootPaths.end());
            break;
        }
        if (scan.isPauseRequested() || p.readerStopped || !p.attemptIsCurrent())
            break;
        // Both counts run over the whole pass, so the values before this root are needed to see
        // whether it added any.
        const int64_t issuesBefore = p.issues->snapshot().count;
        const size_t storageBefore = storageTotal(p.storageIssues);
        auto listing = listChosenRoot(scan, {.path = rootPaths[r], .root = int64_t(r)}, pass, false);
        const std::set<std::string> directories = co_await std::move(listing);
        // Taken after each root whatever its result, so the empty folders of a root that had
        // problems are dropped and not carried over to the next.
        std::map<std::string, ScannedEmptyFolder> empty = scan.emptyFolderNotes().takeAll();
        const bool clean = !scan.isPauseRequested() && !p.readerStopped && p.issues->snapshot().count == issuesBefore &&
                           storageTotal(p.storageIssues) == storageBefore;
        // Folders count as synced only if the root went through without pause, stop or new issue;
        // otherwise a later sync could take a partly imported folder for finished.
        if (clean) {
            syncDirectories.insert(directories.begin(), directories.end());
            emptyFolders.insert(empty.begin(), empty.end());
        }
    }

    const bool cancelled = p.services().isCancelled && p.services().isCancelled();
    const bool stoppedEarly = scan.isPauseRequested() || cancelled || !p.attemptIsCurrent();
    // The pending receipt is settled before the root dispositions, and those before pausedEarly is
    // worked out, since that value depends on whether any root is still unfinished.
    auto settling = settlePendingReceipt(p);
    co_await std::move(settling);
    p.settleRootDispositions();
    if (attempt) {
        auto comparing = recordFirstComparisons(p);
        co_await std::move(comparing);
    }
    // A pause that arrives after the last file leaves no root unfinished, and the run then counts
    // as completed.
    const bool pausedEarly = stoppedEarly && anyRootUnfinished(p.roots);
    auto flushing = flushPendingVideoWarnings(p);
    co_await std::move(flushing);

    const std::optional<std::string> stopMessage = firstStoppingFailureMessage(p.failures);
    UnreadableFileMemory::Snapshots snapshots = scan.failureSnapshotNotes().takeSnapshots();
    // One reading serves both the failure memory and the recount, so the two are done or left out
    // together unless the connection drops in between.
    const bool connected = !p.checkCatalogueConnection() && p.attemptIsCurrent();
    if (connected) {
        auto remembering = UnreadableFileMemory::recordFailures(p.unreadable, std::move(snapshots));
        co_await std::move(remembering);
    }
    // Online-only and unreadable files took time as well and count towards the rate. Files already
    // in the catalogue are left out.
    recordScanThroughput(scan.preferences(), p.extracted + int64_t(p.online.size() + p.unreadable.size()),
                         std::chrono::duration<double>(ScanService::Clock::now() - startedAt).count());
    // The previous total stands when the catalogue cannot be asked.
    uint64_t catalogueTotal = scan.lastCompletedCount();
    if (connected) {
        auto counting = coreapi::getImageCountAll(false, false, coreapi::MediaType::both);
        catalogueTotal = co_await std::move(counting);
        platform::Logger(std::string(platform::kAppLogSubsystem), "Scan").info("Total images in catalogue: " + std::to_string(catalogueTotal));
        std::fflush(stdout);
    }
    scan.finishPass(p.processed, catalogueTotal, stopMessage, p.storageIssues, p.inserted, p.job, p.ids);

    if (attempt && !p.checkCatalogueConnection() && p.bindingStillMatches()) {
        auto [directories, empty] = emptyFoldersForSync(p);
        // The folders marked as first listings are added to those the pass itself puts forward; a
        // set merges the duplicates.
        directories.insert(p.markedFirstListings.begin(), p.markedFirstListings.end());
        if (!directories.empty()) {
            auto recording = services.statDirectories
                                 ? services.statDirectories(std::move(directories), std::move(empty))
                                 : recordDirectorySyncStates(scan.metadataLane(), std::move(directories), std::move(empty));
            co_await std::move(recording);
        }
    } else if (!p.checkCatalogueConnection() && p.bindingStillMatches()) {
        // The folders above a file whose metadata failed are taken out before states are recorded,
        // so they are not noted as up to date.
        removeAncestorFolders(failurePaths(p.failures), syncDirectories);
        if (!syncDirectories.empty() || !emptyFolders.empty()) {
            auto recording = services.statDirectories
                                 ? services.statDirectories(std::move(syncDirectories), std::move(emptyFolders))
                                 : recordDirectorySyncStates(scan.metadataLane(), std::move(syncDirectories),
                                                             std::move(emptyFolders));
            co_await std::move(recording);
        }
    }

    // Taken once, so the events, the run summary and the result agree on the same issues.
    const ImportLookupIssues lookupIssues = p.issues->snapshot();
    std::vector<OperationLogEvent> events = importPassEvents(p, lookupIssues);
    ImportResult result;
    // Events are written only while the pass still has the right to its run. Otherwise they travel
    // in the result as unsaved, as do those the writer hands back; without a run there is nowhere
    // to write them.
    if (runId && p.attemptIsCurrent() && !p.jobReceiptRefused && p.bindingStillMatches()) {
        auto writing = writeLogEvents(std::move(events), runId, p);
        result.unsavedLogEvents = co_await std::move(writing);
    } else if (runId) {
        result.unsavedLogEvents = std::move(events);
    }
    logUnsavedImportDetails(result.unsavedLogEvents);

    const ImportRunOutcome run =
        importRunOutcome(p.inserted, p.discovered, p.storageIssues, stopMessage, pausedEarly, lookupIssues);
    // Closes only a run this pass opened itself. The run of an attempt belongs to its job and is
    // left open here.
    if (!attempt && runId && services.operationLog) {
        if (!p.bindingStillMatches()) {
            result.scanLogCloseUnconfirmed = true;
        } else {
            // Storage issues count as failed only where a store was unconfirmed. Paths not
            // attempted or not sent are left out of the number, though they do make the outcome
            // failed.
            const int64_t failed =
                int64_t(p.unreadable.size() + p.failures.size() + p.storageIssues.unconfirmed.size());
            auto finishing = services.operationLog->finishOperationLogRunConfirmed(
                *runId, run.outcome, p.discovered, p.inserted, int64_t(p.online.size()), failed, run.summary);
            result.scanLogCloseUnconfirmed = !co_await std::move(finishing);
        }
    }

    result.imported = p.inserted;
    result.discovered = p.discovered;
    result.processed = p.processed;
    result.onlineOnlyPaths = p.online;
    result.unreadablePaths = p.unreadable;
    result.lookupIssues = lookupIssues;
    result.storageIssues = p.storageIssues;
    result.verificationFailures = p.verificationFailures;
    result.savedAddedCount = p.savedAddedCount;
    result.metadataFailures = p.failures;
    result.pausedEarly = pausedEarly;
    result.belongsToSavedJob = p.job.has_value();
    result.setAsideDirectoryPaths = p.setAsideDirectoryPaths;
    result.rootResults = p.roots;
    // The gone roots are kept as signed numbers, so each is checked against the result's range
    // before it serves as an index.
    for (const int64_t gone : p.drivesGone)
        if (gone >= 0 && size_t(gone) < result.rootResults.size())
            result.rootResults[size_t(gone)].driveFoundGone = true;
    result.insertedImageIDs = p.ids;
    result.requiresWholeLibraryThumbnailPass = p.needsThumbnailCheck;
    if (attempt) {
        // The job may have moved on while the pass ran: then nothing of it is settled. The control
        // is read in its turn among the job's other changes.
        auto reading = services.savedControl ? services.savedControl(*attempt)
                                             : savedJobControl(attempt->jobID, services.pass.catalogue);
        const std::optional<FileImportJobControl> control = co_await std::move(reading);
        const bool stillTakingIn = control && control->stage == FileImportStage::intake;
        // Having no control to read counts the same as a job that has left the intake stage.
        if (!stillTakingIn)
            p.attemptLost = true;
        if (!p.attemptIsCurrent()) {
            // Only the dispositions and the paused mark are reset. The counts stay, since those
            // records really were imported, and a later pass finds them in the catalogue.
            for (FileImportRootResult& root : result.rootResults)
                root.disposition = Disposition::unfinished;
            result.pausedEarly = true;
        }
    }
    result.alreadyPresentCount = p.present;
    result.deliberatelySkippedCount = p.skipped;
    co_return result;
}

}  // namespace ovelmere
