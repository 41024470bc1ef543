/*
 * Drives a real ConversionEngine through its futures and compares the results with hand-computed
 * values or with direct calls to the render functions. Each request is followed by get(), which
 * waits for the queue, so the test thread looks at caches and results only when no render is
 * running. Some tests call through the NegativeConversionEngine interface, to cover the shorter
 * entries as well as the full ones.
 */
#include "EditingCore/Engine/ConversionEngine.h"

#include <gtest/gtest.h>

#include "EditingCore/Image/SrgbTransfer.h"
#include "EditingCore/Render/RenderOutputs.h"
#include "EditingCore/Render/RenderPipeline.h"

using namespace ovelmere::editing;

namespace {

// Makes an opaque image of one gray value. Each call allocates a new image, so tests that compare
// handles must keep the one they passed in.
ImageHandle image(float value = 0.5F, int width = 8, int height = 6)
{
    return std::make_shared<const FloatImage>(width, height, Rgba{value, value, value, 1});
}

}  // namespace

// A render drops cached rasters whose component is no longer a brush in the recipe. The layer also
// holds a gradient, so pruning has to cope with a layer of mixed kinds.
TEST(BrushRasterCache, RendersPruneToTheRecipesBrushComponents)
{
    ConversionEngine engine(true);
    MaskComponent brush;
    brush.kind = MaskKind::brush;
    MaskComponent gradient;
    gradient.kind = MaskKind::linearGradient;
    MaskLayer layer;
    layer.components = {brush, gradient};
    NegativeConversionRecipe recipe;
    recipe.conversionStage = ConversionStage::identity;
    recipe.maskLayers = {layer};

    const auto raster = std::make_shared<const BrushRaster>();
    engine.caches().storeBrushRaster(raster, brush.id, {});
    // The random id matches no component, so the cache now holds two rasters and the render must
    // bring it down to one.
    engine.caches().storeBrushRaster(raster, Uuid::random(), {});  // a deleted component
    ASSERT_TRUE(engine.render(image(), recipe, std::nullopt).get().ok());
    EXPECT_EQ(engine.caches().brushRasterCacheCount(), 1U);
    EXPECT_TRUE(engine.caches().cachedBrushRaster(brush.id, {}, 0, 0));

    // With no layers left, the raster that survived the first render has no owner either, and the
    // count falls from 1 to 0.
    recipe.maskLayers.clear();
    ASSERT_TRUE(engine.render(image(), recipe, std::nullopt).get().ok());
    EXPECT_EQ(engine.caches().brushRasterCacheCount(), 0U);
}

TEST(ConversionEngine, ServesTheProtocolOnItsRenderQueue)
{
    ConversionEngine concrete(true);
    NegativeConversionEngine& engine = concrete;
    EXPECT_TRUE(concrete.hardSceneMasksAtZeroEdge());
    EXPECT_TRUE(concrete.renderQueueLabel().ends_with("Vantelle.render"));

    // Without an analysis the conversion inverts.
    const auto rendered = engine.render(image(0.25F), NegativeConversionRecipe(), std::nullopt).get();
    ASSERT_TRUE(rendered.ok());
    // Inversion gives 1 - 0.25 = 0.75.
    EXPECT_NEAR((*rendered.value)->at(0, 0).g, 0.75F, 1e-6);

    const auto exported = engine.renderExportImage(image(0.25F, 40, 20), NegativeConversionRecipe(), std::nullopt, 10).get();
    ASSERT_TRUE(exported.ok());
    // A cap of 10 on the longer side of 40 x 20 scales by 1/4, which makes the height 5.
    EXPECT_EQ((*exported.value)->width(), 10);
    EXPECT_EQ((*exported.value)->height(), 5);
    const auto uncapped = engine.renderExportImage(image(0.25F, 40, 20), NegativeConversionRecipe(), std::nullopt, std::nullopt).get();
    EXPECT_EQ((*uncapped.value)->width(), 40);

    // No spots: the very source comes back; spots: a new image with them healed.
    const ImageHandle unhealed = image();
    const auto healed = engine.renderHealedSource(unhealed, {}).get();
    ASSERT_TRUE(healed.ok());
    // Compares the handles, not the pixels, so an equal copy would fail.
    EXPECT_EQ(*healed.value, unhealed);
    HealSpot spot;
    spot.x = 0.5;
    spot.y = 0.5;
    spot.radius = 0.1;
    const auto spotted = engine.renderHealedSource(unhealed, {spot}).get();
    ASSERT_TRUE(spotted.ok());
    EXPECT_NE(*spotted.value, unhealed);
    // Neighbouring pixels are 0.5 too, so healing a flat image must leave this value as it was;
    // the differing handle above is what shows that a new image was made.
    EXPECT_EQ((*spotted.value)->at(3, 3).r, 0.5F);

    const auto analysis = engine.analyzeNegative(image(0.4F, 32, 32), NegativeAnalysisOptions()).get();
    ASSERT_TRUE(analysis.ok());
    // The three channels are equal across the image, so there is no color that could suggest
    // another film type.
    EXPECT_EQ(analysis.value->detectedFilmType, FilmType::blackAndWhite);

    // A null source is reported through the future, with the failure belonging to the entry
    // called.
    EXPECT_EQ(engine.render(nullptr, NegativeConversionRecipe(), std::nullopt).get().error, EngineFailure{EngineError::renderFailed});
    EXPECT_EQ(engine.analyzeNegative(nullptr, NegativeAnalysisOptions()).get().error, EngineFailure{EngineError::analysisFailed});
    // A tenth of 8 x 6 is 0.8 x 0.6 pixels, less than one pixel either way.
    EXPECT_EQ(concrete.sampleFilmBase(image(), {0, 0, 0.1, 0.1}).get().error, EngineFailure{FilmBaseSampleError::rectangleTooSmall});
    EXPECT_TRUE(concrete.sampleFilmBase(image(0.5F, 32, 32), {0, 0, 1, 1}).get().ok());
}

