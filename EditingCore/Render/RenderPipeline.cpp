/*
 * Walks a conversion recipe's stages over a source image in a fixed order, giving a float image or
 * an encoded preview or export bitmap. Per-pixel stages queue up in RowPass and run together row
 * by row; a stage that needs the whole image flushes the queue with take() and hands its result
 * back with put(). Geometry follows the graph, and an export's size limit follows geometry. When
 * neither applies, a fused render encodes each row as the last pass finishes it. The caches come
 * from the caller and serve the dehaze and mask stages. perPixelRenderStages returns the same
 * stages as a plain list, for recipes that need nothing else.
 */
#include "EditingCore/Render/RenderPipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "EditingCore/ConversionModels/PresenceSemantics.h"
#include "EditingCore/Image/Parallel.h"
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

// Receives each finished row of a pass over rows (row y, RGBA floats) instead of an image.
using RowSink = std::function<void(int y, const float* row)>;

// The per-pixel stages met while the graph is walked, run as one pass over rows when a stage that
// needs the whole image comes, or at the end; until the first pass the rows are read from the
// source itself. With stage-by-stage passes each stage runs over the whole image as it is added.
class RowPass {
public:
    // Keeps a reference to the source, not a copy, so the source must outlive the pass.
    RowPass(const FloatImage& source, RenderPasses passes)
        : m_source(source), m_passes(passes)
    {
    }

    // An empty optional adds nothing, so a stage that has no work costs no pass.
    void add(std::optional<PixelStage> stage)
    {
        if (!stage)
            return;
        m_pending.push_back(std::move(*stage));
        if (m_passes == RenderPasses::stageByStage)
            run(nullptr, nullptr);
    }
    void add(std::vector<PixelStage> stages)
    {
        for (PixelStage& stage : stages)
            add(std::move(stage));
    }

    // The image so far, for a stage over the whole image; hand it back with put().
    FloatImage take()
    {
        // Flushing first lets the caller's stage see the result of what was queued before it.
        // Afterwards m_image is moved from while m_taken stays true, so put() must come before the
        // next add(), take() or finish().
        run(nullptr, nullptr);
        return std::move(m_image);
    }
    // The queue is left alone: stages still pending would run on the new image. Call it before
    // adding stages or right after take().
    void put(FloatImage image)
    {
        m_image = std::move(image);
        m_taken = true;
    }

    // The last pass: the pending stages, then the mask layers, over every row, into the image
    // returned or (with a sink) handed row by row to the sink, with no image written.
    FloatImage finish(const MaskLayerRows* layers, const RowSink* sink)
    {
        // With a sink the returned image is not the result, since the last pass writes its rows to
        // the sink alone.
        run(layers, sink);
        return std::move(m_image);
    }

private:
    void run(const MaskLayerRows* layers, const RowSink* sink)
    {
        // With nothing to run, the source is still copied once, because take() and finish() move
        // m_image out and the source is const.
        if (m_pending.empty() && layers == nullptr && sink == nullptr) {
            if (!m_taken)
                put(m_source);
            return;
        }
        // Must be chosen before put() below sets m_taken; chosen afterwards, it would name the new
        // uninitialized image instead of the source.
        const FloatImage& from = m_taken ? m_image : m_source;
        FloatImage* to = nullptr;
        if (sink == nullptr) {
            // The pixels may start uninitialized because the loop copies the source row in before
            // a stage reads it.
            if (!m_taken)
                put(FloatImage::uninitialized(m_source.width(), m_source.height()));
            to = &m_image;
        }
        const int width = from.width();
        const std::size_t floats = from.rowFloats();
        parallelRows(from.height(), [&](int begin, int end) {
            // One working row per band, needed when rows go to a sink; otherwise it stays empty
            // and stages work in the image's own row.
            std::vector<float> line(to != nullptr ? 0 : floats);
            std::optional<MaskLayerRows::Scratch> scratch;
            // Each band gets its own scratch, so bands do not share working memory.
            if (layers != nullptr)
                scratch = layers->scratch();
            for (int y = begin; y < end; ++y) {
                const float* in = from.row(y);
                float* row = to != nullptr ? to->row(y) : line.data();
                // Once m_image holds the image, input and output are the same row; memcpy must not
                // be given overlapping ranges, and no copy is needed.
                if (row != in)
                    std::memcpy(row, in, floats * sizeof(float));
                // Stages run in the order they were added, each on the previous one's output.
                for (const PixelStage& stage : m_pending)
                    stage(row, width);
                if (layers != nullptr)
                    layers->apply(y, row, *scratch);
                // Rows come from separate bands, so a sink must not rely on top-down order and
                // must keep its rows independent of each other.
                if (sink != nullptr)
                    (*sink)(y, row);
            }
        });
        // Emptied so that a later pass does not apply these stages a second time.
        m_pending.clear();
    }

