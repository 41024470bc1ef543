// Bodies of the saved scan's name batches and pending returns. Their catalogue
// functions wait for their own catalogue worker jobs, so each runs on a thread of
// its own.
#include "boundary/CoreOperationBodies.h"
#include "boundary/OffloadedOperation.h"
#include "boundary/bodies/RecordCopy.h"
#include "ingest/PendingScanReturns.h"
#include "ingest/ScanNames.h"
#include "ingest/ScanReturnOperations.h"

namespace ovelmere::core::api::bodies {

namespace {

using boundary::offloadedOperation;
using boundary::OperationPtr;

core::ImageMetadata catalogueMetadata(ImageMetadata&& from)
{
    core::ImageMetadata to;
    OVELMERE_API_FIELDS_ImageMetadata(OVELMERE_MOVE_FIELD)
    return to;
}

std::optional<core::ScanReturnFileFacts> catalogueFacts(std::optional<ScanReturnFileFacts>&& facts)
{
    if (!facts)
        return std::nullopt;
    ScanReturnFileFacts& from = *facts;
    core::ScanReturnFileFacts to;
    OVELMERE_API_FIELDS_ScanReturnFileFacts(OVELMERE_MOVE_FIELD)
    return to;
}

core::ObservedScanReturn catalogueObservation(ObservedScanReturn&& observed)
{
    core::ObservedScanReturn to;
    to.ticket = observed.ticket;
    to.scanId = std::move(observed.scanId);
    to.sourceKey = std::move(observed.sourceKey);
    to.filePath = std::move(observed.filePath);
    to.before = catalogueFacts(std::move(observed.before));
    to.after = catalogueFacts(std::move(observed.after));
    if (observed.label)
        to.label = catalogueMetadata(std::move(*observed.label));
    return to;
}

}  // namespace

OperationPtr<ScanNameBatchResult> ingest_scan_batch(std::string binding, std::string scan_id, std::string source_key,
                                                    std::vector<ImageMetadata> metadata)
{
    auto records = convertAll<core::ImageMetadata>(std::move(metadata), catalogueMetadata);
    return offloadedOperation<ScanNameBatchResult>(
        [binding = std::move(binding), scan_id = std::move(scan_id), source_key = std::move(source_key),
         records = std::move(records)]() mutable {
            core::ScanNameBatchResult from = ingestScanNames(binding, scan_id, source_key, std::move(records));
            ScanNameBatchResult to;
            OVELMERE_API_FIELDS_ScanNameBatchResult(OVELMERE_MOVE_FIELD)
            return to;
        });
}

OperationPtr<PendingReturnPage> pending_scan_returns_after(std::string binding, std::string scan_id,
                                                           int64_t after_ticket, uint32_t limit)
{
    return offloadedOperation<PendingReturnPage>([=] {
        core::PendingReturnPage page = pendingScanReturnsAfter(binding, scan_id, after_ticket, limit);
        return PendingReturnPage{
            .tickets = convertAll<PendingScanReturn>(std::move(page.tickets),
                                                     [](core::PendingScanReturn&& from) {
                                                         PendingScanReturn to;
                                                         OVELMERE_API_FIELDS_PendingScanReturn(OVELMERE_MOVE_FIELD)
                                                         return to;
                                                     }),
            .errorMessage = std::move(page.errorMessage),
            .skippedCount = page.skippedCount,
            .skippedTickets = convertAll<SetAsideScanReturn>(std::move(page.skippedTickets),
                                                             [](core::SetAsideScanReturn&& from) {
                                                                 SetAsideScanReturn to;
                                                                 OVELMERE_API_FIELDS_SetAsideScanReturn(OVELMERE_MOVE_FIELD)
                                                                 return to;
                                                             }),
            .nextAfterTicket = page.nextAfterTicket,
            .errorDetail = std::move(page.errorDetail)};
    });
}

OperationPtr<PendingReturnResult> finish_pending_scan_returns(std::string binding,
                                                             std::vector<ObservedScanReturn> observations)
{
    auto observed = convertAll<core::ObservedScanReturn>(std::move(observations), catalogueObservation);
    return offloadedOperation<PendingReturnResult>(
        [binding = std::move(binding), observed = std::move(observed)]() mutable {
            core::PendingReturnResult result = finishScanReturnsOperation(binding, std::move(observed));
            PendingReturnResult converted{.outcomes = {}, .errorMessage = std::move(result.errorMessage)};
            for (const core::ScanReturnOutcome& outcome : result.outcomes)
                converted.outcomes.push_back({.ticket = outcome.ticket,
                                              .disposition = outcome.disposition,
                                              .imageId = outcome.imageId});
            return converted;
        });
}

}  // namespace ovelmere::core::api::bodies
