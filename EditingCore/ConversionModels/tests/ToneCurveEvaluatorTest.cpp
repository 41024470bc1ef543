/*
 * Checks the maths that turns tone curve settings into values and lookup tables. Control points
 * are first cleaned into a sorted list with both ends, then interpolated by a monotone cubic. The
 * parametric part adds weighted offsets for each region, and a fit carries a four-region curve
 * over to five regions. The table tests cover the combined result, where RGB tables are indexed by
 * linear input and luminance tables by display value. Most expected numbers are worked out by
 * hand.
 */
#include "EditingCore/ConversionModels/ToneCurveEvaluator.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

using namespace ovelmere::editing;

namespace {

using Points = std::vector<ToneCurvePoint>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(ToneCurveNormalizedPoints, CleansSnapsSortsAndLimits)
{
    struct Case {
        const char* name;
        Points input;
        Points expected;
    };
    // The snapping distance equals the spacing limit of 1/1023, about 0.00098, so 0.0005 and
    // 0.9995 become end points. A snapped point replaces the default end but keeps its own y. For
    // equal x the sort must be stable, or the point that survives would be arbitrary.
    const Case cases[] = {
        {"empty stays empty", {}, {}},
        {"end points are added", {{0.5, 0.7}}, {{0, 0}, {0.5, 0.7}, {1, 1}}},
        {"non-finite x reads 0.5 and y reads x", {{kNaN, kNaN}}, {{0, 0}, {0.5, 0.5}, {1, 1}}},
        {"near the start snaps to 0 and keeps its y", {{0.0005, 0.3}}, {{0, 0.3}, {1, 1}}},
        {"near the end snaps to 1", {{0.9995, 0.8}, {0.4, 0.2}}, {{0, 0}, {0.4, 0.2}, {1, 0.8}}},
        {"clamped into the unit square", {{-2, 0.5}, {0.5, 3}}, {{0, 0.5}, {0.5, 1}, {1, 1}}},
        {"closer than 1/1023 keeps the first in sorted order", {{0.3005, 0.9}, {0.3, 0.1}},
         {{0, 0}, {0.3, 0.1}, {1, 1}}},
        {"equal x keeps the earlier input", {{0.3, 0.2}, {0.3, 0.8}}, {{0, 0}, {0.3, 0.2}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToneCurveEvaluator::normalizedPoints(c.input), c.expected);
    }
}

TEST(ToneCurveNormalizedPoints, CutsLongListsToFifteenPointsAndTheLast)
{
    Points twenty;
    for (int i = 0; i < 20; ++i)
        twenty.push_back({i * 0.05, i * 0.05});
    // The inputs run from 0 to 0.95, and the added end (1, 1) makes 21 points. Keeping the first
    // 15 (up to 0.7) and the last gives 16, so the curve still reaches x = 1.
    const Points result = ToneCurveEvaluator::normalizedPoints(twenty);
    ASSERT_EQ(result.size(), 16u);
    EXPECT_DOUBLE_EQ(result[14].x, 0.7);
    EXPECT_EQ(result[15], (ToneCurvePoint{1, 1}));
    // -0.0 compares equal to 0, so only the sign bit can show that it was turned into a plain
    // zero.
    EXPECT_FALSE(std::signbit(ToneCurveEvaluator::normalizedPoints({{-0.0, 0.2}})[0].x));
}

TEST(ToneCurvePointValue, MatchesHandComputedHermiteValues)
{
    // The segment slopes are 1.4 and 0.6. Their harmonic mean gives 0.84 in the middle, and the
    // three-point end rule gives 1.5 * 1.4 - 0.5 * 0.6 = 1.8 on the left. Halfway through the
    // first segment the value is 0.35 + 0.5 / 8 * (1.8 - 0.84) = 0.41.
    const Points curve{{0, 0}, {0.5, 0.7}, {1, 1}};
    // Slopes by Fritsch-Carlson: 1.8, 0.84, 0.2.
    EXPECT_NEAR(ToneCurveEvaluator::pointCurveValue(curve, 0.25), 0.41, 1e-12);
    EXPECT_NEAR(ToneCurveEvaluator::pointCurveValue(curve, 0.5), 0.7, 1e-12);
    EXPECT_NEAR(ToneCurveEvaluator::pointCurveValue(curve, 0.75), 0.89, 1e-12);
    // Without points the input comes back unchanged; with two points the curve is a straight line.
    EXPECT_EQ(ToneCurveEvaluator::pointCurveValue({}, 0.3), 0.3);
    EXPECT_NEAR(ToneCurveEvaluator::pointCurveValue({{0, 0.2}, {1, 0.6}}, 0.5), 0.4, 1e-12);
    // Input past the end is clamped to x = 1 and not extrapolated.
    EXPECT_EQ(ToneCurveEvaluator::pointCurveValue(curve, 2), 1);
}

TEST(ToneCurvePointValue, MonotoneListsNeverOvershootTheirSegment)
{
    // A sharp rise followed by an almost flat segment is where an ordinary cubic would swing past
    // its end values. The slack of 1e-15 only allows for rounding.
    const Points steep{{0, 0}, {0.1, 0.9}, {0.5, 0.92}, {1, 1}};
    for (int i = 0; i <= 1000; ++i) {
        const double x = i / 1000.0;
        const double y = ToneCurveEvaluator::pointCurveValue(steep, x);
        const size_t segment = x <= 0.1 ? 0 : (x <= 0.5 ? 1 : 2);
        EXPECT_GE(y, steep[segment].y - 1e-15) << x;
        EXPECT_LE(y, steep[segment + 1].y + 1e-15) << x;
    }
}

TEST(ToneCurveParametric, WeightsAndValuesAtChosenPoints)
{
    ToneCurveSettings s;  // five regions, boundaries 0.2 / 0.4 / 0.6 / 0.8
    const std::vector<double> atMidtones = ToneCurveEvaluator::parametricWeights(s, 0.5);
    ASSERT_EQ(atMidtones.size(), 5u);
    EXPECT_EQ(atMidtones, (std::vector<double>{0, 0, 1, 0, 0}));
    // At a boundary the two neighbouring regions share the weight equally, so the curve passes
    // from one to the other without a jump.
    const std::vector<double> atBoundary = ToneCurveEvaluator::parametricWeights(s, 0.4);
    EXPECT_NEAR(atBoundary[1], 0.5, 1e-12);
    EXPECT_NEAR(atBoundary[2], 0.5, 1e-12);

    s.parametricMidtones = 100;
    // A full amount shifts by 0.18 times the weight, here 0.5 + 0.18; an amount of 50 shifts by
    // half that.
    EXPECT_NEAR(ToneCurveEvaluator::parametricValue(s, 0.5), 0.68, 1e-12);
    s.parametricMidtones = 50;
    EXPECT_NEAR(ToneCurveEvaluator::parametricValue(s, 0.5), 0.59, 1e-12);
    s.parametricMidtones = -250;  // anything at or below -100 lowers by 0.18
    EXPECT_NEAR(ToneCurveEvaluator::parametricValue(s, 0.5), 0.32, 1e-12);

    ToneCurveSettings shadows;
    shadows.parametricShadows = 100;
    // The ends stay fixed whatever the amounts, because an envelope takes the offset to zero
    // there.
    EXPECT_EQ(ToneCurveEvaluator::parametricValue(shadows, 0), 0);
    EXPECT_EQ(ToneCurveEvaluator::parametricValue(shadows, 1), 1);
    EXPECT_NEAR(ToneCurveEvaluator::parametricValue(shadows, 0.1), 0.19, 1e-12);  // envelope 0.5 at x = b0/2
    // Zero amounts must return the input exactly, hence no tolerance.
    EXPECT_EQ(ToneCurveEvaluator::parametricValue(ToneCurveSettings{}, 0.37), 0.37);

    ToneCurveSettings four;
    four.parametricModel = ToneCurveParametricModel::fourRegion;
    EXPECT_EQ(ToneCurveEvaluator::parametricWeights(four, 0.5).size(), 4u);
}

TEST(ToneCurveFit, ZeroAmountsFitExactlyWhateverTheBoundaries)
{
    ToneCurveSettings four;
    four.parametricModel = ToneCurveParametricModel::fourRegion;
    four.shadowBoundary = 0.25;
    four.midpointBoundary = 0.5;
    four.highlightBoundary = 0.75;
    // With all amounts at zero both curves are the identity, so even badly placed boundaries must
    // give zero amounts and no error at all.
    for (const std::vector<double>& boundaries :
         {std::vector<double>{0.2, 0.4, 0.6, 0.8}, std::vector<double>{0.1, 0.15, 0.9, 0.95}}) {
        const auto [fitted, error] = ToneCurveEvaluator::fiveRegionFit(four, boundaries);
        EXPECT_EQ(fitted.parametricModel, ToneCurveParametricModel::fiveRegion);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(fitted.parametricShadows, 0);
        EXPECT_EQ(fitted.parametricMidtones, 0);
        EXPECT_EQ(fitted.parametricHighlights, 0);
    }
}

TEST(ToneCurveLookupTables, SampleCountsAndChannelOrder)
{
    // A request for one sample is raised to two, which times three channels makes 6 floats.
    EXPECT_EQ(ToneCurveEvaluator::rgbLookupTable(ToneCurveSettings{}, 1).size(), 6u);
    EXPECT_EQ(ToneCurveEvaluator::rgbLookupTable(ToneCurveSettings{}, 2).size(), 6u);
    EXPECT_EQ(ToneCurveEvaluator::luminanceSamples(ToneCurveSettings{}, 2).size(), 2u);
    EXPECT_EQ(ToneCurveEvaluator::luminanceSamples(ToneCurveSettings{}, 1024).size(), 1024u);

    const std::vector<float> identity = ToneCurveEvaluator::rgbLookupTable(ToneCurveSettings{}, 1024);
    ASSERT_EQ(identity.size(), 3u * 1024);
    // Samples are interleaved as red, green, blue. The step 93 divides 1023 exactly, so both the
    // first and the last sample are checked.
    for (int i = 0; i < 1024; i += 93)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(identity[3 * i + c], i / 1023.0, 1e-6) << i;

    // Linear 0.5 encodes to display 0.73536; the red curve through (0.5, 0.75) with slopes
    // 2, 0.75, 0 maps that to 0.91348, which decodes to linear 0.81435. Green and blue
    // stay the identity.
    ToneCurveSettings red;
    red.setPoints({{0.5, 0.75}}, ToneCurveChannel::red);
    // Three samples put the middle one at linear 0.5, whose channels are entries 3 to 5.
    const std::vector<float> table = ToneCurveEvaluator::rgbLookupTable(red, 3);
    ASSERT_EQ(table.size(), 9u);
    EXPECT_NEAR(table[3], 0.8143523, 1e-6);
    EXPECT_NEAR(table[4], 0.5, 1e-6);
    EXPECT_NEAR(table[5], 0.5, 1e-6);
    EXPECT_NEAR(table[6], 1, 1e-6);
}

TEST(ToneCurveLookupTables, LuminanceGainOfAnIdentityTable)
{
    // A table with fewer than two samples cannot be interpolated, and the gain falls back to 1.
    EXPECT_EQ(ToneCurveEvaluator::luminanceGain({0.5f}, 0.3), 1);
    const std::vector<float> identity = ToneCurveEvaluator::luminanceSamples(ToneCurveSettings{}, 1024);
    EXPECT_EQ(ToneCurveEvaluator::luminanceGain(identity, 0), 0);
    // The gain is output divided by input, with the divisor held at 0.00001 or more. An input of
    // 0.000005 therefore gives 0.5, and black gives 0 without a division by zero.
    EXPECT_NEAR(ToneCurveEvaluator::luminanceGain(identity, 0.000005), 0.5, 1e-3);
    for (double x : {0.00001, 0.001, 0.18, 0.5, 1.0})
        EXPECT_NEAR(ToneCurveEvaluator::luminanceGain(identity, x), 1, 1e-4) << x;

    ToneCurveSettings brighter;
    brighter.setPoints({{0.5, 0.75}}, ToneCurveChannel::luminance);
    // With 1025 samples, entry 512 sits exactly at display value 0.5, so no interpolation error
    // enters.
    const std::vector<float> table = ToneCurveEvaluator::luminanceSamples(brighter, 1025);
    EXPECT_NEAR(table[512], 0.75, 1e-6);
    // This is the sRGB decoding formula. The gain applies to linear light, so both ends are
    // decoded before dividing: about 0.5225 / 0.2140 = 2.44, not 0.75 / 0.5.
    const double linearHalf = std::pow((0.5 + 0.055) / 1.055, 2.4);
    const double linearThreeQuarters = std::pow((0.75 + 0.055) / 1.055, 2.4);
    EXPECT_NEAR(ToneCurveEvaluator::luminanceGain(table, linearHalf), linearThreeQuarters / linearHalf, 1e-5);
}
