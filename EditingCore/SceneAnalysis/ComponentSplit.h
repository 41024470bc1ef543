#pragma once

#include <cstdint>
#include <vector>

#include "EditingCore/SceneAnalysis/SceneAnalysisTypes.h"
#include "EditingCore/SceneAnalysis/SceneClasses.h"

namespace ovelmere::editing::QXSceneFamilyRefinement {

// Cuts one component (its cells and an N-cell membership mask holding exactly them) into
// colour-coherent pieces, in core order; none when it has no large core or more than 16.
std::vector<std::vector<int64_t>> splitComponent(const std::vector<int64_t>& cells, const std::vector<bool>& member,
                                                 const QXSceneImageFeatures& features, int64_t width, int64_t height);

// Large water areas on which the full frame and the consensus agree.
std::vector<bool> largeWaterRegions(const std::vector<int32_t>& fullClassIDs, const std::vector<int32_t>& resolvedClassIDs,
                                    int64_t width, int64_t height, const ClassFamilyTable& table);

}  // namespace ovelmere::editing::QXSceneFamilyRefinement
