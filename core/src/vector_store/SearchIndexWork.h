#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vector_records/ImageVectorStaleMarks.h"

namespace ovelmere::core {

// What the search-index builder still has to embed, which photos have a current vector,
// and linear-probe scores of stored vectors. Readers only.

struct SearchIndexWorkCount {
    bool storeOk = false;
    std::optional<std::string> unreadableHalf{};  // "index" or "catalogue"
    uint64_t remaining = 0;
};

struct SearchIndexWorkPage {
    bool storeOk = false;
    std::optional<std::string> unreadableHalf{};
    std::vector<SearchIndexWorkItem> items{};
};

// Photos needing a vector of the contract: no row of those versions, or a stale mark.
SearchIndexWorkCount searchIndexWorkCount(std::string modelVersion, std::string preprocessingVersion);
// The next `limit` of them after `afterImageId` (0 taken as 1, above 10000 as 10000).
SearchIndexWorkPage searchIndexWorkPage(std::string modelVersion, std::string preprocessingVersion,
                                        int64_t afterImageId, uint32_t limit);

struct SemanticVectorPresence {
    int64_t imageId = 0;
    int64_t resolvedId = 0;
    std::string state{};  // "indexed", "not_indexed", "missing"
    bool operator==(const SemanticVectorPresence&) const = default;
};

struct SemanticVectorPresenceResult {
    bool storeOk = false;
    uint64_t storeCount = 0;
    std::vector<SemanticVectorPresence> items{};
    std::optional<std::string> error{};
};

inline constexpr size_t kPresenceIdsPerCall = 500;

// For each asked photo (in order, repeats included) whether the photo whose vector stands
// for it has a current vector of the search model.
SemanticVectorPresenceResult semanticVectorPresence(std::vector<int64_t> imageIds);

struct ImageEmbeddingProbeScores {
    bool storeOk = false;
    std::vector<std::optional<double>> scores{};
    std::optional<std::string> error{};
};

// bias + sum(v_i / |v| * w_i) of each asked photo's stored vector of the contract, in the
// order asked; absent for a photo without a usable vector.
ImageEmbeddingProbeScores imageEmbeddingProbeScores(std::vector<int64_t> imageIds, std::string modelName,
                                                    std::string modelVersion, std::string preprocessingVersion,
                                                    std::vector<double> weights, double bias);

}  // namespace ovelmere::core
