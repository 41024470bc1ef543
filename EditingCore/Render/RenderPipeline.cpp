#include "EditingCore/Render/RenderPipeline.h"

#include <algorithm>
#include <cmath>

#include "EditingCore/ConversionModels/PresenceSemantics.h"
#include "EditingCore/Image/PixelFilters.h"
#include "EditingCore/Image/SrgbTransfer.h"
#include "EditingCore/Render/GlobalToneStages.h"
#include "EditingCore/Render/LocalAdjustmentChain.h"
#include "EditingCore/Render/MaskLayerStage.h"
#include "EditingCore/Stages/ColorStages.h"
#include "EditingCore/Stages/DetailStages.h"
#include "EditingCore/Stages/GeometryStage.h"
#include "EditingCore/Stages/HealSpotStage.h"
#include "EditingCore/Stages/NegativeConversionStages.h"
#include "EditingCore/Stages/ToneCurveStage.h"

namespace ovelmere::editing {
namespace {

std::vector<HealSpot> spotsWithoutEngine(const std::vector<HealSpot>& spots)
{
    std::vector<HealSpot> kept;
    std::copy_if(spots.begin(), spots.end(), std::back_inserter(kept), [](const HealSpot& spot) { return !spot.engine; });
    return kept;
}

void lumaToAllChannels(FloatImage& image)
{
    const auto r = static_cast<float>(kLumaRed), g = static_cast<float>(kLumaGreen), b = static_cast<float>(kLumaBlue);
    ColorMatrix grey;
    grey.red = grey.green = grey.blue = {r, g, b, 0};
    applyColorMatrixInPlace(image, grey);
}

}  // namespace

std::vector<PixelStage> globalPixelStages(const NegativeConversionRecipe& recipe, bool colour)
{
    std::vector<PixelStage> stages;
    const auto add = [&stages](std::optional<PixelStage> stage) {
        if (stage)
            stages.push_back(std::move(*stage));
    };
    add(levelsPixels(recipe.blackPoint, recipe.whitePoint));
    add(midpointPixels(recipe.midpoint));
    add(exposurePixels(recipe.exposure));
    add(vibrancePixels(recipe.vibrance));
    add(contrastSaturationPixels(recipe.contrast, recipe.saturation));
    if (colour) {
        add(temperatureTintPixels(recipe.temperature, recipe.tint));
        add(colorBalancePixels(recipe.redBalance, recipe.greenBalance, recipe.blueBalance));
    }
    return stages;
}

FilmType effectiveFilmType(const NegativeConversionRecipe& recipe, const std::optional<NegativeAutoAnalysis>& analysis)
{
    if (recipe.conversionStage == ConversionStage::identity)
        return FilmType::colorNegative;
    if (recipe.filmType != FilmType::automatic)
        return recipe.filmType;
    return analysis ? analysis->detectedFilmType : FilmType::colorNegative;
}

NegativeConversionRecipe dehazeUpstreamRecipe(const NegativeConversionRecipe& recipe)
{
    NegativeConversionRecipe upstream = recipe;
    upstream.rotationDegrees = 0;
    upstream.cropRect.reset();
    upstream.straightenDegrees = 0;
    upstream.dehaze = 0;
    upstream.dehazeAlgorithmVersion = std::string(DehazeSemantics::id);
    upstream.gradeShadowsHue = upstream.gradeShadowsAmount = 0;
    upstream.gradeMidtonesHue = upstream.gradeMidtonesAmount = 0;
    upstream.gradeHighlightsHue = upstream.gradeHighlightsAmount = 0;
    upstream.gradeGlobalHue = upstream.gradeGlobalAmount = 0;
    upstream.gradeBlending = 50;
    upstream.gradeBalance = 0;
    upstream.unsharpAmount = 0;
    upstream.maskLayers.clear();
    upstream.maskCompounds.clear();
    return upstream;
}

EngineResult<FloatImage> buildRenderPipelineWithoutGeometry(RenderCaches& caches, const ImageHandle& source,
                                                            const NegativeConversionRecipe& recipe,
                                                            const std::optional<NegativeAutoAnalysis>& analysis,
                                                            const ComponentMaskMap& componentMasks, double detailScale,
                                                            RenderPasses passes)
{
    if (!source || source->empty())
        return EngineError::renderFailed;
    const FilmType filmType = effectiveFilmType(recipe, analysis);
    const bool colour = filmType != FilmType::blackAndWhite;

    // With a neutral calibration between them, a per-pixel conversion joins the global stages' pass.
    std::optional<std::vector<PixelStage>> conversion;
    if (passes == RenderPasses::fused && !calibrationMatrix(recipe) && recipe.calibShadowTint == 0)
        conversion = negativeConversionPixels(recipe, analysis);
    const std::vector<HealSpot> spots = spotsWithoutEngine(recipe.spots);
    FloatImage image;
    if (conversion) {
        std::vector<PixelStage> stages = std::move(*conversion);
        for (PixelStage& stage : globalPixelStages(recipe, colour))
            stages.push_back(std::move(stage));
        if (spots.empty()) {
            // Nothing to heal: the pass reads the source itself instead of a copy of it.
            image = FloatImage::uninitialized(source->width(), source->height());
            applyPixelStages(*source, image, stages);
        } else {
            image = healSpots(*source, spots);
            applyPixelStages(image, stages);
        }
    } else {
        image = healSpots(*source, spots);
        if (recipe.conversionStage != ConversionStage::identity && !analysis && !colour)
            lumaToAllChannels(image);  // black-and-white without points: grey, then inverted below
        image = negativeConversionChain(std::move(image), recipe, analysis);
        image = calibration(std::move(image), recipe);
        if (passes == RenderPasses::fused) {
            applyPixelStages(image, globalPixelStages(recipe, colour));
        } else {
            for (const PixelStage& stage : globalPixelStages(recipe, colour))
                applyPixelStages(image, {stage});
        }
    }
    image = monochromeMix(std::move(image), recipe);
    image = toneCurveStage(std::move(image), recipe.toneCurve);
    image = presenceStage(std::move(image), recipe.presenceAlgorithmVersion, recipe.texture, recipe.clarity, detailScale);

    const std::vector<DehazeMaskBitmapIdentity> maskIdentities = canonicalComponentMasks(componentMasks);
    if (recipe.dehazeAlgorithmVersion && *recipe.dehazeAlgorithmVersion == DehazeSemantics::id && std::isfinite(recipe.dehaze) &&
        recipe.dehaze != 0 && std::isfinite(detailScale) && detailScale > 0) {
        DehazeEvidenceCacheKey key;
        key.sourceIdentity = ObjectIdentity(source);
        key.upstreamRecipe = dehazeUpstreamRecipe(recipe);
        key.componentMasks = maskIdentities;
        key.scopeIndex = -1;
        key.detailScale = detailScale;
        key.algorithmVersion = std::string(DehazeSemantics::id);
        EngineResult<FloatImage> dehazed = dehazeThroughCache(caches, std::move(image), *recipe.dehazeAlgorithmVersion, recipe.dehaze, key,
                                                              detailScale);
        if (!dehazed.ok())
            return dehazed;
        image = std::move(*dehazed.value);
    }
    image = colorGrading(std::move(image), recipe);
    image = outputSharpening(std::move(image), recipe, detailScale);

    MaskStageContext context;
    context.filmType = filmType;
    context.componentMasks = &componentMasks;
    context.sourceIdentity = ObjectIdentity(source);
    context.maskIdentities = maskIdentities;
    context.detailScale = detailScale;
    context.passes = passes;
    return applyMaskLayers(caches, std::move(image), recipe, context);
}

EngineResult<FloatImage> buildRenderPipeline(RenderCaches& caches, const ImageHandle& source,
                                             const NegativeConversionRecipe& recipe, const std::optional<NegativeAutoAnalysis>& analysis,
                                             const ComponentMaskMap& componentMasks, double detailScale, RenderPasses passes)
{
    EngineResult<FloatImage> image =
        buildRenderPipelineWithoutGeometry(caches, source, recipe, analysis, componentMasks, detailScale, passes);
    if (!image.ok())
        return image;
    return geometry(std::move(*image.value), recipe);
}

}  // namespace ovelmere::editing
