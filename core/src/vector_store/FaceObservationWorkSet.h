#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "faces/FaceReads.h"

namespace ovelmere::core {

// The next canonical face observations that the face-embedding pass still owes: those of
// one algorithm version without a stored vector of one model contract.
// `unreadableHalf`: "index" or "catalogue", with storeError.
using api::FaceObservationWorkSet;

// The operation: the embedded ids read as a task on the embedding runtime, then at most
// `limit` (0: all) observations without one, in (analysed image, image, face index) order,
// under the catalogue lock. A failure of either half is written as a line and answered
// with no observations and the half that failed. Faults are counted under
// "face_embedding_missing_observation_page.panic.query_failed".
FaceObservationWorkSet faceEmbeddingMissingObservationPage(std::string algorithmVersion, std::string modelVersion,
                                                           std::string preprocessingVersion, uint32_t limit);

}  // namespace ovelmere::core
