#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "faces/PersonAssignments.h"
#include "sql/Connection.h"

namespace ovelmere::core {

// `seedFaceObservationId`: the matched face itself when it is a seed.
using api::FaceSearchMatchRecord;

// Saves accepted face-search matches under a named person. Faces owned by someone else stay
// with their owner (and are reported) unless they are explicit seeds; the batch is written
// set-wise in one transaction with the People keywords mirrored and moved seeds cleaned up.
PersonClusterAcceptResult assignFaceSearchMatchesToPerson(Connection& connection,
                                                          const std::vector<FaceSearchMatchRecord>& matches,
                                                          const std::string& personName,
                                                          const std::string& modelVersion,
                                                          const std::string& preprocessingVersion, double threshold,
                                                          const std::vector<int64_t>& explicitSeedIds);

struct StagedFace {
    int64_t faceObservationId = 0;
    int64_t imageId = 0;
    int64_t analyzedImageId = 0;
    int64_t faceIndex = 0;
    double cosine = 0;
    std::string source{};
};

// Creates qx_face_search_save_batch and fills it, 1000 rows per statement.
Status stageFaceSearchBatch(Connection& connection, const std::vector<StagedFace>& rows);

}  // namespace ovelmere::core
