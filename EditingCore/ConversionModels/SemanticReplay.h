#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "EditingCore/ConversionModels/MaskComponent.h"
#include "EditingCore/ConversionModels/SemanticMaskIdentity.h"

namespace ovelmere::editing {

// The rules by which a stored people or object mask finds its instances again among the
// instances detected in the photo now. The segmentation code detects; these functions decide
// which detections the stored identity names. Pure, any thread.
namespace SemanticReplay {

// One detected instance: its 8-bit mask (width x height bytes, top row first, 128 and above
// counts as on) and its anchor.
struct DetectedInstance {
    int64_t width = 0;
    int64_t height = 0;
    std::vector<uint8_t> mask{};
    SemanticInstanceAnchor anchor{};
};

struct ReplayResult {
    std::vector<size_t> instances{};  // indices into the detected instances, in stored-anchor order
    SemanticReplayStatus status = SemanticReplayStatus::unmatchedOrAmbiguous;
};

// 0.45 IoU of the bounds + 0.3 centroid nearness (0 beyond 0.35) + 0.15 area ratio + 0.1
// agreement of the face counts (the full 0.1 when the stored anchor has no faces).
double anchorSimilarity(const SemanticInstanceAnchor& stored, const SemanticInstanceAnchor& candidate);

// For each row (stored anchor) a distinct column (candidate) so that the sum of (1 - score)
// is smallest; empty for an empty matrix or more rows than columns.
std::vector<size_t> optimalAssignment(const std::vector<std::vector<double>>& scores);

// The candidate index for each stored anchor, or nothing: every assigned score must be at
// least 0.62 and, when the anchor has other candidates, at least 0.1 above the best of them.
std::optional<std::vector<size_t>> matchAnchors(const std::vector<SemanticInstanceAnchor>& stored,
                                                const std::vector<SemanticInstanceAnchor>& candidates);

// The instances a stored people or object component selects now, with how they were found.
ReplayResult resolveInstances(const MaskComponent& component, const std::vector<DetectedInstance>& instances);

}  // namespace SemanticReplay
}  // namespace ovelmere::editing