TEST(ConversionEngine, RendersTheWholeGraph)
{
    // Exposure, levels and geometry act in the engine's own entries exactly as in the graph.
    NegativeConversionRecipe recipe;
    recipe.conversionStage = ConversionStage::identity;
    recipe.exposure = 1;
    recipe.blackPoint = 0.05;
    recipe.rotationDegrees = 90;
    const ImageHandle source = image(0.2F, 8, 6);
    // An empty detector is enough, since the render entries do not use it.
    ConversionEngine engine(true, FaceRectangleDetector{});
    const auto rendered = engine.render(source, recipe, std::nullopt, {}, 0.5).get();
    ASSERT_TRUE(rendered.ok());
    // Separate caches make the expected image an independent render, not one that reuses what the
    // engine has just stored.
    RenderCaches caches(true);
    const EngineResult<FloatImage> expected = buildRenderPipeline(caches, source, recipe, std::nullopt, {}, 0.5);
    ASSERT_TRUE(expected.ok());
    const FloatImage& image = **rendered.value;
    // The quarter turn swaps the sides, 8 x 6 to 6 x 8.
    ASSERT_EQ(image.width(), 6);
    ASSERT_EQ(image.height(), 8);
    EXPECT_EQ(image.width(), expected.value->width());
    // Guards against both renders agreeing merely because neither applied the exposure.
    EXPECT_GT(image.at(2, 2).g, 0.3F);  // brighter than the source's 0.2
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.at(x, y).g, expected.value->at(x, y).g) << x << "," << y;
}

TEST(ConversionEngine, TheProtocolExportReducesWithLanczos)
{
    // Stripes three pixels wide: a box average and Lanczos reduce them to different values.
    auto stripes = std::make_shared<FloatImage>(40, 20);
    for (int y = 0; y < stripes->height(); ++y)
        for (int x = 0; x < stripes->width(); ++x)
            stripes->set(x, y, (x / 3) % 2 ? Rgba{0.9F, 0.8F, 0.7F, 1} : Rgba{0.1F, 0.2F, 0.3F, 1});
    NegativeConversionRecipe positive;
    positive.conversionStage = ConversionStage::identity;
    ConversionEngine concrete(true, FaceRectangleDetector{});
    NegativeConversionEngine& engine = concrete;
    const auto full = engine.renderExportImage(stripes, positive, std::nullopt, std::nullopt).get();
    // 40 / 13 is about 3.08, so output pixels do not line up with the stripes and the choice of
    // filter shows in the values.
    const auto reduced = engine.renderExportImage(stripes, positive, std::nullopt, 13).get();
    ASSERT_TRUE(full.ok() && reduced.ok());
    // Reducing the uncapped export by hand must match the capped one, which holds only if the cap
    // is applied after the graph. The handle refers to a const image, so a copy is made for the
    // reduction.
    const FloatImage expected = limitLongEdgeLanczos(FloatImage(**full.value), 13);
    const FloatImage& image = **reduced.value;
    ASSERT_EQ(image.width(), expected.width());
    ASSERT_EQ(image.height(), expected.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_NEAR(image.at(x, y).r, expected.at(x, y).r, 1e-6) << x << "," << y;
}
