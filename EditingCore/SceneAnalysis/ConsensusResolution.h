#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "EditingCore/SceneAnalysis/SceneAnalysisTypes.h"
#include "EditingCore/SceneAnalysis/SceneClasses.h"

namespace ovelmere::editing::QXSceneAnalysis {

// The full-frame classes merged with the crop votes, per analysis cell; counts capped at 255.
struct Resolution {
    std::vector<int32_t> fullClassIDs;
    std::vector<int32_t> resolvedClassIDs;
    std::vector<bool> cropOverrode;
    std::vector<uint8_t> winningVotes;
    std::vector<uint8_t> voteMargins;
    std::vector<uint8_t> winningFamilies;  // QXSceneFamily raw value, kNoSceneFamily where none
    std::vector<uint8_t> familyWinningVotes;
    std::vector<uint8_t> familyVoteMargins;
    std::vector<QXSceneRawCropEvidence> rawCropEvidence;
};

// `fullGrid` is the full-frame model grid at its own size. Empty arrays when the grid or the
// source is degenerate. Without a table, classFamilyTable() is built.
Resolution resolveConsensus(const std::optional<ClassGrid>& fullGrid, const std::vector<CropPrediction>& crops,
                            int64_t width, int64_t height, int64_t sourceWidth, int64_t sourceHeight,
                            const std::optional<ClassFamilyTable>& table = std::nullopt);

// Clears, in place, land, vegetation and built components that the crops clearly contradict.
void clearContradictedComponents(std::vector<int32_t>& fullClassIDs, const std::vector<uint8_t>& familyVotes,
                                 const std::vector<uint8_t>& validGeometries, int64_t width, int64_t height,
                                 const ClassFamilyTable& table);
// Per cell the size of its same-class component when its class is an object class, else 0.
std::vector<int64_t> objectComponentSizes(const std::vector<int32_t>& classIDs, int64_t width, int64_t height,
                                          const ClassFamilyTable& table);
std::vector<int32_t> cleanUpResolution(std::vector<int32_t> resolved, const std::vector<int32_t>& full,
                                       const std::vector<bool>& cropOverrode, const std::vector<uint8_t>& winningVotes,
                                       const std::vector<uint8_t>& voteMargins, int64_t width, int64_t height,
                                       const ClassFamilyTable& table);

}  // namespace ovelmere::editing::QXSceneAnalysis
