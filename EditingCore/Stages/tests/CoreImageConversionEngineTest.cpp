/*
 * Exercises the conversion engine from outside: its two caches, its asynchronous calls and its
 * replaceable render graph. Small helpers build flat images, keys, evidence and strokes that
 * differ in one chosen value, so a lookup can miss for one reason at a time. Cache tests store and
 * look up entries directly, while render tests wait on the returned futures before they inspect a
 * result.
 */
#include "EditingCore/Stages/CoreImageConversionEngine.h"

#include <gtest/gtest.h>

#include "EditingCore/Image/SrgbTransfer.h"

using namespace ovelmere::editing;

namespace {

ImageHandle image(float value = 0.5F, int width = 8, int height = 6)
{
    // Allocates a new object on each call. The identity tests rely on this: equal arguments give
    // equal pixels but different keys.
    return std::make_shared<const FloatImage>(width, height, Rgba{value, value, value, 1});
}

DehazeEvidenceCacheKey keyFor(const ImageHandle& source, int64_t scope = 0)
{
    // Fields not set here keep their defaults, so two keys for the same source and scope are
    // equal.
    DehazeEvidenceCacheKey key;
    key.sourceIdentity = ObjectIdentity(source);
    key.scopeIndex = scope;
    key.algorithmVersion = "dehaze-v1";
    return key;
}

DehazeEvidence evidence(double red)
{
    // Red airlight is the one value that varies, and it serves as a tag that tells which store an
    // entry came from.
    return {"dehaze-v1", red, 0.5, 0.5, 64, 48, 100, 7};
}

MaskBrushStroke stroke(double x)
{
    return MaskBrushStroke({{x, 0.5}}, 0.02, 0.5, 1, false);
}

Uuid uuidWithFirstByte(uint8_t first)
{
    // The other 15 bytes stay zero, so the first byte alone decides how two ids sort.
    std::array<uint8_t, 16> bytes{};
    bytes[0] = first;
    return Uuid(bytes);
}

}  // namespace

TEST(DehazeEvidenceCache, EvictsInInsertionOrderAndKeepsTheFirstEvidence)
{
    CoreImageConversionEngine engine(true);
    const ImageHandle source = image();
    // Scopes 0 to 63 fill the cache to its limit of 64 entries, so the store of scope 64 further
    // down must push one out.
    for (int64_t scope = 0; scope < 64; ++scope)
        engine.storeDehazeEvidence(evidence(static_cast<double>(scope)), keyFor(source, scope));
    // If lookups moved an entry to the back, scope 1 would be evicted later instead of scope 0.
    EXPECT_EQ(engine.cachedDehazeEvidence(keyFor(source, 0))->redAirlight, 0.0);  // a lookup does not refresh

    engine.storeDehazeEvidence(evidence(99), keyFor(source, 3));  // present: unchanged, not moved
    EXPECT_EQ(engine.cachedDehazeEvidence(keyFor(source, 3))->redAirlight, 3.0);

    engine.storeDehazeEvidence(evidence(64), keyFor(source, 64));
    EXPECT_FALSE(engine.cachedDehazeEvidence(keyFor(source, 0)));
    EXPECT_TRUE(engine.cachedDehazeEvidence(keyFor(source, 3)));
    const auto order = engine.dehazeEvidenceCacheOrder();
    // Asserted before front and back are read, as neither may be called on an empty container.
    ASSERT_EQ(order.size(), 64U);
    EXPECT_EQ(order.front().scopeIndex, 1);
    EXPECT_EQ(order.back().scopeIndex, 64);
}

