/*
 * Renders a recipe's mask layers in order, each layer working on the result of the one before.
 * applyMaskLayers first tries, for fused passes, to build MaskLayerRows, which takes each row
 * through all layers in one go. Where that declines, it goes layer by layer over the whole image:
 * combinedMask, then applyLayerAdjustments, then blendThroughMask. The combining rules and the
 * blend formula exist in both forms and have to stay equal, or the picture would depend on the
 * path taken.
 */
#include "EditingCore/Render/MaskLayerStage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <opencv2/core.hpp>

#include "EditingCore/ConversionModels/MaskBitmap.h"
#include "EditingCore/ConversionModels/PresenceSemantics.h"
#include "EditingCore/Image/Parallel.h"
#include "EditingCore/Image/PixelPlanes.h"
#include "EditingCore/Render/LocalAdjustmentChain.h"

namespace ovelmere::editing {
namespace {

// Both masks must have the same size. With 0.8 accumulated and 0.25 coming in, add keeps the
// larger, 0.8, intersect gives 0.8 x 0.25 = 0.2 and subtract gives 0.8 x 0.75 = 0.6.
// combinedMaskRow repeats these formulas for single rows.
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

// The index is the layer's position in recipe.maskLayers with skipped layers counted, because the
// evidence key cuts the recipe at that position.
LocalChainContext chainContext(const NegativeConversionRecipe& recipe, std::size_t index, const MaskStageContext& context)
{
    LocalChainContext chain;
    chain.positive = recipe.conversionStage == ConversionStage::identity;
    chain.filmType = context.filmType;
    chain.presenceVersion = recipe.presenceAlgorithmVersion;
    chain.dehazeVersion = recipe.dehazeAlgorithmVersion;
    chain.evidenceKey = localDehazeEvidenceKey(recipe, index, context);
    chain.detailScale = context.detailScale;
    return chain;
}

// Range masks read the stage's input, which a pass over rows does not keep.
bool needsRangeSource(const NegativeConversionRecipe& recipe)
{
    // Layers that do not render are looked at too, so a range component in a disabled layer is
    // enough for true.
    return std::any_of(recipe.maskLayers.begin(), recipe.maskLayers.end(), [](const MaskLayer& layer) {
        return std::any_of(layer.components.begin(), layer.components.end(), [](const MaskComponent& c) {
            return c.kind == MaskKind::colorRange || c.kind == MaskKind::luminanceRange;
        });
    });
}

// Both forms ask this one test, so they skip the same layers.
bool rendersLayer(const MaskLayer& layer)
{
    return layer.enabled && layer.hasRenderableAdjustments() && !layer.components.empty();
}

// The layers as one pass over rows when every layer that renders has a per-pixel chain and a mask
// drawn from positions alone (gradients and brushes, which read no pixels): the masks and chains
// then give each row the same values the layer-by-layer form gives. Nothing otherwise.
std::optional<std::vector<MaskLayerRows::Layer>> rowLayers(RenderCaches& caches, const FloatImage& image,
                                                           const NegativeConversionRecipe& recipe, const MaskStageContext& context,
                                                           const ComponentMaskMap& masks)
{
    std::vector<MaskLayerRows::Layer> layers;
    for (std::size_t i = 0; i < recipe.maskLayers.size(); ++i) {
        const MaskLayer& layer = recipe.maskLayers[i];
        if (!rendersLayer(layer))
            continue;
        for (const MaskComponent& component : layer.components)
            if (component.kind != MaskKind::linearGradient && component.kind != MaskKind::radialGradient && component.kind != MaskKind::brush)
                return std::nullopt;
        // The chain is checked before this layer's masks are drawn, so a layer that does not
        // qualify costs no raster of its own.
        std::optional<std::vector<PixelStage>> stages = layerPixelStages(layer, chainContext(recipe, i, context));
        if (!stages)
            return std::nullopt;
        MaskLayerRows::Layer row;
        row.stages = std::move(*stages);
        row.inverted = layer.inverted;
        for (std::size_t k = 0; k < layer.components.size(); ++k) {
            const MaskComponent& component = layer.components[k];
            MaskLayerRows::Part part;
            // A gradient without edge feather is evaluated row by row when needed. Brushes and
            // feathered gradients are drawn whole here, once, and only read afterwards.
            if (component.kind != MaskKind::brush && component.edgeFeather == 0) {
                part.rows = GradientMaskRows::of(component, image.width(), image.height());
                if (!part.rows)
                    continue;
            } else {
                std::optional<cv::Mat> mask = componentMask(caches, component, MaskSources{image, image, masks});
                if (!mask)
                    continue;
                part.whole = std::move(*mask);
            }
            part.inverted = component.inverted;
            part.mode = component.mode;
            // The first mask kept becomes the base and its mode is ignored. Only component 0 or an
            // add component may be the base, since there is nothing yet to intersect with or
            // subtract from. If component 0 gives no mask, a subtract after it is dropped and a
            // later add starts the mask, as in combinedMask.
            if (row.parts.empty()) {
                if (k != 0 && component.mode != MaskCombineMode::add)
                    continue;
                part.first = true;
            }
            row.parts.push_back(std::move(part));
        }
        // A layer left without parts has no mask and changes nothing, so it is dropped, as
        // applyMaskLayers does when combinedMask gives nothing.
        if (!row.parts.empty())
            layers.push_back(std::move(row));
    }
    return layers;
}

// The first x from `x` on whose mask value is 0 (`zero`) or is not, or `end`; -0 is 0, NaN is not.
int nextMaskValue(const float* mask, int x, int end, bool zero)
{
#if defined(__SSE2__)
    for (; x + 4 <= end; x += 4) {
        // One bit per value, the lowest bit for the lowest x. For 0, 0, 0.5, 0 the zero bits are
        // 1011 (11); looking for a value that is not 0 leaves 0100, whose trailing zero count of 2
        // gives x + 2. The comparison is false for NaN, as in the scalar loop below.
        const int zeros = _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(mask + x), _mm_setzero_ps()));
        if (const int found = zero ? zeros : ~zeros & 0xF)
            return x + __builtin_ctz(static_cast<unsigned>(found));
    }
#endif
    // Handles the last values that do not fill a group of four, or the whole range without SSE2.
    while (x < end && (mask[x] == 0) != zero)
        ++x;
    return x;
}

