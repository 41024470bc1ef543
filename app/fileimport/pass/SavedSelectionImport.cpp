/*
 * Turns a saved job's roots into imports: roots are grouped by drive, each drive is probed in
 * batches by detached coroutines, and every batch comes back through one inbox to a single loop.
 * That loop confirms one batch at a time, so the pass's roots, issues and stalled drives are
 * changed in sequence, and only then starts the next batch. Confirming awaits imports and
 * listings, during which other probe answers age; a revision number tells whether a batch is still
 * fresh. Pause, reader and connection state are therefore checked again after awaits.
 */
#include "app/fileimport/pass/SavedSelectionImport.h"

#include <algorithm>
#include <map>
#include <set>

#include "app/fileimport/pass/ChosenItemsImport.h"
#include "app/scan/common/CompletionInbox.h"
#include "app/scan/common/EventLoopYield.h"
#include "app/scan/common/PhotosLibraryPaths.h"
#include "app/scan/reading/FolderListing.h"
#include "app/scan/service/ScanService.h"

namespace ovelmere {
namespace {

using Disposition = FileImportRootResult::Disposition;
using Kind = ImportLookupIssueCollector::Kind;

constexpr size_t kInFlight = 500;  // probed items in flight over all drives
constexpr size_t kRootsBetweenYields = 500;
constexpr char kNoInformation[] = "The system did not return the information needed to read this entry.";
constexpr char kDriveStalled[] =
    "An earlier request to this drive did not finish in time. This selection remains available for retry.";

// What one probe task of a drive answered.
struct ProbeBatchResult {
    FileImportProbeRoot volume{};
    std::vector<PathImportInput> inputs{};
    // Indexes the batch never probed, because the drive stalled or the pass was cancelled before
    // their turn.
    std::vector<int64_t> unchecked{};
    bool stalled = false;
    // The loop's counter value for which this batch counts as fresh.
    int64_t revision = 0;
};

// checkCatalogueConnection answers true when the connection has a problem, hence the negation.
bool mayGoOn(ScanService& scan, PathImportPass& pass)
{
    return !scan.isPauseRequested() && !pass.readerStopped && !pass.checkCatalogueConnection() && pass.attemptIsCurrent();
}

// A non-empty `scopedPicks` decides alone: a null entry there means no pick, without falling back
// to `picks`.
std::optional<FileImportPick> pickOf(size_t index, const std::vector<std::shared_ptr<FileImportScopedPick>>& scopedPicks,
                                     const std::vector<std::optional<FileImportPick>>& picks)
{
    if (!scopedPicks.empty())
        return index < scopedPicks.size() && scopedPicks[index] ? std::optional(scopedPicks[index]->pick()) : std::nullopt;
    return index < picks.size() ? picks[index] : std::nullopt;
}

// Probes a slice of one drive's roots in order; stops after an item whose drive does not answer.
QCoro::Task<void> probeDriveBatch(FileImportProbeRoot volume, std::vector<int64_t> indexes, std::vector<std::string> urls,
                                  std::vector<std::shared_ptr<FileImportScopedPick>> scopedPicks,
                                  std::vector<std::optional<FileImportPick>> picks, int64_t revision,
                                  std::shared_ptr<PathImportPass> pass, std::shared_ptr<bool> cancelled,
                                  std::shared_ptr<CompletionInbox<ProbeBatchResult>> inbox)
{
    ProbeBatchResult result{.volume = volume, .revision = revision};
    size_t at = 0;
    for (; at < indexes.size() && !*cancelled; ++at) {
        const size_t index = size_t(indexes[at]);
        const std::optional<FileImportPick> pick = pickOf(index, scopedPicks, picks);
        if (!pick)
            continue;
        // A pick without its open item is opened by the probe; a held one is confirmed.
        std::shared_ptr<FileImportScopedPick> scope = scopedPicks.empty() ? nullptr : scopedPicks[index];
        auto probing = pass->probePick(*pick, scope);
        const FileImportProbeAnswer answer = co_await std::move(probing);
        std::shared_ptr<FileImportScopedPick> held =
            answer.result == FileImportProbeResult::ready ? (answer.scope ? answer.scope : scope) : nullptr;
        // An item that did not open is passed on too, with a null scope, so that
        // confirmProbedInputs can report it.
        result.inputs.push_back({.path = urls[index], .root = int64_t(index), .scope = std::move(held)});
        if (answer.rootIsStuck) {
            result.stalled = true;
            // Steps past the stuck item, which is already in `inputs`. With indexes 4, 7, 9 and 7
            // stuck, `inputs` holds 4 and 7 and `unchecked` holds only 9.
            ++at;
            break;
        }
    }
    result.unchecked.assign(indexes.begin() + long(at), indexes.end());
    // Delivered after a stall or cancellation as well: resolveChosenInputs counts running batches
    // down by these deliveries and would otherwise wait forever.
    inbox->deliver(std::move(result));
}

// Imports the collected files and empties the list for reuse. `files` and `fresh` refer to the
// caller's frame, so the caller has to await this before going on. `fresh` drops only when
// something was imported, because only then has time passed since the probe.
QCoro::Task<void> flushCollectedFiles(ScanService& scan, std::vector<PathImportInput>& files, bool& fresh,
                                      std::shared_ptr<PathImportPass> pass)
{
    if (files.empty())
        co_return;
    auto importing = importBatch(scan, std::move(files), pass, fresh);
    co_await std::move(importing);
    files.clear();
    fresh = false;
}

}  // namespace

// Works through the batch in order while `fresh` tells whether the probe answers still hold. For a
// supported file, a folder and an unsupported file in a fresh batch, the folder first flushes the
// file, the flush and the listing clear `fresh`, and the unsupported file ends up in
// `recheckLater` instead of being skipped at once.
QCoro::Task<void> confirmProbedInputs(ScanService& scan, std::vector<PathImportInput> inputs,
                                      std::shared_ptr<PathImportPass> pass, bool probeIsFresh)
{
    PathImportPass& p = *pass;
    bool fresh = probeIsFresh;
    std::vector<PathImportInput> files;
    std::vector<PathImportInput> recheckLater;
    for (const PathImportInput& input : inputs) {
        FileImportRootResult& root = p.roots[size_t(input.root)];
        // Goes on rather than breaking, so that the remaining inputs are noted as unattempted too
        // while the connection is down.
        if (p.checkCatalogueConnection()) {
            p.storageIssues.unattempted.push_back(input.path);
            continue;
        }
        // Leaving the loop still passes through the flush below, so files collected so far are
        // handed on.
        if (scan.isPauseRequested() || p.readerStopped || !p.attemptIsCurrent())
            break;
        if (!input.scope) {
            root.disposition = Disposition::unavailable;
            p.issues->record(input.path, "Rechecking the selected source", 0, kNoInformation, Kind::chosenItem);
        } else if (p.stalledVolumes.contains(FileImportProbeRoot::forPick(input.scope->pick()))) {
            root.disposition = Disposition::unavailable;
            p.issues->record(input.path, "Waiting for the selected drive", 0, kDriveStalled, Kind::slowDrive);
        } else if (input.scope->pick().kind == FileImportPick::Kind::directory) {
            auto flushing = flushCollectedFiles(scan, files, fresh, pass);
            co_await std::move(flushing);
            // The flush may have suspended for a whole import, so the conditions tested at the top
            // of the loop are tested again before listing.
            if (p.checkCatalogueConnection()) {
                p.storageIssues.unattempted.push_back(input.path);
                continue;
            }
            if (scan.isPauseRequested() || p.readerStopped || !p.attemptIsCurrent())
                break;
            auto listing = listChosenRoot(scan, input, pass, fresh);
            co_await std::move(listing);
            fresh = false;
        } else if (isSupportedExtension(lowerExtension(input.path)) && !pathIsInsidePhotosLibrary(input.path)) {
            root.disposition = Disposition::completed;
            root.discovered = 1;
            files.push_back(input);
        } else if (fresh) {
            p.markRootDeliberatelySkipped(input.root);
        } else {
            recheckLater.push_back(input);
        }
    }
    auto flushing = flushCollectedFiles(scan, files, fresh, pass);
    co_await std::move(flushing);
    if (recheckLater.empty() || scan.isPauseRequested() || p.readerStopped || !p.attemptIsCurrent())
        co_return;
    // Stays empty when the connection is down; the loop below then notes the inputs as
    // unattempted.
    std::set<int64_t> confirmed;
    if (!p.checkCatalogueConnection()) {
        auto rechecking = recheckChosenRoots(recheckLater, pass);
        confirmed = co_await std::move(rechecking);
    }
    for (const PathImportInput& input : recheckLater) {
        if (p.checkCatalogueConnection()) {
            p.storageIssues.unattempted.push_back(input.path);
        } else if (confirmed.contains(input.root)) {
            p.markRootDeliberatelySkipped(input.root);
        } else {
            p.roots[size_t(input.root)].disposition = Disposition::unavailable;
            p.issues->record(input.path, "Confirming the selected file", 0, kNoInformation, Kind::chosenItem);
        }
    }
}

QCoro::Task<void> resolveChosenInputs(ScanService& scan, std::vector<std::string> urls,
                                      std::vector<std::shared_ptr<FileImportScopedPick>> scopedPicks,
                                      std::vector<std::optional<FileImportPick>> picks,
                                      std::shared_ptr<PathImportPass> pass)
{
    PathImportPass& p = *pass;
    // Keeps the drives in order of first appearance, which the map, sorted by key, does not.
    std::vector<FileImportProbeRoot> drives;
    std::map<FileImportProbeRoot, std::vector<int64_t>> groups;
    // Queued roots whose batch has not been handled yet.
    std::set<int64_t> pending;
    for (size_t i = 0; i < urls.size(); ++i) {
        if (i > 0 && i % kRootsBetweenYields == 0)
            co_await yieldToEventLoop();
        const std::optional<FileImportPick> pick = pickOf(i, scopedPicks, picks);
        if (!pick) {
            p.roots[i].disposition = Disposition::unavailable;
            p.issues->record(urls[i], "Resolving the saved selection", 0, kNoInformation, Kind::chosenItem);
            continue;
        }
        const FileImportProbeRoot drive = FileImportProbeRoot::forPick(*pick);
        // Has to come before the subscript below, which creates the group.
        if (!groups.contains(drive))
            drives.push_back(drive);
        groups[drive].push_back(int64_t(i));
        pending.insert(int64_t(i));
    }

    if (!drives.empty()) {
        const size_t lanes = std::min(drives.size(), kInFlight);
        // Rounded down so the total stays within the limit: 3 drives get 166 items each, 498
        // together. With 700 drives, 500 lanes take one item each and the other 200 drives wait
        // for a free lane.
        const size_t perLane = kInFlight / lanes;
        auto inbox = std::make_shared<CompletionInbox<ProbeBatchResult>>();
        auto cancelled = std::make_shared<bool>(false);
        size_t running = 0;
        int64_t counter = 0;
        size_t nextDrive = lanes;
        // Takes the next slice of a drive and removes the group once it is used up, so `groups`
        // holds only drives with unstarted items. Callers make sure the group exists, as the
        // subscript would create an empty one.
        auto startBatch = [&](const FileImportProbeRoot& drive, int64_t revision) {
            std::vector<int64_t>& slice = groups[drive];
            const size_t take = std::min(perLane, slice.size());
            std::vector<int64_t> indexes(slice.begin(), slice.begin() + long(take));
            slice.erase(slice.begin(), slice.begin() + long(take));
            if (slice.empty())
                groups.erase(drive);
            ++running;
            // The task is dropped on purpose: a QCoro task starts at once and runs on without its
            // handle. It therefore gets copies and shared pointers, never references into this
            // frame.
            probeDriveBatch(drive, std::move(indexes), urls, scopedPicks, picks, revision, pass, cancelled, inbox);
        };
        for (size_t d = 0; d < lanes; ++d)
            startBatch(drives[d], 0);
        // Runs until every started batch has reported, also after cancellation, when results are
        // received but no longer confirmed.
        while (running > 0) {
            ProbeBatchResult result = co_await inbox->next();
            --running;
            if (*cancelled)
                continue;
            if (!mayGoOn(scan, p)) {
                *cancelled = true;  // the probes in flight stop after their current item
                continue;
            }
            if (result.stalled)
                p.stalledVolumes.insert(result.volume);
            // Fresh means no other batch was handled since this one started. Drives A and B both
            // start at revision 0; A answers first and is fresh, the counter becomes 1, and B's
            // answer is then stale. A drive probed alone stays fresh throughout.
            auto confirming = confirmProbedInputs(scan, result.inputs, pass, result.revision == counter);
            co_await std::move(confirming);
            // confirmProbedInputs notes these inputs itself when the connection is down; left in
            // `pending`, they would be listed twice.
            for (const PathImportInput& input : result.inputs)
                pending.erase(input.root);
            // Reports what the stalled drive still owes, both the rest of this batch and the
            // slices not yet started. Dropping the group also keeps the drive from getting another
            // batch below.
            if (p.stalledVolumes.contains(result.volume)) {
                std::vector<int64_t> waiting = result.unchecked;
                if (const auto left = groups.find(result.volume); left != groups.end()) {
                    waiting.insert(waiting.end(), left->second.begin(), left->second.end());
                    groups.erase(left);
                }
                for (const int64_t index : waiting) {
                    if (size_t(index) >= urls.size())
                        continue;
                    p.roots[size_t(index)].disposition = Disposition::unavailable;
                    p.issues->record(urls[size_t(index)], "Waiting for the selected drive", 0, kDriveStalled,
                                     Kind::slowDrive);
                    pending.erase(index);
                }
            }
            // A finished batch is replaced by at most one other, from the same drive or else from
            // the next unstarted one, which keeps the number in flight within the limit.
            if (mayGoOn(scan, p)) {
                if (groups.contains(result.volume)) {
                    // One ahead, because the counter is raised at the end of this round.
                    startBatch(result.volume, counter + 1);
                } else {
                    while (nextDrive < drives.size() && !groups.contains(drives[nextDrive]))
                        ++nextDrive;
                    if (nextDrive < drives.size())
                        startBatch(drives[nextDrive++], counter + 1);
                }
            }
            ++counter;
        }
    }
    // After a pause the pending roots are left without an entry; only a failed connection lists
    // them as unattempted.
    if (p.checkCatalogueConnection())
        for (const int64_t index : pending)
            p.storageIssues.unattempted.push_back(urls[size_t(index)]);
}

}  // namespace ovelmere
