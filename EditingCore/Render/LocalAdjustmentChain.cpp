/*
 * Applies one mask layer's adjustments in a fixed order, in two forms that must agree.
 * applyLayerAdjustments runs each stage over the whole image, while layerPixelStages prepares the
 * same chain as a list of per-pixel functions, or declines. A change to the order, the film-type
 * gating or the highlight window in one form has to be made in the other too, or the two give
 * different pictures. Dehaze is the one stage here that can fail, and it takes its evidence from
 * the render caches.
 */
#include "EditingCore/Render/LocalAdjustmentChain.h"

#include <cmath>

#include "EditingCore/ConversionModels/PresenceSemantics.h"
#include "EditingCore/Render/DehazeEvaluator.h"
#include "EditingCore/Render/GlobalToneStages.h"
#include "EditingCore/Stages/ColorStages.h"
#include "EditingCore/Stages/ToneCurveStage.h"

namespace ovelmere::editing {

// A cached hit is used without comparing it to the image, so the key has to cover whatever shaped
// these pixels. A failed computation stores nothing, so the error is not remembered.
EngineResult<FloatImage> dehazeThroughCache(RenderCaches& caches, FloatImage image, const std::string& version, double amount,
                                            const DehazeEvidenceCacheKey& key, double detailScale)
{
    std::optional<DehazeEvidence> evidence = caches.cachedDehazeEvidence(key);
    if (!evidence) {
        const auto computed = DehazeEvaluator::computeEvidence(image, detailScale);
        if (!computed.evidence)
            return computed.error.value_or(DehazeError::evidenceRenderFailed);
        evidence = computed.evidence;
        caches.storeDehazeEvidence(*evidence, key);
    }
    auto result = DehazeEvaluator::dehazed(std::move(image), version, amount, evidence, detailScale);
    if (!result.image)
        return result.error.value_or(DehazeError::kernelUnavailable);
    return std::move(*result.image);
}

// Raw slider values decide here, whatever versions the context holds: a layer with texture 10 and
// no presence version is declined as well. An empty list is not the same as nothing: it means that
// the per-pixel stages are all neutral.
std::optional<std::vector<PixelStage>> layerPixelStages(const MaskLayer& layer, const LocalChainContext& context)
{
    const bool colour = context.filmType != FilmType::blackAndWhite;
    // On black and white film the grading does not run, so its amounts must not rule out the
    // per-pixel form.
    const bool gradingActs = colour && (layer.gradeShadowsAmount != 0 || layer.gradeMidtonesAmount != 0 ||
                                        layer.gradeHighlightsAmount != 0 || layer.gradeGlobalAmount != 0);
    if (!layer.toneCurve.isIdentity() || layer.texture != 0 || layer.clarity != 0 || layer.dehaze != 0 || gradingActs)
        return std::nullopt;
    std::vector<PixelStage> stages;
    const auto add = [&stages](std::optional<PixelStage> stage) {
        if (stage)
            stages.push_back(std::move(*stage));
    };
    add(levelsPixels(layer.blackPoint, layer.whitePoint));
    add(midpointPixels(layer.midpoint));
    add(exposurePixels(layer.exposure));
    // Positives use a highlight window of 0.87 +- 0.35, so 0.52 to 1.22; negatives use 0.95 +-
    // 0.25, so 0.70 to 1.20.
    add(toneRegionPixels(layer.shadows, layer.darks, layer.lights, layer.highlights,
                         context.positive ? kPositiveHighlightCentre : kNegativeHighlightCentre,
                         context.positive ? kPositiveHighlightHalfWidth : kNegativeHighlightHalfWidth));
    if (colour)
        add(vibrancePixels(layer.vibrance));
    add(contrastSaturationPixels(layer.contrast, layer.saturation));
    if (colour) {
        add(temperatureTintPixels(layer.temperature, layer.tint));
        add(colorBalancePixels(layer.redBalance, layer.greenBalance, layer.blueBalance));
    }
    return stages;
}

EngineResult<FloatImage> applyLayerAdjustments(RenderCaches& caches, FloatImage image, const MaskLayer& layer,
                                               const LocalChainContext& context)
{
    const bool colour = context.filmType != FilmType::blackAndWhite;
    image = levelsStage(std::move(image), layer.blackPoint, layer.whitePoint);
    image = midpointStage(std::move(image), layer.midpoint);
    image = exposureStage(std::move(image), layer.exposure);
    image = toneRegionStage(std::move(image), layer.shadows, layer.darks, layer.lights, layer.highlights,
                            context.positive ? kPositiveHighlightCentre : kNegativeHighlightCentre,
                            context.positive ? kPositiveHighlightHalfWidth : kNegativeHighlightHalfWidth);
    if (colour)
        image = vibranceStage(std::move(image), layer.vibrance);
    image = contrastSaturationStage(std::move(image), layer.contrast, layer.saturation);
    if (colour) {
        image = temperatureTintStage(std::move(image), layer.temperature, layer.tint);
        image = colorBalanceStage(std::move(image), layer.redBalance, layer.greenBalance, layer.blueBalance);
    }
    image = toneCurveStage(std::move(image), layer.toneCurve);
    image = presenceStage(std::move(image), context.presenceVersion, layer.texture, layer.clarity, context.detailScale);
    // NaN compares unequal to 0, so the finite test is what keeps a NaN slider out of the dehaze.
    if (context.dehazeVersion && *context.dehazeVersion == DehazeSemantics::id && std::isfinite(layer.dehaze) && layer.dehaze != 0 &&
        std::isfinite(context.detailScale) && context.detailScale > 0) {
        EngineResult<FloatImage> dehazed =
            dehazeThroughCache(caches, std::move(image), *context.dehazeVersion, layer.dehaze, context.evidenceKey, context.detailScale);
        if (!dehazed.ok())
            return dehazed;
        image = std::move(*dehazed.value);
    }
    // Grading follows dehaze, which lets localDehazeEvidenceKey leave the grading sliders out of
    // the evidence key.
    if (colour)
        image = layerColorGrading(std::move(image), layer);
    return image;
}

}  // namespace ovelmere::editing
