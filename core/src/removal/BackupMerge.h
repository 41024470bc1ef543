#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "sql/Connection.h"
#include "support/Expected.h"
#include "vector_records/VectorStoreHooks.h"

namespace ovelmere::core {

// Additive restore: bringing a backup catalogue's photos and their metadata into the live
// catalogue. Photos are the same photo when their file paths are equal byte for byte,
// persons when their normalized names are, saved queries when their names are.

using api::MergeCollisionPolicy;
using api::MergeCounts;
using api::MergeSummary;

// What the catalogue step hands to the embedding copy besides the summary.
struct MergeOutcome {
    MergeSummary summary{};
    std::vector<MergedFace> mergedFaces{};
    std::vector<int64_t> replacedFaceIds{};  // live faces a backup-wins merge deleted
};

namespace merge {

// The live table's columns, in its order, that the backup's table of that name also has.
Expected<std::vector<std::string>> sharedColumns(Connection& connection, const std::string& table);

// The catalogue step, on the live connection, with the backup file attached read-only as
// "qxbackup": one transaction that adds the backup's new photos with their keyword rows,
// faces, person assignments and stacks, settles colliding photos by the policy, adds the
// persons and saved queries whose names are new, commits and checkpoints. Work tables and
// the attachment are gone afterwards whatever happened.
Expected<MergeOutcome> mergeCatalogueSql(Connection& connection, const std::string& backupCataloguePath,
                                         bool backupWins);

}  // namespace merge

// How many backup photos are new and how many collide; the backup is attached read-only
// and nothing is written to either catalogue.
MergeCounts countMergeCandidatesImpl(Connection& connection, const std::string& backupCataloguePath);

// Operations. The merge first brings the backup catalogue file to the current schema in
// place (the file is written: callers hand a working copy), then merges under the catalogue
// lock, then copies the merged faces' embeddings from `backupVectorStorePath` through `hooks`.
MergeSummary mergeCatalogueFromBackup(const std::string& backupCataloguePath, const std::string& backupVectorStorePath,
                                      MergeCollisionPolicy policy, const CatalogueVectorHooks& hooks);
MergeCounts countMergeCandidates(const std::string& backupCataloguePath);

// Row counts of the live catalogue for a backup's manifest; `untakenCounts` has one bit per
// count that could not be read (1 photos, 2 videos, 4 keyword rows, 8 persons, 16 face
// observations, 32 face embeddings), whose count is then 0.
using api::BackupCounts;

// The embedding counts come from `hooks`.
BackupCounts backupManifestCounts(const CatalogueVectorHooks& hooks);

}  // namespace ovelmere::core
