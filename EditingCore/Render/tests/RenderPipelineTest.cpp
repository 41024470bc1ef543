/*
 * Checks the render graph from single tone stages up to whole recipes. The stage tests compare
 * images with the written formula, or a row of pixels with the same pixels rendered alone, often
 * to the bit. The pipeline tests render a small positive through one engine and compare the result
 * with the source, or count the dehaze evidence left in that engine's caches. Those counts build
 * up over the renders of a test, so the order of recipe changes matters there. The last tests use
 * the engine's own entries, whose futures must be waited for.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "EditingCore/Image/SrgbTransfer.h"
#include "EditingCore/Render/GlobalToneStages.h"
#include "EditingCore/Engine/RenderEntries.h"
#include "EditingCore/Render/RenderPipeline.h"
#include "EditingCore/Render/testing/RenderFixtures.h"

namespace ovelmere::editing {
namespace {

using testing::flatImage;
using testing::handleOf;

// A largest difference below 1e-6 counts as none, which leaves room for float rounding.
bool encodedDifferenceIsZero(const FloatImage& a, const FloatImage& b)
{
    return testing::encodedDifference(a, b, 0).maximum < 1e-6;
}

// Input and output are sRGB-encoded values while the stage works on linear ones, so the value is
// decoded on the way in and encoded on the way out. Only red carries it; green and blue stay 0.
float toneRegionOutput(double shadows, double highlights, double centre, double width, double encodedInput)
{
    FloatImage image = flatImage(1, 1, static_cast<float>(srgbDecode(encodedInput)), 0, 0);
    image = toneRegionStage(std::move(image), shadows, 0, 0, highlights, centre, width);
    return static_cast<float>(srgbEncode(static_cast<double>(image.at(0, 0).r)));
}

TEST(GlobalToneStages, LevelsAndToneRegions)
{
    const ColorMatrix narrow = levelsMatrix(0.495, 0.5);  // a span below 0.01 counts as 0.01
    // The span of 0.005 is raised to 0.01, so the gain is 1 / 0.01 = 100 and the bias is -0.495 x
    // 100 = -49.5.
    EXPECT_FLOAT_EQ(narrow.red[0], 100);
    EXPECT_FLOAT_EQ(narrow.bias[0], -49.5);
    EXPECT_FLOAT_EQ(levelsMatrix(0.2, 0.205).red[0], 100);

    // A full setting adds at most 0.12 to the encoded value, here 0.05 + 0.12 = 0.17. The shift
    // fades with a raised cosine: in the positive highlight case below, 0.6 lies 0.27 from a
    // centre of 0.87 with half width 0.35, which leaves about 0.015 of it.
    EXPECT_NEAR(toneRegionOutput(100, 0, kNegativeHighlightCentre, kNegativeHighlightHalfWidth, 0.05), 0.17, 2e-3);
    EXPECT_NEAR(toneRegionOutput(100, 0, kNegativeHighlightCentre, kNegativeHighlightHalfWidth, 0.35), 0.35, 1e-3);
    EXPECT_NEAR(toneRegionOutput(0, 100, kNegativeHighlightCentre, kNegativeHighlightHalfWidth, 0.95), 1.0, 1e-6);  // 1.07 limited
    // The positive window (0.87, 0.35) reaches 0.52; the negative one (0.95, 0.25) stops at 0.70.
    EXPECT_NEAR(toneRegionOutput(0, 100, kPositiveHighlightCentre, kPositiveHighlightHalfWidth, 0.6), 0.6 + 0.12 * (1 + std::cos(3.141592653589793 * 0.27 / 0.35)) / 2, 2e-3);
    // 0.6 lies 0.35 below the centre of 0.95, outside the half width of 0.25, so nothing is added.
    EXPECT_NEAR(toneRegionOutput(0, 100, kNegativeHighlightCentre, kNegativeHighlightHalfWidth, 0.6), 0.6, 1e-3);
}

TEST(GlobalToneStages, ColourStagesAndTheOneColourTransform)
{
    // Settings below -100 stop at a factor of 0. A negative factor would turn colours into their
    // complements instead of grey.
    EXPECT_EQ(saturationFactor(-150), 0);
    EXPECT_EQ(saturationFactor(NAN), 0);
    const FloatImage grey = contrastSaturationStage(flatImage(2, 2, 0.6f, 0.2f, 0.1f), 0, -150);
    EXPECT_FLOAT_EQ(grey.at(0, 0).r, grey.at(0, 0).b);

    // Neutral settings return the input doubles unchanged, so this comparison needs no tolerance.
    const auto same = whiteBalanceTransformed(0.2, 0.3, 0.4, 0, 0);
    EXPECT_EQ(*same, (std::array<double, 3>{0.2, 0.3, 0.4}));
    // A reading that is not finite gives no colour at all, so callers must check the optional
    // before using it.
    EXPECT_FALSE(whiteBalanceTransformed(NAN, 0.3, 0.4, 10, 0));
    const auto warm = *whiteBalanceTransformed(0.2, 0.2, 0.2, 50, 0);
    EXPECT_GT(warm[0], warm[2]);  // positive temperature warms
    const auto magenta = *whiteBalanceTransformed(0.2, 0.2, 0.2, 0, 50);
    EXPECT_LT(magenta[1], magenta[0]);  // positive tint leaves green behind
    // The image stage and the single colour agree exactly: the solver's numbers are the render's.
    const FloatImage staged = temperatureTintStage(flatImage(1, 1, 0.3f, 0.25f, 0.2f), 37, -12);
    // The float literals are widened to double here, so both paths start from the same rounded
    // input.
    const auto single = *whiteBalanceTransformed(0.3f, 0.25f, 0.2f, 37, -12);
    // The image holds floats and the single colour doubles, so the last digits may differ.
    EXPECT_NEAR(staged.at(0, 0).r, single[0], 1e-6);
    EXPECT_NEAR(staged.at(0, 0).b, single[2], 1e-6);
}

// The contrast table follows the formula across its domain, at its last entry and beyond it.
TEST(GlobalToneStages, ContrastFollowsItsFormula)
{
    // The list takes in black, values near the sRGB curve's linear toe, both sides of 1 and of 4,
    // and a negative value.
    const std::vector<float> values = {0.0f, 1e-4f, 0.0031f, 0.02f, 0.18f, 0.5f, 0.9999f, 1.0f, 2.5f, 3.9999f, 4.0f, 4.5f, -0.01f};
    FloatImage image = FloatImage::uninitialized(static_cast<int>(values.size()), 1);
    for (std::size_t i = 0; i < values.size(); ++i) {
        float* p = image.pixel(static_cast<int>(i), 0);
        p[0] = p[1] = p[2] = values[i];  // grey: saturation leaves it alone
        p[3] = 1;
    }
    // One setting steepens the curve and the other flattens it.
    for (const double contrast : {35.0, -60.0}) {
        const FloatImage out = contrastSaturationStage(image, contrast, 0);
        const double k = contrastFactor(contrast);
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Contrast turns about 0.5 in encoded values: an encoded 0.5 keeps its value at any
            // factor, and other values move away from it or towards it by the factor k.
            const double expected = srgbDecode((srgbEncode(static_cast<double>(values[i])) - 0.5) * k + 0.5);
            // The tolerance is absolute up to 1 and relative above it, because the spacing of
            // floats grows with their size.
            EXPECT_NEAR(out.pixel(static_cast<int>(i), 0)[1], expected, 2e-6 * std::max(1.0, std::abs(expected))) << values[i];
        }
    }
}

// The same float, NaN equal to NaN.
bool sameFloat(float a, float b)
{
    // Comparing bits tells -0.0 from 0.0, which == would not. NaN needs its own test because two
    // NaNs can have different bits.
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// Greys, colours, negatives, signed zeros, values above 1 and 4, colours too dark for vibrance,
// infinities and NaN: 21 pixels, so that a row of them runs through blocks of eight, a block of
// four and a last pixel alone.
std::vector<std::array<float, 4>> trickyPixels()
{
    // 21 = 2 x 8 + 4 + 1. Adding or removing a pixel changes which of the block sizes a row runs
    // through. Several alphas are unusual too (0, -0.0, 2 and NaN), since alpha is compared as
    // well.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    return {{0.2f, 0.2f, 0.2f, 1},      {0.7f, 0.3f, 0.1f, 0.5f}, {0.1f, 0.6f, 0.9f, 1},       {-0.2f, 0.4f, 0.1f, 1},
            {0.0f, -0.0f, 0.0f, -0.0f}, {1.8f, 0.9f, 1.2f, 1},    {5e-7f, 1e-7f, 0, 1},        {inf, 0.5f, 0.2f, 1},
            {nan, 0.5f, 0.2f, 1},       {0.5f, nan, 0.2f, nan},   {-inf, 0.1f, 0.3f, 1},       {0.3f, 0.3f, -0.3f, 0},
            {2.5f, 3.99f, 0.001f, 1},   {4.0f, 0.5f, 0.25f, 2},   {0.9999f, 1.0f, 0.0031f, 1}, {0.9f, 0.8f, 0.05f, 1},
            {0.45f, 0.35f, 0.3f, 0.8f}, {3.9f, 4.2f, 0.7f, 1},    {1e-30f, 0.0031308f, 0.6f, 1}, {0.02f, 0.5f, 0.98f, 1},
            {0.6f, 0.25f, 4.5f, 1}};
}

// The image starts uninitialized, so all four channels of each pixel have to be copied. A list of
// one pixel gives the 1 x 1 image used for the scalar comparison.
FloatImage rowOf(const std::vector<std::array<float, 4>>& pixels)
{
    FloatImage image = FloatImage::uninitialized(static_cast<int>(pixels.size()), 1);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        std::copy(pixels[i].begin(), pixels[i].end(), image.pixel(static_cast<int>(i), 0));
    return image;
}

// The per-pixel stages that run several pixels at a time give their formulas' floats to the bit, in
// blocks of eight and of four and in the tail.
TEST(GlobalToneStages, VectorPassesGiveTheFormulasExactly)
{
    const std::vector<std::array<float, 4>> pixels = trickyPixels();
    const FloatImage image = rowOf(pixels);
    // The weights are rounded to float before use. Doing the sums in double would give other last
    // bits and fail the exact comparison.
    const auto kr = static_cast<float>(kLumaRed), kg = static_cast<float>(kLumaGreen), kb = static_cast<float>(kLumaBlue);
    const auto saturated = [&](std::array<float, 4> p, float s) {
        // Luma is taken before the loop overwrites the channels; p is a copy, and its alpha passes
        // through unchanged.
        const float y = kr * p[0] + kg * p[1] + kb * p[2];
        for (int c = 0; c < 3; ++c)
            p[static_cast<std::size_t>(c)] = y + (p[static_cast<std::size_t>(c)] - y) * s;
        return p;
    };
    // The formula below uses the stage's own matrix, so that case checks how the matrix is
    // applied, not the numbers in it.
    const auto matrix = *temperatureTintMatrix(30, -10);
    struct Stage {
        const char* name;
        FloatImage out;
        std::function<std::array<float, 4>(std::array<float, 4>)> formula;
    };
    // Each entry holds the stage's output for the whole row and the formula for one pixel. The
    // settings appear in both and must be changed together, as with saturation 35 and its factor
    // of 1.35.
    const Stage stages[] = {
        {"exposure", exposureStage(image, 0.7),
         [](std::array<float, 4> p) {
             // The gain is computed in double and rounded once; two roundings could end on a
             // neighbouring float.
             const auto gain = static_cast<float>(std::exp2(0.7));
             return std::array<float, 4>{p[0] * gain, p[1] * gain, p[2] * gain, p[3]};
         }},
        {"vibrance", vibranceStage(image, 40),
         [&](std::array<float, 4> p) {
             // The argument order matters for NaN, whose comparisons are false: a leading NaN
             // stays the result, while a later one is passed over.
             const float mx = std::max({p[0], p[1], p[2]}), mn = std::min({p[0], p[1], p[2]});
             // Black, very dark and NaN maxima count as unsaturated, which also avoids a division
             // by zero. A negative channel can push the ratio above 1, as in (-0.2, 0.4, 0.1) with
             // 0.6 / 0.4 = 1.5, so it is clamped.
             const float saturation = mx > 1e-6f ? std::clamp((mx - mn) / mx, 0.0f, 1.0f) : 0.0f;
             // Muted colours gain more than vivid ones: (0.7, 0.3, 0.1) has a saturation of 0.857
             // and gets a factor of 1.057, a grey gets 1.4. With 0 as the first argument, std::max
             // turns a NaN factor into 0.
             return saturated(p, std::max(0.0f, 1 + 0.4f * (1 - saturation)));
         }},
        {"saturation", contrastSaturationStage(image, 0, 35), [&](std::array<float, 4> p) { return saturated(p, 1.35f); }},
        {"temperature and tint", temperatureTintStage(image, 30, -10),
         [&](std::array<float, 4> p) {
             std::array<float, 4> out = p;
             // The terms with 0 look idle but decide bits: 0 times a NaN alpha is NaN, and adding
             // 0.0 turns -0.0 into 0.0.
             for (std::size_t c = 0; c < 3; ++c)
                 out[c] = static_cast<float>(matrix[c][0]) * p[0] + static_cast<float>(matrix[c][1]) * p[1] +
                          static_cast<float>(matrix[c][2]) * p[2] + 0.0f * p[3] + 0.0f;
             // Alpha runs through the matrix as well, so an infinite or NaN colour channel makes
             // it NaN.
             out[3] = 0.0f * p[0] + 0.0f * p[1] + 0.0f * p[2] + 1.0f * p[3] + 0.0f;
             return out;
         }},
    };
    for (const Stage& stage : stages)
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const std::array<float, 4> expected = stage.formula(pixels[i]);
            const float* got = stage.out.pixel(static_cast<int>(i), 0);
            for (std::size_t c = 0; c < 4; ++c)
                EXPECT_TRUE(sameFloat(got[c], expected[c])) << stage.name << ", pixel " << i << ", channel " << c << ": " << got[c]
                                                            << " instead of " << expected[c];
        }
}

// The stages that run several pixels at a time (the contrast look-up, the curves, vibrance and
// saturation) give each pixel the floats it gets alone, where the scalar form runs.
TEST(GlobalToneStages, PixelsInRowsGetTheirFloatsAlone)
{
    const std::vector<std::array<float, 4>> pixels = trickyPixels();
    // No formula is needed here: each stage is compared with itself, which also covers stages
    // driven by look-up tables and curves.
    const std::vector<std::pair<const char*, std::function<FloatImage(FloatImage)>>> stages = {
        {"contrast and saturation", [](FloatImage i) { return contrastSaturationStage(std::move(i), 35, 20); }},
        {"contrast", [](FloatImage i) { return contrastSaturationStage(std::move(i), -60, 0); }},
        {"vibrance", [](FloatImage i) { return vibranceStage(std::move(i), -25); }},
        {"tone regions (curves)", [](FloatImage i) { return toneRegionStage(std::move(i), 30, -20, 15, -40, 0.9, 0.1); }},
    };
    for (const auto& [name, stage] : stages) {
        const FloatImage together = stage(rowOf(pixels));
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            // A row of one pixel leaves no block of four or eight to fill, so this result comes
            // from the scalar form.
            const FloatImage alone = stage(rowOf({pixels[i]}));
            for (int c = 0; c < 4; ++c)
                EXPECT_TRUE(sameFloat(together.pixel(static_cast<int>(i), 0)[c], alone.pixel(0, 0)[c]))
                    << name << ", pixel " << i << ", channel " << c << ": " << together.pixel(static_cast<int>(i), 0)[c] << " instead of "
                    << alone.pixel(0, 0)[c];
        }
    }
}

// Holds one engine and one 120 x 80 source for a test. Its renders share the engine's caches, so
// evidence stored by one render can be found by the next.
struct Pipeline {
    std::unique_ptr<ConversionEngine> engine = std::make_unique<ConversionEngine>(true, FaceRectangleDetector{});
    ImageHandle source = handleOf(testing::makeTestPositive(120, 80));

    FloatImage render(const NegativeConversionRecipe& recipe, const std::optional<NegativeAutoAnalysis>& analysis = std::nullopt)
    {
        EngineResult<FloatImage> image = buildRenderPipeline(engine->caches(), source, recipe, analysis, {}, 1);
        // ASSERT_TRUE would need a function returning void, so a failure is recorded here and an
        // empty image is returned.
        EXPECT_TRUE(image.ok());
        return image.ok() ? std::move(*image.value) : FloatImage();
    }
};

// With the identity stage the source is taken as a positive already, so the default negative
// inversion does not run.
NegativeConversionRecipe positive()
{
    NegativeConversionRecipe recipe;
    recipe.conversionStage = ConversionStage::identity;
    return recipe;
}

TEST(RenderPipeline, NegativesWithoutAnalysisAreInverted)
{
    Pipeline p;
    const Rgba in = p.source->at(60, 30);
    NegativeConversionRecipe recipe;  // logDensity, automatic film: colour
    // With no analysis to go by, the conversion falls back to 1 minus the source value.
    EXPECT_FLOAT_EQ(p.render(recipe).at(60, 30).r, 1 - in.r);
    recipe.filmType = FilmType::blackAndWhite;  // luma first, then inverted
    const Rgba grey = p.render(recipe).at(60, 30);
    EXPECT_NEAR(grey.r, 1 - luma(in.r, in.g, in.b), 1e-6);
    EXPECT_FLOAT_EQ(grey.r, grey.b);
    // The film type set above still applies, so these colour settings must leave red and blue
    // equal.
    recipe.temperature = 60;  // black-and-white film has no colour balance
    recipe.redBalance = 40;
    const Rgba stillGrey = p.render(recipe).at(60, 30);
    EXPECT_FLOAT_EQ(stillGrey.r, stillGrey.b);
}

TEST(RenderPipeline, NeutralValuesAndUnknownVersionsLeaveThePositiveAlone)
{
    Pipeline p;
    NegativeConversionRecipe recipe = positive();
    EXPECT_EQ(encodedDifferenceIsZero(p.render(recipe), *p.source), true);
    // Strengths alone do nothing: a stage runs only when the recipe also names its algorithm
    // version.
    recipe.texture = 60;
    recipe.clarity = 40;
    recipe.dehaze = 50;  // no presence or dehaze version: nothing
    HealSpot tagged;
    tagged.engine = "inpainting";
    tagged.radius = 0.1;
    recipe.spots = {tagged};  // healed by its engine, not by the graph
    EXPECT_EQ(encodedDifferenceIsZero(p.render(recipe), *p.source), true);
    // The dehaze version stays unset, so the change seen below comes from texture and clarity.
    recipe.presenceAlgorithmVersion = "presence-v1";
    EXPECT_EQ(encodedDifferenceIsZero(p.render(recipe), *p.source), false);
}

TEST(RenderPipeline, DehazeEvidenceIsSharedDownstreamOfTheDehazeStage)
{
    Pipeline p;
    NegativeConversionRecipe recipe = positive();
    recipe.dehaze = 40;
    recipe.dehazeAlgorithmVersion = "dehaze-v1";
    const FloatImage hazy = p.render(recipe);
    EXPECT_EQ(p.engine->caches().dehazeEvidenceCacheOrder().size(), 1u);
    EXPECT_FALSE(encodedDifferenceIsZero(hazy, *p.source));
    // Each setting changed here acts after the evidence is measured. The dehaze strength is among
    // them: going from 40 to 70 reuses the same evidence.
    recipe.gradeShadowsAmount = 30;  // after dehaze: same evidence
    recipe.rotationDegrees = 90;
    recipe.unsharpAmount = 0.5;
    recipe.dehaze = 70;
    p.render(recipe);
    EXPECT_EQ(p.engine->caches().dehazeEvidenceCacheOrder().size(), 1u);
    // Exposure changes the image that the evidence is measured on. The old entry stays, so the
    // count rises to two.
    recipe.exposure = 0.5;  // before dehaze: new evidence
    p.render(recipe);
    EXPECT_EQ(p.engine->caches().dehazeEvidenceCacheOrder().size(), 2u);

    MaskLayer local;  // a layer's dehaze has its own key, found again when a later layer changes
    local.dehaze = 30;
    MaskComponent everything(MaskKind::luminanceRange);
    local.components = {everything};
    MaskLayer later;
    later.exposure = 0.3;
    later.components = {everything};
    // The count rises by one and not by two: the global dehaze finds its evidence from the last
    // render, and only the local layer's is new.
    recipe.maskLayers = {local, later};
    p.render(recipe);
    EXPECT_EQ(p.engine->caches().dehazeEvidenceCacheOrder().size(), 3u);
    // The later layer is applied after the local one, so what the local dehaze measures stays the
    // same.
    recipe.maskLayers[1].exposure = 0.6;
    p.render(recipe);
    EXPECT_EQ(p.engine->caches().dehazeEvidenceCacheOrder().size(), 3u);
}

TEST(RenderPipeline, FailedEvidenceEndsTheRenderAndIsNotCached)
{
    Pipeline p;
    FloatImage broken = *p.source;
    // A single NaN pixel is enough to make the evidence fail.
    broken.set(10, 10, Rgba{NAN, 0.2f, 0.2f, 1});
    p.source = handleOf(std::move(broken));
    NegativeConversionRecipe recipe = positive();
    recipe.dehaze = 40;
    recipe.dehazeAlgorithmVersion = "dehaze-v1";
    // Called directly because the fixture's render would itself report the expected failure as a
    // test failure.
    const EngineResult<FloatImage> image = buildRenderPipeline(p.engine->caches(), p.source, recipe, std::nullopt, {}, 1);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(errorDescription(*image.error), "The fixed-resolution Dehaze evidence could not be rendered.");
    // Had the failed attempt been stored, a later render with the same key could pick it up.
    EXPECT_TRUE(p.engine->caches().dehazeEvidenceCacheOrder().empty());
}

TEST(RenderPipeline, TheEnginesOwnEntriesRunThisGraph)
{
    Pipeline p;
    NegativeConversionRecipe brighter = positive();
    brighter.exposure = 1;
    // This goes through the engine's own entry rather than the graph builder. One stop of exposure
    // must double the linear value, which ties that entry to the same stages.
    const EngineResult<ImageHandle> image = p.engine->render(p.source, brighter, std::nullopt).get();
    ASSERT_TRUE(image.ok());
    EXPECT_FLOAT_EQ((*image.value)->at(60, 30).g, 2 * p.source->at(60, 30).g);
}

TEST(RenderPipeline, RendersStartedTogetherEachCompleteOnTheQueue)
{
    Pipeline p;
    NegativeConversionRecipe darker = positive();
    darker.exposure = -1;
    // Both renders are started before either is waited for.
    auto first = renderPreview(*p.engine, p.source, positive(), std::nullopt, {}, 1);
    auto second = renderPreview(*p.engine, p.source, darker, std::nullopt, {}, 1);
    // The second is collected first, so neither result may depend on the order in which the
    // futures are read.
    const EngineResult<PreviewBitmap> a = second.get();
    const EngineResult<PreviewBitmap> b = first.get();
    ASSERT_TRUE(a.ok() && b.ok());
    // Index 4 x (30 x 120 + 60) is the first byte of pixel (60, 30) in a bitmap 120 pixels wide;
    // the render one stop darker must have the lower code there.
    EXPECT_LT(a.value->rgba[4 * (30 * 120 + 60)], b.value->rgba[4 * (30 * 120 + 60)]);
}

}  // namespace
}  // namespace ovelmere::editing
