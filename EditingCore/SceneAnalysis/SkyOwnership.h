#pragma once

#include <cstdint>
#include <vector>

#include "EditingCore/SceneAnalysis/SceneAnalysisTypes.h"

namespace ovelmere::editing::QXSkyMask {

using Diagnostics = QXSkyMaskDiagnostics;

struct RefineResult {
    std::vector<int32_t> classIDs;
    Diagnostics diagnostics;
};

// Settles which cells the sky class (187) owns: the model's sky where the crops do not contradict
// it, grown over neighbouring sky-looking cells; without the model, a smooth evenly coloured
// region anchored at the top edge. Writes only 187 (given to the sky) and -1 (rejected core).
RefineResult refine(const QXSceneImageFeatures& features, const std::vector<int32_t>& fullClassIDs,
                    std::vector<int32_t> classIDs, bool modelAvailable,
                    const std::vector<QXSceneRawCropEvidence>& rawCropEvidence, const std::vector<bool>& cropOverrode,
                    const std::vector<int32_t>& waterSurfaceSubtypes);

// The photometric proposal used without the model; one flag per cell.
std::vector<bool> proposeSkyFromFeatures(const QXSceneImageFeatures& features);
// Per column the lowest row holding a mask cell (-1 for none), widened by a column maximum filter.
std::vector<int64_t> lowestRowsByColumn(const std::vector<bool>& mask, int64_t width, int64_t height);

}  // namespace ovelmere::editing::QXSkyMask
