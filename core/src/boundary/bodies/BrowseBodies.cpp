// Bodies of the browse operations: pages and counts by folder and date prefix,
// value lists, per-day and per-folder counts, video facts and counterparts. Worker
// jobs of the catalogue wake the future from their reply; the other functions take
// the catalogue lock themselves and run on a thread of their own.
#include "boundary/CoreOperationBodies.h"
#include "boundary/OffloadedOperation.h"
#include "boundary/WorkerOperation.h"
#include "boundary/bodies/RecordCopy.h"
#include "queries/BrowseOperations.h"
#include "queries/CatalogueSummaries.h"
#include "queries/ImageRecordOperations.h"
#include "queries/ImageRecordPages.h"

namespace ovelmere::core::api::bodies {

namespace {

using boundary::offloadedOperation;
using boundary::OperationPtr;
using Records = std::vector<ImageRecord>;
using CatalogueRecords = std::vector<core::ImageRecord>;

Records boundaryRecords(CatalogueRecords&& records)
{
    return convertAll<ImageRecord>(std::move(records), [](core::ImageRecord&& from) {
        ImageRecord to;
        OVELMERE_API_FIELDS_ImageRecord(OVELMERE_MOVE_FIELD)
        return to;
    });
}

GalleryOptions options(bool applyDuplicateFilter, bool applyRawJpegCollapse, MediaType mediaType = MediaType::both,
                       bool applySimilarPhotoCollapse = false, std::string similarAlgorithmVersion = {})
{
    return {.applyDuplicateFilter = applyDuplicateFilter,
            .applyRawJpegCollapse = applyRawJpegCollapse,
            .applySimilarPhotoCollapse = applySimilarPhotoCollapse,
            .similarAlgorithmVersion = std::move(similarAlgorithmVersion),
            .mediaType = mediaType};
}

template <typename T>
T unchanged(T&& value)
{
    return std::move(value);
}

}  // namespace

OperationPtr<Records> get_all_images_page(uint32_t limit, uint32_t offset, bool apply_duplicate_filter,
                                          bool apply_raw_jpeg_collapse, MediaType media_type)
{
    return offloadedOperation<Records>([=] {
        return boundaryRecords(
            getAllImages(limit, offset, options(apply_duplicate_filter, apply_raw_jpeg_collapse, media_type)));
    });
}

OperationPtr<Records> get_images_page_recent(uint32_t limit, uint32_t offset, bool apply_duplicate_filter,
                                             bool apply_raw_jpeg_collapse)
{
    return offloadedOperation<Records>([=] {
        return boundaryRecords(getImagesSorted(limit, offset, options(apply_duplicate_filter, apply_raw_jpeg_collapse)));
    });
}

OperationPtr<Records> get_images_in_directory(int64_t limit, int64_t offset, std::string date_prefix,
                                              bool apply_duplicate_filter, bool apply_raw_jpeg_collapse)
{
    return offloadedOperation<Records>([=] {
        return boundaryRecords(getImagesFiltered(limit, offset, date_prefix,
                                                 options(apply_duplicate_filter, apply_raw_jpeg_collapse)));
    });
}

OperationPtr<Records> get_images_page_for_filters(int64_t limit, int64_t offset, std::string path_prefix,
                                                  std::string date_prefix, bool apply_duplicate_filter,
                                                  bool apply_raw_jpeg_collapse, MediaType media_type)
{
    return offloadedOperation<Records>([=] {
        return boundaryRecords(getImagesForPathPrefix(limit, offset,
                                                      BrowseFilter{.pathPrefix = path_prefix, .datePrefix = date_prefix},
                                                      options(apply_duplicate_filter, apply_raw_jpeg_collapse, media_type)));
    });
}

OperationPtr<Records> get_images_page_for_filters_gallery(int64_t limit, int64_t offset, std::string path_prefix,
                                                          std::string date_prefix, bool apply_duplicate_filter,
                                                          bool apply_raw_jpeg_collapse, bool apply_similar_photo_collapse,
                                                          std::string similar_algorithm_version, MediaType media_type)
{
    return boundary::workerReplyOperation<Records, CatalogueRecords>(
        [=] {
            return getImagesForPathPrefixGallery(
                limit, offset,
                BrowseFilter{.pathPrefix = path_prefix, .datePrefix = date_prefix},
                options(apply_duplicate_filter, apply_raw_jpeg_collapse, media_type, apply_similar_photo_collapse,
                        similar_algorithm_version));
        },
        boundaryRecords);
}

OperationPtr<Records> get_images_for_filters(std::string path_prefix, std::string date_prefix,
                                             bool apply_duplicate_filter, bool apply_raw_jpeg_collapse,
                                             MediaType media_type)
{
    return offloadedOperation<Records>([=] {
        return boundaryRecords(getImageRecordsForFilters(BrowseFilter{.pathPrefix = path_prefix, .datePrefix = date_prefix},
                                                         options(apply_duplicate_filter, apply_raw_jpeg_collapse, media_type)));
    });
}

OperationPtr<FilePathsResult> get_file_paths_for_filters(std::string path_prefix, std::string date_prefix,
                                                         bool apply_duplicate_filter, bool apply_raw_jpeg_collapse,
                                                         MediaType media_type)
{
    return offloadedOperation<FilePathsResult>([=] {
        core::FilePathsResult from =
            getFilePathsForFilters(BrowseFilter{.pathPrefix = path_prefix, .datePrefix = date_prefix},
                                   options(apply_duplicate_filter, apply_raw_jpeg_collapse, media_type));
        FilePathsResult to;
        OVELMERE_API_FIELDS_FilePathsResult(OVELMERE_MOVE_FIELD)
        return to;
    });
}

OperationPtr<int64_t> get_image_count(std::string date_prefix, bool apply_duplicate_filter,
                                      bool apply_raw_jpeg_collapse, MediaType media_type)
{
    return boundary::workerReplyOperation<int64_t, int64_t>(
        [=] {
            return getFilteredImageCount(date_prefix, options(apply_duplicate_filter, apply_raw_jpeg_collapse, media_type));
        },
        unchanged<int64_t>);
}

OperationPtr<uint64_t> get_image_count_all(bool apply_duplicate_filter, bool apply_raw_jpeg_collapse,
                                           MediaType media_type)
{
    return boundary::workerReplyOperation<uint64_t, uint64_t>(
        [=] { return getImageCount(options(apply_duplicate_filter, apply_raw_jpeg_collapse, media_type)); },
        unchanged<uint64_t>);
}

OperationPtr<int64_t> get_image_count_for_filters(std::string path_prefix, std::string date_prefix,
                                                  bool apply_duplicate_filter, bool apply_raw_jpeg_collapse,
                                                  MediaType media_type)
{
    return offloadedOperation<int64_t>([=] {
        return getImageCountForFilters(BrowseFilter{.pathPrefix = path_prefix, .datePrefix = date_prefix},
                                       options(apply_duplicate_filter, apply_raw_jpeg_collapse, media_type));
    });
}

OperationPtr<int64_t> get_image_count_for_filters_gallery(std::string path_prefix, std::string date_prefix,
                                                          bool apply_duplicate_filter, bool apply_raw_jpeg_collapse,
                                                          bool apply_similar_photo_collapse,
                                                          std::string similar_algorithm_version, MediaType media_type)
{
    return boundary::workerReplyOperation<int64_t, int64_t>(
        [=] {
            return getImageCountForFiltersGallery(
                BrowseFilter{.pathPrefix = path_prefix, .datePrefix = date_prefix},
                options(apply_duplicate_filter, apply_raw_jpeg_collapse, media_type, apply_similar_photo_collapse,
                        similar_algorithm_version));
        },
        unchanged<int64_t>);
}

OperationPtr<int64_t> get_image_count_in_directory(std::string folder_path, bool apply_duplicate_filter,
                                                   bool apply_raw_jpeg_collapse)
{
    return offloadedOperation<int64_t>([=] {
        return getImageCountForPathPrefix(folder_path, options(apply_duplicate_filter, apply_raw_jpeg_collapse));
    });
}

OperationPtr<std::vector<CaptureDayImageCount>> capture_date_counts(MediaType media_type)
{
    return boundary::workerReplyOperation<std::vector<CaptureDayImageCount>, std::vector<core::CaptureDayImageCount>>(
        [=] { return captureDayImageCountsOperation(media_type); },
        [](std::vector<core::CaptureDayImageCount>&& counts) {
            return convertAll<CaptureDayImageCount>(std::move(counts), [](core::CaptureDayImageCount&& from) {
                CaptureDayImageCount to;
                OVELMERE_API_FIELDS_CaptureDayImageCount(OVELMERE_MOVE_FIELD)
                return to;
            });
        });
}

OperationPtr<std::vector<DirectoryImageCount>> directory_image_counts(MediaType media_type)
{
    return boundary::workerReplyOperation<std::vector<DirectoryImageCount>, std::vector<core::DirectoryImageCount>>(
        [=] { return directoryImageCountsOperation(media_type); },
        [](std::vector<core::DirectoryImageCount>&& counts) {
            return convertAll<DirectoryImageCount>(std::move(counts), [](core::DirectoryImageCount&& from) {
                DirectoryImageCount to;
                OVELMERE_API_FIELDS_DirectoryImageCount(OVELMERE_MOVE_FIELD)
                return to;
            });
        });
}

OperationPtr<std::vector<std::string>> get_capture_dates()
{
    return offloadedOperation<std::vector<std::string>>([] { return getDistinctDateStrings(); });
}

OperationPtr<std::vector<std::string>> get_directories()
{
    return offloadedOperation<std::vector<std::string>>([] { return getDistinctDirectoryPaths(); });
}

OperationPtr<std::optional<VideoDetails>> get_video_details(int64_t image_id)
{
    return offloadedOperation<std::optional<VideoDetails>>([=]() -> std::optional<VideoDetails> {
        std::optional<core::VideoDetails> details = getVideoDetailsOperation(image_id);
        if (!details)
            return std::nullopt;
        core::VideoDetails& from = *details;
        VideoDetails to;
        OVELMERE_API_FIELDS_VideoDetails(OVELMERE_MOVE_FIELD)
        return to;
    });
}

OperationPtr<std::optional<std::string>> get_external_source_id(int64_t image_id)
{
    return offloadedOperation<std::optional<std::string>>([=] { return getExternalSourceIdOperation(image_id); });
}

OperationPtr<Records> get_browse_page(std::string file_path, std::string file_name)
{
    return offloadedOperation<Records>(
        [=] { return boundaryRecords(getDestinationFamilyRecords(file_path, file_name)); });
}

OperationPtr<std::optional<ImageRecord>> find_duplicate_images(std::string file_path)
{
    return boundary::workerReplyOperation<std::optional<ImageRecord>, std::optional<core::ImageRecord>>(
        [=] { return findCounterpartImage(file_path); },
        [](std::optional<core::ImageRecord>&& record) -> std::optional<ImageRecord> {
            if (!record)
                return std::nullopt;
            core::ImageRecord& from = *record;
            ImageRecord to;
            OVELMERE_API_FIELDS_ImageRecord(OVELMERE_MOVE_FIELD)
            return to;
        });
}

}  // namespace ovelmere::core::api::bodies
