#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "sql/Connection.h"

// What the similar-photo grouping pass has finished, so that an interrupted pass resumes
// without redoing it: unit checkpoints keyed by a text the pass derives from a unit's
// candidates, and the older work units keyed by scope and unit index. A stored row means
// the unit is complete. Keys, scopes and versions are the application's: they are bound as
// given (only checked for blankness), so " v4" and "v4" are two versions.
namespace ovelmere::core {

using api::SimilarPhotoUnitCheckpoint;
using api::SimilarPhotoWorkUnit;

// Store functions on the open connection. A failure writes one line naming the operation
// and answers the empty value (false, 0 or nothing); list reads drop unreadable rows and
// count them under the operation's name.

// Records the checkpoint, replacing the ids and counts of one already stored under the
// same version and key (its creation time stays). A blank version or key writes nothing.
bool markSimilarPhotoUnitCheckpoint(Connection& connection, const std::string& version,
                                    const SimilarPhotoUnitCheckpoint& checkpoint);
// The checkpoints of `version`, by key.
std::vector<SimilarPhotoUnitCheckpoint> completedSimilarPhotoUnitCheckpoints(Connection& connection,
                                                                              const std::string& version);
// Deletes the checkpoints of every version but `keptVersion` and answers how many went.
uint64_t pruneSimilarPhotoUnitCheckpoints(Connection& connection, const std::string& keptVersion);

// Records the unit as complete, replacing ids and counts of one already stored. A blank
// version or scope, or a negative unit index, writes nothing.
bool markSimilarPhotoWorkUnitComplete(Connection& connection, const std::string& version, const std::string& scopeKey,
                                      const SimilarPhotoWorkUnit& unit);
// The complete units of `version` and `scopeKey`, by unit index.
std::vector<SimilarPhotoWorkUnit> completedSimilarPhotoWorkUnits(Connection& connection, const std::string& version,
                                                                 const std::string& scopeKey);

// The operations: each takes the catalogue lock for its one statement and answers the
// empty value, after the line "Catalogue not initialized", when no catalogue is open. A
// fault leaves the call (no fault guard) and the lock is recovered by its next taker.
bool markSimilarPhotoUnitCheckpointOperation(const std::string& version, const SimilarPhotoUnitCheckpoint& checkpoint);
std::vector<SimilarPhotoUnitCheckpoint> completedSimilarPhotoUnitCheckpointsOperation(const std::string& version);
uint64_t pruneSimilarPhotoUnitCheckpointsOperation(const std::string& keptVersion);
bool markSimilarPhotoWorkUnitCompleteOperation(const std::string& version, const std::string& scopeKey,
                                               const SimilarPhotoWorkUnit& unit);
std::vector<SimilarPhotoWorkUnit> completedSimilarPhotoWorkUnitsOperation(const std::string& version,
                                                                         const std::string& scopeKey);

}  // namespace ovelmere::core
