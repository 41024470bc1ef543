#pragma once

#include <cstdint>
#include <vector>

#include "EditingCore/SceneAnalysis/SceneAnalysisTypes.h"

namespace ovelmere::editing::QXSceneFamilyRefinement {

struct Diagnostics {
    int64_t consideredComponents = 0;
    int64_t acceptedComponents = 0;
    int64_t rejectedComponents = 0;
    int64_t acceptedPixels = 0;
    int64_t rejectedPixels = 0;
    int64_t protectedFullCorePixels = 0;
    bool inputWasValid = false;
    friend bool operator==(const Diagnostics&, const Diagnostics&) = default;
};

struct Output {
    std::vector<int32_t> classIDs;
    std::vector<int32_t> deferredWaterClassIDs;
    std::vector<bool> protectedBuiltWaterPixels;
    Diagnostics diagnostics;
};

// Decides which family changes of the crops stand. Inconsistent input is never repaired: it
// comes back unchanged with inputWasValid false. The family-evidence arrays and the raw crop
// evidence may be empty (absent).
Output refine(const QXSceneImageFeatures& features, const std::vector<int32_t>& fullClassIDs,
              const std::vector<int32_t>& resolvedClassIDs, const std::vector<bool>& cropOverrode,
              const std::vector<uint8_t>& winningVotes, const std::vector<uint8_t>& voteMargins,
              const std::vector<uint8_t>& winningFamilies, const std::vector<uint8_t>& familyWinningVotes,
              const std::vector<uint8_t>& familyVoteMargins, const std::vector<QXSceneRawCropEvidence>& rawCropEvidence);

}  // namespace ovelmere::editing::QXSceneFamilyRefinement
