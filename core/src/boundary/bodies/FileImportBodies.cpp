// Bodies of the File Import operations and the label fill: catalogue worker jobs
// whose reply wakes the future.
#include "boundary/CoreOperationBodies.h"
#include "boundary/WorkerOperation.h"
#include "ingest/FileImportIntake.h"
#include "ingest/IngestOperations.h"
#include "ingest/LabelFill.h"
#include "queries/ImageRecordPages.h"
#include "runtime/CoreRuntime.h"

namespace ovelmere::core::api::bodies {

namespace {

using boundary::OperationPtr;
using boundary::workerCallOperation;

}  // namespace

// The binding, run id and attempt together say which piece of import work the batch belongs to,
// and they go along with the records in one job.
OperationPtr<FileImportBatchResult> ingest_file_import_batch(std::string work_binding, int64_t run_id,
                                                             std::string work_attempt,
                                                             std::vector<ImageMetadata> metadata)
{
    return workerCallOperation<FileImportBatchResult>([binding = std::move(work_binding), run_id,
                                                       attempt = std::move(work_attempt),
                                                       records = std::move(metadata)]() mutable {
        // Just the records are moved on, which is why the lambda is mutable; the binding and
        // attempt are lent from the captures. After one run the captured batch is spent.
        return ingestFileImportBatch(coreRuntime().workers(), binding, run_id, attempt, std::move(records));
    });
}

// Returns the added photos of a run in one result, with no limit. Use the paged form when a run
// may be large.
OperationPtr<FileImportAddedPhotosResult> file_import_added_photos(std::string work_binding, int64_t run_id)
{
    return workerCallOperation<FileImportAddedPhotosResult>(
        [=] { return fileImportAddedPhotos(coreRuntime().workers(), work_binding, run_id); });
}

// Pages by position in the ids instead of by offset: after_id carries the point to continue from,
// so a following call passes on the last id already received.
OperationPtr<FileImportAddedPhotosResult> file_import_added_photos_page(std::string work_binding, int64_t run_id,
                                                                        int64_t after_id, uint32_t limit)
{
    return workerCallOperation<FileImportAddedPhotosResult>(
        [=] { return fileImportAddedPhotosAfter(coreRuntime().workers(), work_binding, run_id, after_id, limit); });
}

// The path list is moved through to the filter, so the callable serves a single run.
OperationPtr<FilePathsResult> filter_uncatalogued_paths(std::vector<std::string> paths)
{
    return workerCallOperation<FilePathsResult>([paths = std::move(paths)]() mutable {
        return filterUncataloguedPaths(coreRuntime().workers(), std::move(paths));
    });
}

// Takes the same ImageMetadata records as an import batch but no run or attempt, so this work is
// not tied to an import run.
OperationPtr<LabelFillResult> fill_missing_image_labels(std::vector<ImageMetadata> labels)
{
    return workerCallOperation<LabelFillResult>([records = std::move(labels)]() mutable {
        return fillMissingImageLabels(coreRuntime().workers(), std::move(records));
    });
}

}  // namespace ovelmere::core::api::bodies
