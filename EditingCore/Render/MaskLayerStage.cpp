#include "EditingCore/Render/MaskLayerStage.h"

#include <algorithm>

#include <opencv2/core.hpp>

#include "EditingCore/ConversionModels/PresenceSemantics.h"
#include "EditingCore/Image/Parallel.h"
#include "EditingCore/Render/LocalAdjustmentChain.h"

namespace ovelmere::editing {
namespace {

void combineMasks(cv::Mat& accumulated, const cv::Mat& mask, MaskCombineMode mode)
{
    parallelRows(accumulated.rows, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            float* a = accumulated.ptr<float>(y);
            const float* m = mask.ptr<float>(y);
            for (int x = 0; x < accumulated.cols; ++x) {
                switch (mode) {
                case MaskCombineMode::add:
                    a[x] = std::max(a[x], m[x]);
                    break;
                case MaskCombineMode::intersect:
                    a[x] *= m[x];
                    break;
                case MaskCombineMode::subtract:
                    a[x] *= 1 - m[x];
                    break;
                }
            }
        }
    });
}

}  // namespace

bool isBlankMaskBitmap(const FloatImage& bitmap)
{
    for (int y = 0; y < bitmap.height(); ++y) {
        const float* p = bitmap.row(y);
        for (int x = 0; x < bitmap.width(); ++x, p += 4)
            if (p[0] != 0 || p[1] != 0 || p[2] != 0)
                return false;
    }
    return true;
}

std::optional<cv::Mat> combinedMask(RenderCaches& caches, const MaskLayer& layer, const MaskSources& sources)
{
    if (layer.components.empty())
        return std::nullopt;
    std::optional<cv::Mat> accumulated;
    bool emptySemantic = false;
    for (std::size_t k = 0; k < layer.components.size(); ++k) {
        const MaskComponent& component = layer.components[k];
        std::optional<cv::Mat> mask = componentMask(caches, component, sources);
        if (!mask)
            continue;
        bool empty = false;
        if (isSemantic(component.kind)) {
            const auto found = sources.componentMasks.find(component.id);
            empty = found != sources.componentMasks.end() && found->second && isBlankMaskBitmap(*found->second);
            const bool needsInverting = component.inverted != (component.kind == MaskKind::background);
            if (needsInverting) {
                if (empty)
                    continue;
                invertMask(*mask);
            }
        } else if (component.inverted) {
            invertMask(*mask);
        }
        if (!accumulated) {
            if (k == 0 || component.mode == MaskCombineMode::add) {
                accumulated = std::move(mask);
                emptySemantic = empty;
            }
            continue;
        }
        switch (component.mode) {
        case MaskCombineMode::add:
            emptySemantic = emptySemantic && empty;
            break;
        case MaskCombineMode::intersect:
            emptySemantic = emptySemantic || empty;
            break;
        case MaskCombineMode::subtract:
            break;
        }
        combineMasks(*accumulated, *mask, component.mode);
    }
    if (!accumulated)
        return std::nullopt;
    if (layer.inverted && !emptySemantic)
        invertMask(*accumulated);
    return accumulated;
}

void blendThroughMask(const FloatImage& input, FloatImage& background, const cv::Mat& mask)
{
    parallelRows(background.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const float* a = input.row(y);
            float* c = background.row(y);
            const float* m = mask.ptr<float>(y);
            for (int x = 0; x < background.width(); ++x, a += 4, c += 4) {
                const float w = m[x];
                for (int i = 0; i < 4; ++i)
                    c[i] += (a[i] - c[i]) * w;
            }
        }
    });
}

DehazeEvidenceCacheKey localDehazeEvidenceKey(const NegativeConversionRecipe& recipe, std::size_t index, const MaskStageContext& context)
{
    NegativeConversionRecipe upstream = recipe;
    upstream.rotationDegrees = 0;
    upstream.cropRect.reset();
    upstream.straightenDegrees = 0;
    upstream.maskCompounds.clear();
    upstream.maskLayers.resize(std::min(upstream.maskLayers.size(), index + 1));
    if (index < upstream.maskLayers.size()) {
        MaskLayer& layer = upstream.maskLayers[index];
        layer.dehaze = 0;
        layer.gradeShadowsHue = layer.gradeShadowsAmount = 0;
        layer.gradeMidtonesHue = layer.gradeMidtonesAmount = 0;
        layer.gradeHighlightsHue = layer.gradeHighlightsAmount = 0;
        layer.gradeGlobalHue = layer.gradeGlobalAmount = 0;
        layer.gradeBalance = 0;
        layer.gradeBlending = 50;
    }
    DehazeEvidenceCacheKey key;
    key.sourceIdentity = context.sourceIdentity;
    key.upstreamRecipe = std::move(upstream);
    key.componentMasks = context.maskIdentities;
    key.scopeIndex = static_cast<int64_t>(index);
    key.detailScale = context.detailScale;
    key.algorithmVersion = std::string(DehazeSemantics::id);
    return key;
}

EngineResult<FloatImage> applyMaskLayers(RenderCaches& caches, FloatImage image, const NegativeConversionRecipe& recipe,
                                         const MaskStageContext& context)
{
    caches.pruneBrushRasters(brushComponentIDs(recipe));
    if (recipe.maskLayers.empty())
        return image;
    static const ComponentMaskMap kNoMasks;
    const ComponentMaskMap& masks = context.componentMasks ? *context.componentMasks : kNoMasks;
    // Range masks read the stage's input: kept aside only when some layer has a range component.
    const bool needsRangeSource = std::any_of(recipe.maskLayers.begin(), recipe.maskLayers.end(), [](const MaskLayer& layer) {
        return std::any_of(layer.components.begin(), layer.components.end(), [](const MaskComponent& c) {
            return c.kind == MaskKind::colorRange || c.kind == MaskKind::luminanceRange;
        });
    });
    std::optional<FloatImage> rangeSource;
    FloatImage current = std::move(image);
    for (std::size_t i = 0; i < recipe.maskLayers.size(); ++i) {
        const MaskLayer& layer = recipe.maskLayers[i];
        if (!layer.enabled || !layer.hasRenderableAdjustments() || layer.components.empty())
            continue;
        if (needsRangeSource && !rangeSource)
            rangeSource = current;
        const std::optional<cv::Mat> mask = combinedMask(caches, layer, MaskSources{current, rangeSource ? *rangeSource : current, masks});
        if (!mask)
            continue;
        LocalChainContext chain;
        chain.positive = recipe.conversionStage == ConversionStage::identity;
        chain.filmType = context.filmType;
        chain.presenceVersion = recipe.presenceAlgorithmVersion;
        chain.dehazeVersion = recipe.dehazeAlgorithmVersion;
        chain.evidenceKey = localDehazeEvidenceKey(recipe, i, context);
        chain.detailScale = context.detailScale;
        EngineResult<FloatImage> adjusted = applyLayerAdjustments(caches, current, layer, chain);
        if (!adjusted.ok())
            return adjusted;
        blendThroughMask(*adjusted.value, current, *mask);
    }
    return current;
}

}  // namespace ovelmere::editing
