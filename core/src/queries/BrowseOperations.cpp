/*
 * Turns browse requests into catalogue queries: a folder and date filter becomes an SQL condition,
 * the gallery options are adjusted for the kind of view, and both go to the shared query helpers.
 * Most operations differ only in the order, condition and options they pass to `page` or `count`.
 * Operations that take `workers` move their arguments into a job and open the catalogue inside it,
 * while the others run in the calling thread. Similar-photo collapse stays as the caller set it
 * only in the two gallery operations; the other pages and counts switch it off.
 */
#include "queries/BrowseOperations.h"

#include "catalogue/InlineCatalogueLock.h"
#include "catalogue/OperationGuard.h"

namespace ovelmere::core {

namespace {

// Never destroyed: a gallery page job may still read it while the process ends.
const SqlFragment& kNewestFirst = *new SqlFragment{.text = std::string(query::kNewestCaptureFirst)};

// Works on its own copy, so the caller's options stay as they were. The duplicate, RAW+JPEG and
// media type settings pass through unchanged.
GalleryOptions withoutStacks(GalleryOptions options)
{
    // Flag and version are reset as a pair, so the options handed on neither ask for a collapse
    // nor name an algorithm version for it.
    options.applySimilarPhotoCollapse = false;
    options.similarAlgorithmVersion.clear();
    return options;
}

// Overrides the media type whatever the caller asked for: options that request videos still come
// back as stills only.
GalleryOptions stillsWithoutStacks(GalleryOptions options)
{
    options = withoutStacks(std::move(options));
    options.mediaType = MediaType::stillsOnly;
    return options;
}

// Pages, counts, records and paths all build their condition here, so one filter selects the same
// rows in each of them. Paging depends on that, because a total is only useful against the same
// condition.
SqlFragment conditionOf(const BrowseFilter& filter)
{
    return query::buildPathDatePredicate(filter.pathPrefix, filter.datePrefix);
}

std::vector<ImageRecord> page(const SqlFragment& order, const SqlFragment& condition, const GalleryOptions& options,
                              int64_t limit, int64_t offset)
{
    // Capturing by reference works because withOpenCatalogue hands back the finished list, not a
    // future; the arguments outlive the query.
    return withOpenCatalogue(std::vector<ImageRecord>{}, [&](Connection& connection) {
        return executeImageRecordQuery(connection, order, condition, options, limit, offset);
    });
}

int64_t count(const SqlFragment& condition, const GalleryOptions& options)
{
    // The cast gives the query's count the same type as the zero passed beside it.
    return withOpenCatalogue(int64_t{0}, [&](Connection& connection) {
        return static_cast<int64_t>(executeImageCountQuery(connection, condition, options));
    });
}

}  // namespace

std::vector<ImageRecord> getAllImages(uint32_t limit, uint32_t offset, const GalleryOptions& options)
{
    // Ordering by id keeps page borders steady between calls: limit 100 with offset 200 skips the
    // first 200 matching ids and gives the next 100.
    return page(SqlFragment{.text = "id"}, {}, withoutStacks(options), limit, offset);
}

std::vector<ImageRecord> getImagesSorted(uint32_t limit, uint32_t offset, const GalleryOptions& options)
{
    return page(kNewestFirst, {}, stillsWithoutStacks(options), limit, offset);
}

std::vector<ImageRecord> getImagesFiltered(int64_t limit, int64_t offset, const std::string& datePrefix,
                                           const GalleryOptions& options)
{
    return page(kNewestFirst, query::buildPathDatePredicate("", datePrefix), stillsWithoutStacks(options), limit,
                offset);
}

std::vector<ImageRecord> getImagesForPathPrefix(int64_t limit, int64_t offset, const BrowseFilter& filter,
                                                const GalleryOptions& options)
{
    // The caller's media type is kept here, so videos can appear among the results if the options
    // admit them.
    return page(kNewestFirst, conditionOf(filter), withoutStacks(options), limit, offset);
}

WorkerFuture<std::vector<ImageRecord>> getImagesForPathPrefixGallery(CatalogueWorkers& workers, int64_t limit,
                                                                     int64_t offset, BrowseFilter filter,
                                                                     GalleryOptions options)
{
    // The job may run after this call has returned, so filter and options are moved into it;
    // references to them would dangle. `kNewestFirst` needs no capture, since it has static
    // lifetime.
    return workers.submit<std::vector<ImageRecord>>(
        [limit, offset, filter = std::move(filter), options = std::move(options)] {
            return page(kNewestFirst, conditionOf(filter), options, limit, offset);
        });
}

std::vector<ImageRecord> getImageRecordsForFilters(const BrowseFilter& filter, const GalleryOptions& options)
{
    // Only the duplicate, RAW+JPEG and media type settings reach this query, so stack settings
    // have no effect. There is no limit either: the list grows with the number of matches.
    return withOpenCatalogue(std::vector<ImageRecord>{}, [&](Connection& connection) {
        return executeImageRecordProjectionQuery(connection, conditionOf(filter), options.applyDuplicateFilter,
                                                 options.applyRawJpegCollapse, options.mediaType);
    });
}

FilePathsResult getFilePathsForFilters(const BrowseFilter& filter, const GalleryOptions& options)
{
    // The three handlers cover no open catalogue, the query itself, and a caught fault. Only the
    // successful path sets `ok`, so callers check it before `paths`: an empty list with `ok` set
    // means that nothing matched.
    return guardCatalogueOperation(
        faultCounterKey("get_file_paths_for_filters"),
        [] {
            writeDiagnostic("Catalogue not initialized");
            return FilePathsResult{.errorMessage = "catalogue not initialized"};
        },
        [&](Catalogue& catalogue) {
            Expected<std::vector<std::string>> paths =
                executeFilePathProjectionQuery(catalogue.connection, conditionOf(filter),
                                               options.applyDuplicateFilter, options.applyRawJpegCollapse,
                                               options.mediaType);
            if (!paths.ok())
                return FilePathsResult{.errorMessage = paths.error()};
            return FilePathsResult{.ok = true, .paths = std::move(paths).value()};
        },
        [](const std::string& text) {
            return FilePathsResult{.errorMessage = internalErrorReport("read the catalogue", text)};
        });
}

WorkerFuture<uint64_t> getImageCount(CatalogueWorkers& workers, GalleryOptions options)
{
    // The options are adjusted in the capture, before the job is queued, so the job holds its own
    // finished copy.
    return workers.submit<uint64_t>(
        [options = withoutStacks(std::move(options))] { return static_cast<uint64_t>(count({}, options)); });
}

WorkerFuture<int64_t> getFilteredImageCount(CatalogueWorkers& workers, std::string datePrefix, GalleryOptions options)
{
    return workers.submit<int64_t>([datePrefix = std::move(datePrefix), options = withoutStacks(std::move(options))] {
        return count(query::buildPathDatePredicate("", datePrefix), options);
    });
}

int64_t getImageCountForFilters(const BrowseFilter& filter, const GalleryOptions& options)
{
    return count(conditionOf(filter), withoutStacks(options));
}

WorkerFuture<int64_t> getImageCountForFiltersGallery(CatalogueWorkers& workers, BrowseFilter filter,
                                                     GalleryOptions options)
{
    // Stack settings are passed on untouched, as in getImagesForPathPrefixGallery, so a collapsed
    // stack is treated alike in total and pages.
    return workers.submit<int64_t>(
        [filter = std::move(filter), options = std::move(options)] { return count(conditionOf(filter), options); });
}

int64_t getImageCountForPathPrefix(const std::string& pathPrefix, const GalleryOptions& options)
{
    return count(query::folderCondition(pathPrefix), stillsWithoutStacks(options));
}

WorkerFuture<std::vector<CaptureDayImageCount>> captureDayImageCountsOperation(CatalogueWorkers& workers,
                                                                               MediaType media)
{
    // The connection is obtained inside the job, so it is used on the thread that runs the job and
    // not on the caller's.
    return workers.submit<std::vector<CaptureDayImageCount>>([media] {
        return withOpenCatalogue(std::vector<CaptureDayImageCount>{},
                                 [&](Connection& connection) { return captureDayImageCounts(connection, media); });
    });
}

WorkerFuture<std::vector<DirectoryImageCount>> directoryImageCountsOperation(CatalogueWorkers& workers, MediaType media)
{
    return workers.submit<std::vector<DirectoryImageCount>>([media] {
        return withOpenCatalogue(std::vector<DirectoryImageCount>{},
                                 [&](Connection& connection) { return directoryImageCounts(connection, media); });
    });
}

std::vector<std::string> getDistinctDateStrings()
{
    return withOpenCatalogue(std::vector<std::string>{},
                             [](Connection& connection) { return distinctDateStrings(connection); });
}

std::vector<std::string> getDistinctDirectoryPaths()
{
    return withOpenCatalogue(std::vector<std::string>{},
                             [](Connection& connection) { return distinctDirectoryPaths(connection); });
}

std::optional<VideoDetails> getVideoDetailsOperation(int64_t imageId)
{
    // An empty optional does not say why: getVideoDetails gives the same answer for an unknown id,
    // a still and a failed read.
    return withOpenCatalogue(std::optional<VideoDetails>{},
                             [&](Connection& connection) { return getVideoDetails(connection, imageId); });
}

std::optional<std::string> getExternalSourceIdOperation(int64_t imageId)
{
    return withOpenCatalogue(std::optional<std::string>{},
                             [&](Connection& connection) { return getExternalSourceId(connection, imageId); });
}

}  // namespace ovelmere::core
