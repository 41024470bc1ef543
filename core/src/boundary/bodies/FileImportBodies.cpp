// Bodies of the File Import operations and the label fill. Their catalogue
// functions wait for their own catalogue worker jobs, so each runs on a thread of
// its own.
#include "boundary/CoreOperationBodies.h"
#include "boundary/OffloadedOperation.h"
#include "boundary/bodies/RecordCopy.h"
#include "ingest/FileImportIntake.h"
#include "ingest/IngestOperations.h"
#include "ingest/LabelFill.h"
#include "queries/ImageRecordPages.h"

namespace ovelmere::core::api::bodies {

namespace {

using boundary::offloadedOperation;
using boundary::OperationPtr;

std::vector<core::ImageMetadata> catalogueRecords(std::vector<ImageMetadata> records)
{
    return convertAll<core::ImageMetadata>(std::move(records), [](ImageMetadata&& from) {
        core::ImageMetadata to;
        OVELMERE_API_FIELDS_ImageMetadata(OVELMERE_MOVE_FIELD)
        return to;
    });
}

FileImportAddedPhotosResult boundaryPhotos(core::FileImportAddedPhotosResult&& result)
{
    return {.ok = result.ok,
            .photos = convertAll<FileImportAddedPhoto>(std::move(result.photos),
                                                       [](core::FileImportAddedPhoto&& from) {
                                                           FileImportAddedPhoto to;
                                                           OVELMERE_API_FIELDS_FileImportAddedPhoto(OVELMERE_MOVE_FIELD)
                                                           return to;
                                                       }),
            .errorMessage = std::move(result.errorMessage),
            .skippedCount = result.skippedCount,
            .skippedIds = std::move(result.skippedIds),
            .nextAfterId = result.nextAfterId};
}

}  // namespace

OperationPtr<FileImportBatchResult> ingest_file_import_batch(std::string work_binding, int64_t run_id,
                                                             std::string work_attempt,
                                                             std::vector<ImageMetadata> metadata)
{
    return offloadedOperation<FileImportBatchResult>(
        [binding = std::move(work_binding), run_id, attempt = std::move(work_attempt),
         records = catalogueRecords(std::move(metadata))]() mutable {
            core::FileImportBatchResult from = ingestFileImportBatch(binding, run_id, attempt, std::move(records));
            FileImportBatchResult to;
            OVELMERE_API_FIELDS_FileImportBatchResult(OVELMERE_MOVE_FIELD)
            return to;
        });
}

OperationPtr<FileImportAddedPhotosResult> file_import_added_photos(std::string work_binding, int64_t run_id)
{
    return offloadedOperation<FileImportAddedPhotosResult>(
        [=] { return boundaryPhotos(fileImportAddedPhotos(work_binding, run_id)); });
}

OperationPtr<FileImportAddedPhotosResult> file_import_added_photos_page(std::string work_binding, int64_t run_id,
                                                                        int64_t after_id, uint32_t limit)
{
    return offloadedOperation<FileImportAddedPhotosResult>(
        [=] { return boundaryPhotos(fileImportAddedPhotosAfter(work_binding, run_id, after_id, limit)); });
}

OperationPtr<FilePathsResult> filter_uncatalogued_paths(std::vector<std::string> paths)
{
    return offloadedOperation<FilePathsResult>([paths = std::move(paths)]() mutable {
        core::FilePathsResult from = filterUncataloguedPaths(std::move(paths));
        FilePathsResult to;
        OVELMERE_API_FIELDS_FilePathsResult(OVELMERE_MOVE_FIELD)
        return to;
    });
}

OperationPtr<LabelFillResult> fill_missing_image_labels(std::vector<ImageMetadata> labels)
{
    return offloadedOperation<LabelFillResult>([records = catalogueRecords(std::move(labels))]() mutable {
        core::LabelFillResult from = fillMissingImageLabels(std::move(records));
        LabelFillResult to;
        OVELMERE_API_FIELDS_LabelFillResult(OVELMERE_MOVE_FIELD)
        return to;
    });
}

}  // namespace ovelmere::core::api::bodies
