/*
 * Runs folder scans and batch reads as coroutines on the service's own thread, while file access
 * goes to thread pools. A folder scan lists the files, drops those already catalogued or
 * remembered as unreadable, reads the rest and stores them in batches in listing order. Progress
 * goes through the setters, which signal real changes only; beginPass() has to reset the counters
 * before files are counted. The pause flag is shared by both kinds of reading: it keeps new files
 * from starting but lets started reads finish.
 */
#include "app/scan/service/ScanService.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include <sys/stat.h>

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/common/CompletionInbox.h"
#include "app/scan/common/EventLoopYield.h"
#include "app/scan/reading/FolderListing.h"
#include "app/scan/reading/ScanFileReader.h"
#include "app/scan/service/FolderScanReads.h"
#include "app/scan/service/ScanCompletionInfo.h"
#include "app/scan/service/ScanThroughput.h"
#include "platform/log/Logger.h"

namespace ovelmere {
namespace {

// Progress is published after 25 files or 0.2 seconds, whichever comes first, so that a fast pass
// does not signal for every file.
constexpr int64_t kPublishEveryFiles = 25;
constexpr double kPublishEverySeconds = 0.2;
// Before this age a pass is estimated from the saved rate, as its own first few files say little
// about its speed.
constexpr double kOwnRateAfterSeconds = 10;
// A folder scan stores its records 1000 at a time, reads at most one batch ahead of the
// batch waiting to be stored, and keeps as many reads in flight as the reader admission
// has slots by default.
constexpr size_t kScanBatch = 1000;
constexpr size_t kScanReadAhead = 2 * kScanBatch;
constexpr size_t kScanReadsInFlight = 16;
constexpr size_t kSplitYieldEvery = 250;

// The work is moved into the pool task, so the task does not depend on the caller's copy of the
// closure.
template <typename Work>
auto onLane(QThreadPool& lane, Work work) -> QCoro::Task<decltype(work())>
{
    auto running = QtConcurrent::run(&lane, std::move(work));
    co_return co_await running;
}

using BatchInbox = CompletionInbox<ScanRawTaskOutcome>;

// Moves the facts or the failure out of the task, so a task can be sorted only once.
void sortOutcome(ScanRawTaskOutcome& task, RawBatchResult& result)
{
    ScanRawOutcome& outcome = task.outcome;
    switch (outcome.kind) {
    case ScanRawOutcome::Kind::still:
        result.entries.push_back(std::move(outcome.facts));
        break;
    case ScanRawOutcome::Kind::video:
        // Must come before the push below: entries.size() is then the index this video is about to
        // get, for example 3 when three entries are in.
        if (!outcome.substitutions.empty())
            result.videoNotes.push_back({.entryIndex = int64_t(result.entries.size()), .path = task.path,
                                         .substitutions = outcome.substitutions});
        result.entries.push_back(std::move(outcome.facts));
        break;
    case ScanRawOutcome::Kind::skipped:
        // Only unreadable files go to the unreadable lists; every other skip reason counts as a
        // placeholder.
        if (outcome.reason == ImportSkipReason::unreadable) {
            result.unreadable.push_back(task.path);
            result.unreadableIdentities.emplace_back(task.path, task.preRead);
            if (!outcome.detail.empty())
                result.unreadableReasons[task.path] = outcome.detail;
        } else {
            result.placeholders.push_back(task.path);
        }
        break;
    case ScanRawOutcome::Kind::metadataFailed:
        result.failures.push_back({.path = task.path, .failure = std::move(outcome.failure)});
        break;
    }
}

// Size and modification second of each path, for the unreadable-file memory: of the entry
// itself, since reads never follow a link.
std::vector<coreapi::UnreadableFileProbe> probesFor(const std::vector<std::string>& paths)
{
    std::vector<coreapi::UnreadableFileProbe> probes;
    probes.reserve(paths.size());
    for (const std::string& path : paths) {
        struct stat status{};
        // A path that lstat cannot reach gets no probe, so the result can be shorter than the
        // input; each probe therefore names its path.
        if (::lstat(path.c_str(), &status) == 0)
            probes.push_back({.filePath = path, .fileSize = uint64_t(status.st_size),
                              .modifiedEpoch = int64_t(status.st_mtim.tv_sec)});
    }
    return probes;
}

}  // namespace

ScanService::ScanService(ImageMetadataReader& reader, platform::Preferences& preferences, QThreadPool& metadataLane,
                         QThreadPool& wholeMachineLane, QObject* parent)
    : QObject(parent),
      m_reader(reader),
      m_preferences(preferences),
      m_metadataLane(metadataLane),
      m_wholeMachineLane(wholeMachineLane)
{
}

void ScanService::setIsScanning(bool value)
{
    // The member is changed before the signal goes out, so a slot that reads the property sees the
    // new value. The other setters keep the same order.
    if (std::exchange(m_isScanning, value) != value)
        emit isScanningChanged();
}

void ScanService::setTotalFiles(int64_t value)
{
    if (std::exchange(m_totalFiles, value) != value)
        emit totalFilesChanged();
}

void ScanService::setProcessedFiles(int64_t value)
{
    if (std::exchange(m_processedFiles, value) != value)
        emit processedFilesChanged();
}

void ScanService::setLastCompletedCount(uint64_t value)
{
    if (std::exchange(m_lastCompletedCount, value) != value)
        emit lastCompletedCountChanged();
}

void ScanService::setLastError(std::optional<std::string> value)
{
    if (m_lastError == value)
        return;
    m_lastError = std::move(value);
    emit lastErrorChanged();
}

void ScanService::setEstimatedSecondsRemaining(std::optional<double> value)
{
    if (m_estimatedSecondsRemaining == value)
        return;
    m_estimatedSecondsRemaining = value;
    emit estimatedSecondsRemainingChanged();
}

void ScanService::setIsPauseRequested(bool value)
{
    if (std::exchange(m_isPauseRequested, value) != value)
        emit isPauseRequestedChanged();
}

void ScanService::requestPause()
{
    // Outside a scan a request is ignored, so no stale pause is left for the next one.
    if (m_isScanning && !m_isPauseRequested)
        setIsPauseRequested(true);
}

void ScanService::beginPass(int64_t total, Clock::time_point now)
{
    m_passStartedAt = now;
    m_passFilesCompleted = 0;
    m_progressSinceLastPublish = 0;
    m_progressLastPublishedAt = now;
    setTotalFiles(total);
    setProcessedFiles(0);
    // Comes last because the estimate reads the total and the completed count set above. No time
    // has passed in the pass yet, so the saved rate is used.
    setEstimatedSecondsRemaining(estimateSecondsRemaining(now));
}

void ScanService::noteFileCompleted(Clock::time_point now)
{
    ++m_passFilesCompleted;
    ++m_progressSinceLastPublish;
    // The time is looked at only when a file completes; during one long read nothing is published.
    const bool timeDue = !m_progressLastPublishedAt ||
                         std::chrono::duration<double>(now - *m_progressLastPublishedAt).count() >= kPublishEverySeconds;
    if (m_progressSinceLastPublish >= kPublishEveryFiles || timeDue)
        publishProgress(now);
}

void ScanService::publishProgress(Clock::time_point now)
{
    m_progressSinceLastPublish = 0;
    m_progressLastPublishedAt = now;
    // Between two publications the visible count lags behind m_passFilesCompleted, which is the
    // exact one.
    setProcessedFiles(m_passFilesCompleted);
    setEstimatedSecondsRemaining(estimateSecondsRemaining(now));
}

std::optional<double> ScanService::estimateSecondsRemaining(Clock::time_point now) const
{
    // With 1200 files in total and 200 done after 20 seconds, the rate is 10 files a second and
    // the 1000 left give 100 seconds.
    const int64_t remaining = m_totalFiles - m_passFilesCompleted;
    if (remaining <= 0)
        return std::nullopt;
    const double elapsed = std::chrono::duration<double>(now - m_passStartedAt).count();
    std::optional<double> rate;
    if (elapsed >= kOwnRateAfterSeconds && m_passFilesCompleted > 0)
        rate = double(m_passFilesCompleted) / elapsed;
    else
        rate = savedThroughputFilesPerSecond();
    // Guards the division below: a saved rate may be missing, zero or not finite, and then there
    // is no estimate.
    if (!rate || !std::isfinite(*rate) || *rate <= 0)
        return std::nullopt;
    return double(remaining) / *rate;
}

std::optional<double> ScanService::savedThroughputFilesPerSecond() const
{
    // The qualified name reaches the free function; the plain name would find this method and call
    // itself.
    return ovelmere::savedThroughputFilesPerSecond(m_preferences);
}

QCoro::Task<RawBatchResult> splitRawOutcomes(std::vector<ScanRawTaskOutcome> outcomes)
{
    RawBatchResult result;
    for (size_t index = 0; index < outcomes.size(); ++index) {
        sortOutcome(outcomes[index], result);
        // Gives the event loop a turn after every 250 outcomes, but not after the last: 500
        // outcomes yield once, after the first 250.
        if ((index + 1) % kSplitYieldEvery == 0 && index + 1 < outcomes.size())
            co_await yieldToEventLoop();
    }
    co_return result;
}

QCoro::Task<RawBatchResult> ScanService::extractRawBatch(std::vector<std::string> files, int64_t maxConcurrent,
                                                         bool onWholeMachineLane, bool countsProgress,
                                                         bool honoursPause)
{
    if (files.empty())
        co_return RawBatchResult{};
    // A limit below 1 would start no read, and the batch would come back empty as if nothing had
    // been found.
    const auto limit = size_t(std::max<int64_t>(maxConcurrent, 1));
    QThreadPool& lane = onWholeMachineLane ? m_wholeMachineLane : m_metadataLane;
    // Shared with the continuations, so each of them holds a valid inbox for as long as it exists.
    const auto inbox = std::make_shared<BatchInbox>();
    std::vector<ScanRawTaskOutcome> outcomes;
    outcomes.reserve(files.size());
    size_t next = 0;
    size_t inFlight = 0;
    bool stopping = false;

    auto start = [&] {
        std::string file = files[next++];
        ++inFlight;
        // The pool task gets the file by value and touches none of the coroutine's locals. Its
        // continuation runs on this object's thread, so the counters need no lock.
        QtConcurrent::run(&lane, [this, file, onWholeMachineLane] {
            ScanRawTaskOutcome task = readScanFile(m_reader, m_metadataSwitch, file);
            // Unreadable files are noted for the failure memory only on the metadata lane; on the
            // other lane they still appear in the result.
            if (!onWholeMachineLane && task.outcome.kind == ScanRawOutcome::Kind::skipped &&
                task.outcome.reason == ImportSkipReason::unreadable)
                m_failureSnapshotNotes.noteFailure(task.path, task.preRead);
            return task;
        }).then(this, [inbox](ScanRawTaskOutcome task) { inbox->deliver(std::move(task)); });
    };
    auto mayStart = [&] {
        // A stop or an honoured pause only prevents new starts. The loop below still waits for
        // every read in flight, and files never started have no outcome.
        return !stopping && !(honoursPause && m_isPauseRequested) && inFlight < limit && next < files.size();
    };

    // Fills the free slots once; after that each finished read starts at most one more. With a
    // limit of 4 and 10 files, 4 start here and the other 6 follow one by one.
    while (mayStart())
        start();
    while (inFlight > 0) {
        ScanRawTaskOutcome task = co_await inbox->next();
        --inFlight;
        if (countsProgress)
            noteFileCompleted();
        if (task.outcome.kind == ScanRawOutcome::Kind::metadataFailed && task.outcome.failure.stopsImport)
            stopping = true;
        // Outcomes are kept in order of completion, not of the input, so callers must go by the
        // path in each one.
        outcomes.push_back(std::move(task));
        if (mayStart())
            start();
    }
    co_return co_await splitRawOutcomes(std::move(outcomes));
}

QCoro::Task<PathImportReadResult> ScanService::readImportInput(PathImportInput input,
                                                              std::shared_ptr<PathImportReaderGate> gate,
                                                              std::function<bool()> isCancelled)
{
    // The qualified name selects the free function, which gets this service's reader, switch, lane
    // and failure notes.
    return ovelmere::readImportInput({.reader = m_reader, .metadataSwitch = m_metadataSwitch,
                                      .metadataLane = m_metadataLane,
                                      .failureSnapshotNotes = m_failureSnapshotNotes},
                                     std::move(input), std::move(gate), std::move(isCancelled));
}

QCoro::Task<std::vector<OperationLogEvent>> ScanService::newVideoSubstitutionWarnings(
    std::vector<PendingVideoWarning> pending)
{
    if (pending.empty())
        co_return std::vector<OperationLogEvent>{};
    std::vector<std::string> paths;
    paths.reserve(pending.size());
    // The paths are copied because the pending warnings are still needed once the catalogue has
    // answered.
    for (const PendingVideoWarning& warning : pending)
        paths.push_back(warning.path);
    auto asking = coreapi::filterUncataloguedPaths(std::move(paths));
    const coreapi::FilePathsResult fresh = co_await std::move(asking);
    if (fresh.ok)
        co_return videoSubstitutionWarnings(pending, fresh.paths);
    platform::Logger(std::string(platform::kAppLogSubsystem), "Scan")
        .warning("Could not ask the catalogue which videos are new (" + fresh.errorMessage.value_or("no reason given")
                 + ") — naming all " + std::to_string(pending.size()));
    // No list at all means "unknown" and names every video, whereas an empty list would say that
    // none is new. A failed query thus costs extra warnings but does not stop the scan.
    co_return videoSubstitutionWarnings(pending, std::nullopt);
}

QCoro::Task<ScanService::StoredScanBatch> ScanService::storeScanBatch(std::vector<ImageMetadata> entries,
                                                                     std::vector<VideoNote> videoNotes)
{
    StoredScanBatch stored;
    std::vector<PendingVideoWarning> pending;
    pending.reserve(videoNotes.size());
    for (VideoNote& note : videoNotes)
        pending.push_back({.path = std::move(note.path), .substitutions = note.substitutions});
    // Asked before the entries are stored: afterwards these videos would be in the catalogue and
    // no longer count as new.
    auto warning = newVideoSubstitutionWarnings(std::move(pending));
    stored.warnings = co_await std::move(warning);
    // A batch of nothing but skipped or failed files is a success with no insertions.
    if (entries.empty())
        co_return stored;
    auto storing = coreapi::ingestMetadataBulk(std::move(entries));
    coreapi::IngestBulkResult result = co_await std::move(storing);
    if (!result.ok) {
        // The warnings already gathered go back together with the error, and the inserted count
        // and ids keep their defaults.
        stored.error = "The library could not add the scanned files: " + result.errorMessage.value_or("no reason given");
        co_return stored;
    }
    stored.inserted = result.insertedCount;
    stored.ids = std::move(result.imageIds);
    co_return stored;
}

QCoro::Task<FolderScanReport> ScanService::scanFolder(std::string folder)
{
    // Nothing suspends between this check and setting the flag, so two calls on this thread cannot
    // both get through. A refused call leaves the running scan's properties alone and emits no
    // completion.
    if (m_isScanning)
        co_return FolderScanReport{.error = "A scan or import is already running."};
    setIsScanning(true);
    setIsPauseRequested(false);
    setLastError(std::nullopt);
    auto running = runFolderScan(std::move(folder));
    FolderScanReport report = co_await std::move(running);
    // Error and count are set before the scanning flag drops, so whoever reacts to that flag finds
    // the final values. The completion signal comes last, when a new scan may start.
    setLastError(report.error);
    setLastCompletedCount(uint64_t(report.inserted));
    setEstimatedSecondsRemaining(std::nullopt);
    setIsPauseRequested(false);
    setIsScanning(false);
    emit scanDidComplete(report);
    co_return report;
}

QCoro::Task<FolderScanReport> ScanService::runFolderScan(std::string folder)
{
    FolderScanReport report;
    const auto started = Clock::now();
    // Clears notes from earlier passes, which would otherwise be handed to the failure memory at
    // the end of this scan.
    m_failureSnapshotNotes.reset();
    // The listing closure holds a share of the collector, so the raw pointer it passes on stays
    // valid while the lane works.
    auto issues = std::make_shared<ImportLookupIssueCollector>();
    const std::string worklistFolder = scanWorklistsRootPath();
    // Tasks and their closures are named before they are awaited: GCC 12 destroys some
    // temporaries of an awaited full-expression twice.
    auto list = [this, folder, issues, worklistFolder] {
        return listMediaFiles(folder, {.emptyFolders = &m_emptyFolderNotes, .issues = issues.get(),
                                       .worklistFolder = worklistFolder});
    };
    auto listing = onLane(m_metadataLane, std::move(list));
    std::vector<std::string> listed = co_await std::move(listing);
    report.listed = int64_t(listed.size());
    report.lookupIssues = issues->snapshot();

    auto filtering = coreapi::filterUncataloguedPaths(listed);
    const coreapi::FilePathsResult fresh = co_await std::move(filtering);
    if (!fresh.ok) {
        report.error = "The library could not say which files are new: " + fresh.errorMessage.value_or("no reason given");
        co_return report;
    }
    // With 500 files listed and 120 of them new, 380 were already catalogued.
    report.alreadyCatalogued = report.listed - int64_t(fresh.paths.size());
    // The lstat calls may block, so they run on the lane; the closure copies the paths because the
    // loop below needs them too.
    auto probe = [paths = fresh.paths] { return probesFor(paths); };
    auto probing = onLane(m_metadataLane, std::move(probe));
    std::vector<coreapi::UnreadableFileProbe> probes = co_await std::move(probing);
    auto matching = coreapi::unreadableFileMatches(std::move(probes));
    const std::vector<std::string> rememberedList = co_await std::move(matching);
    const std::set<std::string> remembered(rememberedList.begin(), rememberedList.end());
    std::vector<std::string> toRead;
    for (const std::string& path : fresh.paths) {
        // A file remembered as unreadable is counted but not read again, and it is not part of the
        // pass total.
        if (remembered.contains(path))
            ++report.rememberedUnreadable;
        else
            toRead.push_back(path);
    }

    beginPass(int64_t(toRead.size()));
    // Taken before toRead is moved into the reads below.
    const size_t total = toRead.size();
    // Runs on several pool threads at once, so all it uses of this object has to bear concurrent
    // calls.
    FolderScanReads reads(m_metadataLane, std::move(toRead), kScanReadsInFlight, [this](const std::string& file) {
        ScanRawTaskOutcome task = readScanFile(m_reader, m_metadataSwitch, file);
        if (task.outcome.kind == ScanRawOutcome::Kind::skipped && task.outcome.reason == ImportSkipReason::unreadable)
            m_failureSnapshotNotes.noteFailure(task.path, task.preRead);
        return task;
    });
    // Runs on this thread before the group reaches the loop below, so a failure that ends the
    // import stops further reads before its batch is stored. The captured locals live in this
    // coroutine's frame, like the reads themselves.
    reads.setOnFinished([this, &reads, &report](const FolderScanReads::Finished& finished) {
        ++report.read;
        noteFileCompleted();
        const ScanRawOutcome& outcome = finished.task.outcome;
        if (outcome.kind == ScanRawOutcome::Kind::metadataFailed && outcome.failure.stopsImport)
            reads.stop();
    });
    // With the reads as context object, the connection ends when they are destroyed.
    QObject::connect(this, &ScanService::isPauseRequestedChanged, &reads,
                     [this, &reads] { reads.hold(m_isPauseRequested); });
    // A pause requested during the listing signalled before the connection existed, so the current
    // value is applied by hand.
    reads.hold(m_isPauseRequested);
    // The limit starts at 0, so no file is read before this call.
    reads.readUpTo(kScanReadAhead);

    // Finished reads wait here until their whole batch is in, so that each batch is stored
    // in listing order while the reads of the next one go on.
    std::map<size_t, ScanRawTaskOutcome> waiting;
    size_t stored = 0;  // every file below this index was stored or reported
    bool storing = true;
    VideoSubstitutionWarningCap warnings;
    while (true) {
        auto arriving = reads.next();
        std::vector<FolderScanReads::Finished> group = co_await arriving;
        const bool resting = group.empty();
        for (FolderScanReads::Finished& finished : group)
            waiting.emplace(finished.index, std::move(finished.task));
        while (!waiting.empty()) {
            // The last batch may be short: with 2500 files and 2000 stored, it ends at 2500.
            const size_t batchEnd = std::min(total, stored + kScanBatch);
            auto batchLast = waiting.lower_bound(batchEnd);
            // Every waiting index is at or above stored, so the count below batchEnd equals the
            // batch size only when no file is missing. With 999 of the first 1000 in, the batch
            // waits.
            const bool complete = size_t(std::distance(waiting.begin(), batchLast)) == batchEnd - stored;
            // At rest after a pause or a stop, what was read of the rest is stored as it is.
            if (!complete && !(resting && reads.atRest()))
                break;
            if (!complete)
                batchLast = std::next(waiting.begin(), long(std::min(kScanBatch, waiting.size())));
            RawBatchResult batch;
            for (auto at = waiting.begin(); at != batchLast; ++at)
                sortOutcome(at->second, batch);
            // Worked out before the erase, which destroys the element it looks at. Files are
            // claimed in order, so at rest there are no gaps: after a pause at 1300 files, the
            // first 1000 are stored, then the other 300, and this becomes 1300.
            stored = complete ? batchEnd : std::prev(batchLast)->first + 1;
            waiting.erase(waiting.begin(), batchLast);

            // After a storage error later batches are no longer stored, but their unreadable
            // files, placeholders and failures still reach the report.
            if (storing) {
                auto storingBatch = storeScanBatch(std::move(batch.entries), std::move(batch.videoNotes));
                // While this waits, reads go on and their hand-overs collect in the inbox until
                // the next call of next().
                StoredScanBatch result = co_await std::move(storingBatch);
                report.inserted += result.inserted;
                report.insertedIds.insert(report.insertedIds.end(), result.ids.begin(), result.ids.end());
                warnings.append(std::move(result.warnings));
                if (result.error) {
                    storing = false;
                    reads.stop();
                    // The first error is kept; later ones do not replace it.
                    if (!report.error)
                        report.error = std::move(result.error);
                }
            }
            report.unreadable.insert(report.unreadable.end(), batch.unreadable.begin(), batch.unreadable.end());
            report.unreadableReasons.merge(batch.unreadableReasons);
            report.placeholders.insert(report.placeholders.end(), batch.placeholders.begin(), batch.placeholders.end());
            for (ImportMetadataFailure& failure : batch.failures) {
                if (failure.failure.stopsImport && !report.error)
                    report.error = failure.failure.message;
                report.failures.push_back(std::move(failure));
            }
            // Moves the limit along with storage and restarts workers that had run into it: with
            // 1000 files stored, reading may go up to 3000.
            reads.readUpTo(stored + kScanReadAhead);
        }
        // If the call above let more files start, the scan is not at rest and the loop goes round
        // again.
        if (resting && reads.atRest())
            break;
    }
    // A pause counts only when it left files unread; one requested during the last reads ends as a
    // finished scan. It has to be read here, before scanFolder() clears the flag.
    report.paused = !report.error && m_isPauseRequested && reads.unstarted() > 0;

    auto remembering = UnreadableFileMemory::recordFailures(report.unreadable, m_failureSnapshotNotes.takeSnapshots());
    co_await std::move(remembering);

    report.videoWarnings = std::move(warnings.events);
    // The overflow events stand for the rows held back by the cap and follow the warnings that
    // were kept.
    for (OperationLogEvent& overflow : videoWarningOverflowEvents(warnings.rowsSuppressed))
        report.videoWarnings.push_back(std::move(overflow));
    // The time runs from before the listing, so listing, catalogue queries and storing lower the
    // recorded rate too.
    recordScanThroughput(m_preferences, report.read, std::chrono::duration<double>(Clock::now() - started).count());
    // Shows the last files, which may have been too few and too recent to trigger a publication of
    // their own.
    publishProgress(Clock::now());
    co_return report;
}

void ScanService::finishPass(int64_t processed, uint64_t catalogueTotal, std::optional<std::string> error,
                             const FileImportStorageIssues& storageIssues, uint32_t inserted,
                             const std::optional<FileImportAttempt>& attempt,
                             const std::vector<int64_t>& insertedImageIDs)
{
    setProcessedFiles(processed);
    setLastCompletedCount(catalogueTotal);
    setIsScanning(false);
    setIsPauseRequested(false);
    setEstimatedSecondsRemaining(std::nullopt);
    // Storage issues give the message only when there is no earlier error. Any unconfirmed item
    // selects the second text; otherwise the import stopped before checking everything.
    if (!error && !storageIssues.empty())
        error = storageIssues.unconfirmed.empty()
                    ? "Import stopped before it could check every selected item in the library."
                    : "The library could not confirm that every selected photo was stored.";
    setLastError(std::move(error));
    platform::Logger(std::string(platform::kAppLogSubsystem), "Scan")
        .info("Batch import complete: " + std::to_string(processed) + " images processed, " + std::to_string(inserted) +
              " new records added, " + std::to_string(catalogueTotal) + " total in catalogue");
    // Posted after all properties are set, so receivers see the finished state and the final
    // error.
    emit scanCompletionPosted(scanCompletionUserInfo(insertedImageIDs, inserted, attempt));
}

}  // namespace ovelmere