    const FloatImage& m_source;
    RenderPasses m_passes;
    std::vector<PixelStage> m_pending;
    FloatImage m_image;
    bool m_taken = false;  // m_image holds the image so far (else the rows still come from the source)
};

// All three matrix rows hold the same weights, so red, green and blue each become the same
// weighted sum of the old channels.
void lumaToAllChannels(FloatImage& image)
{
    const auto r = static_cast<float>(kLumaRed), g = static_cast<float>(kLumaGreen), b = static_cast<float>(kLumaBlue);
    ColorMatrix grey;
    grey.red = grey.green = grey.blue = {r, g, b, 0};
    applyColorMatrixInPlace(image, grey);
}

}  // namespace

// The order here is part of the result. renderGraph and perPixelRenderStages both take their list
// from this function, which keeps the two in step. Without colour, the temperature, tint and
// balance stages are left out.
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

// The first matching rule wins. An identity conversion counts as colour negative even if the
// recipe says blackAndWhite, so the colour stages stay in; next comes an explicit film type; the
// analysis is asked only for automatic, with colour negative as the fallback.
FilmType effectiveFilmType(const NegativeConversionRecipe& recipe, const std::optional<NegativeAutoAnalysis>& analysis)
{
    if (recipe.conversionStage == ConversionStage::identity)
        return FilmType::colorNegative;
    if (recipe.filmType != FilmType::automatic)
        return recipe.filmType;
    return analysis ? analysis->detectedFilmType : FilmType::colorNegative;
}

// Resets the dehaze amount and settings of stages that run after dehaze, so changing them leaves
// the cache key's recipe equal: dehaze 20 and dehaze 40 give the same upstream recipe. Settings
// for earlier stages, such as exposure or the tone curve, must stay, or evidence from a different
// image could be matched. A new recipe field needs the same decision.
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

// Returns nothing when the recipe has an active stage that this list cannot carry: healing,
// calibration, presence, dehaze, sharpening, mask layers or geometry. An empty list is different:
// it means there is nothing to do to a pixel.
std::optional<std::vector<PixelStage>> perPixelRenderStages(const NegativeConversionRecipe& recipe,
                                                            const std::optional<NegativeAutoAnalysis>& analysis)
{
    constexpr double detailScale = 1;
    if (!spotsWithoutEngine(recipe.spots).empty() || calibrationMatrix(recipe) || recipe.calibShadowTint != 0 ||
        !presenceIsNeutral(recipe.presenceAlgorithmVersion, recipe.texture, recipe.clarity, detailScale) ||
        (recipe.dehazeAlgorithmVersion && *recipe.dehazeAlgorithmVersion == DehazeSemantics::id && std::isfinite(recipe.dehaze) &&
         recipe.dehaze != 0) ||
        !outputSharpeningIsNeutral(recipe) || !recipe.maskLayers.empty() || !geometryIsNeutral(recipe))
        return std::nullopt;
    // Either call may come back empty for settings without a per-pixel form, and then the whole
    // request is refused rather than returning part of the stages.
    std::optional<std::vector<PixelStage>> stages = negativeConversionPixels(recipe, analysis);
    std::optional<std::vector<PixelStage>> curve = toneCurvePixels(recipe.toneCurve);
    if (!stages || !curve)
        return std::nullopt;
    const auto add = [&stages](std::optional<PixelStage> stage) {
        if (stage)
            stages->push_back(std::move(*stage));
    };
    // Same order as renderGraph: global stages, monochrome mix, tone curve, colour grading. A
    // change of order there has to be made here as well.
    for (PixelStage& stage : globalPixelStages(recipe, effectiveFilmType(recipe, analysis) != FilmType::blackAndWhite))
        add(std::move(stage));
    add(monochromeMixPixels(recipe));
    for (PixelStage& stage : *curve)
        add(std::move(stage));
    add(colorGradingPixels(recipe));
    return stages;
}

