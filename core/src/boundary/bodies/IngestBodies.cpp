// Bodies of the operations that add photos and videos from read metadata.
#include "boundary/CoreOperationBodies.h"
#include "boundary/OffloadedOperation.h"
#include "boundary/WorkerOperation.h"
#include "boundary/bodies/RecordCopy.h"
#include "ingest/IngestOperations.h"
#include "ingest/MetadataIngest.h"

namespace ovelmere::core::api::bodies {

namespace {

std::vector<core::ImageMetadata> catalogueRecords(std::vector<ImageMetadata> records)
{
    return convertAll<core::ImageMetadata>(std::move(records), [](ImageMetadata&& from) {
        core::ImageMetadata to;
        OVELMERE_API_FIELDS_ImageMetadata(OVELMERE_MOVE_FIELD)
        return to;
    });
}

}  // namespace

// The direct forms lock on the calling thread: they run as catalogue worker jobs.
boundary::OperationPtr<uint32_t> ingest_metadata(std::vector<ImageMetadata> metadata)
{
    return boundary::workerOperation<uint32_t>(
        [records = catalogueRecords(std::move(metadata))] { return ingestMetadata(records); });
}

boundary::OperationPtr<IngestMetadataResult> ingest_metadata_with_result(std::vector<ImageMetadata> metadata)
{
    return boundary::workerOperation<IngestMetadataResult>([records = catalogueRecords(std::move(metadata))] {
        core::IngestMetadataResult from = ingestMetadataWithResult(records);
        IngestMetadataResult to;
        OVELMERE_API_FIELDS_IngestMetadataResult(OVELMERE_MOVE_FIELD)
        return to;
    });
}

// The bulk form waits for its own worker job: it runs on a thread of its own.
boundary::OperationPtr<IngestBulkResult> ingest_metadata_bulk(std::vector<ImageMetadata> metadata)
{
    return boundary::offloadedOperation<IngestBulkResult>([records = catalogueRecords(std::move(metadata))]() mutable {
        core::IngestBulkResult from = ingestMetadataBulk(std::move(records));
        IngestBulkResult to;
        OVELMERE_API_FIELDS_IngestBulkResult(OVELMERE_MOVE_FIELD)
        return to;
    });
}

}  // namespace ovelmere::core::api::bodies
