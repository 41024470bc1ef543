#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "negatives/NegativeDetectionCandidates.h"

namespace ovelmere::core {

// The photos still owing a film-negative verdict, split by whether they have a current
// image vector of the given encoder contract (and so can be judged by a probe).

struct NegativeDetectionVectorWorkCount {
    bool queryOk = false;
    std::optional<std::string> queryError{};
    uint64_t withVector = 0;
    uint64_t withoutVector = 0;
    uint64_t withoutVectorUnchecked = 0;
    uint64_t withoutVectorStale = 0;
};

struct NegativeDetectionVectorCandidatePage {
    std::vector<NegativeDetectionCandidate> candidates{};
    uint64_t droppedRows = 0;
    bool queryOk = false;
    std::optional<std::string> queryError{};
    int64_t nextAfterImageId = 0;
};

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
