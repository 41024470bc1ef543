// Bodies of the saved scan's name batches and pending returns: catalogue worker
// jobs whose reply wakes the future.
#include "boundary/CoreOperationBodies.h"
#include "boundary/WorkerOperation.h"
#include "ingest/PendingScanReturns.h"
#include "ingest/ScanNames.h"
#include "ingest/ScanReturnOperations.h"
#include "runtime/CoreRuntime.h"

namespace ovelmere::core::api::bodies {

namespace {

using boundary::OperationPtr;
using boundary::workerCallOperation;

}  // namespace

OperationPtr<ScanNameBatchResult> ingest_scan_batch(std::string binding, std::string scan_id, std::string source_key,
                                                    std::vector<ImageMetadata> metadata)
{
    // The closure is mutable because it gives its records away: ingestScanNames receives them by
    // move. Afterwards the captured vector is spent, so the closure is good for one call.
    return workerCallOperation<ScanNameBatchResult>([binding = std::move(binding), scan_id = std::move(scan_id),
                                                     source_key = std::move(source_key),
                                                     records = std::move(metadata)]() mutable {
        return ingestScanNames(coreRuntime().workers(), binding, scan_id, source_key, std::move(records));
    });
}

OperationPtr<PendingReturnPage> pending_scan_returns_after(std::string binding, std::string scan_id,
                                                           int64_t after_ticket, uint32_t limit)
{
    // The strings and numbers are captured as copies and passed without being moved, so this
    // closure keeps its values and needs no mutable, unlike the other two operations here.
    return workerCallOperation<PendingReturnPage>(
        [=] { return pendingScanReturnsAfter(coreRuntime().workers(), binding, scan_id, after_ticket, limit); });
}

OperationPtr<PendingReturnResult> finish_pending_scan_returns(std::string binding,
                                                             std::vector<ObservedScanReturn> observations)
{
    // Only the observations are moved on, which is why the closure is mutable; the binding stays
    // in the closure and is passed from there.
    return workerCallOperation<PendingReturnResult>(
        [binding = std::move(binding), observed = std::move(observations)]() mutable {
            return finishScanReturnsOperation(coreRuntime().workers(), binding, std::move(observed));
        });
}

}  // namespace ovelmere::core::api::bodies
