#include "app/export/CopyService.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <span>
#include <thread>

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include "app/export/SourceFile.h"
#include "app/export/SourceSkips.h"
#include "app/export/StagedWrite.h"
#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "platform/files/FileMoves.h"

namespace ovelmere {

namespace fs = std::filesystem;

struct CopyService::Run {
    std::vector<CopyGroup> groups{};
    int64_t totalSelected = 0;
    fs::path destination{};
    int64_t identicalSkipped = 0;
    std::vector<std::string> identicalFiles{};
    bool copyAndImport = false;
    std::vector<coreapi::ImageRecord> sourceRecords{};

    std::shared_ptr<AdmissionCancellationToken> cancellation = std::make_shared<AdmissionCancellationToken>();
    AdmissionSettleSignal done{};
    bool ended = false;
};

namespace {

OperationLogEvent failureEvent(const CopyFailureRecord& record)
{
    OperationLogEvent event{.severity = OperationLogSeverity::error,
                            .filePath = record.path,
                            .reasonCode = failureReasonCode(record.reason),
                            .message = std::string("Copy failed — ") + failureReasonWords(record.reason) + ".",
                            .readsFileFacts = true};
    if (record.reason == FailureReason::destinationOccupied && record.destinationPath) {
        event.filePath = record.destinationPath;
        event.message = "Not copied — a file already exists here, so '" + record.path +
                        "' was left where it was. Nothing was overwritten.";
    }
    return event;
}

// What one group's slots came to.
struct GroupOutcome {
    std::vector<CopiedPair> pairs{};
    std::vector<CopyFailureRecord> failures{};
    std::vector<std::string> onlineOnlyFiles{};
    std::vector<std::string> errors{};
    std::optional<std::string> lastError{};
    int64_t partialCount = 0;
    std::vector<fs::path> writtenFolders{};
};

// Fills a group's slots in order from its candidates: each slot from the first candidate left
// that copies; a failed attempt or a source passed over stays pending for a later slot that runs
// out of candidates; an occupied destination or an editor save's reservation ends the slot.
// `owned` holds the reservations per slot (empty: none). Blocks.
GroupOutcome copyGroup(const CopyGroup& group, const fs::path& destination, const std::vector<bool>& owned,
                       StagedWrite::StagingFolders& staging)
{
    GroupOutcome outcome;
    std::vector<CopyFailureRecord> pending;
    std::vector<std::string> pendingOnlineOnly;
    size_t cursor = 0;
    for (size_t slot = 0; slot < group.destinationRelativePaths.size(); ++slot) {
        const std::string& relative = group.destinationRelativePaths[slot];
        const fs::path destinationFile = destination / relative;
        const std::string candidateAtSlot = slot < group.candidates.size() ? group.candidates[slot] : std::string();
        std::optional<CopyFailureRecord> slotFailure;
        bool filled = false;
        bool attemptFailed = false;
        const auto skipSlot = [&] {
            outcome.onlineOnlyFiles.push_back(pendingOnlineOnly.front());
            pendingOnlineOnly.erase(pendingOnlineOnly.begin());
            filled = true;
        };
        while (!filled && !slotFailure) {
            if (cursor >= group.candidates.size()) {
                // No candidate left for this slot: the oldest problem of the group stands for it.
                if (!pendingOnlineOnly.empty()) {
                    skipSlot();
                } else if (!pending.empty()) {
                    slotFailure = pending.front();
                    pending.erase(pending.begin());
                } else {
                    slotFailure = CopyFailureRecord{.path = candidateAtSlot, .reason = FailureReason::unknown};
                }
                break;
            }
            if (slot < owned.size() && owned[slot]) {
                outcome.errors.push_back("Skipped '" + destinationFile.string() +
                                         "' because an editor save still owns that destination.");
                slotFailure = CopyFailureRecord{.path = candidateAtSlot, .reason = FailureReason::destinationError};
                break;
            }
            const std::string& candidate = group.candidates[cursor++];
            const CopyService::Attempt attempt = CopyService::copyFileOperation(candidate, destinationFile, &staging);
            if (!attempt.stagedWriteUsed)
                ++outcome.partialCount;
            switch (attempt.kind) {
            case CopyService::Attempt::Kind::copied:
                outcome.pairs.push_back({.sourcePath = candidate, .destinationRelativePath = relative});
                outcome.writtenFolders.push_back(destinationFile.parent_path());
                filled = true;
                break;
            case CopyService::Attempt::Kind::destinationOccupied:
                outcome.errors.push_back(attempt.message);
                outcome.lastError = attempt.message;
                slotFailure = CopyFailureRecord{.path = candidate,
                                                .reason = FailureReason::destinationOccupied,
                                                .destinationPath = destinationFile.string()};
                break;
            case CopyService::Attempt::Kind::directoryFailed:
            case CopyService::Attempt::Kind::copyFailed:
                outcome.errors.push_back(attempt.message);
                outcome.lastError = attempt.message;
                pending.push_back({.path = candidate, .reason = attempt.reason});
                attemptFailed = true;
                if (cursor >= group.candidates.size()) {
                    slotFailure = pending.back();
                    pending.pop_back();
                }
                break;
            case CopyService::Attempt::Kind::onlineOnlyPlaceholder:
                pendingOnlineOnly.push_back(candidate);
                if (cursor < group.candidates.size())
                    break;
                if (attemptFailed && !pending.empty()) {
                    slotFailure = pending.back();
                    pending.pop_back();
                } else {
                    skipSlot();
                }
                break;
            }
        }
        if (slotFailure)
            outcome.failures.push_back(*slotFailure);
    }
    return outcome;
}

// Files copied at once. Each flush waits on the disk, so several in flight let the file system
// commit them together instead of one after another.
constexpr int kParallelCopies = 16;

// Copies the groups of a batch, several at a time, and returns the outcomes of the groups begun,
// in order: `stop` is asked before each group, so the groups begun are always the leading ones,
// and a group once begun is finished. Each file is flushed before it gets its name; the folders
// that received files (and the folders above them, up to `destination`) are flushed once at the
// end, so that the new names survive a power cut too. Blocks.
std::vector<GroupOutcome> copyGroupBatch(std::span<const CopyGroup> groups, const fs::path& destination,
                                         const std::vector<std::vector<bool>>& owned, const std::function<bool()>& stop)
{
    std::vector<GroupOutcome> outcomes(groups.size());
    std::mutex claiming;
    size_t next = 0;
    bool stopped = false;
    auto work = [&] {
        // A staging folder per worker, so that the workers do not queue on one folder's lock.
        StagedWrite::StagingFolders staging;
        for (;;) {
            size_t index = 0;
            {
                std::lock_guard lock(claiming);
                if (!stopped && next < groups.size() && stop())
                    stopped = true;
                if (stopped || next >= groups.size())
                    return;
                index = next++;
            }
            outcomes[index] =
                copyGroup(groups[index], destination, index < owned.size() ? owned[index] : std::vector<bool>{}, staging);
        }
    };
    const int workers = static_cast<int>(std::min<size_t>(groups.size(), kParallelCopies));
    std::vector<std::thread> threads;
    for (int worker = 1; worker < workers; ++worker)
        threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
        thread.join();
    outcomes.resize(next);

    fs::path root = destination.lexically_normal();
    if (!root.has_filename())
        root = root.parent_path();
    std::set<fs::path> folders;
    for (const GroupOutcome& outcome : outcomes)
        for (const fs::path& written : outcome.writtenFolders) {
            fs::path folder = written.lexically_normal();
            while (folders.insert(folder).second && folder != root && folder.parent_path() != folder)
                folder = folder.parent_path();
        }
    for (const fs::path& folder : folders)
        (void)platform::fsyncFolder(folder);  // the files are in place either way
    return outcomes;
}

// Slots per batch: a batch is copied at once and reported when it ends, so it grows while its
// runs are short and shrinks when they are long, to keep the progress moving about four times a
// second.
class BatchSizer {
public:
    // The end of the batch that begins at group `from`.
    size_t batchEnd(const std::vector<CopyGroup>& groups, size_t from)
    {
        m_started = std::chrono::steady_clock::now();
        m_batchSlots = 0;
        size_t end = from;
        while (end < groups.size() && m_batchSlots < m_slots)
            m_batchSlots += std::max<size_t>(1, groups[end++].destinationRelativePaths.size());
        return end;
    }
    void batchDone()
    {
        const auto elapsed = std::chrono::steady_clock::now() - m_started;
        if (elapsed < std::chrono::milliseconds(250) && m_batchSlots >= m_slots)
            m_slots = std::min<size_t>(m_slots * 2, 2048);
        else if (elapsed > std::chrono::seconds(1))
            m_slots = std::max<size_t>(m_slots / 2, kParallelCopies);
    }

private:
    size_t m_slots = 2 * kParallelCopies;
    size_t m_batchSlots = 0;
    std::chrono::steady_clock::time_point m_started{};
};

}  // namespace

CopyService::CopyService(Services services, QObject* parent) : QObject(parent), m_services(std::move(services)) {}

CopyService::~CopyService()
{
    if (m_current)
        m_current->cancellation->cancel();
}

void CopyService::publish(const CopyServiceState& state)
{
    CopyServiceState next = state;
    next.isPreparing = m_state.isPreparing;  // only callers that load a scope change it
    if (next == m_state)
        return;
    m_state = std::move(next);
    emit stateChanged();
}

void CopyService::setPreparing(bool preparing)
{
    if (m_state.isPreparing == preparing)
        return;
    m_state.isPreparing = preparing;
    emit stateChanged();
}

void CopyService::cancel()
{
    if (m_current)
        m_current->cancellation->cancel();
}

void CopyService::start(std::vector<CopyGroup> groups, int64_t totalSelected, fs::path destination,
                        int64_t identicalAtDestinationSkipped, std::vector<std::string> identicalAtDestinationFiles,
                        bool copyAndImport, std::vector<coreapi::ImageRecord> sourceRecords)
{
    if (!m_services.writerAdmission) {
        startAdmitted(std::move(groups), totalSelected, std::move(destination), identicalAtDestinationSkipped,
                      std::move(identicalAtDestinationFiles), copyAndImport, std::move(sourceRecords));
        return;
    }
    startWhenAdmitted(std::move(groups), totalSelected, std::move(destination), identicalAtDestinationSkipped,
                      std::move(identicalAtDestinationFiles), copyAndImport, std::move(sourceRecords));
}

QCoro::Task<void> CopyService::startWhenAdmitted(std::vector<CopyGroup> groups, int64_t totalSelected,
                                                 fs::path destination, int64_t identicalAtDestinationSkipped,
                                                 std::vector<std::string> identicalAtDestinationFiles,
                                                 bool copyAndImport, std::vector<coreapi::ImageRecord> sourceRecords)
{
    QPointer self(this);
    // The admission only orders the start behind an editor save or a catalogue change in
    // progress; the run itself waits for new-job admission.
    auto admitting = m_services.writerAdmission();
    const bool admitted = co_await std::move(admitting);
    if (!self || !admitted)
        co_return;
    startAdmitted(std::move(groups), totalSelected, std::move(destination), identicalAtDestinationSkipped,
                  std::move(identicalAtDestinationFiles), copyAndImport, std::move(sourceRecords));
}

void CopyService::startAdmitted(std::vector<CopyGroup> groups, int64_t totalSelected, fs::path destination,
                                int64_t identicalAtDestinationSkipped, std::vector<std::string> identicalAtDestinationFiles,
                                bool copyAndImport, std::vector<coreapi::ImageRecord> sourceRecords)
{
    if (copyAndImport && m_services.curationClaimAllowed && !m_services.curationClaimAllowed())
        return;
    auto run = std::make_shared<Run>();
    run->groups = std::move(groups);
    run->totalSelected = totalSelected;
    run->destination = std::move(destination);
    run->identicalSkipped = identicalAtDestinationSkipped;
    run->identicalFiles = std::move(identicalAtDestinationFiles);
    run->copyAndImport = copyAndImport;
    run->sourceRecords = std::move(sourceRecords);
    std::shared_ptr<Run> previous = std::move(m_current);
    if (previous)
        previous->cancellation->cancel();
    m_current = run;
    m_state.isPreparing = false;
    CopyServiceState next = m_state;
    next.isCopying = true;
    publish(next);
    execute(run, previous);
}

CopyService::Attempt CopyService::copyFileOperation(const fs::path& source, const fs::path& destination,
                                                    StagedWrite::StagingFolders* staging)
{
    if (isSkippedSource(classifyCloudFile(source.string())))
        return {.kind = Attempt::Kind::onlineOnlyPlaceholder};
    const fs::path folder = destination.parent_path();
    std::error_code made;
    fs::create_directories(folder, made);
    if (made) {
        return {.kind = Attempt::Kind::directoryFailed,
                .stagedWriteUsed = true,
                .reason = FailureReason::destinationError,
                .message = "Failed to create directory '" + folder.string() + "': " + made.message()};
    }
    const auto body = [&source](const fs::path& file) { return copyFileContents(source, file); };
    const StagedWrite::Outcome outcome =
        staging ? StagedWrite::write(destination, false, body, *staging) : StagedWrite::write(destination, false, body);
    switch (outcome.result) {
    case StagedWrite::Result::written:
        return {.kind = Attempt::Kind::copied, .stagedWriteUsed = outcome.stagedWriteUsed};
    case StagedWrite::Result::destinationOccupied:
        return {.kind = Attempt::Kind::destinationOccupied,
                .stagedWriteUsed = outcome.stagedWriteUsed,
                .reason = FailureReason::destinationOccupied,
                .message = "Not copied — a file already exists at '" + destination.string() +
                           "'. Nothing was overwritten."};
    case StagedWrite::Result::failed:
        break;
    }
    const FileWriteError error = outcome.error.value_or(FileWriteError{});
    FailureReason reason = failureReasonFor(error);
    if (reason == FailureReason::destinationError && ::access(source.c_str(), R_OK) != 0)
        reason = FailureReason::unreadableSource;
    return {.kind = Attempt::Kind::copyFailed,
            .stagedWriteUsed = outcome.stagedWriteUsed,
            .reason = reason,
            .message = "Failed to copy '" + source.filename().string() + "' to '" + destination.string() +
                       "': " + error.description};
}

CopyService::Counts CopyService::copyGroupsNow(const std::vector<CopyGroup>& groups, const fs::path& destination,
                                               const std::function<bool(int, int)>& progress)
{
    int total = 0;
    for (const CopyGroup& group : groups)
        total += static_cast<int>(group.destinationRelativePaths.size());
    Counts counts;
    int done = 0;
    BatchSizer sizer;
    for (size_t next = 0; next < groups.size();) {
        const size_t end = sizer.batchEnd(groups, next);
        const std::vector<GroupOutcome> outcomes =
            copyGroupBatch(std::span(groups).subspan(next, end - next), destination, {}, [] { return false; });
        sizer.batchDone();
        next = end;
        for (const GroupOutcome& outcome : outcomes) {
            counts.copied += static_cast<int>(outcome.pairs.size());
            counts.failed += static_cast<int>(outcome.failures.size());
            counts.onlineOnlySkipped += static_cast<int>(outcome.onlineOnlyFiles.size());
            done += static_cast<int>(outcome.pairs.size() + outcome.failures.size() + outcome.onlineOnlyFiles.size());
        }
        if (progress && !progress(done, total))
            return counts;
    }
    return counts;
}

std::string CopyService::summaryLine(int64_t copied, int64_t totalSelected, const fs::path& destination,
                                     int64_t duplicatesSkipped, int64_t identicalSkipped, int64_t failures,
                                     const CloudSkipCounts& skips)
{
    std::string line = "Copied " + std::to_string(copied) + " of " + std::to_string(totalSelected) + " to “" +
                       destination.filename().string() + "”";
    if (duplicatesSkipped > 0)
        line += " · " + std::to_string(duplicatesSkipped) + " duplicates collapsed";
    if (identicalSkipped > 0)
        line += " · " + std::to_string(identicalSkipped) + " already there";
    line += cloudSkipSummaryParts(skips);
    if (failures > 0)
        line += " · " + std::to_string(failures) + " failed";
    return line;
}

QCoro::Task<void> CopyService::execute(std::shared_ptr<Run> run, std::shared_ptr<Run> previous)
{
    QPointer self(this);
    if (previous && !previous->ended)
        co_await qCoro(&previous->done, &AdmissionSettleSignal::settled);
    previous.reset();
    if (!self)
        co_return;

    int64_t totalSlots = 0;
    for (const CopyGroup& group : run->groups)
        totalSlots += static_cast<int64_t>(group.destinationRelativePaths.size());
    const int64_t duplicatesUnclamped = run->totalSelected - totalSlots - run->identicalSkipped;

    CopyServiceState state = m_state;
    state.isCopying = true;
    state.totalFiles = totalSlots;
    state.processedFiles = 0;
    state.currentDestination = run->destination;
    state.lastError.reset();
    state.errors.clear();
    state.totalSelected = run->totalSelected;
    state.dedupedCount = static_cast<int64_t>(run->groups.size());
    state.duplicatesSkipped = std::max<int64_t>(0, duplicatesUnclamped);
    state.copiedCount = 0;
    state.failedCount = 0;
    state.identicalAtDestinationSkipped = run->identicalSkipped;
    state.sourceOnlineOnlySkipped = 0;
    m_failedFiles.clear();
    m_lastResult.reset();
    publish(state);

    OperationLogRecorder* recorder = m_services.recorder;
    std::optional<int64_t> logRun;
    if (recorder && !run->cancellation->isCancelled()) {
        auto beginning = recorder->beginOperationLogRun(OperationLogRunKind::copy, run->cancellation);
        logRun = co_await beginning;
        if (!self)
            co_return;
    }

    std::vector<CopiedPair> pairs;
    std::vector<CopyFailureRecord> failures;
    std::vector<std::string> onlineOnlyFiles;
    int64_t partialCount = 0;
    int64_t processed = 0;
    BatchSizer sizer;
    for (size_t next = 0; next < run->groups.size() && !run->cancellation->isCancelled();) {
        const size_t end = sizer.batchEnd(run->groups, next);
        // The editor saves are asked on this thread, before the batch leaves it.
        std::vector<std::vector<bool>> owned;
        if (m_services.editorSaveOwns) {
            for (size_t index = next; index < end; ++index) {
                std::vector<bool>& reserved = owned.emplace_back();
                for (const std::string& relative : run->groups[index].destinationRelativePaths) {
                    auto asking = m_services.editorSaveOwns((run->destination / relative).string());
                    reserved.push_back(co_await std::move(asking));
                    if (!self)
                        co_return;
                }
            }
        }
        // The run outlives the batch and its groups do not change while it copies.
        auto copying = QtConcurrent::run(&blockingCopyQueue(), [run, next, end, owned = std::move(owned)] {
            return copyGroupBatch(std::span(run->groups).subspan(next, end - next), run->destination, owned,
                                  [&run] { return run->cancellation->isCancelled(); });
        });
        const std::vector<GroupOutcome> outcomes = co_await copying;
        if (!self)
            co_return;
        sizer.batchDone();
        next = end;
        for (const GroupOutcome& outcome : outcomes) {
            state.errors.insert(state.errors.end(), outcome.errors.begin(), outcome.errors.end());
            if (outcome.lastError)
                state.lastError = outcome.lastError;
            pairs.insert(pairs.end(), outcome.pairs.begin(), outcome.pairs.end());
            state.copiedCount += static_cast<int64_t>(outcome.pairs.size());
            failures.insert(failures.end(), outcome.failures.begin(), outcome.failures.end());
            m_failedFiles.insert(m_failedFiles.end(), outcome.failures.begin(), outcome.failures.end());
            state.failedCount += static_cast<int64_t>(outcome.failures.size());
            onlineOnlyFiles.insert(onlineOnlyFiles.end(), outcome.onlineOnlyFiles.begin(), outcome.onlineOnlyFiles.end());
            state.sourceOnlineOnlySkipped += static_cast<int64_t>(outcome.onlineOnlyFiles.size());
            partialCount += outcome.partialCount;
            processed += static_cast<int64_t>(outcome.pairs.size() + outcome.failures.size() +
                                              outcome.onlineOnlyFiles.size());
        }
        state.processedFiles = processed;
        publish(state);
    }

    const bool cancelled = run->cancellation->isCancelled();
    // Classified again: a source may have changed since its slot passed it over.
    auto classifying = classifyAllCloudFiles(onlineOnlyFiles);
    const std::vector<CloudFileClass> skippedClasses = co_await classifying;
    if (!self)
        co_return;
    const CloudSkipCounts skips = cloudSkipCounts(skippedClasses);
    state.isFinishing = true;
    if (m_current == run)
        state.isCopying = false;
    publish(state);

    CopyResult result;
    result.termination = cancelled ? CopyResult::Termination::cancelled : CopyResult::Termination::completed;
    result.copiedCount = state.copiedCount;
    result.totalSlots = totalSlots;
    result.failures = failures;
    result.destination = run->destination;
    result.identicalAtDestinationSkipped = run->identicalSkipped;
    result.identicalAtDestinationFiles = run->identicalFiles;
    result.sourceOnlineOnlySkipped = static_cast<int64_t>(onlineOnlyFiles.size());
    result.sourceOnlineOnlyFiles = onlineOnlyFiles;
    result.sourceSkippedOnlineOnly = skips.onlineOnly;
    result.sourceSkippedDamaged = skips.damaged;
    result.sourceSkippedUnchecked = skips.unchecked;
    result.summary = summaryLine(state.copiedCount, run->totalSelected, run->destination, duplicatesUnclamped,
                                 run->identicalSkipped, static_cast<int64_t>(failures.size()), skips);
    m_lastResult = result;

    if (recorder && logRun) {
        std::vector<OperationLogEvent> events;
        for (const CopyFailureRecord& record : failures)
            events.push_back(failureEvent(record));
        for (size_t index = 0; index < onlineOnlyFiles.size() && index < skippedClasses.size(); ++index)
            events.push_back(skippedSourceEvent(onlineOnlyFiles[index], skippedClasses[index], "copying"));
        if (partialCount > 0)
            events.push_back({.severity = OperationLogSeverity::warning,
                              .filePath = run->destination.string(),
                              .reasonCode = "staging_unavailable",
                              .message = "A temporary staging area could not be created on the destination volume; "
                                         "files were written beside their destination as .partial and renamed into "
                                         "place. Nothing was overwritten. (" +
                                         std::to_string(partialCount) + " of " + std::to_string(totalSlots) + ")",
                              .readsFileFacts = true});
        co_await recorder->appendOperationLogEvents(logRun, events);
        co_await recorder->finishOperationLogRun(
            logRun, cancelled ? OperationLogOutcome::cancelled : OperationLogOutcome::completed, run->totalSelected,
            state.copiedCount,
            std::max<int64_t>(0, duplicatesUnclamped) + run->identicalSkipped + result.sourceOnlineOnlySkipped,
            static_cast<int64_t>(failures.size()), result.summary);
        if (!self)
            co_return;
    }

    if (run->copyAndImport && !pairs.empty() && m_services.importer) {
        QPointer<CopyCatalogueImporter> importer(m_services.importer);
        co_await importer->catalogue(std::move(pairs), run->destination, run->sourceRecords);
        if (!self)
            co_return;
    }

    state.isFinishing = false;
    publish(state);
    run->ended = true;
    emit run->done.settled();
    if (m_current == run)
        m_current.reset();
    emit runFinished(result);
}

}  // namespace ovelmere