#if defined(__SSE2__)
#pragma GCC push_options
#pragma GCC target("avx2")
// c += (a - c) x w, two pixels a register; returns how many pixels it did.
int blendEightLanes(const float* a, float* c, const float* w, int count)
{
    // An odd count leaves its last pixel to the caller. The instructions need a processor with
    // AVX2, so apply asks runsEightLanes before calling.
    int k = 0;
    for (; k + 2 <= count; k += 2, a += 8, c += 8) {
        const __m256 current = _mm256_loadu_ps(c);
        // The first argument fills the upper half, so the weight of the second pixel comes first.
        // Each weight is repeated over the four channels of its pixel.
        const __m256 weight = _mm256_set_m128(_mm_set1_ps(w[k + 1]), _mm_set1_ps(w[k]));
        // Multiply and add stay separate steps, so the rounding matches the four-lane loop in
        // apply.
        _mm256_storeu_ps(c, _mm256_add_ps(current, _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(a), current), weight)));
    }
    return k;
}
#pragma GCC pop_options
#endif

}  // namespace

// The part marked first overwrites the mask, so the buffer needs no clearing between layers or
// rows, but that part must come first in the list, as rowLayers arranges. The mask and scratch
// buffers each hold one row and must not overlap.
void MaskLayerRows::combinedMaskRow(const Layer& layer, int y, float* mask, float* scratch) const
{
    const int width = m_width;
    for (const Part& part : layer.parts) {
        if (part.first && part.rows && !part.inverted) {  // drawn straight into the mask
            part.rows->evaluate(y, mask);
            continue;
        }
        // Points either at the scratch row or straight into the stored raster. That raster serves
        // every thread, so inversion is applied to the value read and never written back.
        const float* m = scratch;
        if (part.rows)
            part.rows->evaluate(y, scratch);
        else
            m = part.whole.ptr<float>(y);
        if (part.first) {
            for (int x = 0; x < width; ++x)
                mask[x] = part.inverted ? 1 - m[x] : m[x];
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const float v = part.inverted ? 1 - m[x] : m[x];
            switch (part.mode) {
            case MaskCombineMode::add:
                mask[x] = std::max(mask[x], v);
                break;
            case MaskCombineMode::intersect:
                mask[x] *= v;
                break;
            case MaskCombineMode::subtract:
                mask[x] *= 1 - v;
                break;
            }
        }
    }
    // Layer inversion comes last, on the combined value: inverting the parts instead would give
    // another mask wherever several are combined.
    if (layer.inverted)
        for (int x = 0; x < width; ++x)
            mask[x] = 1 - mask[x];
}

