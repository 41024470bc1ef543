#pragma once

#include <cstdint>
#include <vector>

#include "EditingCore/SceneAnalysis/SceneAnalysisTypes.h"
#include "EditingCore/SceneAnalysis/SceneClasses.h"

namespace ovelmere::editing::QXSceneFamilyRefinement {

// Proofs that the consensus evidence of cells [first, end) is arithmetically possible; they never
// repair anything. Callers make sure every array covers the range.

// The family vote of every cell against its class vote and crop override.
bool familyEvidenceIsConsistent(int64_t first, int64_t end, const std::vector<uint8_t>& familyWinningVotes,
                                const std::vector<uint8_t>& familyVoteMargins, const std::vector<uint8_t>& winningFamilies,
                                const std::vector<bool>& cropOverrode, const std::vector<int32_t>& resolvedClassIDs,
                                const ClassFamilyTable& table, const std::vector<uint8_t>& winningVotes,
                                const std::vector<uint8_t>& voteMargins);

// Every cell's eight crop counts against its class and family votes, stopping at the first failure.
bool rawEvidenceIsConsistent(int64_t first, int64_t end, const std::vector<QXSceneRawCropEvidence>& rawCropEvidence,
                             const std::vector<bool>& cropOverrode, const std::vector<int32_t>& resolvedClassIDs,
                             const std::vector<int32_t>& fullClassIDs, const std::vector<uint8_t>& winningVotes,
                             const std::vector<uint8_t>& familyWinningVotes, const std::vector<uint8_t>& winningFamilies,
                             const ClassFamilyTable& table, const std::vector<uint8_t>& voteMargins,
                             const std::vector<uint8_t>& familyVoteMargins);

}  // namespace ovelmere::editing::QXSceneFamilyRefinement