TEST(DehazeEvidenceCacheKey, ComparesIdentitiesNotPixels)
{
    const ImageHandle source = image();
    const ImageHandle twin = image();  // same pixels, another object
    EXPECT_EQ(keyFor(source), keyFor(source));
    EXPECT_NE(keyFor(source), keyFor(twin));
    EXPECT_EQ(std::hash<DehazeEvidenceCacheKey>{}(keyFor(source)), std::hash<DehazeEvidenceCacheKey>{}(keyFor(source)));

    const Uuid first = uuidWithFirstByte(0x10), second = uuidWithFirstByte(0xA0);
    const ImageHandle maskA = image(1), maskB = image(0);
    // This map lists the higher id first and the other map gets the lower one first, so the
    // comparison does not depend on insertion order.
    ComponentMaskMap one{{second, maskB}, {first, maskA}};
    ComponentMaskMap other;
    other.emplace(first, maskA);
    other.emplace(second, maskB);
    const auto canonical = canonicalComponentMasks(one);
    EXPECT_EQ(canonical, canonicalComponentMasks(other));
    EXPECT_EQ(canonical.front().componentID, first);
    // The new image has the same pixels as maskB, so only the changed object can make the lists
    // differ.
    other[second] = image(0);  // same component, another bitmap object
    EXPECT_NE(canonical, canonicalComponentMasks(other));

    // A key naming a freed image never matches a later image, even at the same address.
    CoreImageConversionEngine engine(true);
    ImageHandle freed = image();
    const DehazeEvidenceCacheKey stale = keyFor(freed);
    engine.storeDehazeEvidence(evidence(1), stale);
    // Drops the last owner of the image. The weak references in the stored key and in stale keep
    // its control block alive, so the identity stays distinct from that of the next image.
    freed.reset();
    const ImageHandle fresh = image();
    EXPECT_FALSE(engine.cachedDehazeEvidence(keyFor(fresh)));

    DehazeEvidenceCacheKey negativeZero = keyFor(source), positiveZero = keyFor(source);
    // -0.0 and 0.0 compare equal although their bits differ. A hash over the raw bits would break
    // the rule that equal keys hash alike, and lookups could miss.
    negativeZero.detailScale = -0.0;
    positiveZero.detailScale = 0.0;
    EXPECT_EQ(negativeZero, positiveZero);
    EXPECT_EQ(std::hash<DehazeEvidenceCacheKey>{}(negativeZero), std::hash<DehazeEvidenceCacheKey>{}(positiveZero));
}

TEST(BrushRasterCache, ExactAndContinuedReuse)
{
    CoreImageConversionEngine engine(true);
    const Uuid component = Uuid::random();
    const std::vector<MaskBrushStroke> two{stroke(0.1), stroke(0.2)};
    auto raster = std::make_shared<const BrushRaster>(BrushRaster{.width = 4, .height = 2, .bytesPerRow = 4, .pixels = std::vector<uint8_t>(8, 7)});
    engine.storeBrushRaster(raster, component, {two, 4, 2});

    // Compares pointers, so an exact hit must return the stored raster itself, not an equal copy.
    EXPECT_EQ(engine.cachedBrushRaster(component, two, 4, 2), raster);
    EXPECT_FALSE(engine.cachedBrushRasterPrefix(component, two, 4, 2));  // equal strokes: exact, not continued

    std::vector<MaskBrushStroke> three = two;
    three.push_back(stroke(0.3));
    EXPECT_FALSE(engine.cachedBrushRaster(component, three, 4, 2));
    // The two stored strokes begin this list of three, so their raster can be continued: a count
    // of 2 means that drawing resumes at index 2.
    const auto prefix = engine.cachedBrushRasterPrefix(component, three, 4, 2);
    ASSERT_TRUE(prefix);
    EXPECT_EQ(prefix->cachedStrokeCount, 2);
    EXPECT_EQ(prefix->raster.pixels, raster->pixels);

    // Size is part of both matches: one extra row defeats the exact lookup, and one extra column
    // the prefix lookup.
    EXPECT_FALSE(engine.cachedBrushRaster(component, two, 4, 3));
    EXPECT_FALSE(engine.cachedBrushRasterPrefix(component, three, 5, 2));
    // Only the first stroke breaks the match. A prefix must agree from the start, so the shared
    // second stroke does not help.
    const std::vector<MaskBrushStroke> otherStart{stroke(0.9), two[1], stroke(0.3)};
    EXPECT_FALSE(engine.cachedBrushRasterPrefix(component, otherStart, 4, 2));
    EXPECT_FALSE(engine.cachedBrushRaster(Uuid::random(), two, 4, 2));
}

TEST(BrushRasterCache, RendersPruneToTheRecipesBrushComponents)
{
    CoreImageConversionEngine engine(true);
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
    // The empty braces make a key with no strokes and size 0 x 0, which is why the lookup below
    // passes the same empty values.
    engine.storeBrushRaster(raster, brush.id, {});
    engine.storeBrushRaster(raster, Uuid::random(), {});  // a deleted component
    // Pruning happens as part of a render, so the count may be read only once get has returned.
    // The random id is in no layer and goes; the brush's id stays.
    ASSERT_TRUE(engine.render(image(), recipe, std::nullopt).get().ok());
    EXPECT_EQ(engine.brushRasterCacheCount(), 1U);
    EXPECT_TRUE(engine.cachedBrushRaster(brush.id, {}, 0, 0));

    // With no layers left no component id is in use, so the next render must empty the cache.
    recipe.maskLayers.clear();
    ASSERT_TRUE(engine.render(image(), recipe, std::nullopt).get().ok());
    EXPECT_EQ(engine.brushRasterCacheCount(), 0U);
}