// Runs of pixels the mask leaves out (0) are neither adjusted nor blended: they keep their values, as
// the blend would give them, and an adjustment that overflows outside the mask cannot reach them.
void MaskLayerRows::apply(int y, float* row, Scratch& scratch) const
{
    const int width = m_width;
    std::vector<float>& mask = scratch.mask;
    for (const Layer& layer : m_layers) {
        combinedMaskRow(layer, y, mask.data(), scratch.part.data());
        // Walks the runs of non-zero mask values. For 0, 0.5, 1, 0, 0.2 the runs are pixels 1 to 2
        // and pixel 4; the search for a run's end starts at x + 1 because x is already known to be
        // non-zero.
        for (int x = nextMaskValue(mask.data(), 0, width, false); x < width;) {
            const int runEnd = nextMaskValue(mask.data(), x + 1, width, true);
            const int count = runEnd - x;
            float* c = row + static_cast<std::size_t>(x) * 4;
            // The stages work in place, so they get a copy: the blend still needs the unadjusted
            // pixels in the row.
            std::copy(c, c + static_cast<std::size_t>(count) * 4, scratch.adjusted.begin());
            // A stage sees the run as if it began at pixel 0, which is right only for stages that
            // ignore position and neighbours.
            for (const PixelStage& stage : layer.stages)
                stage(scratch.adjusted.data(), count);
            const float* a = scratch.adjusted.data();
            const float* w = mask.data() + x;
            int i = 0;
#if defined(__SSE2__)
            if (runsEightLanes()) {
                i = blendEightLanes(a, c, w, count);
                a += static_cast<std::ptrdiff_t>(i) * 4;
                c += static_cast<std::ptrdiff_t>(i) * 4;
            }
#endif
            // Finishes what the wider loop left, or does the whole run. All four channels are
            // blended: from 0.2 towards 0.6 at weight 0.25 gives 0.3.
            for (; i < count; ++i, a += 4, c += 4) {
#if defined(__SSE2__)
                const __m128 current = _mm_loadu_ps(c);
                _mm_storeu_ps(c, _mm_add_ps(current, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(a), current), _mm_set1_ps(w[i]))));
#else
                for (int k = 0; k < 4; ++k)
                    c[k] += (a[k] - c[k]) * w[i];
#endif
            }
            x = nextMaskValue(mask.data(), runEnd, width, false);
        }
    }
}

// Each band of rows gets its own scratch buffers, since bands run at the same time. The image must
// have the size given to MaskLayerRows::of, because stored rasters are read by row number.
void MaskLayerRows::applyTo(FloatImage& image) const
{
    parallelRows(image.height(), [&](int begin, int end) {
        Scratch rowScratch = scratch();
        for (int y = begin; y < end; ++y)
            apply(y, image.row(y), rowScratch);
    });
}

MaskLayerRows::Scratch MaskLayerRows::scratch() const
{
    const auto width = static_cast<std::size_t>(m_width);
    // Four floats per pixel for the adjusted copy, then one float per pixel for each of the two
    // mask rows; a run can be as long as the whole row.
    return {std::vector<float>(width * 4), std::vector<float>(width), std::vector<float>(width)};
}

// Nothing means that the caller must take the layer-by-layer form. Only the size of the extent
// matters for the accepted mask kinds, and the image itself is left unchanged, so the fallback
// starts from the same pixels.
std::optional<MaskLayerRows> MaskLayerRows::of(RenderCaches& caches, const FloatImage& extent, const NegativeConversionRecipe& recipe,
                                               const MaskStageContext& context)
{
    caches.pruneBrushRasters(brushComponentIDs(recipe));
    if (needsRangeSource(recipe))
        return std::nullopt;
    // Static, so that the reference to the empty map stays valid when the context brings no masks.
    static const ComponentMaskMap kNoMasks;
    std::optional<std::vector<Layer>> layers = rowLayers(caches, extent, recipe, context, context.componentMasks ? *context.componentMasks : kNoMasks);
    if (!layers)
        return std::nullopt;
    MaskLayerRows rows;
    rows.m_layers = std::move(*layers);
    rows.m_width = extent.width();
    return rows;
}

// An empty bitmap counts as not blank, so a mask without pixels is not taken for one that selected
// nothing.
bool isBlankMaskBitmap(const FloatImage& bitmap)
{
    if (bitmap.empty())
        return false;
    // One 8-bit row at a time, so that a mask that selects something answers early.
    std::vector<uint8_t> bytes(static_cast<std::size_t>(bitmap.width()) * 3);
    for (int y = 0; y < bitmap.height(); ++y) {
        const float* p = bitmap.row(y);
        uint8_t* out = bytes.data();
        // Only the first three channels count. Values above 1 are held at 255, and negative values
        // and NaN become 0. Rounding decides what counts as something: 0.001 gives 0.255 and so 0,
        // while 0.5 gives 127.5 and so 128.
        for (int x = 0; x < bitmap.width(); ++x, p += 4)
            for (int c = 0; c < 3; ++c)
                *out++ = p[c] > 0 ? static_cast<uint8_t>(std::lround(std::min(p[c], 1.0f) * 255.0f)) : 0;
        // A view of a single row with 24 bits per pixel and no padding, so its stride is three
        // times the width.
        const BitmapBytesView row{bitmap.width(), 1, 24, bitmap.width() * int64_t(3), std::span<const uint8_t>(bytes)};
        if (!MaskBitmap::isBlank(row))
            return false;
    }
    return true;
}

