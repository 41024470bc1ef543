/*
 * Checks how mask components become one layer mask, how layers change an image in turn, and how a
 * mask is previewed as a bitmap. Small builders make gradients that split the frame in known
 * halves, and the tests sample pixels far from the ramps, where values are plain 0 or 1. Bitmaps
 * for detected kinds must be placed in the shared map under the component's id before a mask is
 * asked for. The layer tests feed flat grey 0.2, so the expected results can be worked out by
 * hand.
 */
#include <gtest/gtest.h>

#include "EditingCore/Render/MaskLayerStage.h"
#include "EditingCore/Engine/RenderEntries.h"
#include "EditingCore/Render/RenderPipeline.h"
#include "EditingCore/Render/testing/RenderFixtures.h"

namespace ovelmere::editing {
namespace {

using testing::handleOf;

// Left half selected (1 up to x = 0.45, 0 from x = 0.55 on).
MaskComponent leftHalf(MaskCombineMode mode = MaskCombineMode::add)
{
    // On the 40-pixel image the ramp runs from x = 18 to x = 22. Equal y values make it purely
    // horizontal, so a whole column shares one value.
    MaskComponent c(MaskKind::linearGradient);
    c.startX = 0.45;
    c.endX = 0.55;
    c.startY = c.endY = 0.5;
    c.mode = mode;
    return c;
}

// Top half selected.
MaskComponent topHalf(MaskCombineMode mode)
{
    MaskComponent c(MaskKind::linearGradient);
    c.startY = 0.45;
    c.endY = 0.55;
    c.startX = c.endX = 0.5;
    c.mode = mode;
    return c;
}

// Start and end coincide, so the gradient has no direction and yields no mask at all, which is
// different from a mask full of zeros.
MaskComponent degenerate(MaskCombineMode mode = MaskCombineMode::add)
{
    MaskComponent c(MaskKind::linearGradient);
    c.startX = c.endX = 0.5;
    c.startY = c.endY = 0.5;
    c.mode = mode;
    return c;
}

// Holds what a mask needs. The one grey image fills both image slots of MaskSources, and tests add
// bitmaps to masks before calling combined(), which returns nullopt if no component could start a
// mask.
struct Stage {
    std::unique_ptr<ConversionEngine> engine = std::make_unique<ConversionEngine>(true, FaceRectangleDetector{});
    FloatImage image = testing::flatImage(40, 40, 0.2f, 0.2f, 0.2f);
    ComponentMaskMap masks{};

