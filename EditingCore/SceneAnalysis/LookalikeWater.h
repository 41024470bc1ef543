#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "EditingCore/SceneAnalysis/SceneAnalysisTypes.h"
#include "EditingCore/SceneAnalysis/SceneClasses.h"

namespace ovelmere::editing::QXSceneFamilyRefinement {

// Full-frame mountain (192), pavement (191) and snow (159) that may be water.

// The evidence of a resolution that the decisions read; every array has N entries or is empty.
struct ResolutionEvidence {
    const std::vector<int32_t>& resolvedClassIDs;
    const std::vector<bool>& cropOverrode;
    const std::vector<uint8_t>& winningVotes;
    const std::vector<uint8_t>& voteMargins;
    const std::vector<uint8_t>& winningFamilies;
    const std::vector<uint8_t>& familyWinningVotes;
    const std::vector<uint8_t>& familyVoteMargins;
    const std::vector<QXSceneRawCropEvidence>& rawCropEvidence;
};

// Whether one piece of a full-frame region of class `regionClass` is water, and of which class.
std::optional<int32_t> waterClassForLookalikePiece(int32_t regionClass, const std::vector<int64_t>& piece,
                                                   const QXSceneImageFeatures& features,
                                                   const std::vector<bool>& largeWater, const ResolutionEvidence& evidence,
                                                   const ClassFamilyTable& table);

}  // namespace ovelmere::editing::QXSceneFamilyRefinement
