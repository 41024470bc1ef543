/*
 * Reads photo records, paths, pair translations and menu values from the catalogue, and turns
 * failures into empty or unsuccessful results. Some functions do this on the calling thread,
 * others submit a job to the given worker and return its future or call. Inside, withOpenCatalogue
 * takes a fallback value, while guardCatalogueOperation takes separate answers for a closed
 * catalogue and for a fault. Worker lambdas own their arguments because they can outlive the call;
 * the lambdas nested in them borrow by reference.
 */
#include "queries/ImageRecordOperations.h"

#include "catalogue/DestinationFamily.h"
#include "catalogue/InlineCatalogueLock.h"
#include "catalogue/OperationGuard.h"
#include "queries/ScopedGalleryQueries.h"
#include "sql/SqlLists.h"
#include "support/FailureCounters.h"

namespace ovelmere::core {

namespace {

// Each name serves as the prefix of diagnostic lines, the base of the fault counter key and the
// name given to reportedCall, so renaming one changes all three.
constexpr std::string_view kAfterChecked = "image_records_after_checked";
constexpr std::string_view kByIdsChecked = "image_records_by_ids_checked";

// A future already answered with `value`, for calls that need no job.
template <class T>
WorkerFuture<T> answeredFuture(T value)
{
    // The reply is sent before the future is built, so the caller finds it waiting and no worker
    // is involved. Index 0 picks the value alternative of the reply by position, whatever T is.
    auto channel = std::make_shared<detail::ReplyChannel<T>>();
    channel->send(WorkerReply<T>(std::in_place_index<0>, std::move(value)));
    return WorkerFuture<T>(std::move(channel));
}

// Writes the line and returns a default result, whose `success` is false. Paths that fail through
// here therefore look the same to the caller, and only the text tells them apart.
ImageRecordsPageResult failedPage(std::string_view text)
{
    writeDiagnostic(std::string(kAfterChecked) + ": " + std::string(text));
    return {};
}

ImageRecordsByIdsResult failedByIds(std::string_view text)
{
    writeDiagnostic(std::string(kByIdsChecked) + ": " + std::string(text));
    return {};
}

}  // namespace

// A read error ends as an empty list, just like the end of the catalogue, so a walk that must tell
// the two apart needs imageRecordsAfterChecked.
WorkerFuture<std::vector<ImageRecord>> imageRecordsAfter(CatalogueWorkers& workers, int64_t afterId, uint32_t limit,
                                                         MediaType media)
{
    return workers.submit<std::vector<ImageRecord>>([afterId, limit, media] {
        return withOpenCatalogue(std::vector<ImageRecord>{}, [&](Connection& connection) {
            Expected<std::vector<ImageRecord>> records = imageRecordsAfterImpl(connection, afterId, limit, media);
            if (records.ok())
                return std::move(records).value();
            writeDiagnostic("image_records_after: " + records.error());
            // Counts one failed query, not the number of rows it would have returned.
            recordDroppedRows("image_records_after.query_failed", 1);
            return std::vector<ImageRecord>{};
        });
    });
}

// Failures are caught at two levels: the guard inside the job answers for the catalogue and the
// read, and reportedCall answers when the job itself fails. Both give a default result, so the
// caller handles one kind of failure.
WorkerCall<ImageRecordsPageResult> imageRecordsAfterChecked(CatalogueWorkers& workers, int64_t afterId,
                                                            uint32_t limit, MediaType media)
{
    auto future = workers.submit<ImageRecordsPageResult>([afterId, limit, media] {
        return guardCatalogueOperation(
            faultCounterKey(kAfterChecked),
            [] { return failedPage("Catalogue unavailable or invalid page limit"); },
            [&](Catalogue& catalogue) {
                // Checked inside the job, so a limit of 0 is reported the same way and with the
                // same text as a closed catalogue, and never reaches the query.
                if (limit == 0)
                    return failedPage("Catalogue unavailable or invalid page limit");
                Expected<ImageRecordsPageResult> page =
                    imageRecordsAfterCheckedImpl(catalogue.connection, afterId, limit, media);
                return page.ok() ? std::move(page).value() : failedPage(page.error());
            },
            [](const std::string&) { return ImageRecordsPageResult{}; });
    });
    return reportedCall(kAfterChecked, std::move(future), [](const std::string&) { return ImageRecordsPageResult{}; },
                        true);
}

// Follows the same two levels as imageRecordsAfterChecked. An empty id list is not answered early
// here, unlike in getImagesByIds; it goes through the job to the query.
WorkerCall<ImageRecordsByIdsResult> imageRecordsByIdsChecked(CatalogueWorkers& workers, std::vector<int64_t> ids)
{
    auto future = workers.submit<ImageRecordsByIdsResult>([ids = std::move(ids)] {
        return guardCatalogueOperation(
            faultCounterKey(kByIdsChecked), [] { return failedByIds("Catalogue not initialized"); },
            [&](Catalogue& catalogue) {
                Expected<ImageRecordsByIdsResult> result = imageRecordsByIdsCheckedImpl(catalogue.connection, ids);
                return result.ok() ? std::move(result).value() : failedByIds(result.error());
            },
            [](const std::string&) { return ImageRecordsByIdsResult{}; });
    });
    return reportedCall(kByIdsChecked, std::move(future), [](const std::string&) { return ImageRecordsByIdsResult{}; },
                        true);
}

WorkerFuture<std::vector<ImageRecord>> getImagesByIds(CatalogueWorkers& workers, std::vector<int64_t> ids)
{
    // Answering an empty list here also means that the dereference of idInList in the job is
    // reached only with at least one id.
    if (ids.empty())
        return answeredFuture(std::vector<ImageRecord>{});
    return workers.submit<std::vector<ImageRecord>>([ids = std::move(ids)] {
        return withOpenCatalogue(std::vector<ImageRecord>{}, [&](Connection& connection) {
            return executeImageRecordProjectionQuery(connection, SqlFragment{.text = *idInList(ids)}, false, false,
                                                     MediaType::both);
        });
    });
}

std::vector<ImageRecord> imageRecordsInDirectory(const std::string& directory, MediaType media)
{
    return withOpenCatalogue(std::vector<ImageRecord>{}, [&](Connection& connection) {
        return imageRecordsInDirectoryImpl(connection, directory, media);
    });
}

std::vector<ImageRecord> imageRecordsWithSameBasename(const std::string& basename)
{
    return withOpenCatalogue(std::vector<ImageRecord>{}, [&](Connection& connection) {
        return imageRecordsWithSameBasenameImpl(connection, basename);
    });
}

// The predicate is built from both names inside the lambda, and stillsOnly leaves out a video that
// would match it.
std::vector<ImageRecord> getDestinationFamilyRecords(const std::string& sampleFilePath,
                                                     const std::string& canonicalFileName)
{
    return withOpenCatalogue(std::vector<ImageRecord>{}, [&](Connection& connection) {
        const SqlFragment condition{.text = buildDestinationFamilyPredicate(sampleFilePath, canonicalFileName)};
        return executeImageRecordProjectionQuery(connection, condition, false, false, MediaType::stillsOnly);
    });
}

// Runs on the calling thread, yet treats a failed read as imageRecordsAfter does: a line, one
// count under its own key and an empty list. An empty answer alone therefore doesn't prove that
// the walk is finished.
std::vector<ImagePathSize> imagePathsAndSizesAfter(int64_t afterId, uint32_t limit)
{
    return withOpenCatalogue(std::vector<ImagePathSize>{}, [&](Connection& connection) {
        Expected<std::vector<ImagePathSize>> entries = imagePathsAndSizesAfterImpl(connection, afterId, limit);
        if (entries.ok())
            return std::move(entries).value();
        writeDiagnostic("image_paths_and_sizes_after: " + entries.error());
        recordDroppedRows("image_paths_and_sizes_after.query_failed", 1);
        return std::vector<ImagePathSize>{};
    });
}

// Unlike the plain lists, this result separates a folder without files (`ok` true, no paths) from
// a failure (`ok` left unset, errorMessage filled).
FilePathsResult filePathsInDirectory(const std::string& directory)
{
    return guardCatalogueOperation(
        faultCounterKey("file_paths_in_directory"),
        [] {
            writeDiagnostic("Catalogue not initialized");
            return FilePathsResult{.errorMessage = "catalogue not initialized"};
        },
        [&](Catalogue& catalogue) {
            Expected<std::vector<std::string>> paths = filePathsInDirectoryImpl(catalogue.connection, directory);
            // The read's error goes to the caller in errorMessage; no diagnostic line is written
            // at this point.
            if (!paths.ok())
                return FilePathsResult{.errorMessage = paths.error()};
            return FilePathsResult{.ok = true, .paths = std::move(paths).value()};
        },
        [](const std::string& text) {
            return FilePathsResult{.errorMessage = internalErrorReport("read the catalogue", text)};
        });
}

std::vector<int64_t> expandCollapseGroupIdsOperation(const std::vector<int64_t>& ids)
{
    if (ids.empty())
        return {};
    // The fallback is the input itself: if the catalogue isn't open, 3 and 8 come back as 3 and 8,
    // unexpanded, so the caller still has its own selection.
    return withOpenCatalogue(ids, [&](Connection& connection) { return expandCollapseGroupIds(connection, ids); });
}

// Here the fallback is an empty list, not the given ids as in expandCollapseGroupIdsOperation, and
// that holds even when applyRawJpegCollapse is false.
std::vector<int64_t> projectRawJpegVisibleIds(const std::vector<int64_t>& ids, bool applyRawJpegCollapse)
{
    return withOpenCatalogue(std::vector<int64_t>{}, [&](Connection& connection) {
        return projectRawJpegVisibleIdsImpl(connection, ids, applyRawJpegCollapse);
    });
}

WorkerFuture<std::optional<ImageRecord>> findCounterpartImage(CatalogueWorkers& workers, std::string filePath)
{
    // Done on the calling thread and before filePath is moved into the job. The ready answer is an
    // empty optional, the same as the fallback for a catalogue that isn't open.
    if (!counterpartLookupParts(filePath))
        return answeredFuture(std::optional<ImageRecord>{});
    return workers.submit<std::optional<ImageRecord>>([filePath = std::move(filePath)] {
        return withOpenCatalogue(std::optional<ImageRecord>{}, [&](Connection& connection) {
            return findCounterpartImageImpl(connection, filePath);
        });
    });
}

WorkerFuture<std::vector<CounterpartImage>> findCounterpartImages(CatalogueWorkers& workers,
                                                                  std::vector<std::string> filePaths)
{
    // Filters the function's own copy, so the caller's list is untouched. The read may see fewer
    // paths than were given: of a JPEG, a text file and a RAW file, two remain.
    std::erase_if(filePaths, [](const std::string& path) { return !counterpartLookupParts(path); });
    if (filePaths.empty())
        return answeredFuture(std::vector<CounterpartImage>{});
    return workers.submit<std::vector<CounterpartImage>>([filePaths = std::move(filePaths)] {
        return withOpenCatalogue(std::vector<CounterpartImage>{}, [&](Connection& connection) {
            return findCounterpartImagesImpl(connection, filePaths);
        });
    });
}

// Menu values are read on the calling thread. An empty list can mean an unknown field, a catalogue
// that isn't open or no values; of these, only the unknown field writes a line here.
std::vector<std::string> distinctImageValuesOperation(const std::string& field)
{
    // An unknown field is refused before the lock, and never reaches a statement.
    if (!isDistinctTextField(field)) {
        writeDiagnostic("distinct_image_values: unknown field '" + field + "'");
        return {};
    }
    return withOpenCatalogue(std::vector<std::string>{},
                             [&](Connection& connection) { return distinctImageValues(connection, field); });
}

std::vector<double> distinctNumericValuesOperation(const std::string& field)
{
    // The statement builder doubles as the check: a field for which it gives no SQL is unknown, so
    // the numeric menu needs no separate list of names here.
    if (!distinctNumericValuesSql(field)) {
        writeDiagnostic("distinct_numeric_values: unknown field '" + field + "'");
        return {};
    }
    return withOpenCatalogue(std::vector<double>{},
                             [&](Connection& connection) { return distinctNumericValues(connection, field); });
}

}  // namespace ovelmere::core
