/*
 * Connects the backup code to the core API through a table of callables, so that its users depend
 * on the table's types and not on the core's. Small coroutines await a core call and copy its
 * result field by field into the matching reading. They keep no state between calls and pass
 * reported errors on as data.
 */
#include "app/backup/BackupCoreCalls.h"

#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {
namespace {

QCoro::Task<CatalogueIdentityReading> incarnationIdentity()
{
    // The error is copied beside the identity without being judged here, so the caller must look
    // at both.
    const coreapi::CatalogueIncarnationResult result = co_await coreapi::catalogueIncarnation();
    co_return CatalogueIdentityReading{.fileIdentity = result.fileIdentity, .error = result.error};
}

QCoro::Task<BackupCountsInput> counts()
{
    const coreapi::BackupCounts result = co_await coreapi::backupManifestCounts();
    // Designated initialisers have to follow the order in which BackupCountsInput declares its
    // fields. A new count must be added here too, or it keeps its default value.
    co_return BackupCountsInput{.imageCount = result.imageCount,
                                .videoCount = result.videoCount,
                                .keywordRowCount = result.keywordRowCount,
                                .personCount = result.personCount,
                                .faceObservationCount = result.faceObservationCount,
                                .faceEmbeddingCount = result.faceEmbeddingCount,
                                .untakenCounts = result.untakenCounts,
                                .imageEmbeddingCount = result.imageEmbeddingCount};
}

// The path is taken by value: the coroutine's frame then owns it, where a reference could dangle
// once the caller's string is gone.
QCoro::Task<MergeCountsReading> mergeCounts(std::string path)
{
    const coreapi::MergeCounts result = co_await coreapi::countMergeCandidates(std::move(path));
    co_return MergeCountsReading{.backupReadable = result.backupReadable,
                                 .newImageCount = result.newImageCount,
                                 .collidingImageCount = result.collidingImageCount};
}

QCoro::Task<MergeSummaryReading> merge(std::string catalogue, std::string vectorStore, bool backupWins)
{
    // Both paths are moved on, so they must not be used after this call. `backupWins` picks the
    // side kept when an image exists in both catalogues.
    const coreapi::MergeSummary result = co_await coreapi::mergeCatalogueFromBackup(
        std::move(catalogue), std::move(vectorStore),
        backupWins ? coreapi::MergeCollisionPolicy::backupWins : coreapi::MergeCollisionPolicy::currentWins);
    // A merge that did not succeed is returned in the same way, with `succeeded` and `message`
    // copied for the caller to check.
    co_return MergeSummaryReading{.succeeded = result.succeeded,
                                  .message = result.message,
                                  .imagesAdded = result.imagesAdded,
                                  .imagesReplaced = result.imagesReplaced,
                                  .imagesKeptCurrent = result.imagesKeptCurrent,
                                  .keywordRowsAdded = result.keywordRowsAdded,
                                  .personsAdded = result.personsAdded,
                                  .faceObservationsAdded = result.faceObservationsAdded,
                                  .faceEmbeddingsCopied = result.faceEmbeddingsCopied,
                                  .savedQueriesAdded = result.savedQueriesAdded};
}

}  // namespace

// The lambdas capture nothing, so the table can be copied and can outlive the place where it was
// made.
BackupCoreCalls BackupCoreCalls::core()
{
    return {.checkpointCatalogue = [] { return coreapi::checkpointCatalogue(); },
            .catalogueIncarnation = [] { return incarnationIdentity(); },
            .backupManifestCounts = [] { return counts(); },
            .catalogueFileIdentity =
                [](std::string path) {
                    // Unlike the incarnation reading above, this one is not awaited: the result is
                    // ready when the lambda returns, and the calling thread does the waiting.
                    const coreapi::CatalogueFileIdentityResult result = coreapi::catalogueFileIdentity(std::move(path));
                    return CatalogueIdentityReading{.fileIdentity = result.fileIdentity, .error = result.error};
                },
            .countMergeCandidates = [](std::string path) { return mergeCounts(std::move(path)); },
            .mergeCatalogueFromBackup =
                [](std::string catalogue, std::string vectorStore, bool backupWins) {
                    return merge(std::move(catalogue), std::move(vectorStore), backupWins);
                }};
}

}  // namespace ovelmere
