/*
 * Runs resized exports in the background and reports them through state, a final result and the
 * operation log. exportRecords() plans the copies on the metadata queue, makes the new run
 * current, cancels the run before it and starts execute(). That waits for the older run to settle,
 * renders on the copy queue, then publishes and logs the outcome, so two runs do not render at
 * once. The service can be destroyed while a coroutine is suspended, so a QPointer is checked
 * after a wait before members are used again.
 */
#include "app/export/ResizedExportService.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include "app/export/SourceSkips.h"
#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/operationlog/records/OperationLogRecorder.h"

namespace ovelmere {

namespace fs = std::filesystem;

// Shared by the coroutine and the rendering worker, so the plan and the cancellation token stay
// valid even if the service goes first.
struct ResizedExportService::Run {
    std::vector<CopyGroup> groups{};
    fs::path destination{};
    ResizedExportSpec spec{};
    ResizedSourceFacts sources{};
    std::shared_ptr<AdmissionCancellationToken> cancellation = std::make_shared<AdmissionCancellationToken>();
    // The signal fires once, and a run that starts waiting later would miss it. Waiters therefore
    // test `ended` first.
    AdmissionSettleSignal done{};
    bool ended = false;
};

namespace {

// Text made only of whitespace gives an empty string. Once a first character is found, the search
// for the last one cannot fail.
std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Lists failures first, then skipped sources, then at most one staging warning for the whole run.
// `skipped` must be in the same order as outcome.onlineOnlyFiles, since the two are paired by
// index.
std::vector<OperationLogEvent> resizedEvents(const ResizedOutcome& outcome, const std::vector<CloudFileClass>& skipped,
                                             const fs::path& destination, int64_t totalSlots)
{
    std::vector<OperationLogEvent> events;
    for (const CopyFailureRecord& record : outcome.failedFiles) {
        OperationLogEvent event{.severity = OperationLogSeverity::error,
                                .filePath = record.path,
                                .reasonCode = failureReasonCode(record.reason),
                                .message = ResizedExportService::resizedFailureLine(record),
                                .readsFileFacts = true};
        // For an occupied destination the event points at the file that is in the way, and the
        // source moves into the message. Without a known destination path the general failure line
        // stays.
        if (record.reason == FailureReason::destinationOccupied && record.destinationPath) {
            event.filePath = record.destinationPath;
            event.message = "Not exported — a file already exists here, so '" + record.path +
                            "' was left where it was. Nothing was overwritten.";
        }
        events.push_back(event);
    }
    for (size_t index = 0; index < outcome.onlineOnlyFiles.size() && index < skipped.size(); ++index)
        events.push_back(skippedSourceEvent(outcome.onlineOnlyFiles[index], skipped[index], "resizing"));
    if (outcome.stagingUnavailableCount > 0)
        events.push_back({.severity = OperationLogSeverity::warning,
                          .filePath = destination.string(),
                          .reasonCode = "staging_unavailable",
                          .message = "A temporary staging area could not be created on the destination volume; files "
                                     "were written beside their destination as .partial and renamed into place. "
                                     "Nothing was overwritten. (" +
                                     std::to_string(outcome.stagingUnavailableCount) + " of " +
                                     std::to_string(totalSlots) + ")",
                          .readsFileFacts = true});
    return events;
}

}  // namespace

// The recorder may be null; runs then go ahead without being logged.
ResizedExportService::ResizedExportService(OperationLogRecorder* recorder, QObject* parent)
    : QObject(parent), m_recorder(recorder)
{
}

// Only asks the current run to stop and does not wait for it. The worker keeps its own hold on the
// run, and the suspended coroutine ends at its next check of the service.
ResizedExportService::~ResizedExportService()
{
    if (m_current)
        m_current->cancellation->cancel();
}

// Equal states are dropped, so listeners hear of real changes only.
void ResizedExportService::publish(const ResizedServiceState& state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged();
}

// Sets the flag and returns. The state goes on showing an export until execute() has wound the run
// up.
void ResizedExportService::cancel()
{
    if (m_current)
        m_current->cancellation->cancel();
}

// Prefers the recorded detail and falls back to the general words for the reason. One final full
// stop is removed so that it is not doubled: "Disk full." ends as "… — Disk full."
std::string ResizedExportService::resizedFailureLine(const CopyFailureRecord& record)
{
    std::string text = trimmed(record.detail.value_or(""));
    if (text.empty())
        text = failureReasonWords(record.reason);
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return "Could not be exported as a resized copy — " + text + ".";
}

// With edge 2000, 8 of 10 and folder Trip this gives "Exported 8 of 10 resized copies (2000 px) to
// “Trip”". DNG has its own wording because it is written at full size.
std::string ResizedExportService::resizedSummaryLine(const ResizedExportSpec& spec, int64_t exported, int64_t total,
                                                     const std::string& destinationName)
{
    const std::string counts = "Exported " + std::to_string(exported) + " of " + std::to_string(total);
    if (spec.format == ResizedExportFormat::dng)
        return counts + " full-size DNG copies to “" + destinationName + "”";
    const std::string size = spec.targetLongEdge ? std::to_string(*spec.targetLongEdge) + " px" : "original size";
    return counts + " resized copies (" + size + ") to “" + destinationName + "”";
}

// Static, and so free of service state, which lets exportRecords() run it on another queue.
std::vector<CopyGroup> ResizedExportService::plan(std::vector<coreapi::ImageRecord> records,
                                                  const ResizedExportSpec& spec, const fs::path& destination,
                                                  bool organizeByDate)
{
    CopyPlanner::orderRecords(records);
    std::vector<CopyPlanner::TupleGroup> groups = CopyPlanner::tupleGroups(records, organizeByDate);
    for (CopyPlanner::TupleGroup& group : groups) {
        // Splits the path after the last slash so that only the name is rewritten: "a/b/name"
        // becomes "a/b/" and "name". Without a slash the folder part is empty.
        const size_t slash = group.basePath.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : group.basePath.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? group.basePath : group.basePath.substr(slash + 1);
        group.basePath = folder + CopyPlanner::derivativeName(name, spec.derivativeSuffix, outputExtension(spec.format));
    }
    // Must come after the renaming, so that the destination is checked for the names that will
    // really be written.
    const CopyPlanner::DestinationScan scan = CopyPlanner::destinationVersions(groups, destination);
    return CopyPlanner::copyGroups(groups, scan.versions, CopyPlanner::CopyMode::withoutDuplicates);
}

// An empty selection returns at once, with no state change and no runFinished. Otherwise the task
// ends once the run is handed to execute(); the end of the export itself is announced by
// runFinished.
QCoro::Task<void> ResizedExportService::exportRecords(std::vector<coreapi::ImageRecord> records, ResizedExportSpec spec,
                                                      fs::path destination, bool organizeByDate)
{
    if (records.empty())
        co_return;
    QPointer self(this);
    auto run = std::make_shared<Run>();
    // Gathered before the records are moved into the planning job below. The facts are keyed by
    // path, so of two records with the same path the later one counts.
    for (const coreapi::ImageRecord& record : records)
        run->sources[record.filePath] = {.rotation = record.rotation, .fileSize = record.fileSize};
    auto planning = runOnBlockingMetadataQueue([records = std::move(records), spec, destination, organizeByDate] {
        return plan(records, spec, destination, organizeByDate);
    });
    run->groups = co_await planning;
    if (!self)
        co_return;
    run->destination = std::move(destination);
    run->spec = std::move(spec);
    // Taken after planning, so it is whichever run is current at this moment. It is cancelled but
    // still passed on, because the new run has to wait for its end.
    std::shared_ptr<Run> previous = std::move(m_current);
    if (previous)
        previous->cancellation->cancel();
    m_current = run;
    execute(run, previous);
}

QCoro::Task<void> ResizedExportService::execute(std::shared_ptr<Run> run, std::shared_ptr<Run> previous)
{
    QPointer self(this);
    if (previous && !previous->ended)
        co_await qCoro(&previous->done, &AdmissionSettleSignal::settled);
    // Releases the older run's plan now instead of holding it for the whole of this export.
    previous.reset();
    if (!self)
        co_return;
    const auto totalSlots = static_cast<int64_t>(run->groups.size());
    ResizedServiceState state;
    state.isExporting = true;
    state.totalFiles = totalSlots;
    state.currentDestinationRoot = run->destination;
    // Earlier results are cleared before publishing, so a listener to stateChanged does not see
    // them beside the new run.
    m_lastResult.reset();
    m_failedFiles.clear();
    m_sourceOnlineOnlyFiles.clear();
    publish(state);

    std::optional<int64_t> logRun;
    // A run cancelled while it waited for the previous one opens no log entry.
    if (m_recorder && !run->cancellation->isCancelled()) {
        auto beginning = m_recorder->beginOperationLogRun(OperationLogRunKind::resizedExport, run->cancellation);
        logRun = co_await beginning;
        if (!self)
            co_return;
    }
    ResizedOutcome outcome;
    // Tested again because a cancel can arrive while the log run is being opened. Such a run skips
    // rendering but still passes through the code below, so its result is published and an opened
    // log run is closed.
    if (run->cancellation->isCancelled()) {
        outcome.wasCancelled = true;
    } else {
        QPointer<ResizedExportService> target(this);
        // Called from the copy queue. invokeMethod carries the counts to the service's own thread,
        // where the state is read and published.
        auto progress = [target](const ResizedProgress& counts) {
            QMetaObject::invokeMethod(target, [target, counts] {
                if (!target)
                    return;
                // Starts from the present state and replaces only the counters, which keeps the
                // total and the destination.
                ResizedServiceState next = target->m_state;
                next.processedFiles = counts.processed;
                next.exportedCount = counts.exported;
                next.failedCount = counts.failed;
                next.sourceOnlineOnlySkipped = counts.onlineOnlySkipped;
                target->publish(next);
            });
        };
        // The worker captures the run and not the service, and the engine learns of a cancel
        // through the last callback.
        auto rendering = QtConcurrent::run(&blockingCopyQueue(), [run, progress] {
            return ResizedSlotEngine::executeSlots(run->groups, run->destination, run->spec, run->sources, progress,
                                                   [run] { return run->cancellation->isCancelled(); });
        });
        outcome = co_await rendering;
        if (!self)
            co_return;
    }
    // Classified again: a source may have changed since its slot skipped it.
    auto classifying = classifyAllCloudFiles(outcome.onlineOnlyFiles);
    const std::vector<CloudFileClass> skipped = co_await classifying;
    if (!self)
        co_return;
    const CloudSkipCounts skips = cloudSkipCounts(skipped);
    // Keeps the total and destination set at the start; the final outcome then replaces the counts
    // reported as progress.
    state = m_state;
    state.isExporting = false;
    state.exportedCount = outcome.exportedCount;
    state.failedCount = static_cast<int64_t>(outcome.failedFiles.size());
    state.sourceOnlineOnlySkipped = outcome.onlineOnlySkipped;
    state.lastError = outcome.lastError;
    state.errors = outcome.errors;
    m_failedFiles = outcome.failedFiles;
    m_sourceOnlineOnlyFiles = outcome.onlineOnlyFiles;
    ResizedExportResult result;
    result.termination =
        outcome.wasCancelled ? ResizedExportResult::Termination::cancelled : ResizedExportResult::Termination::completed;
    result.exportedCount = outcome.exportedCount;
    result.totalSlots = totalSlots;
    result.failures = outcome.failedFiles;
    result.sourceOnlineOnlySkipped = outcome.onlineOnlySkipped;
    result.sourceOnlineOnlyFiles = outcome.onlineOnlyFiles;
    result.destinationRoot = run->destination;
    result.sourceSkippedOnlineOnly = skips.onlineOnly;
    result.sourceSkippedDamaged = skips.damaged;
    result.sourceSkippedUnchecked = skips.unchecked;
    // Only the last part of the destination path is named. Skipped sources are added next, and
    // failures only when there are some, for example " · 2 failed".
    result.summary =
        resizedSummaryLine(run->spec, outcome.exportedCount, totalSlots, run->destination.filename().string());
    result.summary += cloudSkipSummaryParts(skips);
    if (!outcome.failedFiles.empty())
        result.summary += " · " + std::to_string(outcome.failedFiles.size()) + " failed";
    // Stored before publishing, so a listener that sees the export end can already read the
    // result.
    m_lastResult = result;
    publish(state);

    // Logging comes after publishing, so the display does not wait for it. The run is not yet
    // marked as ended, so a following run starts only once this log is closed.
    if (m_recorder && logRun) {
        // Held apart from this service: a run whose service goes while it is logged is still closed.
        const QPointer<OperationLogRecorder> recorder(m_recorder);
        auto appending = recorder->appendOperationLogEvents(logRun, resizedEvents(outcome, skipped, run->destination, totalSlots));
        co_await appending;
        if (recorder) {
            auto finishing = recorder->finishOperationLogRun(
                logRun, outcome.wasCancelled ? OperationLogOutcome::cancelled : OperationLogOutcome::completed,
                totalSlots, outcome.exportedCount, outcome.onlineOnlySkipped,
                static_cast<int64_t>(outcome.failedFiles.size()), result.summary);
            co_await finishing;
        }
        if (!self)
            co_return;
    }
    // Set before the signal, so a run that looks after this point does not wait for a signal
    // already sent.
    run->ended = true;
    emit run->done.settled();
    // A newer run may have taken this place in the meantime and must stay current.
    if (m_current == run)
        m_current.reset();
    // Sent last, when this run is settled and no longer current, so an export started from a
    // handler does not have to cancel or wait for it.
    emit runFinished(result);
}

}  // namespace ovelmere
