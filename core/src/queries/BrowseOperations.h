#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/ImageRecord.h"
#include "catalogue_worker/CatalogueWorker.h"
#include "queries/CatalogueLookups.h"
#include "queries/CatalogueSummaries.h"
#include "queries/GalleryQuery.h"
#include "queries/ImageRecordPages.h"

// The browse view's pages, counts, record and path lists under a folder and date filter,
// its date and folder summaries, and one photo's video facts and source. Each count
// applies exactly the filters of its page operation. Folder filters match whole folder
// names; date prefixes match the start of the stored capture text literally.
// "Worker" operations run as jobs on the worker of the `workers` they are given.
namespace ovelmere::core {

struct BrowseFilter {
    std::string pathPrefix{};  // a folder; empty: everywhere
    std::string datePrefix{};  // such as "2024" or "2024:05"; empty: any date or none
};

// Id order.
std::vector<ImageRecord> getAllImages(uint32_t limit, uint32_t offset, const GalleryOptions& options);
// Newest capture first; stills only.
std::vector<ImageRecord> getImagesSorted(uint32_t limit, uint32_t offset, const GalleryOptions& options);
std::vector<ImageRecord> getImagesFiltered(int64_t limit, int64_t offset, const std::string& datePrefix,
                                           const GalleryOptions& options);
std::vector<ImageRecord> getImagesForPathPrefix(int64_t limit, int64_t offset, const BrowseFilter& filter,
                                                const GalleryOptions& options);
// Worker, strict; collapses similar stacks as asked.
WorkerFuture<std::vector<ImageRecord>> getImagesForPathPrefixGallery(CatalogueWorkers& workers, int64_t limit,
                                                                     int64_t offset, BrowseFilter filter,
                                                                     GalleryOptions options);
// Every matching record in database order.
std::vector<ImageRecord> getImageRecordsForFilters(const BrowseFilter& filter, const GalleryOptions& options);
// Guarded: a fault is caught under "get_file_paths_for_filters.panic.query_failed".
FilePathsResult getFilePathsForFilters(const BrowseFilter& filter, const GalleryOptions& options);

// Worker, strict.
WorkerFuture<uint64_t> getImageCount(CatalogueWorkers& workers, GalleryOptions options);
WorkerFuture<int64_t> getFilteredImageCount(CatalogueWorkers& workers, std::string datePrefix, GalleryOptions options);
int64_t getImageCountForFilters(const BrowseFilter& filter, const GalleryOptions& options);
WorkerFuture<int64_t> getImageCountForFiltersGallery(CatalogueWorkers& workers, BrowseFilter filter,
                                                     GalleryOptions options);
// Stills inside the folder, photo-library packages included.
int64_t getImageCountForPathPrefix(const std::string& pathPrefix, const GalleryOptions& options);

// Worker, strict.
WorkerFuture<std::vector<CaptureDayImageCount>> captureDayImageCountsOperation(CatalogueWorkers& workers,
                                                                               MediaType media);
WorkerFuture<std::vector<DirectoryImageCount>> directoryImageCountsOperation(CatalogueWorkers& workers,
                                                                             MediaType media);
std::vector<std::string> getDistinctDateStrings();
std::vector<std::string> getDistinctDirectoryPaths();
std::optional<VideoDetails> getVideoDetailsOperation(int64_t imageId);
std::optional<std::string> getExternalSourceIdOperation(int64_t imageId);

}  // namespace ovelmere::core
