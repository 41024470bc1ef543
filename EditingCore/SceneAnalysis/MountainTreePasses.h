#pragma once

#include <cstdint>
#include <vector>

#include "EditingCore/SceneAnalysis/SceneAnalysisTypes.h"
#include "EditingCore/SceneAnalysis/SceneClasses.h"

namespace ovelmere::editing::QXSceneFamilyRefinement {

// Wooded hillsides: spread the crops' tree verdict (184) over full-frame mountain (192) where
// colour, texture and crop support agree. Each pass only turns working 192 into 184 and returns
// the grid unchanged for inconsistent input. `seeds`: full 192, working 184 and treeVotes > 1.
std::vector<int32_t> spreadTreeOverMountainA(const QXSceneImageFeatures& features, const std::vector<int32_t>& full,
                                             std::vector<int32_t> working,
                                             const std::vector<QXSceneRawCropEvidence>& rawCropEvidence,
                                             const std::vector<bool>& seeds);
std::vector<int32_t> spreadTreeOverMountainB(const QXSceneImageFeatures& features, const std::vector<int32_t>& full,
                                             std::vector<int32_t> working,
                                             const std::vector<QXSceneRawCropEvidence>& rawCropEvidence,
                                             const std::vector<bool>& seeds);
std::vector<int32_t> spreadTreeOverMountainC(const QXSceneImageFeatures& features, const std::vector<int32_t>& full,
                                             std::vector<int32_t> working,
                                             const std::vector<QXSceneRawCropEvidence>& rawCropEvidence,
                                             const std::vector<bool>& seeds);
// Small mountain islands surrounded by vegetation become trees.
std::vector<int32_t> enclosedMountainIslandsToTree(const std::vector<int32_t>& full, std::vector<int32_t> working,
                                                   int64_t width, int64_t height, const ClassFamilyTable& table);

}  // namespace ovelmere::editing::QXSceneFamilyRefinement
