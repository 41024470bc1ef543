#pragma once

#include <cstdint>
#include <vector>

#include "EditingCore/SceneAnalysis/SceneAnalysisTypes.h"

namespace ovelmere::editing::QXSceneFamilyRefinement {

// Grey, textured mountain (192) or sea (155) regions beside a solid building core that match its
// colour and have the shape of a wall: cells that must be owned by building (197). F, R and C are
// the full-frame, resolved and current classes. Inconsistent input gives N false values.
std::vector<bool> protectedBuildingStructure(const QXSceneImageFeatures& features, const std::vector<int32_t>& full,
                                             const std::vector<int32_t>& resolved, const std::vector<int32_t>& current);

}  // namespace ovelmere::editing::QXSceneFamilyRefinement
