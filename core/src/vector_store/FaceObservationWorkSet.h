#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "faces/FaceReads.h"

namespace ovelmere::core {

// The next canonical face observations that the face-embedding pass still owes: those of
// one algorithm version without a stored vector of one model contract.
struct FaceObservationWorkSet {
    std::vector<FaceObservationRecord> observations{};
    uint64_t droppedRows = 0;
    bool storeOk = false;
    std::optional<std::string> storeError{};
    std::optional<std::string> unreadableHalf{};  // "index" or "catalogue", with storeError
};

// The operation: the embedded ids read as a task on the embedding runtime, then at most
// `limit` (0: all) observations without one, in (analysed image, image, face index) order,
// under the catalogue lock. A failure of either half is written as a line and answered
// with no observations and the half that failed. Faults are counted under
// "face_embedding_missing_observation_page.panic.query_failed".
FaceObservationWorkSet faceEmbeddingMissingObservationPage(std::string algorithmVersion, std::string modelVersion,
                                                           std::string preprocessingVersion, uint32_t limit);

}  // namespace ovelmere::core
