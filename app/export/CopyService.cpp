#include "app/export/CopyService.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include "app/export/SourceFile.h"
#include "app/export/StagedWrite.h"
#include "app/infrastructure/AdmissionDeadline.h"
#include "app/infrastructure/BlockingFileQueues.h"
#include "app/operationlog/OperationLogRecorder.h"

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

CopyService::Attempt CopyService::copyFileOperation(const fs::path& source, const fs::path& destination)
{
    const fs::path folder = destination.parent_path();
    std::error_code made;
    fs::create_directories(folder, made);
    if (made) {
        return {.kind = Attempt::Kind::directoryFailed,
                .stagedWriteUsed = true,
                .reason = FailureReason::destinationError,
                .message = "Failed to create directory '" + folder.string() + "': " + made.message()};
    }
    const StagedWrite::Outcome outcome = StagedWrite::write(
        destination, false, [&source](const fs::path& file) { return copyFileContents(source, file); });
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
    for (const CopyGroup& group : groups) {
        size_t cursor = 0;
        for (const std::string& relative : group.destinationRelativePaths) {
            bool copied = false;
            while (!copied && cursor < group.candidates.size()) {
                const Attempt attempt = copyFileOperation(group.candidates[cursor++], destination / relative);
                copied = attempt.kind == Attempt::Kind::copied;
                if (attempt.kind == Attempt::Kind::destinationOccupied)
                    break;
            }
            ++(copied ? counts.copied : counts.failed);
            if (progress && !progress(++done, total))
                return counts;
        }
    }
    return counts;
}

std::string CopyService::summaryLine(int64_t copied, int64_t totalSelected, const fs::path& destination,
                                     int64_t duplicatesSkipped, int64_t identicalSkipped, int64_t failures)
{
    std::string line = "Copied " + std::to_string(copied) + " of " + std::to_string(totalSelected) + " to “" +
                       destination.filename().string() + "”";
    if (duplicatesSkipped > 0)
        line += " · " + std::to_string(duplicatesSkipped) + " duplicates collapsed";
    if (identicalSkipped > 0)
        line += " · " + std::to_string(identicalSkipped) + " already there";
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
    int64_t partialCount = 0;
    int64_t processed = 0;
    for (const CopyGroup& group : run->groups) {
        if (run->cancellation->isCancelled())
            break;
        std::vector<CopyFailureRecord> pending;
        size_t cursor = 0;
        for (size_t slot = 0; slot < group.destinationRelativePaths.size(); ++slot) {
            const std::string& relative = group.destinationRelativePaths[slot];
            const fs::path destinationFile = run->destination / relative;
            const std::string candidateAtSlot = slot < group.candidates.size() ? group.candidates[slot] : std::string();
            std::optional<CopyFailureRecord> slotFailure;
            bool filled = false;
            while (!filled && !slotFailure) {
                if (cursor >= group.candidates.size()) {
                    // No candidate left for this slot: the oldest problem of the group stands for it.
                    if (!pending.empty()) {
                        slotFailure = pending.front();
                        pending.erase(pending.begin());
                    } else {
                        slotFailure = CopyFailureRecord{.path = candidateAtSlot, .reason = FailureReason::unknown};
                    }
                    break;
                }
                bool ownedByEditorSave = false;
                if (m_services.editorSaveOwns) {
                    auto asking = m_services.editorSaveOwns(destinationFile.string());
                    ownedByEditorSave = co_await std::move(asking);
                    if (!self)
                        co_return;
                }
                if (ownedByEditorSave) {
                    state.errors.push_back("Skipped '" + destinationFile.string() +
                                           "' because an editor save still owns that destination.");
                    slotFailure = CopyFailureRecord{.path = candidateAtSlot, .reason = FailureReason::destinationError};
                    break;
                }
                const std::string candidate = group.candidates[cursor++];
                auto attempting = QtConcurrent::run(&blockingCopyQueue(), [candidate, destinationFile] {
                    return copyFileOperation(candidate, destinationFile);
                });
                const Attempt attempt = co_await attempting;
                if (!self)
                    co_return;
                if (!attempt.stagedWriteUsed)
                    ++partialCount;
                switch (attempt.kind) {
                case Attempt::Kind::copied:
                    pairs.push_back({.sourcePath = candidate, .destinationRelativePath = relative});
                    ++state.copiedCount;
                    filled = true;
                    break;
                case Attempt::Kind::destinationOccupied:
                    state.errors.push_back(attempt.message);
                    state.lastError = attempt.message;
                    slotFailure = CopyFailureRecord{.path = candidate,
                                                    .reason = FailureReason::destinationOccupied,
                                                    .destinationPath = destinationFile.string()};
                    break;
                case Attempt::Kind::directoryFailed:
                case Attempt::Kind::copyFailed:
                    state.errors.push_back(attempt.message);
                    state.lastError = attempt.message;
                    pending.push_back({.path = candidate, .reason = attempt.reason});
                    if (cursor >= group.candidates.size()) {
                        slotFailure = pending.back();
                        pending.pop_back();
                    }
                    break;
                }
            }
            if (slotFailure) {
                failures.push_back(*slotFailure);
                m_failedFiles.push_back(*slotFailure);
                ++state.failedCount;
            }
            ++processed;
        }
        state.processedFiles = processed;
        publish(state);
    }

    const bool cancelled = run->cancellation->isCancelled();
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
    result.summary = summaryLine(state.copiedCount, run->totalSelected, run->destination, duplicatesUnclamped,
                                 run->identicalSkipped, static_cast<int64_t>(failures.size()));
    m_lastResult = result;

    if (recorder && logRun) {
        std::vector<OperationLogEvent> events;
        for (const CopyFailureRecord& record : failures)
            events.push_back(failureEvent(record));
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
            state.copiedCount, std::max<int64_t>(0, duplicatesUnclamped) + run->identicalSkipped,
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
