#pragma once

#include <cstdint>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app/operationlog/ledgers/ThumbnailFileFailureLedger.h"

namespace ovelmere {

class AdmissionCancellationToken;
class OperationLogRecorder;

// What the record of a build run reads of the builder when its lanes are done.
struct ThumbnailBuildRunFacts {
    int64_t completed = 0;  // files checked
    int64_t built = 0;      // thumbnails made
    int64_t alreadyThere = 0;  // files whose thumbnail was already made when the run reached them
    int64_t writeFailures = 0;
    bool diskGateTripped = false;
    bool importedRecordResolutionFailed = false;

    // A full disk, a write storm (10 or more) or imported records that could not be read.
    bool problem() const;
};

// Records a build run that has files without a thumbnail: the summary line in the system log
// (an error when files were not reached or not saved, or on a problem), and a "thumbnail_build"
// run through the recorder with the run's events and its outcome ("cancelled" when stopped,
// "failed" on a problem, else "completed"); its succeeded count is the files that have their
// thumbnail, made now or already there. A run whose files all got a thumbnail records
// nothing. A cancelled `stop` begins no run: only the line is written. Main thread.
QCoro::Task<void> recordThumbnailBuildRun(OperationLogRecorder& recorder, ThumbnailFilesWithoutThumbnail files,
                                          ThumbnailBuildRunFacts facts,
                                          std::shared_ptr<AdmissionCancellationToken> stop);

}  // namespace ovelmere
