/*
 * Gathers the core operations that backup and restore await into one struct of std::function
 * members, so that other functions can stand in without a change to the code that calls them.
 * Identities, merge counts and merge totals come back as plain structs, which start out empty or
 * at 0.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/backup/BackupManifest.h"

namespace ovelmere {

struct CatalogueIdentityReading {
    std::string fileIdentity{};
    std::optional<std::string> error{};
};

struct MergeCountsReading {
    // Tells an unreadable backup from one with nothing to merge, since the counts default to 0
    // either way.
    bool backupReadable = false;
    uint64_t newImageCount = 0;
    uint64_t collidingImageCount = 0;
};

struct MergeSummaryReading {
    bool succeeded = false;
    std::string message{};
    uint64_t imagesAdded = 0;
    uint64_t imagesReplaced = 0;
    uint64_t imagesKeptCurrent = 0;
    uint64_t keywordRowsAdded = 0;
    uint64_t personsAdded = 0;
    uint64_t faceObservationsAdded = 0;
    uint64_t faceEmbeddingsCopied = 0;
    uint64_t savedQueriesAdded = 0;
};

// The core operations backup and restore use, replaceable in tests. Awaited on the main thread.
struct BackupCoreCalls {
    std::function<QCoro::Task<bool>()> checkpointCatalogue{};
    std::function<QCoro::Task<CatalogueIdentityReading>()> catalogueIncarnation{};  // its file identity
    std::function<QCoro::Task<BackupCountsInput>()> backupManifestCounts{};
    // Blocking: runs on a worker.
    std::function<CatalogueIdentityReading(std::string path)> catalogueFileIdentity{};
    std::function<QCoro::Task<MergeCountsReading>(std::string backupCatalogue)> countMergeCandidates{};
    // The strings are taken by value because a coroutine can suspend, and a reference might then
    // outlive its string.
    std::function<QCoro::Task<MergeSummaryReading>(std::string backupCatalogue, std::string vectorStore, bool backupWins)>
        mergeCatalogueFromBackup{};

    static BackupCoreCalls core();
};

}  // namespace ovelmere