TEST(CoreImageConversionEngine, ServesTheProtocolOnItsRenderQueue)
{
    CoreImageConversionEngine concrete(true);
    NegativeConversionEngine& engine = concrete;
    EXPECT_TRUE(concrete.hardSceneMasksAtZeroEdge());
    EXPECT_TRUE(concrete.renderQueueLabel().ends_with("Vantelle.render"));

    // Without an analysis the conversion inverts.
    const auto rendered = engine.render(image(0.25F), NegativeConversionRecipe(), std::nullopt).get();
    ASSERT_TRUE(rendered.ok());
    // The inversion acts on the stored float values: 1 - 0.25 = 0.75.
    EXPECT_NEAR((*rendered.value)->at(0, 0).g, 0.75F, 1e-6);

    // The cap of 10 applies to the longer side: 40 x 20 is scaled by 0.25 to 10 x 5. Without a
    // cap, as below, the width stays 40.
    const auto exported = engine.renderExportImage(image(0.25F, 40, 20), NegativeConversionRecipe(), std::nullopt, 10).get();
    ASSERT_TRUE(exported.ok());
    EXPECT_EQ((*exported.value)->width(), 10);
    EXPECT_EQ((*exported.value)->height(), 5);
    const auto uncapped = engine.renderExportImage(image(0.25F, 40, 20), NegativeConversionRecipe(), std::nullopt, std::nullopt).get();
    EXPECT_EQ((*uncapped.value)->width(), 40);

    const auto healed = engine.renderHealedSource(image(), {}).get();
    ASSERT_TRUE(healed.ok());
    EXPECT_EQ((*healed.value)->at(3, 3).r, 0.5F);

    const auto analysis = engine.jtAnalyzeNegative(image(0.4F, 32, 32), JTAnalysisOptions()).get();
    ASSERT_TRUE(analysis.ok());
    // A flat image with equal channels holds no colour difference, and must be classed as black
    // and white.
    EXPECT_EQ(analysis.value->detectedFilmType, FilmType::blackAndWhite);

    // A null image is reported in the result's error rather than thrown from get, and the error
    // depends on the call: renderFailed here, analysisFailed for the analysis.
    EXPECT_EQ(engine.render(nullptr, NegativeConversionRecipe(), std::nullopt).get().error, EngineFailure{EngineError::renderFailed});
    EXPECT_EQ(engine.jtAnalyzeNegative(nullptr, JTAnalysisOptions()).get().error, EngineFailure{EngineError::analysisFailed});
    // The rectangle is given in fractions of the image: 0.1 of 8 x 6 is less than one pixel each
    // way, while the full 32 x 32 is large enough.
    EXPECT_EQ(concrete.jtFilmBaseSample(image(), {0, 0, 0.1, 0.1}).get().error, EngineFailure{JTFilmBaseSampleError::rectangleTooSmall});
    EXPECT_TRUE(concrete.jtFilmBaseSample(image(0.5F, 32, 32), {0, 0, 1, 1}).get().ok());
}

TEST(CoreImageConversionEngine, RunsASuppliedRenderGraph)
{
    // The graph captures this by reference, so it is declared before the engine and therefore
    // destroyed after it.
    double seenScale = 0;
    CoreImageConversionEngine engine(true, {}, [&](CoreImageConversionEngine&, const ImageHandle& source, const NegativeConversionRecipe&,
                                                   const std::optional<NegativeAutoAnalysis>&, const ComponentMaskMap&, double detailScale) {
        seenScale = detailScale;
        // Halving the source makes the output size, 4 from 8, proof that the supplied graph ran.
        return EngineResult<FloatImage>(FloatImage(source->width() / 2, source->height() / 2, {1, 0, 0, 1}));
    });
    const auto rendered = engine.render(image(), NegativeConversionRecipe(), std::nullopt, {}, 0.5).get();
    ASSERT_TRUE(rendered.ok());
    EXPECT_EQ((*rendered.value)->width(), 4);
    EXPECT_EQ(seenScale, 0.5);
    // The cap is applied to the graph's 4 x 3 output. Had the source been reduced to 2 first, the
    // graph would have returned a width of 1.
    EXPECT_EQ(engine.renderExportImage(image(), NegativeConversionRecipe(), std::nullopt, 2).get().value->get()->width(), 2);
}
