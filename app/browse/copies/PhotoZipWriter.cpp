/*
 * Builds a ZIP archive from photo records, either blocking or on a worker with the run entered in
 * the operation log. Both ways go through the same build and the same reduction to a result, so
 * they report alike. The logged way opens a run, builds, sorts the online-only files into classes,
 * appends events and closes the run, in that order. Logging is optional: without a recorder or a
 * run number the build still goes ahead.
 */
#include "app/browse/copies/PhotoZipWriter.h"

#include <algorithm>
#include <atomic>

#include <QPointer>
#include <QtConcurrent>
#include <qcoro/qcorofuture.h>

#include "app/export/ZipExportService.h"
#include "app/operationlog/records/OperationLogRecorder.h"

namespace ovelmere {

namespace fs = std::filesystem;

namespace {

// Carries the planned entry count beside the outcome, because the log's closing entry needs the
// total as well as what was added.
struct BuiltZip {
    ZipOutcome outcome{};
    int64_t total = 0;
};

BuiltZip buildZip(const std::vector<coreapi::ImageRecord>& records, const fs::path& destination, bool organizeByDate,
                  const std::function<bool(int, int)>& progress)
{
    const std::vector<CopyGroup> groups = ZipExportService::planEntries(records, organizeByDate);
    const int total = static_cast<int>(groups.size());
    // Set by the progress callback and read by the build's stop callback; being atomic, it lets
    // the two run on different threads.
    std::atomic<bool> stopped{false};
    const ZipOutcome outcome = ZipExportService::build(
        groups, destination.stem().string(), destination, false, [&stopped] { return stopped.load(); },
        [&](int64_t processed, int64_t, int64_t) {
            if (progress && !progress(static_cast<int>(processed), total))
                stopped = true;
        });
    return {.outcome = outcome, .total = total};
}

PhotoZipResult resultOf(const ZipOutcome& outcome, const fs::path& destination)
{
    PhotoZipResult result;
    result.cancelled = outcome.wasCancelled;
    result.failed = static_cast<int>(outcome.failedFiles.size());
    // An archive is reported when at least one file went in, finalizing gave no error and the run
    // was not cancelled. Otherwise `archive` stays empty and `added` stays 0, even if entries had
    // been zipped.
    if (outcome.zippedCount > 0 && !outcome.finalizeError && !outcome.wasCancelled) {
        result.archive = destination;
        result.added = static_cast<int>(outcome.zippedCount);
    }
    // Nothing added because the archive could not be written (a full disk) says why; files that
    // could not be read say so.
    const bool unwritable = std::any_of(outcome.failedFiles.begin(), outcome.failedFiles.end(),
                                        [](const CopyFailureRecord& failure) {
                                            return failure.reason == FailureReason::destinationError;
                                        });
    // The finalize error wins, a cancelled run without one gets no text, and an archive with
    // nothing in it is explained last.
    if (outcome.finalizeError)
        result.error = *outcome.finalizeError;
    else if (!result.archive && !result.cancelled)
        result.error = unwritable && outcome.lastError ? *outcome.lastError : "No file could be read.";
    return result;
}

}  // namespace

PhotoZipResult writePhotoZip(const std::vector<coreapi::ImageRecord>& records, const fs::path& destination,
                             bool organizeByDate, const std::function<bool(int, int)>& progress)
{
    return resultOf(buildZip(records, destination, organizeByDate, progress).outcome, destination);
}

QCoro::Task<PhotoZipResult> writeLoggedPhotoZip(OperationLogRecorder* recorder,
                                                std::vector<coreapi::ImageRecord> records,
                                                fs::path destination, bool organizeByDate,
                                                std::function<bool(int, int)> progress)
{
    // The recorder may be destroyed during the waits below, so it is held weakly and checked again
    // before each use.
    QPointer<OperationLogRecorder> log(recorder);
    std::optional<int64_t> run;
    if (log) {
        auto beginning = log->beginOperationLogRun(OperationLogRunKind::zip);
        run = co_await std::move(beginning);
    }
    auto building = QtConcurrent::run([records = std::move(records), destination, organizeByDate, progress] {
        return buildZip(records, destination, organizeByDate, progress);
    });
    const BuiltZip built = co_await building;
    // Both the events and the summary line need the classes, so they are settled before either is
    // written.
    auto classifying = classifyAllCloudFiles(built.outcome.onlineOnlyFiles);
    const std::vector<CloudFileClass> skipped = co_await std::move(classifying);
    if (log && run) {
        auto appending =
            log->appendOperationLogEvents(run, ZipExportService::logEvents(built.outcome, destination, skipped));
        co_await std::move(appending);
    }
    if (log && run) {
        const ZipOutcome& outcome = built.outcome;
        // Cancelled outranks failed. Files that could not be added do not make the run failed: 8
        // zipped out of 10 with no finalize error still ends as completed, with the failures in
        // the counts.
        const OperationLogOutcome ending = outcome.wasCancelled   ? OperationLogOutcome::cancelled
                                           : outcome.finalizeError ? OperationLogOutcome::failed
                                                                   : OperationLogOutcome::completed;
        auto finishing = log->finishOperationLogRun(
            run, ending, built.total, outcome.zippedCount, static_cast<int64_t>(outcome.onlineOnlyFiles.size()),
            static_cast<int64_t>(outcome.failedFiles.size()),
            ZipExportService::summaryLine(outcome, built.total, destination, cloudSkipCounts(skipped)));
        co_await std::move(finishing);
    }
    co_return resultOf(built.outcome, destination);
}

}  // namespace ovelmere
