#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "faces/FaceReads.h"

// The face observation and cluster reads as operations: each takes the catalogue lock for
// the whole of its read and answers its empty value, after the line "Catalogue not
// initialized", when no catalogue is open. No fault guard: a fault leaves the call.
namespace ovelmere::core {

// No ids answers at once without locking.
std::vector<FaceObservationRecord> faceObservationsForImageIds(const std::vector<int64_t>& imageIds,
                                                               const std::string& algorithmVersion);
// 0 on a failed count, after "face_observation_count: query <error>".
uint64_t faceObservationCount(const std::string& algorithmVersion);
std::vector<FaceClusterRunSummary> faceClusterRuns(uint32_t limit);
// A blank run id answers at once without locking.
std::vector<FaceClusterMemberRecord> faceClusterMembers(const std::string& runId);

// The catalogue steps of the vector store's face work, each under the lock for its read.
// No ids answers at once without locking.
std::set<std::pair<int64_t, int64_t>> faceObservationPairsForIds(const std::vector<int64_t>& ids);
// No catalogue open: "face_embedding_missing_observations: catalogue not initialized".
MissingFaceObservations faceEmbeddingMissingObservations(const std::string& algorithmVersion, uint32_t limit,
                                                         const std::set<int64_t>& embedded);

}  // namespace ovelmere::core
