#include "ingest/IngestOperations.h"

#include <functional>
#include <optional>
#include <unordered_set>
#include <utility>

#include "catalogue/InlineCatalogueLock.h"
#include "catalogue/OperationGuard.h"
#include "catalogue_incarnation/CatalogueIncarnation.h"
#include "catalogue_worker/CatalogueWorker.h"
#include "support/Diagnostics.h"

namespace ovelmere::core {

namespace {

constexpr std::string_view kNotInitialized = "Catalogue not initialized";
constexpr std::string_view kLibraryNotOpen = "The library is not open.";

FileImportBatchResult refusedBatch(std::string text)
{
    return {.ok = false, .outcomeKnown = true, .errorMessage = std::move(text)};
}

// The job never answered: the detail stays on standard error, the application gets one
// fixed sentence.
FileImportAddedPhotosResult addedPhotosUnverified(const std::string& detail)
{
    writeDiagnostic("file_import_added_photos: " + detail);
    return {.errorMessage = "Could not verify the photos added by this import."};
}

WorkerCall<FileImportAddedPhotosResult> addedPhotosJob(CatalogueWorkers& workers, std::string binding, int64_t runId,
                                                       std::optional<FileImportPage> page)
{
    auto future = workers.submit<FileImportAddedPhotosResult>([binding = std::move(binding), runId, page] {
        return guardFileImportAddedPhotos([&](Connection& connection) {
            if (Status bound = requireWorkBinding(connection, binding); !bound.ok())
                return FileImportAddedPhotosResult{.errorMessage = bound.error()};
            return fileImportAddedPhotosImpl(connection, binding, runId, page);
        });
    });
    return reportedCall("file_import_added_photos", std::move(future), addedPhotosUnverified);
}

}  // namespace

FileImportAddedPhotosResult guardFileImportAddedPhotos(
    const std::function<FileImportAddedPhotosResult(Connection&)>& work)
{
    constexpr std::string_view kOperation = "file_import_added_photos";
    return guardCatalogueOperation(
        faultCounterKey(kOperation),
        [] { return FileImportAddedPhotosResult{.errorMessage = std::string(kLibraryNotOpen)}; },
        [&](Catalogue& catalogue) { return work(catalogue.connection); },
        [](const std::string& fault) { return FileImportAddedPhotosResult{.errorMessage = fault}; });
}

uint32_t ingestMetadata(const std::vector<ImageMetadata>& records)
{
    return withOpenCatalogue(uint32_t{0}, [&](Connection& connection) {
        return ingestMetadataWithResultImpl(connection, records).insertedCount;
    });
}

IngestMetadataResult ingestMetadataWithResult(const std::vector<ImageMetadata>& records)
{
    return guardCatalogueOperation(
        faultCounterKey("ingest_metadata_with_result"),
        [] {
            writeDiagnostic(kNotInitialized);
            return IngestMetadataResult{};
        },
        [&](Catalogue& catalogue) { return ingestMetadataWithResultImpl(catalogue.connection, records); },
        [](const std::string&) { return IngestMetadataResult{}; });
}

WorkerCall<IngestBulkResult> ingestMetadataBulk(CatalogueWorkers& workers, std::vector<ImageMetadata> records)
{
    constexpr std::string_view kOperation = "ingest_metadata_bulk";
    auto future = workers.submit<IngestBulkResult>([records = std::move(records)] {
        return guardCatalogueOperation(
            faultCounterKey(kOperation),
            [] {
                writeDiagnostic(kNotInitialized);
                return IngestBulkResult{.errorMessage = std::string(kLibraryNotOpen)};
            },
            [&](Catalogue& catalogue) { return ingestMetadataBulkImpl(catalogue.connection, records); },
            [](const std::string& fault) { return IngestBulkResult{.errorMessage = fault}; });
    });
    return reportedCall(kOperation, std::move(future),
                        [](std::string text) { return IngestBulkResult{.errorMessage = std::move(text)}; });
}

WorkerCall<FileImportBatchResult> ingestFileImportBatch(CatalogueWorkers& workers, std::string binding, int64_t runId,
                                                        std::string attempt, std::vector<ImageMetadata> records)
{
    constexpr std::string_view kOperation = "ingest_file_import_batch";
    auto future = workers.submit<FileImportBatchResult>(
        [binding = std::move(binding), runId, attempt = std::move(attempt), records = std::move(records)] {
            return guardCatalogueOperation(
                faultCounterKey(kOperation), [] { return refusedBatch(std::string(kLibraryNotOpen)); },
                [&](Catalogue& catalogue) {
                    if (Status bound = requireWorkBinding(catalogue.connection, binding); !bound.ok())
                        return refusedBatch(bound.error());
                    return ingestFileImportBatchImpl(catalogue.connection, binding, runId, attempt, records);
                },
                // The batch may or may not have been written.
                [](const std::string& fault) {
                    return FileImportBatchResult{.ok = false, .outcomeKnown = false, .errorMessage = fault};
                });
        });
    return reportedCall(kOperation, std::move(future), [](std::string text) {
        return FileImportBatchResult{.ok = false, .outcomeKnown = false, .errorMessage = std::move(text)};
    });
}

WorkerCall<FileImportAddedPhotosResult> fileImportAddedPhotos(CatalogueWorkers& workers, std::string binding,
                                                              int64_t runId)
{
    return addedPhotosJob(workers, std::move(binding), runId, std::nullopt);
}

WorkerCall<FileImportAddedPhotosResult> fileImportAddedPhotosAfter(CatalogueWorkers& workers, std::string binding,
                                                                   int64_t runId, int64_t afterId, uint32_t limit)
{
    return addedPhotosJob(workers, std::move(binding), runId, FileImportPage{.afterId = afterId, .limit = limit});
}

WorkerCall<FilePathsResult> filterUncataloguedPaths(CatalogueWorkers& workers, std::vector<std::string> paths)
{
    constexpr std::string_view kOperation = "filter_uncatalogued_paths";
    auto future = workers.submit<FilePathsResult>([paths = std::move(paths)] {
        return guardCatalogueOperation(
            faultCounterKey(kOperation),
            [] {
                writeDiagnostic(kNotInitialized);
                return FilePathsResult{.errorMessage = "catalogue not initialized"};
            },
            [&](Catalogue& catalogue) {
                Expected<std::vector<std::string>> fresh = filterUncataloguedPathsImpl(catalogue.connection, paths);
                if (!fresh.ok())
                    return FilePathsResult{.errorMessage = fresh.error()};
                // The caller reads each answered file, so a path given twice is answered once.
                FilePathsResult answer{.ok = true};
                std::unordered_set<std::string> seen;
                for (std::string& path : *fresh)
                    if (seen.insert(path).second)
                        answer.paths.push_back(std::move(path));
                return answer;
            },
            [](const std::string& fault) {
                return FilePathsResult{.errorMessage = internalErrorReport("read the catalogue", fault)};
            });
    });
    return reportedCall(kOperation, std::move(future),
                        [](std::string text) { return FilePathsResult{.errorMessage = std::move(text)}; });
}

}  // namespace ovelmere::core
