#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "catalogue_worker/CatalogueWorker.h"
#include "ingest/FileImportIntake.h"
#include "ingest/ImageMetadata.h"
#include "ingest/MetadataIngest.h"
#include "queries/ImageRecordPages.h"

// The operations that add photos and videos to the catalogue from read metadata, and the
// File Import operations around them. Direct operations lock on the calling thread; worker
// operations hand a job to the catalogue worker and answer a call that waits for its reply.
// None throws: failures are the answer's fields, and lines on standard error.
namespace ovelmere::core {

// Direct, inline lock (no fault guard). Rows inserted; 0 when no catalogue is open.
uint32_t ingestMetadata(const std::vector<ImageMetadata>& records);
// Direct, guarded by "ingest_metadata_with_result.panic.query_failed".
IngestMetadataResult ingestMetadataWithResult(const std::vector<ImageMetadata>& records);
// Worker, reported; guarded by "ingest_metadata_bulk.panic.query_failed".
WorkerCall<IngestBulkResult> ingestMetadataBulk(CatalogueWorkers& workers, std::vector<ImageMetadata> records);

// Worker, reported; the binding must name the open catalogue.
WorkerCall<FileImportBatchResult> ingestFileImportBatch(CatalogueWorkers& workers, std::string binding, int64_t runId,
                                                        std::string attempt, std::vector<ImageMetadata> records);
WorkerCall<FileImportAddedPhotosResult> fileImportAddedPhotos(CatalogueWorkers& workers, std::string binding,
                                                              int64_t runId);
WorkerCall<FileImportAddedPhotosResult> fileImportAddedPhotosAfter(CatalogueWorkers& workers, std::string binding,
                                                                   int64_t runId, int64_t afterId, uint32_t limit);
// The guard of the two above around work(Connection&), on the calling thread: with no
// catalogue open it answers "The library is not open." and writes nothing; a caught fault is
// counted and answered with its own text.
FileImportAddedPhotosResult guardFileImportAddedPhotos(
    const std::function<FileImportAddedPhotosResult(Connection&)>& work);
// Worker, reported: the given paths that no photo has yet, each once, in the given order.
WorkerCall<FilePathsResult> filterUncataloguedPaths(CatalogueWorkers& workers, std::vector<std::string> paths);

}  // namespace ovelmere::core
