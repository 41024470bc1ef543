#pragma once

#include <cstdint>
#include <vector>

#include "EditingCore/SceneAnalysis/SceneAnalysisTypes.h"

namespace ovelmere::editing::QXWaterMask {

using Diagnostics = QXWaterMaskDiagnostics;

struct Output {
    std::vector<int32_t> classIDs;         // the input classes, unchanged
    std::vector<int32_t> surfaceSubtypes;  // 155, 148 or 178 on the water surface, -1 elsewhere
    Diagnostics diagnostics;
};

// The water surface of the grid and the water class that owns it per cell, built in layers: the
// model's water regions the crops do not contradict, regions several crops voted water, a
// best-first growth over similar unowned or water-voted cells, floating objects and small
// enclosed holes. Never changes ownership. An empty `resolvedClassIDs` stands for `classIDs`.
Output delineate(const QXSceneImageFeatures& features, const std::vector<int32_t>& fullClassIDs,
                 const std::vector<int32_t>& classIDs, const std::vector<int32_t>& resolvedClassIDs,
                 const std::vector<bool>& cropOverrode, const std::vector<uint8_t>& winningVotes,
                 const std::vector<uint8_t>& voteMargins, const std::vector<QXSceneRawCropEvidence>& rawCropEvidence);

}  // namespace ovelmere::editing::QXWaterMask
