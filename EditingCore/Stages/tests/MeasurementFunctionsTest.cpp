/*
 * Tests the numeric helpers behind colour measurement, from medians and Lab conversion to the
 * pooling of several white balance patches into one measurement. Pooling first rejects evidence
 * that is too scarce, too dark, not finite or too saturated, and returns either an error or a
 * measurement. The last test covers redrawAsBitmap, which copies an image or reports a failure.
 */
#include "EditingCore/Stages/MeasurementFunctions.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace ovelmere::editing;

namespace {

// Ties sourceX to the red value, so patches of different colours also have different positions and
// the averaging of positions can be checked.
WhiteBalancePatchMeasurement patch(double r, double g, double b, int64_t inBounds = 100, int64_t clipped = 2)
{
    WhiteBalancePatchMeasurement p;
    p.sourceX = r * 10;
    p.sourceY = 5;
    p.radiusPixels = 8;
    p.expectedPixelCount = 200;
    p.inBoundsPixelCount = inBounds;
    p.validPixelCount = 90;
    p.clippedPixelCount = clipped;
    p.rgb = {r, g, b};
    return p;
}

// A colour of luminance 0.3 whose chroma is `target`, found by bisection along red-blue.
std::array<double, 3> colourOfChroma(double target)
{
    double lo = 0, hi = 0.29;
    // Red rises by t while blue falls by t x 0.2126 / 0.0722. Their weighted changes cancel, which
    // holds the luminance at 0.3.
    auto colour = [](double t) { return std::array<double, 3>{0.3 + t, 0.3, 0.3 - t * 0.2126 / 0.0722}; };
    auto chroma = [&](double t) {
        const auto c = colour(t);
        const Lab lab = labFromLinearRGB(c[0], c[1], c[2]);
        return std::hypot(lab.a, lab.b);
    };
    // Each pass halves the interval, and 200 passes are more than double precision can resolve.
    // The search relies on chroma growing with t.
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        (chroma(mid) < target ? lo : hi) = mid;
    }
    // lo only moves to points whose chroma is below the target, so the result never lies above it.
    // That lets the test at 45.0 approach the limit from the accepted side.
    return colour(lo);
}

}  // namespace

