#pragma once

#include <cstdint>
#include <vector>

#include "EditingCore/SceneAnalysis/SceneAnalysisTypes.h"

namespace ovelmere::editing::QXSceneFamilyRefinement {

// Flat pavement (191) bands along the bottom edge that continue one large person region in its
// colour: the pipeline clears them to no class. Empty for an empty grid; N false values for
// inconsistent input or impossible crop evidence.
std::vector<bool> personColouredPavementMask(const QXSceneImageFeatures& features, const std::vector<int32_t>& fullClassIDs,
                                             const std::vector<int32_t>& resolvedClassIDs,
                                             const std::vector<QXSceneRawCropEvidence>& rawCropEvidence);

}  // namespace ovelmere::editing::QXSceneFamilyRefinement
