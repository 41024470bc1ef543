#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/scan/FileImportJobRecords.h"
#include "app/scan/PathImportPass.h"

namespace ovelmere {

// The open job row of `jobID`; nothing when there is none; throws when the read fails.
QCoro::Task<std::optional<coreapi::CarryOnJob>> savedCarryOnJob(QUuid jobID, FileImportCatalogue catalogue);

// The picks an attempt still has to import, as the catalogue stores the job now: settled
// and forgotten items left out, reselected ones in place of what they stand for; and
// whether the job already stored rows. Nothing when the job cannot be used by this attempt.
// Main thread.
QCoro::Task<std::optional<std::pair<std::vector<FileImportPick>, bool>>> currentPicks(FileImportAttempt attempt,
                                                                                      FileImportPassServices services);

}  // namespace ovelmere
