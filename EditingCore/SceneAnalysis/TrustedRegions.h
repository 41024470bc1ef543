#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "EditingCore/SceneAnalysis/SceneAnalysisTypes.h"
#include "EditingCore/SceneAnalysis/SceneClasses.h"

namespace ovelmere::editing::QXSceneFamilyRefinement {

// Three masks the refinement computes before it judges crop changes. Families are raw values.

// Large or well-supported full-frame regions: (interior cells, cells whose current family agrees).
std::pair<std::vector<bool>, std::vector<bool>> trustedRegions(const QXSceneImageFeatures& features,
                                                               const std::vector<uint8_t>& fullFamily,
                                                               const std::vector<uint8_t>& currentFamily,
                                                               const std::vector<uint8_t>& winningVotes,
                                                               const std::vector<uint8_t>& voteMargins,
                                                               const std::vector<uint8_t>& winningFamilies);
// Interiors of structured full-frame regions of labelled object classes.
std::vector<bool> objectInteriors(const QXSceneImageFeatures& features, const std::vector<int32_t>& fullClassIDs,
                                  const std::vector<uint8_t>& fullFamily);
// Other water (178) the crops put over tall, textured full-frame building with overwhelming votes.
std::vector<bool> cropWaterOverBuilding(const QXSceneImageFeatures& features, const std::vector<int32_t>& fullClassIDs,
                                        const std::vector<int32_t>& working, const std::vector<bool>& cropOverrode,
                                        const std::vector<uint8_t>& winningVotes, const std::vector<uint8_t>& voteMargins,
                                        const std::vector<QXSceneRawCropEvidence>& rawCropEvidence,
                                        const ClassFamilyTable& table);

}  // namespace ovelmere::editing::QXSceneFamilyRefinement
