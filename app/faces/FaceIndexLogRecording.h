#pragma once

#include <memory>

#include <qcoro/qcorotask.h>

#include "app/faces/FaceIndexReports.h"

namespace ovelmere {
class AdmissionCancellationToken;
class OperationLogRecorder;
}  // namespace ovelmere

namespace ovelmere::faces {

// Records the report as one operation-log run of kind "face_index": waits for new-job admission,
// opens the run, appends the entries as events and closes it with the report's outcome, counts
// and summary. Nothing is written when the wait is cancelled or no run could be opened. Main thread.
QCoro::Task<void> recordFaceIndexLogReport(OperationLogRecorder& recorder, FaceIndexLogReport report,
                                           std::shared_ptr<AdmissionCancellationToken> cancellation = {});

}  // namespace ovelmere::faces
