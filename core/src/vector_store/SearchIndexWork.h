#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "vector_records/ImageVectorStaleMarks.h"

namespace ovelmere::core {

// What the search-index builder still has to embed, which photos have a current vector,
// and linear-probe scores of stored vectors. Readers only.

// `unreadableHalf`: "index" or "catalogue".
using api::SearchIndexWorkCount;
using api::SearchIndexWorkPage;

// Photos needing a vector of the contract: no row of those versions, or a stale mark.
SearchIndexWorkCount searchIndexWorkCount(std::string modelVersion, std::string preprocessingVersion);
// The next `limit` of them after `afterImageId` (0 taken as 1, above 10000 as 10000).
SearchIndexWorkPage searchIndexWorkPage(std::string modelVersion, std::string preprocessingVersion,
                                        int64_t afterImageId, uint32_t limit);

// `state`: "indexed", "not_indexed", "missing".
using api::SemanticVectorPresence;
using api::SemanticVectorPresenceResult;

inline constexpr size_t kPresenceIdsPerCall = 500;

// For each asked photo (in order, repeats included) whether the photo whose vector stands
// for it has a current vector of the search model.
SemanticVectorPresenceResult semanticVectorPresence(std::vector<int64_t> imageIds);

using api::ImageEmbeddingProbeScores;

// bias + sum(v_i / |v| * w_i) of each asked photo's stored vector of the contract, in the
// order asked; absent for a photo without a usable vector.
ImageEmbeddingProbeScores imageEmbeddingProbeScores(std::vector<int64_t> imageIds, std::string modelName,
                                                    std::string modelVersion, std::string preprocessingVersion,
                                                    std::vector<double> weights, double bias);

}  // namespace ovelmere::core