    std::optional<cv::Mat> combined(const MaskLayer& layer) { return combinedMask(engine->caches(), layer, MaskSources{image, image, masks}); }
};

MaskLayer layerOf(std::vector<MaskComponent> components)
{
    MaskLayer layer;
    layer.components = std::move(components);
    return layer;
}

TEST(MaskLayerStage, AMaskIsBlankWhenItsEightBitRenderingHasNoSetByte)
{
    struct Case { const char* name; Rgba pixel; bool blank; };
    // Only colour bytes count: opaque black is blank although its alpha is set, and green with
    // alpha 0 is not. A value of 0.001 gives 0.255 of a step and so becomes byte 0, while 1/255
    // gives byte 1.
    const Case cases[] = {
        {"black, opaque", {0, 0, 0, 1}, true},
        {"black, transparent", {0, 0, 0, 0}, true},
        {"one step of 255", {1.0f / 255, 1.0f / 255, 1.0f / 255, 1}, false},
        {"below half a step", {0.001f, 0.001f, 0.001f, 1}, true},
        {"green only", {0, 0.5f, 0, 1}, false},
        {"blue only", {0, 0, 0.5f, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FloatImage mask(9, 7, Rgba{0, 0, 0, 1});
        // This is the last pixel of the 9 x 7 image, so a scan that stopped a row or a column
        // early would miss it.
        mask.set(8, 6, c.pixel);
        EXPECT_EQ(isBlankMaskBitmap(mask), c.blank);
        EXPECT_EQ(isBlankMaskBitmap(handleOf(mask)), c.blank);
    }
    // What cannot be examined is not blank.
    EXPECT_FALSE(isBlankMaskBitmap(FloatImage()));
    EXPECT_FALSE(isBlankMaskBitmap(ImageHandle()));
}

TEST(MaskLayerStage, ComponentsCombineByTheirModes)
{
    Stage s;
    // Quadrants sampled: (row, column) top-left, top-right, bottom-left, bottom-right.
    const auto quadrants = [](const cv::Mat& m) {
        // Indices 5 and 35 lie well outside the ramps at 18 to 22, which is why exact float
        // comparison works below.
        return std::array<float, 4>{m.at<float>(5, 5), m.at<float>(5, 35), m.at<float>(35, 5), m.at<float>(35, 35)};
    };
    struct Case {
        const char* name;
        std::vector<MaskComponent> components;
        std::optional<std::array<float, 4>> expected;
    };
    // In the sampling order the left half is {1, 0, 1, 0} and the top half {1, 1, 0, 0}.
    // Subtracting the second from the first leaves {0, 0, 1, 0}. An unusable component is passed
    // over, so the next one meets an empty state: an add can start the mask there, an intersect
    // cannot.
    const std::vector<Case> cases{
        {"add is the union", {leftHalf(), topHalf(MaskCombineMode::add)}, std::array<float, 4>{1, 1, 1, 0}},
        {"intersect is the product", {leftHalf(), topHalf(MaskCombineMode::intersect)}, std::array<float, 4>{1, 0, 0, 0}},
        {"subtract removes", {leftHalf(), topHalf(MaskCombineMode::subtract)}, std::array<float, 4>{0, 0, 1, 0}},
        {"first mode ignored", {leftHalf(MaskCombineMode::subtract)}, std::array<float, 4>{1, 0, 1, 0}},
        {"nothing to intersect with", {degenerate(), topHalf(MaskCombineMode::intersect)}, std::nullopt},
        {"a later add starts the mask", {degenerate(), topHalf(MaskCombineMode::add)}, std::array<float, 4>{1, 1, 0, 0}},
        {"no usable component", {degenerate()}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto mask = s.combined(layerOf(c.components));
        // Must stop the test on a mismatch, because the block below dereferences both optionals
        // after testing only one.
        ASSERT_EQ(mask.has_value(), c.expected.has_value()) << c.name;
        if (mask) {
            EXPECT_EQ(quadrants(*mask), *c.expected) << c.name;
        }
    }
    MaskLayer inverted = layerOf({leftHalf()});
    // Layer inversion works on the combined result, turning {1, 0, 1, 0} into {0, 1, 0, 1}.
    inverted.inverted = true;
    EXPECT_EQ(quadrants(*s.combined(inverted)), (std::array<float, 4>{0, 1, 0, 1}));
}

TEST(MaskLayerStage, EmptyDetectionsNeverBecomeFullSelections)
{
    Stage s;
    MaskComponent background(MaskKind::background);
    // A background mask is the inverse of its bitmap, so an all-zero bitmap, meaning nothing was
    // found, would otherwise turn into a selection of the whole frame.
    s.masks[background.id] = handleOf(testing::flatImage(40, 40, 0, 0, 0));
    EXPECT_FALSE(s.combined(layerOf({background})));  // inverting the blank bitmap would select all
    background.inverted = true;                        // the bitmap itself: all zero
    EXPECT_EQ(cv::countNonZero(*s.combined(layerOf({background}))), 0);

    MaskComponent subject(MaskKind::subject);
    s.masks[subject.id] = handleOf(testing::flatImage(40, 40, 0, 0, 0));
    MaskLayer layer = layerOf({subject});
    // Inverting the layer would set all 1600 pixels, so the inversion is held back while the only
    // component is a blank detection.
    layer.inverted = true;
    EXPECT_EQ(cv::countNonZero(*s.combined(layer)), 0);  // not inverted
    layer.components.push_back(leftHalf());
    EXPECT_FLOAT_EQ(s.combined(layer)->at<float>(5, 35), 1);  // with a gradient added it is
}

TEST(MaskLayerStage, LayersApplyInOrderAndSkipWhatCannotAct)
{
    Stage s;
    NegativeConversionRecipe recipe;
    // Keeps the conversion out of the way, so that the expected values follow from the layers'
    // exposure alone.
    recipe.conversionStage = ConversionStage::identity;
    MaskStageContext context;
    context.componentMasks = &s.masks;

    MaskComponent brush(MaskKind::brush);
    brush.brushStrokes.push_back(MaskBrushStroke({{0.5, 0.5}}, 0.05, 0.5, 1, false));
    // Puts one raster in the cache for a brush that no layer of the recipe uses, so the count of 0
    // below shows that the call itself dropped it.
    s.engine->caches().storeBrushRaster(std::make_shared<BrushRaster>(), brush.id, {});
    EngineResult<FloatImage> out = applyMaskLayers(s.engine->caches(), s.image, recipe, context);
    EXPECT_EQ(out.value->at(20, 20).r, 0.2f);  // no layers: unchanged, brush cache emptied
    EXPECT_EQ(s.engine->caches().brushRasterCacheCount(), 0u);

    MaskLayer left = layerOf({leftHalf()});
    left.exposure = 1;
    MaskLayer top = layerOf({topHalf(MaskCombineMode::add)});
    top.exposure = 1;
    MaskLayer disabled = layerOf({leftHalf()});
    // Exposure is in stops, so this layer would multiply the left half by 8 if it were applied.
    disabled.exposure = 3;
    disabled.enabled = false;
    MaskLayer huesOnly = layerOf({leftHalf()});
    // Hue, blending and balance without any grade amount change no pixel, so the layer can be
    // skipped.
    huesOnly.gradeShadowsHue = 200;
    huesOnly.gradeBlending = 80;
    huesOnly.gradeBalance = 30;
    // The two inactive layers sit between the active ones: skipping them must not end the run. Top
    // left becomes 0.2 x 2 x 2 = 0.8.
    recipe.maskLayers = {left, disabled, huesOnly, top};
    out = applyMaskLayers(s.engine->caches(), s.image, recipe, context);
    ASSERT_TRUE(out.ok());
    EXPECT_NEAR(out.value->at(5, 5).r, 0.8, 1e-6);    // both layers: the second acts on the first's result
    EXPECT_NEAR(out.value->at(35, 5).r, 0.4, 1e-6);   // top only
    EXPECT_NEAR(out.value->at(5, 35).r, 0.4, 1e-6);   // left only
    EXPECT_NEAR(out.value->at(35, 35).r, 0.2, 1e-6);  // neither
}

TEST(MaskLayerStage, BlackAndWhiteFilmLeavesOutTheLocalColourStages)
{
    Stage s;
    NegativeConversionRecipe recipe;
    MaskStageContext context;
    context.componentMasks = &s.masks;
    // Sets colour controls only, so leaving out the colour stages must give back exactly 0.2.
    MaskLayer warm = layerOf({leftHalf()});
    warm.temperature = 40;
    warm.redBalance = 30;
    warm.vibrance = 50;
    warm.gradeGlobalHue = 30;
    warm.gradeGlobalAmount = 50;
    recipe.maskLayers = {warm};
    // Both ways of running the stages have to make the same choice by film type.
    for (const RenderPasses passes : {RenderPasses::fused, RenderPasses::stageByStage}) {
        context.passes = passes;
        context.filmType = FilmType::colorNegative;
        const Rgba colour = applyMaskLayers(s.engine->caches(), s.image, recipe, context).value->at(5, 5);
        EXPECT_GT(colour.r, colour.b);  // warmed
        context.filmType = FilmType::blackAndWhite;
        const Rgba grey = applyMaskLayers(s.engine->caches(), s.image, recipe, context).value->at(5, 5);
        EXPECT_FLOAT_EQ(grey.r, 0.2f);
        EXPECT_FLOAT_EQ(grey.b, 0.2f);
    }
    // The context still holds black-and-white film and the stage-by-stage passes from the end of
    // the loop, so one stop gives 0.2 x 2 = 0.4.
    recipe.maskLayers[0].exposure = 1;  // the tone stages still act
    EXPECT_NEAR(applyMaskLayers(s.engine->caches(), s.image, recipe, context).value->at(5, 5).r, 0.4, 1e-6);
}

TEST(MaskPreview, WhiteOnBlackInThePreviewsGeometry)
{
    const auto engine = std::make_unique<ConversionEngine>(true, FaceRectangleDetector{});
    const ImageHandle source = handleOf(testing::makeTestPositive(80, 40));
    NegativeConversionRecipe recipe;
    recipe.conversionStage = ConversionStage::identity;

    MaskLayer layer = layerOf({leftHalf()});
    layer.enabled = false;  // previewed all the same
    EngineResult<PreviewBitmap> preview = renderMaskPreview(*engine, layer, recipe, source, std::nullopt, {}).get();
    ASSERT_TRUE(preview.ok());
    ASSERT_EQ(preview.value->width, 80);
    // Captures preview by reference, so it reads whichever result was assigned last, and a pointer
    // from it must not be kept across a new render. Rows are packed at four bytes a pixel: (5, 20)
    // starts at (20 x 80 + 5) x 4 = 6420.
    const auto pixel = [&](int x, int y) { return &preview.value->rgba[(static_cast<std::size_t>(y) * preview.value->width + x) * 4]; };
    EXPECT_EQ(pixel(5, 20)[0], 255);
    EXPECT_EQ(pixel(5, 20)[2], 255);
    EXPECT_EQ(pixel(5, 20)[3], 255);
    EXPECT_EQ(pixel(75, 20)[0], 0);
    EXPECT_EQ(pixel(75, 20)[3], 255);

    recipe.cropRect = StoredRect{0.25, 0.25, 0.5, 0.5};
    // A layer without components still succeeds and gives opaque black at the cropped size, half
    // of 80 x 40 each way.
    preview = renderMaskPreview(*engine, MaskLayer{}, recipe, source, std::nullopt, {}).get();
    ASSERT_TRUE(preview.ok());
    EXPECT_EQ(preview.value->width, 40);
    EXPECT_EQ(preview.value->height, 20);
    // The lambda counts bytes as it goes, so it depends on being called in order: every fourth
    // byte is alpha and must be 255, the rest 0.
    EXPECT_TRUE(std::all_of(preview.value->rgba.begin(), preview.value->rgba.end(), [n = 0](uint8_t v) mutable {
        return (n++ % 4 == 3) ? v == 255 : v == 0;
    }));

    // A luminance range reads the recipe's rendered colours: exposure +2 lifts the chart's greys in.
    MaskComponent bright(MaskKind::luminanceRange);
    bright.rangeLower = 0.6;
    // Without the crop the preview is 80 x 40 again, which the pixel positions below rely on.
    recipe.cropRect.reset();
    recipe.exposure = 2;
    preview = renderMaskPreview(*engine, layerOf({bright}), recipe, source, std::nullopt, {}).get();
    ASSERT_TRUE(preview.ok());
    EXPECT_EQ(pixel(40, 8)[0], 255);  // mid ramp (about 0.2 linear) times 4
    EXPECT_EQ(pixel(1, 1)[0], 0);     // the black surround stays out
}

}  // namespace
}  // namespace ovelmere::editing
