#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "EditingCore/ConversionModels/MaskComponent.h"
#include "EditingCore/ModelPasses/InstanceSegmentation.h"

namespace ovelmere::editing {

std::string_view rawValue(SemanticReplayStatus status);
std::optional<SemanticReplayStatus> replayStatusFromRawValue(std::string_view raw);
std::string_view message(SemanticReplayStatus status);

struct SemanticInstanceResolution {
    std::vector<SemanticMaskInstance> instances{};  // only when resolved
    SemanticReplayStatus status = SemanticReplayStatus::unmatchedOrAmbiguous;
};

struct SemanticMaskResolution {
    ByteMask mask{};  // all zero at the analysis's size unless resolved
    SemanticReplayStatus status = SemanticReplayStatus::unmatchedOrAmbiguous;
};

// The fresh instances a stored people or object component names, never a guess.
SemanticInstanceResolution resolvedInstances(const MaskComponent& component, const std::vector<SemanticMaskInstance>& instances);
// The component's mask in a fresh analysis; components naming person regions are refused here.
SemanticMaskResolution resolvedMask(const MaskComponent& component, const SemanticInstanceAnalysis& analysis);
// The pixel-wise maximum; none for an empty list or masks of differing sizes.
std::optional<ByteMask> unionMask(const std::vector<ByteMask>& masks);

}  // namespace ovelmere::editing
