#pragma once

#include <cstdint>
#include <vector>

#include "EditingCore/SceneAnalysis/SceneAnalysisTypes.h"
#include "EditingCore/SceneAnalysis/SceneClassMasks.h"

namespace ovelmere::editing::QXSkyMask {

// A coarse sky mask (gw x gh bytes, non-zero inside) refined to W x H pixels of 0 or 255 by the
// photo's colours near the coarse boundary, with thin dark details inside the sky cut out. Returns
// the input mask itself when it cannot refine (callers test the result's length).
std::vector<uint8_t> upsampleGuidedByColour(const std::vector<uint8_t>& mask, int64_t gridWidth, int64_t gridHeight,
                                            const std::vector<uint8_t>& rgba, int64_t width, int64_t height);

// The sky mask of a result: at the source image's resolution when it can be refined there, else
// at the analysis grid's. Throws QXSceneAnalysisError when the grey image cannot be made.
GreyMaskImage skyMaskImage(const QXSceneAnalysis::Result& result, const SceneImage& sourceImage);

}  // namespace ovelmere::editing::QXSkyMask
