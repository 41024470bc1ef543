/*
 * Fills the table of catalogue calls with thin forwards to the core API. Each entry takes its
 * arguments by value, moves the strings and vectors on, and hands the core's task straight back
 * for the caller to await. The entries capture nothing, so copies of the table are independent of
 * whoever built it.
 */
#include "app/applephotos/ApplePhotosImportCatalogue.h"

#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

// Leaves both admission waits empty, for the owner to set afterwards. The designated initialisers
// have to follow the order in which the struct declares its fields.
ApplePhotosImportCatalogue ApplePhotosImportCatalogue::core()
{
    return {
        .beginOperationLog = [](std::string kind) { return coreapi::beginOperationLog(std::move(kind)); },
        .finishOperationLog = [](int64_t runId, std::string outcome, uint64_t total, uint64_t succeeded,
                                 uint64_t skipped, uint64_t failed, std::optional<std::string> summary) {
            // The four counts share one type and are passed by position, so swapping two of them
            // would still compile: the order is total, succeeded, skipped, failed.
            return coreapi::finishOperationLog(runId, std::move(outcome), total, succeeded, skipped, failed,
                                               std::move(summary));
        },
        .appendOperationLogEntries = [](int64_t runId, std::vector<coreapi::OperationLogEntryInput> entries) {
            return coreapi::appendOperationLogEntries(runId, std::move(entries));
        },
        .mergeLightroomRecords = [](std::vector<coreapi::ImageMetadata> records) {
            return coreapi::mergeLightroomRecords(std::move(records));
        },
        .assignKeywordForIds = [](std::vector<int64_t> ids, std::vector<std::string> segments) {
            return coreapi::assignKeywordForIds(std::move(ids), std::move(segments));
        },
        .addCollectionLabelsForIds = [](std::vector<int64_t> ids, std::vector<std::string> labels) {
            return coreapi::addCollectionLabelsForIds(std::move(ids), std::move(labels));
        },
        .verifyLibraryAssignments = [](std::vector<int64_t> ids, std::vector<std::string> labels,
                                       coreapi::LibraryAssignmentKind kind) {
            return coreapi::verifyLibraryAssignments(std::move(ids), std::move(labels), kind);
        },
        .sharedAlbumCleanupTargets = [](std::string prefix) {
            return coreapi::appleSharedAlbumCleanupTargets(std::move(prefix));
        },
        .sharedAlbumDependentCensus = [](std::vector<int64_t> ids) {
            return coreapi::appleSharedAlbumDependentCensus(std::move(ids));
        },
        .removeImagesByIds = [](std::vector<int64_t> ids) { return coreapi::removeImagesByIds(std::move(ids)); },
    };
}

}  // namespace ovelmere
