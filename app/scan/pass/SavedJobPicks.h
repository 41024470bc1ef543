#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/scan/pass/PathImportPass.h"
#include "app/scan/records/FileImportJobRecords.h"

namespace ovelmere {

// Why the open job row of a job id could not be told.
struct FileImportLookupError : std::runtime_error {
    enum class Kind { unreadable, duplicateJobID };
    explicit FileImportLookupError(Kind kind);
    Kind kind;
};

// The open "file_import" row whose choice names `jobID` (a version 1 row never does); nothing
// when there is none. Throws `FileImportLookupError`: unreadable when the open jobs cannot be
// read, duplicateJobID when two rows name the job. Main thread.
QCoro::Task<std::optional<coreapi::CarryOnJob>> savedCarryOnJob(QUuid jobID, FileImportCatalogue catalogue);

// The control of the open job `jobID` as the catalogue holds it now; nothing when there is no
// such job, it cannot be read or it has the old form. Main thread.
QCoro::Task<std::optional<FileImportJobControl>> savedJobControl(QUuid jobID, FileImportCatalogue catalogue);

// The picks an attempt still has to import, as the catalogue stores the job now: settled
// and forgotten items left out, reselected ones in place of what they stand for; and
// whether the job already stored rows. Nothing when the job cannot be used by this attempt.
// Main thread.
QCoro::Task<std::optional<std::pair<std::vector<FileImportPick>, bool>>> currentPicks(FileImportAttempt attempt,
                                                                                      FileImportPassServices services);

}  // namespace ovelmere
