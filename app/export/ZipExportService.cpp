/*
 * Turns a list of photo records into one ZIP archive and reports the result as published state, a
 * final result and operation-log events. `start` plans the slots on the service's thread and hands
 * them to the coroutine `execute`, which waits for the preceding run, opens a log run and sends
 * `build` to the blocking queue. The worker shares only the `Run` object with the service and
 * posts its counts back, so the published state changes on the service's thread alone.
 * Cancellation is a token that the worker polls, and a cancelled or empty archive is thrown away
 * inside the staged write rather than installed.
 */
#include "app/export/ZipExportService.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <set>

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include "app/export/GroupedCountFormatter.h"
#include "app/export/SourceSkips.h"
#include "app/export/StagedWrite.h"
#include "app/export/ZipArchiveWriter.h"
#include "app/infrastructure/files/FileByteCount.h"
#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/operationlog/records/OperationLogRecorder.h"

namespace ovelmere {

namespace fs = std::filesystem;

// What one run needs, held by shared pointer because the coroutine, the worker's lambda and the
// next run's wait may each outlive the others' interest in it. The plan fields are filled in
// `start` before the run is shared and are only read afterwards.
struct ZipExportService::Run {
    std::vector<CopyGroup> groups{};
    std::string baseName{};
    fs::path archive{};
    // True only when the save dialog's choice matched this archive and a file was there at that
    // time; decides whether `build` may replace a file.
    bool existedWhenChosen = false;
    std::shared_ptr<AdmissionCancellationToken> cancellation = std::make_shared<AdmissionCancellationToken>();
    AdmissionSettleSignal done{};
    // Set just before `done` is emitted. A successor tests it first, since a signal that has
    // already fired would leave it waiting.
    bool ended = false;
};

namespace {

constexpr int64_t kProgressEvery = 16;

// The extension in lower case without its dot: "IMG_1.JPG" gives "jpg", and a name without an
// extension gives an empty string.
std::string lowerExtension(const fs::path& file)
{
    std::string extension = file.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    // The parameter is `unsigned char` because `tolower` is undefined for negative values, which a
    // plain `char` can hold for non-ASCII bytes.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension;
}

}  // namespace

// Builds the events in a fixed order: failed files, skipped sources, the archive's own failure,
// then the missing staging area. A run without problems yields an empty list.
std::vector<OperationLogEvent> ZipExportService::logEvents(const ZipOutcome& outcome, const fs::path& archive,
                                                           const std::vector<CloudFileClass>& skipped)
{
    std::vector<OperationLogEvent> events;
    for (const CopyFailureRecord& record : outcome.failedFiles)
        events.push_back({.severity = OperationLogSeverity::error,
                          .filePath = record.path,
                          .reasonCode = failureReasonCode(record.reason),
                          .message = std::string("Could not be added to the zip — ") + failureReasonWords(record.reason) + ".",
                          .readsFileFacts = true});
    // The two lists are parallel: class `index` belongs to file `index`. Stopping at the shorter
    // one means a caller that passes no classes gets no skip events.
    for (size_t index = 0; index < outcome.onlineOnlyFiles.size() && index < skipped.size(); ++index)
        events.push_back(skippedSourceEvent(outcome.onlineOnlyFiles[index], skipped[index], "zipping"));
    if (outcome.finalizeError)
        events.push_back({.severity = OperationLogSeverity::error,
                          .filePath = archive.string(),
                          .reasonCode = "zip_failed",
                          .message = "The archive could not be produced: " + *outcome.finalizeError,
                          .readsFileFacts = true});
    if (outcome.stagingUnavailableCount >= 1)
        events.push_back({.severity = OperationLogSeverity::warning,
                          .filePath = archive.string(),
                          .reasonCode = "staging_unavailable",
                          .message = "A temporary staging area could not be created on the destination volume; files "
                                     "were written beside their destination as .partial and renamed into place. "
                                     "Nothing was overwritten.",
                          .readsFileFacts = true});
    return events;
}

// With 4 entries zipped, 5 slots, one failure and no cloud skips, the line starts "Zipped 4 of 5
// to “Trip.zip”" and ends " · 1 failed". The first number is 0 for a discarded archive, even if
// entries had been written to it.
std::string ZipExportService::summaryLine(const ZipOutcome& outcome, int64_t totalSlots, const fs::path& archive,
                                          const CloudSkipCounts& skips)
{
    std::string line = "Zipped " + std::to_string(outcome.zippedCount) + " of " + std::to_string(totalSlots) + " to “" +
                       archive.filename().string() + "”";
    line += cloudSkipSummaryParts(skips);
    if (!outcome.failedFiles.empty())
        line += " · " + std::to_string(outcome.failedFiles.size()) + " failed";
    if (outcome.finalizeError)
        line += " · archive failed";
    return line;
}

ZipExportService::ZipExportService(OperationLogRecorder* recorder, QObject* parent)
    : QObject(parent), m_recorder(recorder)
{
}

// Asks the worker to stop but doesn't wait for it. The worker holds its own reference to the run,
// and `execute` checks its guarded pointer after a wait before it touches the service again.
// Earlier runs were already cancelled by the `start` that replaced them.
ZipExportService::~ZipExportService()
{
    if (m_current)
        m_current->cancellation->cancel();
}

// Decides by name alone, without reading the content. "a.HEIC" is stored, while "a.tiff" or a file
// without an extension is deflated. It runs on the worker; the function-local static set is
// initialised once even if threads race, and is only read after that.
bool ZipExportService::isStoredExtension(const fs::path& file)
{
    static const std::set<std::string> stored{
        "jpg", "jpeg", "jpe", "heic", "heif", "hif", "png", "webp", "avif", "nef", "nrw", "cr2", "cr3", "crw",
        "arw", "sr2", "srf", "raf", "orf", "rw2", "rwl", "dng", "pef", "ptx", "srw", "x3f", "3fr", "fff", "iiq",
        "mos", "mef", "mrw", "dcr", "kdc", "erf", "raw"};
    return stored.contains(lowerExtension(file));
}

// Stores the new state before emitting, so a slot that calls `state()` sees it. An equal state
// emits nothing, which spares listeners progress reports that change no count.
void ZipExportService::publish(const ZipServiceState& state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged();
}

std::optional<fs::path> ZipExportService::chooseArchiveURL(QWidget* parent, const QString& suggestedName)
{
    QFileDialog dialog(parent, QStringLiteral("Copy to Zip"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("ZIP archive (*.zip)"));
    dialog.setDefaultSuffix(QStringLiteral("zip"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Create Zip"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Zip name:"));
    dialog.selectFile(suggestedName);
    dialog.setAccessibleName(QStringLiteral("Copy to Zip"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // `encodeName` turns the Qt string into the bytes used for file names on disk, which is the
    // form the path and `lstat` need.
    const fs::path chosen(QFile::encodeName(dialog.selectedFiles().front()).toStdString());
    struct stat facts {};
    // `lstat` doesn't follow links, so a symbolic link at the chosen path counts as existing even
    // when its target is gone.
    setPendingChoice(chosen, ::lstat(chosen.c_str(), &facts) == 0);
    return chosen;
}

// A later choice overwrites an earlier one, and the next `start` consumes it whether or not a run
// results.
void ZipExportService::setPendingChoice(fs::path archive, bool existed)
{
    std::lock_guard lock(m_pendingMutex);
    m_pendingChoice = std::pair{std::move(archive), existed};
}

QString ZipExportService::confirmationMessage(int64_t count)
{
    return QStringLiteral("Zip %1 photos?").arg(GroupedCountFormatter::string(count));
}

// Sums the file sizes with saturation instead of overflow. The size is left out of the text once
// the sum reaches the limit, as it would then no longer be a real total.
QString ZipExportService::confirmationInformativeText(const std::vector<coreapi::ImageRecord>& records)
{
    int64_t total = 0;
    for (const coreapi::ImageRecord& record : records) {
        // Sizes are unsigned 64-bit and could turn negative in the signed total, so larger ones
        // are clamped first.
        const int64_t size = record.fileSize > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX
                                                                                : static_cast<int64_t>(record.fileSize);
        // Compares against the room left before adding, since signed overflow is undefined. With
        // 10 left below the maximum, a size of 20 gives the maximum and a size of 5 is added
        // normally.
        total = (INT64_MAX - total < size) ? INT64_MAX : total + size;
    }
    const QString sizeText =
        total == INT64_MAX ? QString() : QStringLiteral(" (~%1)").arg(QString::fromStdString(fileByteCountText(total)));
    const QString count = GroupedCountFormatter::string(static_cast<int64_t>(records.size()));
    return QStringLiteral("Copy to Zip streams all %1 files%2 into a single archive. Already-compressed photos (JPEG, "
                          "HEIF, RAW) are stored as-is; larger uncompressed files (TIFF, PSD) are compressed, so this "
                          "can take a while. You can cancel from the status bar once it starts.")
        .arg(count, sizeText);
}

bool ZipExportService::confirmLargeExport(QWidget* parent, const std::vector<coreapi::ImageRecord>& records)
{
    // 1000 records go ahead without a question; 1001 is the first count that asks.
    if (records.size() < 1001)
        return true;
    QMessageBox alert(parent);
    alert.setIcon(QMessageBox::Warning);
    alert.setText(confirmationMessage(static_cast<int64_t>(records.size())));
    alert.setInformativeText(confirmationInformativeText(records));
    QPushButton* cancel = alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* create = alert.addButton(QStringLiteral("Create Zip"), QMessageBox::AcceptRole);
    alert.setDefaultButton(cancel);
    alert.setEscapeButton(cancel);
    alert.setAccessibleName(alert.text());
    alert.exec();
    return alert.clickedButton() == create;
}

// Takes the records by value because they are put in order in place, and that order has to be
// settled before they are grouped.
std::vector<CopyGroup> ZipExportService::planEntries(std::vector<coreapi::ImageRecord> records, bool organizeByDate)
{
    CopyPlanner::orderRecords(records);
    return CopyPlanner::copyGroups(CopyPlanner::tupleGroups(records, organizeByDate), {},
                                   CopyPlanner::CopyMode::withoutDuplicates);
}

namespace {

// Streams the groups' entries into `writer` in plan order: for each slot, the group's candidates
// from its cursor until one is added; cloud files are passed over. Stops at a cancellation.
void writeEntries(const std::vector<CopyGroup>& groups, const std::string& baseName, ZipArchiveWriter& writer,
                  const std::function<bool()>& cancelled, ZipOutcome& outcome, ZipProgress& counts,
                  const std::function<void()>& sendProgress)
{
    for (const CopyGroup& group : groups) {
        // The cursor belongs to the group, not the slot, so a candidate tried for one slot isn't
        // tried again for the next. With candidates A, B, C and two slots, if A is passed over and
        // B is added for slot 0, slot 1 begins at C.
        size_t cursor = 0;
        for (size_t slot = 0; slot < group.destinationRelativePaths.size(); ++slot) {
            if (cancelled()) {
                outcome.wasCancelled = true;
                return;
            }
            const std::string& relative = group.destinationRelativePaths[slot];
            const std::string name = baseName.empty() ? relative : baseName + "/" + relative;
            std::optional<CopyFailureRecord> lastFailure;
            bool added = false;
            bool passedOver = false;
            while (cursor < group.candidates.size() && !added) {
                const fs::path candidate = group.candidates[cursor++];
                if (isSkippedSource(classifyCloudFile(candidate.string()))) {
                    passedOver = true;
                    continue;
                }
                const ZipArchiveWriter::AddStatus status =
                    writer.add(name, candidate, ZipExportService::isStoredExtension(candidate), cancelled);
                // A cancellation inside a file ends the whole plan. The slot is not counted as
                // processed, and what was recorded for earlier slots stays in the outcome.
                if (status.cancelled) {
                    outcome.wasCancelled = true;
                    return;
                }
                // Each failed attempt leaves a message, even if a later candidate fills the slot.
                // Only the latest failure is kept as the slot's record, so a slot that succeeds in
                // the end adds to `errors` but not to `failedFiles`.
                if (status.error) {
                    const std::string message = "Failed to add '" + candidate.filename().string() +
                                                "' to the zip: " + status.error->description;
                    outcome.errors.push_back(message);
                    outcome.lastError = message;
                    lastFailure =
                        CopyFailureRecord{.path = candidate.string(), .reason = failureReasonFor(*status.error)};
                    continue;
                }
                added = true;
                ++counts.zipped;
            }
            // The path reported when no attempt supplies one. It is picked by slot index, not by
            // cursor, and is empty when the group has fewer candidates than slots.
            const std::string pathAtSlot = slot < group.candidates.size() ? group.candidates[slot] : std::string();
            // An unfilled slot lands in exactly one list. A real failure outranks a passed-over
            // cloud file: if A is online only and B can't be read, the slot is reported as failed
            // with B's path. The last branch covers a slot for which earlier slots had used up the
            // candidates.
            if (!added && lastFailure)
                outcome.failedFiles.push_back(*lastFailure);
            else if (!added && passedOver)
                outcome.onlineOnlyFiles.push_back(pathAtSlot);
            else if (!added)
                outcome.failedFiles.push_back({.path = pathAtSlot, .reason = FailureReason::unknown});
            counts.failed = static_cast<int64_t>(outcome.failedFiles.size());
            counts.onlineOnlySkipped = static_cast<int64_t>(outcome.onlineOnlyFiles.size());
            // Counts slots rather than candidates. For 40 slots this reports at 16 and 32, and the
            // closing report in `build` covers the rest.
            if (++counts.processed % kProgressEvery == 0)
                sendProgress();
        }
    }
}

}  // namespace

ZipOutcome ZipExportService::build(const std::vector<CopyGroup>& groups, const std::string& baseName,
                                   const fs::path& archive, bool existedWhenChosen,
                                   const std::function<bool()>& cancelled,
                                   const std::function<void(const ZipProgress&)>& progress)
{
    ZipOutcome outcome;
    ZipProgress counts;
    const auto sendProgress = [&] {
        if (progress)
            progress(counts);
    };
    // Tells a deliberate discard from a real write error, as the staged write reports both as
    // `failed`.
    bool discarded = false;
    std::optional<std::string> creationError;
    // The second argument carries the user's consent. Without an agreed replacement it is false,
    // stating that no file is expected at the path; with one, no expectation is passed.
    const StagedWrite::Outcome staged = StagedWrite::write(
        archive, existedWhenChosen ? std::nullopt : std::optional<bool>(false),
        [&](const fs::path& staging) -> std::optional<FileWriteError> {
            auto created = ZipArchiveWriter::create(staging);
            if (auto* error = std::get_if<FileWriteError>(&created)) {
                creationError = "Couldn't create the zip at '" + archive.string() + "': " + error->description;
                return *error;
            }
            ZipArchiveWriter& writer = std::get<ZipArchiveWriter>(created);
            writeEntries(groups, baseName, writer, cancelled, outcome, counts, sendProgress);
            // Returning an error is how the callback keeps the staged write from installing the
            // file. An archive with no entries goes the same way, so a run in which each slot
            // failed ends without a finalize error and with a count of 0.
            if (outcome.wasCancelled || counts.zipped == 0) {
                discarded = true;
                return FileWriteError{.code = ECANCELED, .readSide = false, .description = "discarded"};
            }
            return writer.finish();
        });
    outcome.stagingUnavailableCount = staged.stagedWriteUsed ? 0 : 1;
    switch (staged.result) {
    case StagedWrite::Result::written:
        outcome.zippedCount = counts.zipped;
        break;
    // A discard sets no `finalizeError`, so it isn't logged or summarised as an archive failure.
    // Otherwise the message from a failed creation wins over the general one, because it names the
    // step that failed.
    case StagedWrite::Result::failed:
        if (!discarded) {
            const std::string description = staged.error ? staged.error->description : std::string("unknown error");
            outcome.finalizeError =
                creationError.value_or("Couldn't write the zip to '" + archive.string() + "': " + description);
        }
        break;
    case StagedWrite::Result::destinationOccupied:
        outcome.finalizeError =
            staged.stagedWriteUsed
                ? "The archive was not created: “" + archive.filename().string() +
                      "” changed at that location while the export was running. Nothing was overwritten — run Copy "
                      "to Zip again."
                : "The archive was not created: a temporary staging area could not be created on that volume and a "
                  "file already exists at “" +
                      archive.filename().string() + "”. Nothing was overwritten.";
        break;
    }
    if (outcome.finalizeError) {
        outcome.errors.push_back(*outcome.finalizeError);
        outcome.lastError = outcome.finalizeError;
    }
    // Entries of a discarded archive are gone with it.
    counts.zipped = outcome.zippedCount;
    // The zipped count can drop here: a build cancelled after 32 added entries has reported 32 and
    // now reports 0.
    sendProgress();
    return outcome;
}

void ZipExportService::cancel()
{
    if (m_current)
        m_current->cancellation->cancel();
}

// Checks come before any change to the current run, so an empty list or a declined confirmation
// leaves a running export alone.
void ZipExportService::start(std::vector<coreapi::ImageRecord> records, fs::path archive, bool organizeByDate,
                             QWidget* parent)
{
    bool existed = false;
    {
        // The lock covers only the handover of the choice and is released before the confirmation
        // dialog can block. A choice for another path doesn't count as consent for this one.
        std::lock_guard lock(m_pendingMutex);
        if (m_pendingChoice) {
            existed = m_pendingChoice->second &&
                      fs::weakly_canonical(m_pendingChoice->first) == fs::weakly_canonical(archive);
            m_pendingChoice.reset();
        }
    }
    if (records.empty())
        return;
    if (!confirmLargeExport(parent, records))
        return;
    auto run = std::make_shared<Run>();
    // The stem names the folder inside the archive, "Trip" for "Trip.zip", and must be taken
    // before `archive` is moved into the run.
    run->baseName = archive.stem().string();
    run->groups = planEntries(std::move(records), organizeByDate);
    run->archive = std::move(archive);
    run->existedWhenChosen = existed;
    // Read only after the confirmation dialog, whose own event loop may have let the earlier run
    // end.
    std::shared_ptr<Run> previous = std::move(m_current);
    if (previous)
        previous->cancellation->cancel();
    m_current = run;
    execute(run, previous);
}

QCoro::Task<void> ZipExportService::execute(std::shared_ptr<Run> run, std::shared_ptr<Run> previous)
{
    // The service can be destroyed while the coroutine is suspended, so this pointer is tested
    // after the waits before members are used.
    QPointer self(this);
    if (previous && !previous->ended)
        co_await qCoro(&previous->done, &AdmissionSettleSignal::settled);
    previous.reset();
    if (!self)
        co_return;
    int64_t totalSlots = 0;
    // The total is in slots, the same unit as the progress counts; it need not equal the number of
    // records.
    for (const CopyGroup& group : run->groups)
        totalSlots += static_cast<int64_t>(group.destinationRelativePaths.size());
    ZipServiceState state;
    state.isZipping = true;
    state.totalFiles = totalSlots;
    state.currentDestination = run->archive;
    // Cleared before publishing, so a listener that sees the new run start doesn't find the
    // previous run's result.
    m_lastResult.reset();
    publish(state);

    std::optional<int64_t> logRun;
    // A run cancelled while it waited its turn opens no log run. It skips the build too, but still
    // publishes a cancelled result and emits `runFinished`.
    if (m_recorder && !run->cancellation->isCancelled()) {
        auto beginning = m_recorder->beginOperationLogRun(OperationLogRunKind::zip, run->cancellation);
        logRun = co_await beginning;
        if (!self)
            co_return;
    }

    ZipOutcome outcome;
    if (run->cancellation->isCancelled()) {
        outcome.wasCancelled = true;
    } else {
        QPointer<ZipExportService> target(this);
        auto progress = [target](const ZipProgress& counts) {
            // Called on the worker, so the update is queued to the service's thread, where
            // `m_state` is read and changed. Only the counts are replaced; the rest of the state
            // is kept.
            QMetaObject::invokeMethod(target, [target, counts] {
                if (!target)
                    return;
                ZipServiceState next = target->m_state;
                next.processedFiles = counts.processed;
                next.zippedCount = counts.zipped;
                next.failedCount = counts.failed;
                next.sourceOnlineOnlySkipped = counts.onlineOnlySkipped;
                target->publish(next);
            });
        };
        // The lambda owns a reference to the run, and `build` is static, so the plan and the token
        // stay valid on the worker even if the service goes away.
        auto building = QtConcurrent::run(&blockingCopyQueue(), [run, progress] {
            return build(run->groups, run->baseName, run->archive, run->existedWhenChosen,
                         [run] { return run->cancellation->isCancelled(); }, progress);
        });
        outcome = co_await building;
        if (!self)
            co_return;
    }

    // Classified again: a source may have changed since its slot passed it over.
    auto classifying = classifyAllCloudFiles(outcome.onlineOnlyFiles);
    const std::vector<CloudFileClass> skippedClasses = co_await classifying;
    if (!self)
        co_return;
    const CloudSkipCounts skips = cloudSkipCounts(skippedClasses);
    // Starts again from the published state, not the copy made before the build, to keep the
    // processed count that progress updates have put there.
    state = m_state;
    state.isZipping = false;
    state.zippedCount = outcome.zippedCount;
    state.failedCount = static_cast<int64_t>(outcome.failedFiles.size());
    state.failedFiles = outcome.failedFiles;
    state.sourceOnlineOnlySkipped = static_cast<int64_t>(outcome.onlineOnlyFiles.size());
    state.sourceOnlineOnlyFiles = outcome.onlineOnlyFiles;
    state.errors = outcome.errors;
    state.lastError = outcome.lastError;
    ZipResult result;
    result.termination = outcome.wasCancelled ? ZipResult::Termination::cancelled : ZipResult::Termination::completed;
    result.zippedCount = outcome.zippedCount;
    result.totalSlots = totalSlots;
    result.failures = outcome.failedFiles;
    result.sourceOnlineOnlySkipped = static_cast<int64_t>(outcome.onlineOnlyFiles.size());
    result.sourceOnlineOnlyFiles = outcome.onlineOnlyFiles;
    result.destinationZipURL = run->archive;
    result.finalizeError = outcome.finalizeError;
    result.sourceSkippedOnlineOnly = skips.onlineOnly;
    result.sourceSkippedDamaged = skips.damaged;
    result.sourceSkippedUnchecked = skips.unchecked;
    result.summary = summaryLine(outcome, totalSlots, run->archive, skips);
    // Set before `publish`, so a listener that reacts to `isZipping` turning false can already
    // read the result.
    m_lastResult = result;
    publish(state);

    if (m_recorder && logRun) {
        // Held apart from this service: a run whose service goes while it is logged is still closed.
        const QPointer<OperationLogRecorder> recorder(m_recorder);
        auto appending = recorder->appendOperationLogEvents(logRun, logEvents(outcome, run->archive, skippedClasses));
        co_await appending;
        // Cancellation takes precedence over an archive failure. Files that failed singly don't
        // change the ending: such a run is `completed` and carries its failed count.
        const OperationLogOutcome ending = outcome.wasCancelled   ? OperationLogOutcome::cancelled
                                           : outcome.finalizeError ? OperationLogOutcome::failed
                                                                   : OperationLogOutcome::completed;
        if (recorder) {
            auto finishing = recorder->finishOperationLogRun(logRun, ending, totalSlots, outcome.zippedCount,
                                                             result.sourceOnlineOnlySkipped,
                                                             static_cast<int64_t>(outcome.failedFiles.size()),
                                                             result.summary);
            co_await finishing;
        }
        if (!self)
            co_return;
    }
    // Reached only after the log run is closed, so a waiting successor opens its own log run after
    // this one has ended.
    run->ended = true;
    emit run->done.settled();
    // A newer `start` may have put its own run here while this one was finishing; that run must
    // stay current so that `cancel` reaches it.
    if (m_current == run)
        m_current.reset();
    emit runFinished(result);
}

}  // namespace ovelmere
