// Bodies of the browse operations: pages and counts by folder and date prefix,
// value lists, per-day and per-folder counts, video facts and counterparts. Worker
// jobs of the catalogue wake the future from their reply; the other functions take
// the catalogue lock themselves and run on a thread of their own.
#include "boundary/CoreOperationBodies.h"
#include "boundary/OffloadedOperation.h"
#include "boundary/WorkerOperation.h"
#include "queries/BrowseOperations.h"
#include "queries/CatalogueSummaries.h"
#include "queries/ImageRecordOperations.h"
#include "queries/ImageRecordPages.h"
#include "runtime/CoreRuntime.h"

namespace ovelmere::core::api::bodies {

namespace {

using boundary::offloadedOperation;
using boundary::OperationPtr;
using boundary::workerReplyOperation;
using Records = std::vector<ImageRecord>;

// Builds the read options shared by the browse functions below. The defaults let a plain read
// leave similar-photo collapse off, and let a function without a media parameter cover both kinds:
// options(true, false) gives duplicate filter on, RAW/JPEG collapse off, similar-photo collapse
// off and MediaType::both. mediaType stands before the similar-photo arguments here, while the
// gallery functions take media_type last, so their calls have to reorder the values.
GalleryOptions options(bool applyDuplicateFilter, bool applyRawJpegCollapse, MediaType mediaType = MediaType::both,
                       bool applySimilarPhotoCollapse = false, std::string similarAlgorithmVersion = {})
{
    // Designated initialisers must follow the member order of GalleryOptions, so a new option has
    // to be slotted in at its declared place. The version string is this function's own copy and
    // can be moved from freely.
    return {.applyDuplicateFilter = applyDuplicateFilter,
            .applyRawJpegCollapse = applyRawJpegCollapse,
            .applySimilarPhotoCollapse = applySimilarPhotoCollapse,
            .similarAlgorithmVersion = std::move(similarAlgorithmVersion),
            .mediaType = mediaType};
}

}  // namespace

// Pages with neither a folder nor a date filter; the media type and the two flags are all that
// shapes the result.
OperationPtr<Records> get_all_images_page(uint32_t limit, uint32_t offset, bool apply_duplicate_filter,
                                          bool apply_raw_jpeg_collapse, MediaType media_type)
{
    // Capturing by copy is required: the work runs on another thread and may still be running
    // after this function has returned, when references to its parameters would dangle.
    return offloadedOperation<Records>([=] {
        return getAllImages(limit, offset, options(apply_duplicate_filter, apply_raw_jpeg_collapse, media_type));
    });
}

// Differs from get_all_images_page in going through getImagesSorted and in taking no media type,
// so it reads with the MediaType::both default.
OperationPtr<Records> get_images_page_recent(uint32_t limit, uint32_t offset, bool apply_duplicate_filter,
                                             bool apply_raw_jpeg_collapse)
{
    return offloadedOperation<Records>(
        [=] { return getImagesSorted(limit, offset, options(apply_duplicate_filter, apply_raw_jpeg_collapse)); });
}

// The page is narrowed by date prefix alone; no folder path is passed on. For folder and date
// together use get_images_page_for_filters.
OperationPtr<Records> get_images_in_directory(int64_t limit, int64_t offset, std::string date_prefix,
                                              bool apply_duplicate_filter, bool apply_raw_jpeg_collapse)
{
    return offloadedOperation<Records>([=] {
        return getImagesFiltered(limit, offset, date_prefix, options(apply_duplicate_filter, apply_raw_jpeg_collapse));
    });
}

// Folder and date prefix travel together in one BrowseFilter. limit and offset are signed and are
// not range-checked here, so a negative value reaches getImagesForPathPrefix as it came.
OperationPtr<Records> get_images_page_for_filters(int64_t limit, int64_t offset, std::string path_prefix,
                                                  std::string date_prefix, bool apply_duplicate_filter,
                                                  bool apply_raw_jpeg_collapse, MediaType media_type)
{
    return offloadedOperation<Records>([=] {
        return getImagesForPathPrefix(limit, offset, BrowseFilter{.pathPrefix = path_prefix, .datePrefix = date_prefix},
                                      options(apply_duplicate_filter, apply_raw_jpeg_collapse, media_type));
    });
}

// The counterpart of get_images_page_for_filters that can also collapse similar photos. The
// algorithm version goes along with the flag in the options, so both should describe the same
// grouping on each page of one listing.
OperationPtr<Records> get_images_page_for_filters_gallery(int64_t limit, int64_t offset, std::string path_prefix,
                                                          std::string date_prefix, bool apply_duplicate_filter,
                                                          bool apply_raw_jpeg_collapse, bool apply_similar_photo_collapse,
                                                          std::string similar_algorithm_version, MediaType media_type)
{
    // The gallery read is given the worker pool and answers through a reply, hence
    // workerReplyOperation instead of a thread of its own. coreRuntime() is called inside the
    // callable, so the runtime is reached when the job is started and not while the arguments are
    // captured.
    return workerReplyOperation<Records>([=] {
        return getImagesForPathPrefixGallery(coreRuntime().workers(), limit, offset,
                                             BrowseFilter{.pathPrefix = path_prefix, .datePrefix = date_prefix},
                                             options(apply_duplicate_filter, apply_raw_jpeg_collapse, media_type,
                                                     apply_similar_photo_collapse, similar_algorithm_version));
    });
}

// Returns the records for the filter without a limit or offset, so the result grows with the
// number of matches; the paged form bounds it.
OperationPtr<Records> get_images_for_filters(std::string path_prefix, std::string date_prefix,
                                             bool apply_duplicate_filter, bool apply_raw_jpeg_collapse,
                                             MediaType media_type)
{
    return offloadedOperation<Records>([=] {
        return getImageRecordsForFilters(BrowseFilter{.pathPrefix = path_prefix, .datePrefix = date_prefix},
                                         options(apply_duplicate_filter, apply_raw_jpeg_collapse, media_type));
    });
}

// Takes the same filter and options as get_images_for_filters but yields a FilePathsResult, which
// spares a caller that needs just the paths from carrying full records.
OperationPtr<FilePathsResult> get_file_paths_for_filters(std::string path_prefix, std::string date_prefix,
                                                         bool apply_duplicate_filter, bool apply_raw_jpeg_collapse,
                                                         MediaType media_type)
{
    return offloadedOperation<FilePathsResult>([=] {
        return getFilePathsForFilters(BrowseFilter{.pathPrefix = path_prefix, .datePrefix = date_prefix},
                                      options(apply_duplicate_filter, apply_raw_jpeg_collapse, media_type));
    });
}

// Filters by date prefix and not by folder. The count is signed, unlike the one from
// get_image_count_all, and the template argument has to agree with what the counting function
// replies.
OperationPtr<int64_t> get_image_count(std::string date_prefix, bool apply_duplicate_filter,
                                      bool apply_raw_jpeg_collapse, MediaType media_type)
{
    return workerReplyOperation<int64_t>([=] {
        return getFilteredImageCount(coreRuntime().workers(), date_prefix,
                                     options(apply_duplicate_filter, apply_raw_jpeg_collapse, media_type));
    });
}

OperationPtr<uint64_t> get_image_count_all(bool apply_duplicate_filter, bool apply_raw_jpeg_collapse,
                                           MediaType media_type)
{
    return workerReplyOperation<uint64_t>([=] {
        return getImageCount(coreRuntime().workers(),
                             options(apply_duplicate_filter, apply_raw_jpeg_collapse, media_type));
    });
}

// Uses the same BrowseFilter and options as get_images_page_for_filters. A total meant to match
// those pages must be asked for with the same prefixes, flags and media type.
OperationPtr<int64_t> get_image_count_for_filters(std::string path_prefix, std::string date_prefix,
                                                  bool apply_duplicate_filter, bool apply_raw_jpeg_collapse,
                                                  MediaType media_type)
{
    return offloadedOperation<int64_t>([=] {
        return getImageCountForFilters(BrowseFilter{.pathPrefix = path_prefix, .datePrefix = date_prefix},
                                       options(apply_duplicate_filter, apply_raw_jpeg_collapse, media_type));
    });
}

// Total for get_images_page_for_filters_gallery. Collapsing changes how many entries a listing
// has, so the collapse flag and algorithm version must be the ones used for the pages.
OperationPtr<int64_t> get_image_count_for_filters_gallery(std::string path_prefix, std::string date_prefix,
                                                          bool apply_duplicate_filter, bool apply_raw_jpeg_collapse,
                                                          bool apply_similar_photo_collapse,
                                                          std::string similar_algorithm_version, MediaType media_type)
{
    return workerReplyOperation<int64_t>([=] {
        return getImageCountForFiltersGallery(coreRuntime().workers(),
                                              BrowseFilter{.pathPrefix = path_prefix, .datePrefix = date_prefix},
                                              options(apply_duplicate_filter, apply_raw_jpeg_collapse, media_type,
                                                      apply_similar_photo_collapse, similar_algorithm_version));
    });
}

// Takes a folder path but no date prefix or media type, so the count is made with MediaType::both.
OperationPtr<int64_t> get_image_count_in_directory(std::string folder_path, bool apply_duplicate_filter,
                                                   bool apply_raw_jpeg_collapse)
{
    return offloadedOperation<int64_t>([=] {
        return getImageCountForPathPrefix(folder_path, options(apply_duplicate_filter, apply_raw_jpeg_collapse));
    });
}

// Takes no duplicate or RAW/JPEG flags, so per-day counts need not add up to a total requested
// with those filters on.
OperationPtr<std::vector<CaptureDayImageCount>> capture_date_counts(MediaType media_type)
{
    return workerReplyOperation<std::vector<CaptureDayImageCount>>(
        [=] { return captureDayImageCountsOperation(coreRuntime().workers(), media_type); });
}

// Like capture_date_counts, this is shaped by media type alone and not by the gallery flags.
OperationPtr<std::vector<DirectoryImageCount>> directory_image_counts(MediaType media_type)
{
    return workerReplyOperation<std::vector<DirectoryImageCount>>(
        [=] { return directoryImageCountsOperation(coreRuntime().workers(), media_type); });
}

OperationPtr<std::vector<std::string>> get_capture_dates()
{
    return offloadedOperation<std::vector<std::string>>([] { return getDistinctDateStrings(); });
}

OperationPtr<std::vector<std::string>> get_directories()
{
    return offloadedOperation<std::vector<std::string>>([] { return getDistinctDirectoryPaths(); });
}

// The optional lets a caller tell an id without video details from one whose details hold default
// values.
OperationPtr<std::optional<VideoDetails>> get_video_details(int64_t image_id)
{
    return offloadedOperation<std::optional<VideoDetails>>([=] { return getVideoDetailsOperation(image_id); });
}

OperationPtr<std::optional<std::string>> get_external_source_id(int64_t image_id)
{
    return offloadedOperation<std::optional<std::string>>([=] { return getExternalSourceIdOperation(image_id); });
}

// Despite the paged return type there is no limit or offset: the path and name pick out the
// records through getDestinationFamilyRecords.
OperationPtr<Records> get_browse_page(std::string file_path, std::string file_name)
{
    return offloadedOperation<Records>([=] { return getDestinationFamilyRecords(file_path, file_name); });
}

// Yields at most one record for the path. For many paths, find_duplicate_images_for_paths makes a
// single job instead of one per path.
OperationPtr<std::optional<ImageRecord>> find_duplicate_images(std::string file_path)
{
    return workerReplyOperation<std::optional<ImageRecord>>(
        [=] { return findCounterpartImage(coreRuntime().workers(), file_path); });
}

OperationPtr<std::vector<CounterpartImage>> find_duplicate_images_for_paths(std::vector<std::string> file_paths)
{
    // The lambda is mutable because it moves the captured paths out; in a const lambda std::move
    // would quietly copy them. It can therefore deliver its list just once.
    return workerReplyOperation<std::vector<CounterpartImage>>([paths = std::move(file_paths)]() mutable {
        return findCounterpartImages(coreRuntime().workers(), std::move(paths));
    });
}

}  // namespace ovelmere::core::api::bodies