namespace {

// The graph walked: its image, or (with a sink) nothing, the last pass handing its rows to the sink.
EngineResult<FloatImage> renderGraph(RenderCaches& caches, const ImageHandle& source, const NegativeConversionRecipe& recipe,
                                     const std::optional<NegativeAutoAnalysis>& analysis, const ComponentMaskMap& componentMasks,
                                     double detailScale, RenderPasses passes, const RowSink* sink)
{
    // Checked before the source is dereferenced below.
    if (!source || source->empty())
        return EngineError::renderFailed;
    const FilmType filmType = effectiveFilmType(recipe, analysis);
    const bool colour = filmType != FilmType::blackAndWhite;
    RowPass pass(*source, passes);

    // With a neutral calibration between them, a per-pixel conversion joins the global stages' pass.
    std::optional<std::vector<PixelStage>> conversion;
    // Left empty for stage-by-stage passes, which then take the whole-image branch below.
    if (passes == RenderPasses::fused && !calibrationMatrix(recipe) && recipe.calibShadowTint == 0)
        conversion = negativeConversionPixels(recipe, analysis);
    const std::vector<HealSpot> spots = spotsWithoutEngine(recipe.spots);
    if (conversion) {
        // Runs before any stage is queued, so the conversion works on healed pixels.
        if (!spots.empty())  // otherwise the pass reads the source itself
            pass.put(healSpots(*source, spots));
        pass.add(std::move(*conversion));
    } else {
        // Calibration sits between the conversion and the global stages, so this branch finishes
        // both on a whole image before anything is queued.
        FloatImage image = healSpots(*source, spots);
        if (recipe.conversionStage != ConversionStage::identity && !analysis && !colour)
            lumaToAllChannels(image);  // black-and-white without points: grey, then inverted below
        image = negativeConversionChain(std::move(image), recipe, analysis);
        pass.put(calibration(std::move(image), recipe));
    }
    pass.add(globalPixelStages(recipe, colour));
    pass.add(monochromeMixPixels(recipe));
    // A curve without a per-pixel form flushes the queue and runs on the whole image.
    if (std::optional<std::vector<PixelStage>> curve = toneCurvePixels(recipe.toneCurve))
        pass.add(std::move(*curve));
    else
        pass.put(toneCurveStage(pass.take(), recipe.toneCurve));
    // Skipped when neutral, since take() would split the pass in two.
    if (!presenceIsNeutral(recipe.presenceAlgorithmVersion, recipe.texture, recipe.clarity, detailScale))
        pass.put(presenceStage(pass.take(), recipe.presenceAlgorithmVersion, recipe.texture, recipe.clarity, detailScale));

    const std::vector<DehazeMaskBitmapIdentity> maskIdentities = canonicalComponentMasks(componentMasks);
    // The isfinite test matters because NaN != 0 is true and would let a NaN amount through.
    if (recipe.dehazeAlgorithmVersion && *recipe.dehazeAlgorithmVersion == DehazeSemantics::id && std::isfinite(recipe.dehaze) &&
        recipe.dehaze != 0 && std::isfinite(detailScale) && detailScale > 0) {
        DehazeEvidenceCacheKey key;
        key.sourceIdentity = ObjectIdentity(source);
        // The amount is missing from the key's recipe and is passed to dehazeThroughCache
        // separately.
        key.upstreamRecipe = dehazeUpstreamRecipe(recipe);
        key.componentMasks = maskIdentities;
        key.scopeIndex = -1;
        key.detailScale = detailScale;
        key.algorithmVersion = std::string(DehazeSemantics::id);
        // take() runs the queued stages first, so dehaze receives the image that the key's
        // upstream recipe describes.
        EngineResult<FloatImage> dehazed = dehazeThroughCache(caches, pass.take(), *recipe.dehazeAlgorithmVersion, recipe.dehaze, key,
                                                              detailScale);
        if (!dehazed.ok())
            return dehazed;
        pass.put(std::move(*dehazed.value));
    }
    pass.add(colorGradingPixels(recipe));
    if (!outputSharpeningIsNeutral(recipe))
        pass.put(outputSharpening(pass.take(), recipe, detailScale));

    MaskStageContext context;
    context.filmType = filmType;
    context.componentMasks = &componentMasks;
    context.sourceIdentity = ObjectIdentity(source);
    context.maskIdentities = maskIdentities;
    context.detailScale = detailScale;
    context.passes = passes;
    std::optional<MaskLayerRows> layers;
    // May come back empty even for a fused render; the mask layers then run over the whole image
    // below.
    if (passes == RenderPasses::fused)
        layers = MaskLayerRows::of(caches, *source, recipe, context);
    if (!layers) {
        EngineResult<FloatImage> masked = applyMaskLayers(caches, pass.take(), recipe, context);
        if (!masked.ok())
            return masked;
        pass.put(std::move(*masked.value));
    }
    // When layers is set, the mask layers run in this last pass, after the stages still queued.
    return pass.finish(layers ? &*layers : nullptr, sink);
}

}  // namespace