TEST(Median, TakesTheMiddleOrTheMeanOfTheTwoMiddles)
{
    EXPECT_EQ(median({3, 1, 2}), 2);
    EXPECT_EQ(median({4, 1, 3, 2}), 2.5);
    EXPECT_TRUE(std::isnan(median({})));
    // For an even count this takes the higher of the two middle values, 3, where median gives 2.5.
    EXPECT_EQ(upperMedian({4, 1, 3, 2}), 3);
    // An element of the list is returned; linear interpolation would give 9.1. Fractions outside
    // 0..1 act as the nearest end, as the next two checks show.
    EXPECT_EQ(percentile({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0.9), 9);
    EXPECT_EQ(percentile({1, 2, 3}, 1.5), 3);
    EXPECT_EQ(percentile({1, 2, 3}, -1), 1);
}

TEST(LabFromLinearRGB, StandardValuesAndClippedNegatives)
{
    const Lab white = labFromLinearRGB(1, 1, 1);
    EXPECT_NEAR(white.lightness, 100, 1e-5);
    EXPECT_NEAR(white.a, 0, 1e-3);
    EXPECT_NEAR(white.b, 0, 1e-3);
    const Lab black = labFromLinearRGB(0, 0, 0);
    EXPECT_EQ(black.lightness, 0);
    EXPECT_EQ(black.a, 0);
    EXPECT_EQ(black.b, 0);
    const Lab clipped = labFromLinearRGB(-0.5, 0.2, 0.1);
    const Lab zeroRed = labFromLinearRGB(0, 0.2, 0.1);
    // A negative channel is raised to 0 before the conversion, so the two results match exactly.
    EXPECT_EQ(clipped.a, zeroRed.a);
    const Lab red = labFromLinearRGB(1, 0, 0);
    EXPECT_NEAR(red.lightness, 53.24, 0.01);
    EXPECT_NEAR(red.a, 80.09, 0.01);
    EXPECT_NEAR(red.b, 67.20, 0.01);
    // The clamp must let NaN through; turning it into 0 would hide a bad measurement as a valid
    // colour.
    EXPECT_TRUE(std::isnan(labFromLinearRGB(std::nan(""), 0, 0).a));
}

TEST(AggregateAutomaticWhiteBalanceEvidence, RejectsWeakEvidence)
{
    // Two patches are too few even when perfectly neutral. The other cases pass three, so that
    // they get beyond this check.
    EXPECT_EQ(aggregateAutomaticWhiteBalanceEvidence({patch(0.5, 0.5, 0.5), patch(0.5, 0.5, 0.5)}).error,
              WhiteBalanceError::noReliableAutomaticEvidence);
    EXPECT_EQ(aggregateAutomaticWhiteBalanceEvidence({patch(0.009, 0.009, 0.009), patch(0.009, 0.009, 0.009),
                                                      patch(0.009, 0.009, 0.009)}).error,
              WhiteBalanceError::tooDark);
    // One NaN channel in one patch is enough to reject the whole set.
    EXPECT_EQ(aggregateAutomaticWhiteBalanceEvidence({patch(0.5, std::nan(""), 0.5), patch(0.5, 0.5, 0.5),
                                                      patch(0.5, 0.5, 0.5)}).error,
              WhiteBalanceError::nonFinite);

    const auto over = colourOfChroma(45.5);
    EXPECT_EQ(aggregateAutomaticWhiteBalanceEvidence({patch(over[0], over[1], over[2]), patch(over[0], over[1], over[2]),
                                                      patch(over[0], over[1], over[2])}).error,
              WhiteBalanceError::tooSaturated);
    const auto edge = colourOfChroma(45.0);
    // A chroma of 45 passes and 45.5 doesn't, so the limit lies between them.
    EXPECT_TRUE(aggregateAutomaticWhiteBalanceEvidence({patch(edge[0], edge[1], edge[2]), patch(edge[0], edge[1], edge[2]),
                                                        patch(edge[0], edge[1], edge[2])}).measurement);
}

TEST(AggregateAutomaticWhiteBalanceEvidence, PoolsMeansAndSums)
{
    const AutomaticEvidence pooled = aggregateAutomaticWhiteBalanceEvidence(
        {patch(0.4, 0.5, 0.6, 100, 1), patch(0.5, 0.5, 0.5, 50, 2), patch(0.6, 0.5, 0.4, 50, 3)});
    ASSERT_TRUE(pooled.measurement);
    const WhiteBalancePatchMeasurement& m = *pooled.measurement;
    // Colour and position are means, (0.4 + 0.5 + 0.6) / 3 = 0.5 and (4 + 5 + 6) / 3 = 5, whereas
    // the pixel counts below are sums.
    EXPECT_DOUBLE_EQ(m.rgb.red, 0.5);
    EXPECT_DOUBLE_EQ(m.sourceX, 5);
    EXPECT_EQ(m.radiusPixels, 8);
    EXPECT_EQ(m.expectedPixelCount, 600);
    EXPECT_EQ(m.inBoundsPixelCount, 200);
    EXPECT_EQ(m.clippedPixelCount, 6);
    // Taken from the pooled counts, 6 / 200 = 0.03. Averaging the three patches' own fractions
    // would give about 0.037.
    EXPECT_DOUBLE_EQ(m.clippedFraction, 0.03);
    EXPECT_NEAR(m.linearLuminance, 0.5, 1e-12);
    EXPECT_EQ(m.neutralError, m.sampleChroma);

    const AutomaticEvidence noBounds =
        aggregateAutomaticWhiteBalanceEvidence({patch(0.5, 0.5, 0.5, 0, 0), patch(0.5, 0.5, 0.5, 0, 0), patch(0.5, 0.5, 0.5, 0, 0)});
    ASSERT_TRUE(noBounds.measurement);
    // With no pixels in bounds the fraction would be 0 / 0, so it is defined as 0 instead of NaN.
    EXPECT_EQ(noBounds.measurement->clippedFraction, 0);
}

TEST(RedrawAsBitmap, CopiesIntoANewImageOrFails)
{
    auto source = std::make_shared<const FloatImage>(2, 2, Rgba{0.1F, 0.2F, 0.3F, 1});
    const auto copy = redrawAsBitmap(source);
    ASSERT_TRUE(copy.ok());
    // A different address proves that a new image was made, not another reference to the source.
    EXPECT_NE(copy.value->get(), source.get());
    EXPECT_EQ((*copy.value)->at(1, 1).b, 0.3F);
    EXPECT_EQ(redrawAsBitmap(nullptr).error, EngineFailure{EngineError::renderFailed});
}
