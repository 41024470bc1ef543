/*
 * Checks that the render's faster paths give the same picture as running its stages one at a time.
 * The first test renders a set of sources and edits with fused and with separate passes, and
 * compares the float images and then the encoded bitmaps. The second applies the stages from
 * perPixelRenderStages to the source row by row and expects exactly the full render, then checks
 * which edits make that function return nothing. editedRecipe supplies the edits for both.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "EditingCore/ConversionModels/PresenceSemantics.h"
#include "EditingCore/Engine/ConversionEngine.h"
#include "EditingCore/Render/RenderOutputs.h"
#include "EditingCore/Render/RenderPipeline.h"
#include "EditingCore/Render/testing/RenderFixtures.h"

namespace ovelmere::editing {
namespace {

using testing::handleOf;

// Largest |difference| of any channel, alpha included.
double largestDifference(const FloatImage& a, const FloatImage& b)
{
    double largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int c = 0; c < 4; ++c)
                largest = std::max(largest, static_cast<double>(std::abs(a.pixel(x, y)[c] - b.pixel(x, y)[c])));
    return largest;
}

// The two ends differ in x as well as in y, so the mask changes along each row and not just from
// one row to the next.
MaskComponent linear(double startY, double endY)
{
    MaskComponent c(MaskKind::linearGradient);
    c.startX = 0.2;
    c.startY = startY;
    c.endX = 0.4;
    c.endY = endY;
    return c;
}

// Unequal radii and a 25 degree turn keep the ellipse out of line with the rows, so a mistake in
// the row-by-row drawing cannot hide behind symmetry.
MaskComponent radial(double x, double y, MaskCombineMode mode, bool inverted)
{
    MaskComponent c(MaskKind::radialGradient);
    c.centerX = x;
    c.centerY = y;
    c.radiusX = 0.3;
    c.radiusY = 0.2;
    c.feather = 0.6;
    c.radialAngleDegrees = 25;
    c.mode = mode;
    c.inverted = inverted;
    return c;
}

// Tone and colour everywhere, and layers whose masks combine every way: gradients added,
// intersected, subtracted and inverted, a brush, a feathered gradient, an inverted layer, tone
// regions and levels in a layer, and (last) a layer with a tone curve, which cannot run by rows.
NegativeConversionRecipe editedRecipe(bool withCurveLayer)
{
    // The global sliders set here are moved off their defaults because neutral stages are left out
    // of the pass and would go untested.
    NegativeConversionRecipe recipe;
    recipe.blackPoint = 0.02;
    recipe.whitePoint = 0.97;
    recipe.midpoint = 1.1;
    recipe.exposure = 0.3;
    recipe.vibrance = 15;
    recipe.contrast = 20;
    recipe.saturation = 10;
    // Temperature, tint and colour balance act on colour film alone, so the black-and-white cases
    // run without these stages.
    recipe.temperature = 8;
    recipe.tint = -4;
    recipe.redBalance = 6;
    recipe.toneCurve.masterPoints = {{0, 0}, {0.4, 0.47}, {1, 1}};

    MaskLayer sky;
    sky.components = {linear(0.1, 0.6), radial(0.5, 0.3, MaskCombineMode::intersect, false),
                      radial(0.8, 0.2, MaskCombineMode::subtract, true)};
    sky.exposure = -0.5;
    sky.saturation = 15;
    sky.highlights = -40;
    sky.blackPoint = 0.01;
    MaskLayer subject;
    MaskComponent brush(MaskKind::brush);
    brush.brushStrokes.push_back(MaskBrushStroke({{0.3, 0.5}, {0.7, 0.6}}, 0.08, 0.5, 0.8, false));
    MaskComponent feathered = linear(0.9, 0.5);
    feathered.edgeFeather = 0.4;
    feathered.mode = MaskCombineMode::add;
    subject.components = {brush, feathered};
    subject.inverted = true;
    subject.exposure = 0.4;
    subject.contrast = 10;
    subject.temperature = 5;
    subject.vibrance = -20;
    subject.midpoint = 0.9;
    recipe.maskLayers = {sky, subject};
    // Added at the end, so the other two layers have been applied before the render meets the one
    // that cannot run by rows.
    if (withCurveLayer) {
        MaskLayer curved;
        curved.components = {radial(0.4, 0.6, MaskCombineMode::add, false)};
        curved.toneCurve.masterPoints = {{0, 0}, {0.5, 0.6}, {1, 1}};
        curved.saturation = -30;
        recipe.maskLayers.push_back(curved);
    }
    return recipe;
}

// Largest difference of any code of two bitmaps of the same size.
template <typename Bitmap>
int largestCodeDifference(const Bitmap& a, const Bitmap& b)
{
    // These are expectations and not assertions because a function that returns a value cannot use
    // the fatal kind. The loop therefore still runs after a mismatch and stops at the shorter
    // buffer.
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.rgba.size(), b.rgba.size());
    int largest = 0;
    for (std::size_t i = 0; i < std::min(a.rgba.size(), b.rgba.size()); ++i)
        largest = std::max(largest, std::abs(static_cast<int>(a.rgba[i]) - static_cast<int>(b.rgba[i])));
    return largest;
}

// The fused render (per-pixel stages in one pass per row, mask layers drawn and applied row by row,
// bitmaps encoded as the last pass finishes each row) gives the stage-by-stage render's values on
// colour and black-and-white negatives and a positive.
TEST(FusedRender, MatchesTheStageByStageRender)
{
    const FloatImage positive = testing::makeTestPositive(300, 200);
    struct Case {
        const char* name;
        ImageHandle source;
        bool analyse;
        ConversionStage stage;
    };
    // The sources cover colour film, black-and-white film recognised through an analysis,
    // black-and-white film named by the recipe, and a positive that skips inversion.
    const Case cases[] = {
        {"colour negative", handleOf(testing::negativeOf(positive, {0.86, 0.56, 0.34}, 1.7)), true, ConversionStage::logDensity},
        {"black-and-white negative", handleOf(testing::negativeOf(testing::makeTestPositive(300, 200, true), {0.78, 0.8, 0.83}, 1.9)),
         true, ConversionStage::logDensity},
        {"black-and-white without analysis", handleOf(testing::negativeOf(positive, {0.78, 0.8, 0.83}, 1.9)), false,
         ConversionStage::logDensity},
        {"positive", handleOf(positive), false, ConversionStage::identity},
    };
    // Each variant steers the render down a different route: layers that can run by rows, a layer
    // that cannot together with a heal spot, and a monochrome image with grading and a crop.
    enum class Variant { layers, curveLayerAndSpot, monochromeGradingAndCrop };
    const auto engine = std::make_unique<ConversionEngine>(true, FaceRectangleDetector{});
    for (const Case& c : cases) {
        std::optional<NegativeAutoAnalysis> analysis;
        if (c.analyse) {
            // Waits for the analysis to finish, since the renders below need its result.
            EngineResult<NegativeAutoAnalysis> analysed = engine->analyzeNegative(c.source, NegativeAnalysisOptions{}).get();
            ASSERT_TRUE(analysed.ok()) << c.name;
            analysis = *analysed.value;
        }
        for (const Variant variant : {Variant::layers, Variant::curveLayerAndSpot, Variant::monochromeGradingAndCrop}) {
            NegativeConversionRecipe recipe = editedRecipe(variant == Variant::curveLayerAndSpot);
            recipe.conversionStage = c.stage;
            // Without an analysis the automatic film type would be colour, so the recipe has to
            // name black-and-white itself.
            if (std::string(c.name) == "black-and-white without analysis")
                recipe.filmType = FilmType::blackAndWhite;
            if (variant == Variant::curveLayerAndSpot) {  // and a spot to heal before the first pass
                HealSpot spot;
                spot.x = 0.3;
                spot.y = 0.4;
                spot.radius = 0.03;
                spot.sourceDX = 0.1;
                recipe.spots = {spot};
            }
            if (variant == Variant::monochromeGradingAndCrop) {  // grey by hue, then tinted again
                recipe.monochrome = true;
                recipe.monoRed = 40;
                recipe.monoBlue = -30;
                recipe.gradeShadowsHue = 220;
                recipe.gradeShadowsAmount = 30;
                recipe.gradeHighlightsHue = 40;
                recipe.gradeHighlightsAmount = 20;
                // A crop rules out encoding rows as the last pass finishes them, so in this
                // variant the bitmaps are made from a float image. The other two variants exercise
                // the direct encoding.
                recipe.cropRect = StoredRect{0.1, 0.2, 0.6, 0.5};
            }
            const std::string name = std::string(c.name) + " / variant " + std::to_string(static_cast<int>(variant));
            // Both renders get the same source, recipe, analysis and caches and differ in the
            // passes argument alone.
            const EngineResult<FloatImage> fused = buildRenderPipeline(engine->caches(), c.source, recipe, analysis, {}, 1);
            const EngineResult<FloatImage> staged =
                buildRenderPipeline(engine->caches(), c.source, recipe, analysis, {}, 1, RenderPasses::stageByStage);
            ASSERT_TRUE(fused.ok() && staged.ok()) << name;
            // This check covers alpha and values outside 0...1, which the encoded comparison
            // ignores or clamps.
            EXPECT_LT(largestDifference(*fused.value, *staged.value), 1e-6) << name;
            // Stricter in the shadows: the sRGB curve has a slope of 12.92 near black, so a linear
            // difference of 1e-6 there is about 0.003 of an 8-bit code, far over this limit.
            EXPECT_LT(testing::encodedDifference(*fused.value, *staged.value, 0).maximum, 1e-6) << name;

            const EngineResult<PreviewBitmap> preview = buildPreviewBitmap(engine->caches(), c.source, recipe, analysis, {}, 1);
            // No long-edge limit is given, so the export is not reduced and can be compared with
            // the staged image pixel by pixel.
            const EngineResult<ExportBitmap> exported = buildExportBitmap(engine->caches(), c.source, recipe, analysis, std::nullopt, {});
            ASSERT_TRUE(preview.ok() && exported.ok()) << name;
            // One code is allowed because a tiny difference can push a value to the other side of
            // a rounding step, as with 127.4999 and 127.5001.
            EXPECT_LE(largestCodeDifference(*preview.value, previewBitmap(*staged.value)), 1) << name;
            EXPECT_LE(largestCodeDifference(*exported.value, exportBitmap(*staged.value)), 1) << name;
        }
    }
}

// The per-pixel stages applied to each row of the source give the render's very values, for a
// positive with tone regions and for colour and black-and-white negatives; an edit with anything
// that reads other pixels or changes the image's shape gets none.
TEST(FusedRender, PerPixelStagesGiveTheRenderRowByRow)
{
    const FloatImage positive = testing::makeTestPositive(120, 80);
    const auto engine = std::make_unique<ConversionEngine>(true, FaceRectangleDetector{});
    NegativeConversionRecipe edits = editedRecipe(false);
    // Mask layers would make perPixelRenderStages return nothing, so they are taken out; the rest
    // of the edit works on each pixel alone.
    edits.maskLayers.clear();
    edits.gradeShadowsHue = 220;
    edits.gradeShadowsAmount = 30;
    // The recipes are built by copying, so the order matters: the grading set above reaches this
    // one and, through it, the monochrome one, and the negatives as well. The tone regions set
    // below stay with the positives.
    NegativeConversionRecipe regions = edits;
    regions.conversionStage = ConversionStage::identity;
    regions.shadows = 25;
    regions.highlights = -40;
    // A default recipe on a positive checks the case without edits, where the source should come
    // through unchanged.
    NegativeConversionRecipe plain;
    plain.conversionStage = ConversionStage::identity;
    NegativeConversionRecipe monochrome = regions;
    monochrome.monochrome = true;
    monochrome.monoRed = 40;
    struct Case {
        const char* name;
        ImageHandle source;
        bool analyse;
        NegativeConversionRecipe recipe;
    };
    NegativeConversionRecipe negative = edits;
    negative.conversionStage = ConversionStage::logDensity;
    NegativeConversionRecipe blackAndWhite = negative;
    blackAndWhite.filmType = FilmType::blackAndWhite;
    const Case cases[] = {
        {"positive, nothing to do", handleOf(positive), false, plain},
        {"positive with tone regions", handleOf(positive), false, regions},
        {"positive in monochrome", handleOf(positive), false, monochrome},
        {"colour negative", handleOf(testing::negativeOf(positive, {0.86, 0.56, 0.34}, 1.7)), true, negative},
        {"black-and-white negative", handleOf(testing::negativeOf(testing::makeTestPositive(120, 80, true), {0.78, 0.8, 0.83}, 1.9)),
         true, blackAndWhite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<NegativeAutoAnalysis> analysis;
        if (c.analyse) {
            EngineResult<NegativeAutoAnalysis> analysed = engine->analyzeNegative(c.source, NegativeAnalysisOptions{}).get();
            ASSERT_TRUE(analysed.ok());
            analysis = *analysed.value;
        }
        // An empty list would still count as an answer here; nothing at all means that the edit
        // cannot be rendered by rows.
        const std::optional<std::vector<PixelStage>> stages = perPixelRenderStages(c.recipe, analysis);
        ASSERT_TRUE(stages);
        const EngineResult<FloatImage> whole = buildRenderPipeline(engine->caches(), c.source, c.recipe, analysis, {}, 1);
        ASSERT_TRUE(whole.ok());
        // The handle's image is const and is also the input of the full render, so the stages work
        // on a copy.
        FloatImage rows = *c.source;
        // A row goes through all the stages before the next one starts, as it would when rows
        // arrive one by one. A stage that needed a neighbouring row would give a different result.
        for (int y = 0; y < rows.height(); ++y)
            for (const PixelStage& stage : *stages)
                stage(rows.row(y), rows.width());
        // The sizes are asserted first because std::equal reads as many values from the second
        // image as the first one has.
        ASSERT_EQ(rows.width(), whole.value->width());
        ASSERT_EQ(rows.height(), whole.value->height());
        // Exact equality of all four channels, with no tolerance: the fused render and the row
        // stages must do the same arithmetic in the same order.
        EXPECT_TRUE(std::equal(rows.data(), rows.data() + rows.pixelCount() * 4, whole.value->data()));
    }

    // Each change is made to a fresh copy of `regions`, which the loop above has shown to be
    // accepted, so a refusal comes from that one change.
    const auto refused = [&](const char* name, const std::function<void(NegativeConversionRecipe&)>& change) {
        SCOPED_TRACE(name);
        NegativeConversionRecipe recipe = regions;
        change(recipe);
        EXPECT_FALSE(perPixelRenderStages(recipe, std::nullopt));
    };
    // A default spot is enough, as the list merely has to be non-empty.
    refused("a heal spot", [](NegativeConversionRecipe& r) { r.spots = {HealSpot{}}; });
    refused("clarity", [](NegativeConversionRecipe& r) {
        // The algorithm version is set along with the amount so that the stage counts as active.
        r.clarity = 30;
        r.presenceAlgorithmVersion = std::string(PresenceSemantics::id);
    });
    refused("dehaze", [](NegativeConversionRecipe& r) {
        r.dehaze = 20;
        // Dehaze passes the image through for a version it does not know, so the amount alone
        // might be taken as neutral.
        r.dehazeAlgorithmVersion = std::string(DehazeSemantics::id);
    });
    refused("output sharpening", [](NegativeConversionRecipe& r) { r.unsharpAmount = 50; });
    refused("a mask layer", [](NegativeConversionRecipe& r) { r.maskLayers = editedRecipe(false).maskLayers; });
    refused("a crop", [](NegativeConversionRecipe& r) { r.cropRect = StoredRect{0.1, 0.2, 0.6, 0.5}; });
    refused("a rotation", [](NegativeConversionRecipe& r) { r.rotationDegrees = 90; });
    refused("a calibration", [](NegativeConversionRecipe& r) { r.calibRedHue = 20; });
    // The refusals all run without an analysis, which a positive does not need. Switching to
    // inversion makes its absence matter.
    refused("an inversion without analysis", [](NegativeConversionRecipe& r) { r.conversionStage = ConversionStage::logDensity; });
}

}  // namespace
}  // namespace ovelmere::editing
