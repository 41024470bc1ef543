#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/fileimport/pass/ImportWriterAdmission.h"
#include "app/scan/pass/PathImportPass.h"
#include "app/scan/records/FileImportJobRecords.h"
#include "app/scan/records/FileImportRecords.h"

namespace ovelmere {

class OperationLogRecorder;
class ScanService;

// What a File Import run needs besides the scan service. Empty members take the defaults named.
struct FileImportRunServices {
    OperationLogRecorder* operationLog = nullptr;  // none: the run is not recorded
    FileImportPassServices pass{};
    // A File Import job slot is reserved by a job other than the running one; none: never.
    std::function<bool()> reservationHeldElsewhere{};
    // A File Import job slot is reserved and it is not `owner`'s; none: never.
    std::function<bool(const FileImportReservation& owner)> reservationHeldOtherThan{};
    // Whether a step of the saved job's attempt may go on, asked before every step with the item
    // the pass reads (none: the job's intake as a whole); a false answer stops the pass before
    // its next write. None: always.
    std::function<bool(std::optional<QUuid> itemID, const FileImportAttempt& attempt)> attemptMayProceed{};
    // The saved job's control, read under the job's key of the control queue once the pass is
    // done; none when the job has none or no longer the attempt's. None: read from the catalogue at once.
    std::function<QCoro::Task<std::optional<FileImportJobControl>>(FileImportAttempt)> savedControl{};
    // Records folders whose every file is now catalogued; none: the catalogue's sync states.
    std::function<QCoro::Task<void>(std::set<std::string>, std::map<std::string, ScannedEmptyFolder>)> statDirectories{};
    // The other catalogue writers: a plain pass waits for its admission while one of them mutates
    // the catalogue, a saved job's pass always takes it; held until the pass marks itself scanning.
    ImportWriterAdmission writerAdmission{};
};

// Imports the chosen files and folders, in order, into the catalogue as one "scan" run: lists
// each root off the main thread, reads its files (at most 8 at a time) through the scan
// service, stores them 50 at a time, settles every root, writes the run's events and closes
// it with its outcome, and posts the scan service's completion notice with the new ids.
// With `attempt` the pass works for a saved job: its open picks stand for the roots (or the
// held `scopedPicks`, one per root), drives are probed concurrently, records go through the
// job's intake and the job's run stays open. A refusal to start (the scan service is busy,
// another job holds the import slot, held picks without a job or not matching the roots,
// the job no longer current) is the answer with `admissionDeferred`; nothing is then changed.
// Main thread; never throws.
QCoro::Task<ImportResult> importChosenItems(ScanService& scan, std::vector<std::string> rootPaths,
                                            FileImportRunServices services = {},
                                            std::optional<FileImportAttempt> attempt = std::nullopt,
                                            std::vector<std::shared_ptr<FileImportScopedPick>> scopedPicks = {});

// Lists one chosen root and hands its files on in batches of 500; answers the parent folders
// of what reached the catalogue. Main thread; the pass outlives the call.
QCoro::Task<std::set<std::string>> listChosenRoot(ScanService& scan, PathImportInput input,
                                                  std::shared_ptr<PathImportPass> pass, bool skipRecheck);

// The roots of the inputs that still check out: an input read by its path has nothing to
// recheck; a held pick must probe ready. Main thread.
QCoro::Task<std::set<int64_t>> recheckChosenRoots(std::vector<PathImportInput> inputs, std::shared_ptr<PathImportPass> pass);

// Reads one batch of found files and settles every path's outcome into its roots; answers the
// parent folders of what was stored or already present. Main thread.
QCoro::Task<std::set<std::string>> importBatch(ScanService& scan, std::vector<PathImportInput> batch,
                                               std::shared_ptr<PathImportPass> pass, bool rootsAlreadyVerified);

// The run's event list, in the order the log shows it: online-only, unreadable, video
// warnings, metadata failures, lookup samples, storage issues, verification failures,
// set-aside folders.
std::vector<OperationLogEvent> importPassEvents(PathImportPass& pass, const ImportLookupIssues& lookupIssues);

// The one-line summary of a plain run and its outcome.
struct ImportRunOutcome {
    OperationLogOutcome outcome = OperationLogOutcome::completed;
    std::string summary{};
};
ImportRunOutcome importRunOutcome(uint32_t inserted, int64_t discovered, const FileImportStorageIssues& storage,
                                  const std::optional<std::string>& stopMessage, bool pausedEarly,
                                  const ImportLookupIssues& lookupIssues);

}  // namespace ovelmere
