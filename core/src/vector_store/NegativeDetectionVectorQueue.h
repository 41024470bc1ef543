#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "negatives/NegativeDetectionCandidates.h"

namespace ovelmere::core {

// The photos still owing a film-negative verdict, split by whether they have a current
// image vector of the given encoder contract (and so can be judged by a probe).

using api::NegativeDetectionVectorWorkCount;
using api::NegativeDetectionVectorCandidatePage;

struct NegativeVectorQueueRequest {
    std::string detectorVersion{};
    std::string analysisRunId{};
    std::string modelName{};
    std::string modelVersion{};
    std::string preprocessingVersion{};
    std::optional<std::vector<int64_t>> scopedIds{};
};

NegativeDetectionVectorWorkCount negativeDetectionVectorCandidateCount(NegativeVectorQueueRequest request);
// The next `limit` photos with a current vector after `afterImageId`; pass
// `nextAfterImageId` back for the next page.
NegativeDetectionVectorCandidatePage negativeDetectionVectorCandidatePage(uint32_t limit, int64_t afterImageId,
                                                                          NegativeVectorQueueRequest request);

}  // namespace ovelmere::core
