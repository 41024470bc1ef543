#pragma once

#include <optional>
#include <string>
#include <vector>

#include "EditingCore/ConversionModels/FilmTypes.h"
#include "EditingCore/ConversionModels/MaskLayer.h"
#include "EditingCore/Image/FloatImage.h"
#include "EditingCore/Render/GlobalToneStages.h"
#include "EditingCore/Render/RenderCaches.h"
#include "EditingCore/Stages/EngineResults.h"
#include "EditingCore/Stages/EngineErrors.h"
#include "EditingCore/Stages/RenderCacheKeys.h"

namespace ovelmere::editing {

// What one layer's chain needs besides the layer and the image.
struct LocalChainContext {
    bool positive = false;                 // the recipe is a positive (no negative conversion)
    FilmType filmType = FilmType::colorNegative;  // blackAndWhite switches the colour-only stages off
    std::optional<std::string> presenceVersion{};
    std::optional<std::string> dehazeVersion{};
    DehazeEvidenceCacheKey evidenceKey{};  // where this layer's dehaze evidence is cached
    double detailScale = 1;
};

// One mask layer's adjustments applied to the whole image: levels, midpoint, exposure, tone
// regions, vibrance, contrast and saturation, temperature and tint, colour balance, tone curve,
// presence, dehaze, colour grading; each stage skipped at neutral values. Fails only when the
// dehaze evaluation fails (renderFailed).
EngineResult<FloatImage> applyLayerAdjustments(RenderCaches& caches, FloatImage image, const MaskLayer& layer,
                                               const LocalChainContext& context);

// The layer's chain as per-pixel stages, in the chain's order and without its neutral stages,
// when no stage that reads neighbours or needs the whole image acts (tone curve, presence,
// dehaze, colour grading); nothing otherwise.
std::optional<std::vector<PixelStage>> layerPixelStages(const MaskLayer& layer, const LocalChainContext& context);

// Dehaze of the current image through the engine's evidence cache: evidence computed on a miss and
// stored under the key. Shared by the global stage and the local chains.
EngineResult<FloatImage> dehazeThroughCache(RenderCaches& caches, FloatImage image, const std::string& version, double amount,
                                            const DehazeEvidenceCacheKey& key, double detailScale);

}  // namespace ovelmere::editing