EngineResult<FloatImage> buildRenderPipelineWithoutGeometry(RenderCaches& caches, const ImageHandle& source,
                                                            const NegativeConversionRecipe& recipe,
                                                            const std::optional<NegativeAutoAnalysis>& analysis,
                                                            const ComponentMaskMap& componentMasks, double detailScale,
                                                            RenderPasses passes)
{
    return renderGraph(caches, source, recipe, analysis, componentMasks, detailScale, passes, nullptr);
}

// Geometry comes last, so mask layers are applied in the source's own frame, before rotation or
// cropping.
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

namespace {

// The graph encoded into a bitmap of `Bitmap`'s type: without geometry or resizing, the last pass
// encodes each row as it finishes by `encodeRow` (no float image is written); otherwise
// `encodeImage` takes the image.
template <typename Bitmap, typename EncodeRow, typename EncodeImage>
EngineResult<Bitmap> encodedRender(RenderCaches& caches, const ImageHandle& source, const NegativeConversionRecipe& recipe,
                                   const std::optional<NegativeAutoAnalysis>& analysis, const ComponentMaskMap& componentMasks,
                                   double detailScale, RenderPasses passes, bool resizes, const EncodeRow& encodeRow,
                                   const EncodeImage& encodeImage)
{
    // A null or empty source fails this test and goes the ordinary way, where renderGraph reports
    // renderFailed.
    if (passes == RenderPasses::fused && !resizes && source && !source->empty() && geometryIsNeutral(recipe)) {
        Bitmap bitmap{source->width(), source->height(), {}};
        // Sized up front because the sink writes straight into it. A 3000 x 2000 source needs
        // 24,000,000 codes at 12,000 per row, so row 2 starts at code 24,000; each row has its own
        // slice, and bands never write to the same place.
        bitmap.rgba.resize(source->pixelCount() * 4);
        const std::size_t codesPerRow = static_cast<std::size_t>(bitmap.width) * 4;
        const RowSink sink = [&](int y, const float* row) { encodeRow(row, bitmap.rgba.data() + codesPerRow * y, bitmap.width); };
        EngineResult<FloatImage> rendered = renderGraph(caches, source, recipe, analysis, componentMasks, detailScale, passes, &sink);
        // Only success or failure matters here; the pixels are already in the bitmap.
        if (!rendered.ok())
            return *rendered.error;
        return bitmap;
    }
    EngineResult<FloatImage> image = buildRenderPipeline(caches, source, recipe, analysis, componentMasks, detailScale, passes);
    if (!image.ok())
        return *image.error;
    return encodeImage(*image.value);
}

}  // namespace

EngineResult<PreviewBitmap> buildPreviewBitmap(RenderCaches& caches, const ImageHandle& source, const NegativeConversionRecipe& recipe,
                                               const std::optional<NegativeAutoAnalysis>& analysis, const ComponentMaskMap& componentMasks,
                                               double detailScale, RenderPasses passes, PreviewLayout layout)
{
    // Any layout other than rgba is encoded as premultiplied BGRA.
    const auto encodeRow = layout == PreviewLayout::rgba ? encodePreviewPixels : encodePremultipliedBgraPixels;
    EngineResult<PreviewBitmap> bitmap =
        encodedRender<PreviewBitmap>(caches, source, recipe, analysis, componentMasks, detailScale, passes, false, encodeRow,
                                     [layout](const FloatImage& image) { return previewBitmap(image, layout); });
    // The row-by-row path creates the bitmap with the default rgba layout, so the real one has to
    // be recorded here.
    if (bitmap.ok())
        bitmap.value->layout = layout;
    return bitmap;
}

EngineResult<ExportBitmap> buildExportBitmap(RenderCaches& caches, const ImageHandle& source, const NegativeConversionRecipe& recipe,
                                             const std::optional<NegativeAutoAnalysis>& analysis, std::optional<int> maxLongEdge,
                                             const ComponentMaskMap& componentMasks, RenderPasses passes)
{
    // Without geometry the image has the source's size.
    const bool reduces = source && reducesLongEdge(source->width(), source->height(), maxLongEdge);
    // A size limit that would reduce the source rules out row-by-row encoding. The limit itself is
    // applied after geometry, so it measures the cropped image: with a limit of 3000, an uncropped
    // 6000 x 4000 source becomes 3000 x 2000, while a crop 2500 wide and 2000 high keeps its size.
    // The lambda takes a non-const reference so that it can move the image instead of copying it.
    return encodedRender<ExportBitmap>(caches, source, recipe, analysis, componentMasks, 1, passes, reduces, encodeExportPixels,
                                       [maxLongEdge](FloatImage& image) { return exportBitmap(limitLongEdgeLanczos(std::move(image), maxLongEdge)); });
}

}  // namespace ovelmere::editing
