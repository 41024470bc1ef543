// Bodies of the photo-record reads, value lists, relocation, editor saves and the
// unreadable-file memory. Operations whose catalogue function is a worker job wake the
// future from the worker's reply; the others take the catalogue lock themselves
// and run on a thread of their own.
#include "boundary/CoreOperationBodies.h"
#include "boundary/InputBounds.h"
#include "boundary/OffloadedOperation.h"
#include "boundary/WorkerOperation.h"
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

}  // namespace

// The arguments are captured by value because the callable can outlive this call and the
// parameters end with it. coreRuntime() is looked up inside the callable, so the workers are
// fetched when it runs and not on entry.
OperationPtr<std::vector<ImageRecord>> image_records_after(int64_t after_id, uint32_t limit, MediaType media_type)
{
    return boundary::workerReplyOperation<std::vector<ImageRecord>>(
        [=] { return imageRecordsAfter(coreRuntime().workers(), after_id, limit, media_type); });
}

OperationPtr<ImageRecordsPageResult> image_records_after_checked(int64_t after_id, uint32_t limit, MediaType media_type)
{
    return boundary::workerCallOperation<ImageRecordsPageResult>(
        [=] { return imageRecordsAfterChecked(coreRuntime().workers(), after_id, limit, media_type); });
}

// The id list is moved into the closure and then moved on to imageRecordsByIdsChecked, which is
// why the lambda is mutable: captures are const otherwise and the second move would turn into a
// copy. The callable gives its list away, so it is good for one run.
OperationPtr<ImageRecordsByIdsResult> image_records_by_ids_checked(Ids ids)
{
    return boundary::workerCallOperation<ImageRecordsByIdsResult>(
        [ids = std::move(ids)]() mutable { return imageRecordsByIdsChecked(coreRuntime().workers(), std::move(ids)); });
}

// Unlike image_records_by_ids_checked, the closure keeps its list and lends it to getImagesByIds
// as a const value, so mutable is not needed here.
OperationPtr<std::vector<ImageRecord>> get_images_for_ids(Ids ids)
{
    return boundary::workerReplyOperation<std::vector<ImageRecord>>(
        [ids = std::move(ids)] { return getImagesByIds(coreRuntime().workers(), ids); });
}

OperationPtr<std::vector<ImageRecord>> image_records_in_directory(std::string directory_path, MediaType media_type)
{
    return offloadedOperation<std::vector<ImageRecord>>(
        [=] { return imageRecordsInDirectory(directory_path, media_type); });
}

// after_id goes first and limit second. Both are integers that convert to one another, so swapping
// them would still compile.
OperationPtr<std::vector<ImagePathSize>> image_paths_and_sizes_after(int64_t after_id, uint32_t limit)
{
    return offloadedOperation<std::vector<ImagePathSize>>([=] { return imagePathsAndSizesAfter(after_id, limit); });
}

OperationPtr<FilePathsResult> file_paths_in_directory(std::string directory_path)
{
    return offloadedOperation<FilePathsResult>([=] { return filePathsInDirectory(directory_path); });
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

// Both paths are judged on the calling thread before a thread is started. The old path is judged
// first and the new one only if the old one passed, so when both are bad the message speaks of the
// old folder.
OperationPtr<RelocateResult> relocate_file_path_prefix(std::string old_folder_path, std::string new_folder_path)
{
    std::optional<std::string> refusal = boundary::pathRefusal(old_folder_path, "The old folder path");
    if (!refusal)
        refusal = boundary::pathRefusal(new_folder_path, "The new folder path");
    // A refusal becomes an operation that is already complete, with ok false and updated 0, and
    // relocateFilePathPrefix is never called. The diagnostic has to be written before the return,
    // because the return moves the text out of refusal.
    if (refusal) {
        writeDiagnostic("relocate_file_path_prefix: refused: " + *refusal);
        return boundary::readyOperation(RelocateResult{.ok = false, .updated = 0, .message = std::move(*refusal)});
    }
    return offloadedOperation<RelocateResult>([=] { return relocateFilePathPrefix(old_folder_path, new_folder_path); });
}

// The metadata is moved into the closure to spare a copy of the whole record. The vector hooks are
// taken from the runtime inside the callable, and the flag reaches upsertEditorSavedImage
// unchanged.
OperationPtr<EditorSavedImageCatalogueResult> upsert_editor_saved_image(ImageMetadata metadata, bool insert_if_missing)
{
    return offloadedOperation<EditorSavedImageCatalogueResult>([metadata = std::move(metadata), insert_if_missing] {
        return upsertEditorSavedImage(metadata, insert_if_missing, coreRuntime().vectorHooks());
    });
}

OperationPtr<uint32_t> record_unreadable_files(std::vector<UnreadableFileRecord> records)
{
    return offloadedOperation<uint32_t>([records = std::move(records)] { return recordUnreadableFiles(records); });
}

OperationPtr<std::vector<std::string>> remembered_unreadable_files()
{
    return offloadedOperation<std::vector<std::string>>([] { return rememberedUnreadablePaths(); });
}

// The probes are moved in and lent to unreadableFilesMatching as const. An empty list is not
// short-circuited: it still starts an operation and the answer comes from that function.
OperationPtr<std::vector<std::string>> unreadable_file_matches(std::vector<UnreadableFileProbe> probes)
{
    return offloadedOperation<std::vector<std::string>>(
        [probes = std::move(probes)] { return unreadableFilesMatching(probes); });
}

}  // namespace ovelmere::core::api::bodies
