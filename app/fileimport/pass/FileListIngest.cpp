/*
 * Imports a ready-made list of files into the catalogue as one scan pass. Paths inside packages
 * are dropped on a worker, then the pass takes the writer admission, marks the scan service as
 * scanning and works through the list in windows. Each window is read, its warnings are gathered
 * and its records are stored before the next begins. The close-out copies the pass's state into
 * locals, frees the scan service, posts the completion notice and then records folder states and
 * the run's events. `ingestFiles` has many suspension points, so its guards are asked again after
 * waiting.
 */
#include "app/fileimport/pass/FileListIngest.h"

#include <cstdio>
#include <map>

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/fileimport/pass/DirectorySyncStates.h"
#include "app/fileimport/pass/ImportIssueEvents.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/common/PhotosLibraryPaths.h"
#include "app/scan/pass/PendingReceiptSettlement.h"
#include "app/scan/reading/FolderListing.h"
#include "app/scan/service/ScanCompletionInfo.h"
#include "app/scan/service/ScanService.h"
#include "app/scan/service/ScanThroughput.h"
#include "platform/files/PathText.h"
#include "platform/log/Logger.h"

namespace ovelmere {
namespace {

// A window is the unit of pausing: the loop looks for a pause request between windows, not inside
// one.
constexpr size_t readWindowSize = 500;
constexpr int64_t kReadsAtOnce = 8;
constexpr size_t ingestChunkSize = 50;

bool liesInsidePackage(const std::string& path, const std::string& worklist)
{
    // The length test keeps the index in range, and the slash keeps out lookalikes: with
    // "/w/lists" as worklist, "/w/lists/a.jpg" matches and "/w/lists2/a.jpg" does not.
    if (!worklist.empty() && path.size() > worklist.size() && path.starts_with(worklist) && path[worklist.size()] == '/')
        return true;
    if (pathIsInsidePhotosLibrary(path))
        return true;
    std::vector<std::string> parts = pathComponents(path);
    // The file's own name is dropped, since only the folders above it can make it part of a
    // package.
    if (!parts.empty())
        parts.pop_back();
    for (const std::string& part : parts) {
        std::string lower = part;
        // tolower is undefined for negative values, and bytes of non-ASCII names can be negative
        // as plain char, hence the cast.
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (nameHasPackageExtension(lower))
            return true;
    }
    return false;
}

ImportResult deferred()
{
    return ImportResult{.admissionDeferred = true};
}

}  // namespace

// Kept paths stay in their given order. The second value counts what was left out for either
// reason: a name that is not UTF-8, or a place inside a package.
std::pair<std::vector<std::string>, int64_t> droppingPackageContents(const std::vector<std::string>& paths)
{
    const std::string worklist = scanWorklistsRootPath();
    std::vector<std::string> kept;
    int64_t dropped = 0;
    for (const std::string& path : paths) {
        if (!platform::isUtf8(path)) {
            // Logged with the name escaped, because its raw bytes are not valid text.
            platform::Logger(std::string(platform::kAppLogSubsystem), "Scan")
                .notice("Left out \"" + platform::escapedPathText(path) + "\": " + std::string(kNameNotUtf8));
            ++dropped;
        } else if (liesInsidePackage(path, worklist))
            ++dropped;
        else
            kept.push_back(path);
    }
    return {std::move(kept), dropped};
}

std::set<std::string> syncedFoldersAfterIngest(const std::vector<std::string>& urls, int64_t handled,
                                               const std::set<std::string>& skipped,
                                               const std::vector<std::string>& failedPaths)
{
    // `handled` is read as a prefix of `urls`: the first `handled` entries are done and the rest
    // are pending. The clamp keeps a count beyond the list from running past its end.
    const size_t done = size_t(std::clamp<int64_t>(handled, 0, int64_t(urls.size())));
    std::set<std::string> folders;
    for (size_t i = 0; i < done; ++i)
        if (!skipped.contains(urls[i]))
            folders.insert(parentFolderText(urls[i]));
    // With three files and two handled, the third is pending. It and the failed paths go through
    // removeAncestorFolders, since a folder marked as synced while such a file waits in it could
    // be passed over by a later sweep.
    const std::vector<std::string> pending(urls.begin() + long(done), urls.end());
    removeAncestorFolders(pending, folders);
    removeAncestorFolders(failedPaths, folders);
    return folders;
}

QCoro::Task<ImportResult> ingestFiles(ScanService& scan, std::vector<std::string> input, FileListIngestServices services)
{
    // A service that was not given answers false, so nothing is held elsewhere.
    auto heldElsewhere = [&services] { return services.reservationHeldElsewhere && services.reservationHeldElsewhere(); };
    // Asked before the filter as well, so that a busy service is answered without doing the work.
    if (scan.isScanning() || heldElsewhere())
        co_return deferred();
    auto filter = [input = std::move(input)] { return droppingPackageContents(input); };
    auto filtering = QtConcurrent::run(&scan.metadataLane(), std::move(filter));
    auto [urls, packageSkipped] = co_await std::move(filtering);
    // An early answer from here gives the admission back as `admission` goes out of scope.
    auto admitting = takeImportWriterAdmission(services.writerAdmission, std::nullopt);
    std::optional<HeldImportWriterAdmission> admission = co_await std::move(admitting);
    // Asked again because another pass or reservation may have begun while this coroutine was
    // suspended in the two awaits above.
    if (!admission || scan.isScanning() || heldElsewhere())
        co_return deferred();
    const int64_t total = int64_t(urls.size());
    // Nothing is left to read, so no pass is begun and no run opened. Three paths, all in
    // packages, answer `processed` 3.
    if (urls.empty())
        co_return ImportResult{.processed = packageSkipped};

    // Must come before the admission is released, with no await in between; otherwise another
    // writer could slip in between the two.
    scan.setIsScanning(true);
    scan.setLastError(std::nullopt);
    // A request left over from an earlier pass would keep the loop below from starting.
    scan.setIsPauseRequested(false);
    scan.beginPass(total);
    scan.setEstimatedSecondsRemaining(std::nullopt);
    scan.failureSnapshotNotes().reset();
    // From here the running pass keeps the other writers out.
    admission->release();

    std::optional<int64_t> runId;
    if (services.operationLog) {
        auto beginning = services.operationLog->beginOperationLogRun(OperationLogRunKind::scan);
        runId = co_await std::move(beginning);
    }

    int64_t extracted = 0;
    uint32_t inserted = 0;
    std::vector<int64_t> insertedImageIDs;
    std::vector<std::string> onlineOnly;
    std::vector<std::string> unreadable;
    std::map<std::string, std::string> unreadableReasons;
    std::vector<ImportMetadataFailure> failures;
    VideoSubstitutionWarningCap warnings;
    std::optional<std::string> stopMessage;
    // With 1200 files the windows are 0–500, 500–1000 and 1000–1200.
    for (size_t start = 0; start < urls.size() && !scan.isPauseRequested();) {
        const size_t end = std::min(start + readWindowSize, urls.size());
        auto reading = scan.extractRawBatch(std::vector<std::string>(urls.begin() + long(start), urls.begin() + long(end)),
                                            kReadsAtOnce, false, true, true);
        RawBatchResult window = co_await std::move(reading);
        extracted += int64_t(window.entries.size());
        onlineOnly.insert(onlineOnly.end(), window.placeholders.begin(), window.placeholders.end());
        unreadable.insert(unreadable.end(), window.unreadable.begin(), window.unreadable.end());
        // merge moves over only paths not yet present, so the first reason noted for a path stays.
        unreadableReasons.merge(window.unreadableReasons);
        // A reader stop ends the pass after this window, but the entries already read in it are
        // still stored below.
        const std::optional<ImportMetadataFailure> stop = firstReaderStop(window.failures);
        stopMessage = stop ? std::optional(stop->failure.message) : std::nullopt;
        failures.insert(failures.end(), window.failures.begin(), window.failures.end());

        std::vector<PendingVideoWarning> pending;
        for (const VideoNote& note : window.videoNotes)
            pending.push_back({.path = note.path, .substitutions = note.substitutions});
        auto warning = scan.newVideoSubstitutionWarnings(std::move(pending));
        std::vector<OperationLogEvent> windowWarnings = co_await std::move(warning);
        // 120 entries are stored as 50, 50 and 20. A window without entries stores nothing.
        for (size_t chunk = 0; chunk < window.entries.size(); chunk += ingestChunkSize) {
            const size_t chunkEnd = std::min(chunk + ingestChunkSize, window.entries.size());
            auto storing = coreapi::ingestMetadataWithResult(std::vector<ImageMetadata>(
                window.entries.begin() + long(chunk), window.entries.begin() + long(chunkEnd)));
            const coreapi::IngestMetadataResult stored = co_await std::move(storing);
            inserted += stored.insertedCount;
            insertedImageIDs.insert(insertedImageIDs.end(), stored.imageIds.begin(), stored.imageIds.end());
        }
        warnings.append(std::move(windowWarnings));
        // The last window leaves here, as 1000 + 500 is past 1200. A pause requested during the
        // window takes effect now, once its records are stored.
        if (stopMessage || start + readWindowSize >= urls.size() || scan.isPauseRequested())
            break;
        start = end;
    }

    // Close-out.
    const bool wasPaused = scan.isPauseRequested();
    // Measured before the awaits of the close-out, so their time does not lower the recorded
    // throughput.
    const double elapsed = std::chrono::duration<double>(ScanService::Clock::now() - scan.passStartedAt()).count();
    const int64_t handled = scan.passFilesCompleted();
    std::set<std::string> skipped(onlineOnly.begin(), onlineOnly.end());
    skipped.insert(unreadable.begin(), unreadable.end());
    std::vector<std::string> failedPaths;
    for (const ImportMetadataFailure& failure : failures)
        failedPaths.push_back(failure.path);
    std::set<std::string> syncedFolders = syncedFoldersAfterIngest(urls, handled, skipped, failedPaths);

    // The snapshots belong to this pass, as the notes were reset at its start. They are taken
    // before the service is freed for another pass.
    auto remembering = UnreadableFileMemory::recordFailures(unreadable, scan.failureSnapshotNotes().takeSnapshots());
    co_await std::move(remembering);
    recordScanThroughput(scan.preferences(), handled, elapsed);
    auto counting = coreapi::getImageCountAll(false, false, coreapi::MediaType::both);
    const uint64_t catalogueTotal = co_await std::move(counting);
    platform::Logger(std::string(platform::kAppLogSubsystem), "Scan").info("Total images in catalogue: " + std::to_string(catalogueTotal));

    scan.publishProgress(ScanService::Clock::now());
    scan.setEstimatedSecondsRemaining(std::nullopt);
    scan.setLastCompletedCount(catalogueTotal);
    // From here another pass may start during any later await, so what follows uses the locals
    // gathered above and not the service's pass state.
    scan.setIsScanning(false);
    scan.setIsPauseRequested(false);
    // An empty `stopMessage` clears the error.
    scan.setLastError(stopMessage);
    platform::Logger(std::string(platform::kAppLogSubsystem), "Scan")
        .info("Batch import complete: " + std::to_string(handled) + " files processed, " + std::to_string(inserted) +
              " new records added, " + std::to_string(catalogueTotal) + " total in catalogue");
    // Posted before the folder states and the run's events are written, so a receiver cannot count
    // on either being there yet.
    scan.postScanCompletion(folderSyncCompletionInfo(inserted, insertedImageIDs));

    if (!syncedFolders.empty()) {
        // No empty folders are passed: this pass is given files and lists no folders.
        auto recording = services.statDirectories
                             ? services.statDirectories(std::move(syncedFolders), {})
                             : recordDirectorySyncStates(scan.metadataLane(), std::move(syncedFolders), {});
        co_await std::move(recording);
    }

    std::vector<OperationLogEvent> events;
    for (const std::string& path : onlineOnly)
        events.push_back({.severity = OperationLogSeverity::warning, .filePath = path, .reasonCode = "online_only",
                          .message = "Skipped because it is online-only. Make it available offline, then choose it "
                                     "with File > Import.",
                          .readsFileFacts = true});
    for (const std::string& path : unreadable) {
        // What the read found the entry to be (a link, a special file, a sparse file), where it said.
        const auto known = unreadableReasons.find(path);
        events.push_back({.severity = OperationLogSeverity::error, .filePath = path, .reasonCode = "unreadable",
                          .message = known != unreadableReasons.end()
                                         ? known->second
                                         : "Could not be read — may be corrupt, in an unsupported format, or "
                                           "temporarily inaccessible.",
                          .readsFileFacts = true});
    }
    events.insert(events.end(), warnings.events.begin(), warnings.events.end());
    // Warnings beyond the cap have no row of their own; they are accounted for by the events made
    // from the suppressed count.
    for (OperationLogEvent& event : videoWarningOverflowEvents(warnings.rowsSuppressed))
        events.push_back(std::move(event));
    for (OperationLogEvent& event : metadataFailureEvents(failures))
        events.push_back(std::move(event));

    std::string summary;
    OperationLogOutcome outcome = OperationLogOutcome::completed;
    const std::string n = std::to_string(inserted);
    // A reader stop is tested before a pause, so a pass with both is recorded as failed, not
    // cancelled.
    if (stopMessage) {
        summary = "Import stopped after adding " + n + " records. " + *stopMessage;
        outcome = OperationLogOutcome::failed;
    } else if (wasPaused) {
        summary = "Paused after adding " + n + " records from " + std::to_string(handled) + " of " +
                  std::to_string(total) + " files. The rest stay pending and can be synced again.";
        outcome = OperationLogOutcome::cancelled;
    } else {
        // `total` counts the files left after filtering, and `inserted` the new records: "Imported
        // 40 of 45 discovered files."
        summary = "Imported " + n + " of " + std::to_string(total) + " discovered files.";
    }
    // Closed after its events are appended. Online-only files have a count of their own, while 2
    // unreadable files and 1 metadata failure are reported together as 3.
    if (runId && services.operationLog) {
        auto appending = services.operationLog->appendOperationLogEvents(runId, std::move(events));
        co_await std::move(appending);
        auto finishing = services.operationLog->finishOperationLogRun(
            runId, outcome, total, inserted, int64_t(onlineOnly.size()), int64_t(unreadable.size() + failures.size()),
            summary);
        co_await std::move(finishing);
    }

    ImportResult result;
    result.imported = inserted;
    result.discovered = total;
    // Dropped package paths count as processed only when the pass ran to its end: 40 files read
    // and 3 dropped give 43, but 40 after a pause or a stop.
    result.processed = extracted + (wasPaused || stopMessage ? 0 : packageSkipped);
    result.onlineOnlyPaths = std::move(onlineOnly);
    result.unreadablePaths = std::move(unreadable);
    result.metadataFailures = std::move(failures);
    co_return result;
}

}  // namespace ovelmere
