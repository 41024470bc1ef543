#include "EditingCore/Render/DehazeEvaluator.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "EditingCore/Render/LocalAdjustmentChain.h"
#include "EditingCore/Render/RenderCaches.h"

namespace ovelmere::editing {
namespace {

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
    for (const double scale : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_EQ(DehazeEvaluator::computeEvidence(hazyGradient(), scale).error, DehazeError::invalidExtent) << scale;
    EXPECT_TRUE(DehazeEvaluator::computeEvidence(hazyGradient(), 1).evidence);
}

TEST(DehazeEvaluator, TheRenderStepPassesThroughBeforeItAsksForEvidence)
{
    const FloatImage image = hazyGradient();
    const auto evidence = DehazeEvaluator::computeEvidence(image, 1).evidence;
    ASSERT_TRUE(evidence);
    // Another version, no amount, or no detail scale: unchanged, evidence or not.
    EXPECT_TRUE(DehazeEvaluator::dehazed(image, "dehaze-v0", 50, std::nullopt, 1).image);
    EXPECT_TRUE(DehazeEvaluator::dehazed(image, "dehaze-v1", 0, std::nullopt, 1).image);
    EXPECT_TRUE(DehazeEvaluator::dehazed(image, "dehaze-v1", std::nan(""), std::nullopt, 1).image);
    EXPECT_TRUE(DehazeEvaluator::dehazed(image, "dehaze-v1", 50, std::nullopt, 0).image);

    EXPECT_EQ(DehazeEvaluator::dehazed(image, "dehaze-v1", 50, std::nullopt, 1).error, DehazeError::missingEvidence);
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
    const EngineResult<FloatImage> result = dehazeThroughCache(caches, FloatImage(), "dehaze-v1", 50, key, 1);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(errorDescription(*result.error), "The Dehaze input has no usable extent.");
}

}  // namespace
}  // namespace ovelmere::editing
