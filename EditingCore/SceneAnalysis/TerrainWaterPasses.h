#pragma once

#include <cstdint>
#include <vector>

#include "EditingCore/SceneAnalysis/SceneAnalysisTypes.h"
#include "EditingCore/SceneAnalysis/SceneClasses.h"

namespace ovelmere::editing::QXSceneFamilyRefinement {

// Narrow water proposals of the terrain re-ownership: a water class per cell, -1 for none.

// Snow regions beside a wide water band along the bottom edge that the crops vote water.
std::vector<int32_t> snowBesideBottomWaterBand(const QXSceneImageFeatures& features, const std::vector<int32_t>& full,
                                               const std::vector<int32_t>& resolved,
                                               const std::vector<QXSceneRawCropEvidence>& rawCropEvidence,
                                               const ClassFamilyTable& table);

// Small flat pavement patches inside a large water region that look and are voted like it.
std::vector<int32_t> enclosedPavementIslands(const QXSceneImageFeatures& features, const std::vector<int32_t>& full,
                                             const std::vector<int32_t>& resolved, const std::vector<bool>& cropOverrode,
                                             const std::vector<QXSceneRawCropEvidence>& rawCropEvidence,
                                             const std::vector<bool>& largeWater);

// Small snow patches in the lower half enclosed by one proposed water area of `proposals`.
std::vector<int32_t> enclosedSnowPatches(const QXSceneImageFeatures& features, const std::vector<int32_t>& full,
                                         const std::vector<int32_t>& resolved,
                                         const std::vector<QXSceneRawCropEvidence>& rawCropEvidence,
                                         const std::vector<int32_t>& proposals);

}  // namespace ovelmere::editing::QXSceneFamilyRefinement
