#pragma once

#include <cstdint>
#include <vector>

#include "EditingCore/SceneAnalysis/LookalikeWater.h"

namespace ovelmere::editing::QXSceneFamilyRefinement {

// The initial deferred water classes of the refinement: every large full-frame mountain, pavement
// or snow region is cut into pieces and each piece asked whether it is water; the snow-band,
// pavement-island and snow-patch passes then fill what is still open. -1 = no proposal.
std::vector<int32_t> terrainWaterProposals(const QXSceneImageFeatures& features, const std::vector<int32_t>& fullClassIDs,
                                           const ResolutionEvidence& evidence, const ClassFamilyTable& table);

}  // namespace ovelmere::editing::QXSceneFamilyRefinement
