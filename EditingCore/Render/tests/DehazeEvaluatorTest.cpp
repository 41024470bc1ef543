/*
 * Checks the dehaze step in two halves: computeEvidence, which measures a reduced or enlarged copy
 * of the image, and dehazed, which applies the slider using that evidence. The tests cover which
 * inputs each half refuses, the size and radius of the analysis, and when the image passes through
 * untouched. The last one follows a failure through dehazeThroughCache to the caller.
 */
#include "EditingCore/Render/DehazeEvaluator.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "EditingCore/Render/LocalAdjustmentChain.h"
#include "EditingCore/Render/RenderCaches.h"

namespace ovelmere::editing {
namespace {

// Bright and low in contrast: red rises from 0.55 to about 0.85 across, green from 0.6 to about
// 0.8 down, and blue stays at 0.7, so no channel comes near black or clips.
FloatImage hazyGradient()
{
    FloatImage image(64, 48);
    for (int y = 0; y < image.height(); ++y) {
        float* p = image.row(y);
        for (int x = 0; x < image.width(); ++x, p += 4) {
            p[0] = 0.55f + 0.3f * float(x) / 64;
            p[1] = 0.6f + 0.2f * float(y) / 48;
            p[2] = 0.7f;
            p[3] = 1;
        }
    }
    return image;
}

TEST(DehazeEvaluator, EveryFailureCarriesItsOwnSentence)
{
    // The wording is compared exactly, so a changed sentence has to be changed here too.
    const std::pair<DehazeError, const char*> cases[] = {
        {DehazeError::invalidExtent, "The Dehaze input has no usable extent."},
        {DehazeError::evidenceRenderFailed, "The fixed-resolution Dehaze evidence could not be rendered."},
        {DehazeError::missingEvidence, "Dehaze requires fixed-resolution airlight evidence."},
        {DehazeError::mismatchedEvidence, "The supplied Dehaze evidence belongs to a different replay version."},
        {DehazeError::kernelUnavailable, "The Dehaze kernel could not be compiled."},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(errorDescription(EngineFailure{error}), text);
}

TEST(DehazeEvaluator, TheAnalysisRefusesAnEmptyImageOrADetailScaleThatIsNotPositive)
{
    EXPECT_EQ(DehazeEvaluator::computeEvidence(FloatImage(), 1).error, DehazeError::invalidExtent);
    // Infinity and NaN have their own cases because a plain test for zero or less would let both
    // through.
    for (const double scale : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_EQ(DehazeEvaluator::computeEvidence(hazyGradient(), scale).error, DehazeError::invalidExtent) << scale;
    // The same image succeeds at scale 1, which shows that the scale caused the refusals above.
    EXPECT_TRUE(DehazeEvaluator::computeEvidence(hazyGradient(), 1).evidence);
}

TEST(DehazeEvaluator, TheEvidenceIsMeasuredWithTheLongerSideAtTheAnalysisSize)
{
    struct Case { int width, height, analysisWidth, analysisHeight; };
    // The long side sets the factor: 64 x 48 is scaled by 8 to 512 x 384. For 2000 x 10 the factor
    // 0.256 would leave a height of about 3, which is raised to 8.
    const Case cases[] = {
        {64, 48, 512, 384},     // smaller photos are scaled up
        {2048, 1024, 512, 256},
        {300, 600, 256, 512},
        {2000, 10, 512, 8},     // each side at least 8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const auto evidence = DehazeEvaluator::computeEvidence(FloatImage(c.width, c.height, Rgba{0.6F, 0.65F, 0.7F, 1}), 1).evidence;
        ASSERT_TRUE(evidence);
        EXPECT_EQ(evidence->analysisWidth, c.analysisWidth);
        EXPECT_EQ(evidence->analysisHeight, c.analysisHeight);
    }
}

// The dark-channel radius carries 24 pixels of the long side over to the analysis raster: a
// 10 x 4000 strip is analysed at 8 x 512 with radius 3 (not the 19 its narrow width would
// give), so a white band 30 analysis rows tall keeps its own dark channel and sets the airlight.
TEST(DehazeEvaluator, TheDarkChannelRadiusFollowsTheLongSide)
{
    FloatImage strip(10, 4000, Rgba{0.2F, 0.2F, 0.2F, 1});
    // These 240 rows shrink by 0.128 to about 30.7 analysis rows. A window of radius 3 spans 7
    // rows and fits inside the band, while radius 19 would span 39, take in grey everywhere and
    // never see a white dark channel.
    for (int y = 1560; y < 1800; ++y) {
        float* p = strip.row(y);
        for (int x = 0; x < strip.width(); ++x, p += 4)
            p[0] = p[1] = p[2] = 1;
    }
    const auto evidence = DehazeEvaluator::computeEvidence(strip, 1).evidence;
    ASSERT_TRUE(evidence);
    EXPECT_EQ(evidence->analysisWidth, 8);
    EXPECT_EQ(evidence->analysisHeight, 512);
    EXPECT_FLOAT_EQ(float(evidence->redAirlight), 1.0F);
}

TEST(DehazeEvaluator, ASliderOfZeroLeavesTheImageAsItIs)
{
    // Red above 1, green below 0 and a partial alpha would each reveal a clamp or a reset, and the
    // exact comparisons below would catch any rounding.
    const FloatImage image(4, 2, Rgba{1.5F, -0.2F, 0.5F, 0.7F});
    for (const char* version : {"dehaze-v1", "dehaze-v0"}) {
        SCOPED_TRACE(version);
        const auto result = DehazeEvaluator::dehazed(image, version, 0, std::nullopt, 1);
        ASSERT_TRUE(result.image);
        const Rgba p = result.image->at(3, 1);
        EXPECT_EQ(p.r, 1.5F) << "out-of-range colours are not clamped either";
        EXPECT_EQ(p.g, -0.2F);
        EXPECT_EQ(p.b, 0.5F);
        EXPECT_EQ(p.a, 0.7F);
    }
}

// Fixes the order of the checks in dehazed: a step with nothing to do succeeds without evidence,
// and evidence is demanded once version, amount and detail scale all call for work.
TEST(DehazeEvaluator, TheRenderStepPassesThroughBeforeItAsksForEvidence)
{
    const FloatImage image = hazyGradient();
    const auto evidence = DehazeEvaluator::computeEvidence(image, 1).evidence;
    ASSERT_TRUE(evidence);
    // Another version, no amount, or no detail scale: unchanged, evidence or not.
    EXPECT_TRUE(DehazeEvaluator::dehazed(image, "dehaze-v0", 50, std::nullopt, 1).image);
    EXPECT_TRUE(DehazeEvaluator::dehazed(image, "dehaze-v1", 0, std::nullopt, 1).image);
    EXPECT_TRUE(DehazeEvaluator::dehazed(image, "dehaze-v1", std::nan(""), std::nullopt, 1).image);
    // A detail scale of 0 passes the image through here, although computeEvidence refuses it.
    EXPECT_TRUE(DehazeEvaluator::dehazed(image, "dehaze-v1", 50, std::nullopt, 0).image);

    EXPECT_EQ(DehazeEvaluator::dehazed(image, "dehaze-v1", 50, std::nullopt, 1).error, DehazeError::missingEvidence);
    // The copy differs from the good evidence in its version alone, so the mismatch error can have
    // no other cause.
    DehazeEvidence older = *evidence;
    older.algorithmVersion = "dehaze-v0";
    EXPECT_EQ(DehazeEvaluator::dehazed(image, "dehaze-v1", 50, older, 1).error, DehazeError::mismatchedEvidence);
    EXPECT_TRUE(DehazeEvaluator::dehazed(image, "dehaze-v1", 50, evidence, 1).image);
}

TEST(DehazeEvaluator, TheEngineHandsTheEvaluatorsFailureOnToItsCaller)
{
    RenderCaches caches(false);
    DehazeEvidenceCacheKey key;
    key.algorithmVersion = "dehaze-v1";
    // An active version and an amount of 50 get past the early exits, so evidence has to be
    // computed, and the empty image makes that fail. The caller must receive the evaluator's own
    // sentence, not a general render error.
    const EngineResult<FloatImage> result = dehazeThroughCache(caches, FloatImage(), "dehaze-v1", 50, key, 1);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(errorDescription(*result.error), "The Dehaze input has no usable extent.");
}

}  // namespace
}  // namespace ovelmere::editing