// A null handle is not blank either.
bool isBlankMaskBitmap(const ImageHandle& bitmap)
{
    return bitmap && isBlankMaskBitmap(*bitmap);
}

// Gives nothing when no component yields a usable base, and the caller then skips the layer. Along
// with the mask it tracks whether the selection is empty because a semantic mask found nothing,
// which decides how inversion is treated.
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
            // The background kind is itself an inverted selection, so the two inversions cancel: a
            // plain background is inverted, an inverted background is not.
            const bool needsInverting = component.inverted != (component.kind == MaskKind::background);
            if (needsInverting) {
                // Inverting a mask that found nothing would select the whole image, so the
                // component is left out instead.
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
        // A union is empty only when both sides are, an intersection as soon as one side is.
        // Subtracting leaves the flag as it was.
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
    // An empty semantic selection stays empty under layer inversion; otherwise its zeros would
    // become ones and the layer would act on the whole image.
    if (layer.inverted && !emptySemantic)
        invertMask(*accumulated);
    return accumulated;
}

// The input holds the adjusted pixels. The background holds the unadjusted ones and receives the
// result, so it must still be the image that the adjustments started from.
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

// Builds a key from what shapes the image just before this layer's dehaze. Settings that are
// cleared here can change and the cached evidence is still found; a new setting that acts earlier
// in the chain must stay in the key, or stale evidence would be used.
DehazeEvidenceCacheKey localDehazeEvidenceKey(const NegativeConversionRecipe& recipe, std::size_t index, const MaskStageContext& context)
{
    NegativeConversionRecipe upstream = recipe;
    upstream.rotationDegrees = 0;
    upstream.cropRect.reset();
    upstream.straightenDegrees = 0;
    upstream.maskCompounds.clear();
    // Later layers cannot affect this one. With index 2 of five layers, layers 0 to 2 remain.
    upstream.maskLayers.resize(std::min(upstream.maskLayers.size(), index + 1));
    if (index < upstream.maskLayers.size()) {
        MaskLayer& layer = upstream.maskLayers[index];
        // The amount is applied after the evidence is computed, so moving the dehaze slider reuses
        // the evidence. The grading fields follow for the same reason, as grading runs after
        // dehaze.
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
    // Masks shape the blends of the layers before this one, so their identities belong to the key.
    key.componentMasks = context.maskIdentities;
    key.scopeIndex = static_cast<int64_t>(index);
    key.detailScale = context.detailScale;
    key.algorithmVersion = std::string(DehazeSemantics::id);
    return key;
}

EngineResult<FloatImage> applyMaskLayers(RenderCaches& caches, FloatImage image, const NegativeConversionRecipe& recipe,
                                         const MaskStageContext& context)
{
    if (context.passes == RenderPasses::fused) {
        // The rows are only built here, not applied, so on failure the image goes unchanged into
        // the loop below.
        if (const std::optional<MaskLayerRows> rows = MaskLayerRows::of(caches, image, recipe, context)) {
            rows->applyTo(image);
            return image;
        }
    }
    caches.pruneBrushRasters(brushComponentIDs(recipe));
    if (recipe.maskLayers.empty())
        return image;
    static const ComponentMaskMap kNoMasks;
    const ComponentMaskMap& masks = context.componentMasks ? *context.componentMasks : kNoMasks;
    // The input is kept aside for range masks only when some layer has a range component.
    const bool keepsRangeSource = needsRangeSource(recipe);
    std::optional<FloatImage> rangeSource;
    FloatImage current = std::move(image);
    for (std::size_t i = 0; i < recipe.maskLayers.size(); ++i) {
        const MaskLayer& layer = recipe.maskLayers[i];
        if (!rendersLayer(layer))
            continue;
        // Copied just before the first layer that renders, while the current image is still the
        // stage's input. Range masks of later layers then select by the original values, not by
        // what earlier layers made of them.
        if (keepsRangeSource && !rangeSource)
            rangeSource = current;
        const std::optional<cv::Mat> mask = combinedMask(caches, layer, MaskSources{current, rangeSource ? *rangeSource : current, masks});
        if (!mask)
            continue;
        // The current image is passed as a copy, because the blend below needs it unadjusted. A
        // failure ends the stage with the error and discards the layers already blended.
        EngineResult<FloatImage> adjusted = applyLayerAdjustments(caches, current, layer, chainContext(recipe, i, context));
        if (!adjusted.ok())
            return adjusted;
        blendThroughMask(*adjusted.value, current, *mask);
    }
    return current;
}

}  // namespace ovelmere::editing
