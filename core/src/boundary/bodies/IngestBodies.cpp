// Bodies of the operations that add photos and videos from read metadata.
#include "boundary/CoreOperationBodies.h"
#include "boundary/WorkerOperation.h"
#include "ingest/IngestOperations.h"
#include "ingest/MetadataIngest.h"
#include "runtime/CoreRuntime.h"

namespace ovelmere::core::api::bodies {

namespace {

}  // namespace

// The direct forms lock on the calling thread: they run as catalogue worker jobs.
boundary::OperationPtr<uint32_t> ingest_metadata(std::vector<ImageMetadata> metadata)
{
    return boundary::workerOperation<uint32_t>([records = std::move(metadata)] { return ingestMetadata(records); });
}

boundary::OperationPtr<IngestMetadataResult> ingest_metadata_with_result(std::vector<ImageMetadata> metadata)
{
    return boundary::workerOperation<IngestMetadataResult>(
        [records = std::move(metadata)] { return ingestMetadataWithResult(records); });
}

boundary::OperationPtr<IngestBulkResult> ingest_metadata_bulk(std::vector<ImageMetadata> metadata)
{
    return boundary::workerCallOperation<IngestBulkResult>([records = std::move(metadata)]() mutable {
        return ingestMetadataBulk(coreRuntime().workers(), std::move(records));
    });
}

}  // namespace ovelmere::core::api::bodies
