// Bodies of the photo-record reads, value lists, relocation, editor saves and the
// unreadable-file memory. Reads whose catalogue function is a worker job wake the
// future from the worker's reply; the others take the catalogue lock themselves
// and run on a thread of their own.
#include "boundary/CoreOperationBodies.h"
#include "boundary/InputBounds.h"
#include "boundary/OffloadedOperation.h"
#include "boundary/WorkerOperation.h"
#include "boundary/bodies/RecordCopy.h"
#include "ingest/EditorSavedImage.h"
#include "ingest/PathRelocation.h"
#include "ingest/UnreadableFileOperations.h"
#include "queries/ImageRecordOperations.h"
#include "queries/ImageRecordPages.h"
#include "runtime/CoreRuntime.h"
#include "support/Diagnostics.h"

namespace ovelmere::core::api::bodies {

namespace {

using boundary::offloadedOperation;
using boundary::OperationPtr;
using Ids = std::vector<int64_t>;

std::vector<ImageRecord> boundaryRecords(std::vector<core::ImageRecord>&& records)
{
    return convertAll<ImageRecord>(std::move(records), [](core::ImageRecord&& from) {
        ImageRecord to;
        OVELMERE_API_FIELDS_ImageRecord(OVELMERE_MOVE_FIELD)
        return to;
    });
}

}  // namespace

OperationPtr<std::vector<ImageRecord>> image_records_after(int64_t after_id, uint32_t limit, MediaType media_type)
{
    return boundary::workerReplyOperation<std::vector<ImageRecord>, std::vector<core::ImageRecord>>(
        [=] { return imageRecordsAfter(after_id, limit, media_type); }, boundaryRecords);
}

OperationPtr<ImageRecordsPageResult> image_records_after_checked(int64_t after_id, uint32_t limit, MediaType media_type)
{
    return offloadedOperation<ImageRecordsPageResult>([=] {
        core::ImageRecordsPageResult page =
            imageRecordsAfterChecked(after_id, limit, media_type);
        return ImageRecordsPageResult{.success = page.success,
                                      .records = boundaryRecords(std::move(page.records)),
                                      .skippedCount = page.skippedCount,
                                      .skippedIds = std::move(page.skippedIds),
                                      .nextAfterId = page.nextAfterId};
    });
}

OperationPtr<ImageRecordsByIdsResult> image_records_by_ids_checked(Ids ids)
{
    return offloadedOperation<ImageRecordsByIdsResult>([ids = std::move(ids)]() mutable {
        core::ImageRecordsByIdsResult found = imageRecordsByIdsChecked(std::move(ids));
        return ImageRecordsByIdsResult{.success = found.success,
                                       .records = boundaryRecords(std::move(found.records)),
                                       .skippedCount = found.skippedCount,
                                       .skippedIds = std::move(found.skippedIds)};
    });
}

OperationPtr<std::vector<ImageRecord>> get_images_for_ids(Ids ids)
{
    return boundary::workerReplyOperation<std::vector<ImageRecord>, std::vector<core::ImageRecord>>(
        [ids = std::move(ids)] { return getImagesByIds(ids); }, boundaryRecords);
}

OperationPtr<std::vector<ImageRecord>> image_records_in_directory(std::string directory_path, MediaType media_type)
{
    return offloadedOperation<std::vector<ImageRecord>>([=] {
        return boundaryRecords(imageRecordsInDirectory(directory_path, media_type));
    });
}

OperationPtr<std::vector<ImagePathSize>> image_paths_and_sizes_after(int64_t after_id, uint32_t limit)
{
    return offloadedOperation<std::vector<ImagePathSize>>([=] {
        return convertAll<ImagePathSize>(imagePathsAndSizesAfter(after_id, limit), [](core::ImagePathSize&& from) {
            ImagePathSize to;
            OVELMERE_API_FIELDS_ImagePathSize(OVELMERE_MOVE_FIELD)
            return to;
        });
    });
}

OperationPtr<FilePathsResult> file_paths_in_directory(std::string directory_path)
{
    return offloadedOperation<FilePathsResult>([=] {
        core::FilePathsResult from = filePathsInDirectory(directory_path);
        FilePathsResult to;
        OVELMERE_API_FIELDS_FilePathsResult(OVELMERE_MOVE_FIELD)
        return to;
    });
}

OperationPtr<Ids> expand_collapse_group_ids(Ids ids)
{
    return offloadedOperation<Ids>([ids = std::move(ids)] { return expandCollapseGroupIdsOperation(ids); });
}

OperationPtr<std::vector<std::string>> distinct_image_values(std::string field_name)
{
    return offloadedOperation<std::vector<std::string>>([=] { return distinctImageValuesOperation(field_name); });
}

OperationPtr<std::vector<double>> distinct_numeric_values(std::string field_name)
{
    return offloadedOperation<std::vector<double>>([=] { return distinctNumericValuesOperation(field_name); });
}

OperationPtr<RelocateResult> relocate_file_path_prefix(std::string old_folder_path, std::string new_folder_path)
{
    std::optional<std::string> refusal = boundary::pathRefusal(old_folder_path, "The old folder path");
    if (!refusal)
        refusal = boundary::pathRefusal(new_folder_path, "The new folder path");
    if (refusal) {
        writeDiagnostic("relocate_file_path_prefix: refused: " + *refusal);
        return boundary::readyOperation(RelocateResult{.ok = false, .updated = 0, .message = std::move(*refusal)});
    }
    return offloadedOperation<RelocateResult>([=] {
        core::RelocateResult from = relocateFilePathPrefix(old_folder_path, new_folder_path);
        RelocateResult to;
        OVELMERE_API_FIELDS_RelocateResult(OVELMERE_MOVE_FIELD)
        return to;
    });
}

OperationPtr<EditorSavedImageCatalogueResult> upsert_editor_saved_image(ImageMetadata metadata, bool insert_if_missing)
{
    core::ImageMetadata catalogueMetadata;
    {
        ImageMetadata& from = metadata;
        core::ImageMetadata& to = catalogueMetadata;
        OVELMERE_API_FIELDS_ImageMetadata(OVELMERE_MOVE_FIELD)
    }
    return offloadedOperation<EditorSavedImageCatalogueResult>([metadata = std::move(catalogueMetadata),
                                                                insert_if_missing] {
        core::EditorSavedImageCatalogueResult result =
            upsertEditorSavedImage(metadata, insert_if_missing, coreRuntime().vectorHooks());
        return EditorSavedImageCatalogueResult{
            .status = result.status,
            .imageId = result.imageId,
            .message = std::move(result.message),
            .vectorCleanupWarning = std::move(result.vectorCleanupWarning),
            .logDetail = std::move(result.logDetail)};
    });
}

OperationPtr<uint32_t> record_unreadable_files(std::vector<UnreadableFileRecord> records)
{
    auto catalogueRecords = convertAll<core::UnreadableFileRecord>(std::move(records), [](UnreadableFileRecord&& from) {
        core::UnreadableFileRecord to;
        OVELMERE_API_FIELDS_UnreadableFileRecord(OVELMERE_MOVE_FIELD)
        return to;
    });
    return offloadedOperation<uint32_t>(
        [records = std::move(catalogueRecords)] { return recordUnreadableFiles(records); });
}

OperationPtr<std::vector<std::string>> remembered_unreadable_files()
{
    return offloadedOperation<std::vector<std::string>>([] { return rememberedUnreadablePaths(); });
}

OperationPtr<std::vector<std::string>> unreadable_file_matches(std::vector<UnreadableFileProbe> probes)
{
    auto catalogueProbes = convertAll<core::UnreadableFileProbe>(std::move(probes), [](UnreadableFileProbe&& from) {
        core::UnreadableFileProbe to;
        OVELMERE_API_FIELDS_UnreadableFileProbe(OVELMERE_MOVE_FIELD)
        return to;
    });
    return offloadedOperation<std::vector<std::string>>(
        [probes = std::move(catalogueProbes)] { return unreadableFilesMatching(probes); });
}

}  // namespace ovelmere::core::api::bodies
