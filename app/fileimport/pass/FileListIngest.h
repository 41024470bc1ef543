#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/fileimport/pass/ImportWriterAdmission.h"
#include "app/scan/records/FileImportRecords.h"

namespace ovelmere {

class OperationLogRecorder;
class ScanService;

struct FileListIngestServices {
    OperationLogRecorder* operationLog = nullptr;  // none: the pass is not recorded
    std::function<bool()> reservationHeldElsewhere{};
    // Records the folders the pass finished; none: the catalogue's sync states.
    std::function<QCoro::Task<void>(std::set<std::string>, std::map<std::string, ScannedEmptyFolder>)> statDirectories{};
    // The other catalogue writers: while one of them mutates the catalogue the pass waits for its
    // admission, held until the pass marks itself scanning.
    ImportWriterAdmission writerAdmission{};
};

// The paths that do not lie inside a package (a photo library, a catalogue's data folder, an
// application bundle, the worklist folder) and are UTF-8, in order, and how many were left
// out (a name that is not UTF-8 is also logged, escaped). Pure but for the log.
std::pair<std::vector<std::string>, int64_t> droppingPackageContents(const std::vector<std::string>& paths);

// Folders whose every file this pass handled: the parents of the handled files that were not
// skipped, less every ancestor of a pending file and of a failed one.
std::set<std::string> syncedFoldersAfterIngest(const std::vector<std::string>& urls, int64_t handled,
                                               const std::set<std::string>& skipped,
                                               const std::vector<std::string>& failedPaths);

// Adds a flat list of files to the catalogue as one "scan" run: windows of 500 read 8 at a
// time, records stored 50 per call, then the finished folders recorded for Folder Sync, the
// run's events and summary, and the completion notice with the origin "folder_sync". A busy
// scan service or another job's import slot is the answer with `admissionDeferred`.
// Main thread; never throws.
QCoro::Task<ImportResult> ingestFiles(ScanService& scan, std::vector<std::string> urls,
                                      FileListIngestServices services = {});

}  // namespace ovelmere
