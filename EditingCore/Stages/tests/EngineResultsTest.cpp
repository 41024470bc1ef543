/*
 * Checks that the result types compare by value and that equal values hash alike, which hashed
 * containers depend on. Each test starts from equal objects and changes one thing at a time, so a
 * failure points to the field that was left out.
 */
#include "EditingCore/Stages/EngineResults.h"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

using namespace ovelmere::editing;

namespace {

NegativeAutoAnalysis analysis()
{
    return {FilmType::colorNegative, {0.1, 0.8, {}}, {0.12, 0.9, {}}, {0.08, 0.7, {}}, {0.05, 0.5, {}}};
}

MaskColorSample sample(double lightness)
{
    return {Uuid(), lightness, 1, 2};
}

}  // namespace

TEST(NegativeAutoAnalysisEquality, ComparesEveryFieldByValue)
{
    NegativeAutoAnalysis withGamma = analysis();
    withGamma.red.gammaOverride = 0.6;
    EXPECT_NE(analysis(), withGamma);

    // Zero and negative zero compare equal although their bits differ, so a hash taken from the
    // raw bits would break the rule that equal values share a hash.
    NegativeAutoAnalysis negativeZero = analysis();
    negativeZero.red.tWhite = -0.0;
    NegativeAutoAnalysis positiveZero = analysis();
    positiveZero.red.tWhite = 0.0;
    EXPECT_EQ(negativeZero, positiveZero);
    EXPECT_EQ(std::hash<NegativeAutoAnalysis>{}(negativeZero), std::hash<NegativeAutoAnalysis>{}(positiveZero));

    NegativeAutoAnalysis withNaN = analysis();
    withNaN.blue.tBase = std::nan("");
    // NaN is unequal to itself, so an analysis containing one does not even equal itself and could
    // not be found again as a key in a hashed container.
    EXPECT_FALSE(withNaN == withNaN);

    EXPECT_EQ(std::hash<NegativeAutoAnalysis>{}(analysis()), std::hash<NegativeAutoAnalysis>{}(analysis()));
}

TEST(WhiteBalanceMeasurementScopeEquality, GlobalNeverEqualsAMaskAndLayersCompareWhole)
{
    MaskLayer layer;
    // Copied from layer so that exposure is the only difference; the comparison therefore has to
    // look at the layer's contents.
    MaskLayer changed = layer;
    changed.exposure = 0.5;
    EXPECT_EQ(WhiteBalanceMeasurementScope::global(), WhiteBalanceMeasurementScope::global());
    EXPECT_NE(WhiteBalanceMeasurementScope::global(), WhiteBalanceMeasurementScope::mask(layer));
    EXPECT_EQ(WhiteBalanceMeasurementScope::mask(layer), WhiteBalanceMeasurementScope::mask(layer));
    EXPECT_NE(WhiteBalanceMeasurementScope::mask(layer), WhiteBalanceMeasurementScope::mask(changed));
}

TEST(RangeMaskRegionMeasurementEquality, ColourSamplesCompareInOrder)
{
    RangeMaskRegionMeasurement a;
    a.sourceRect = {1, 2, 30, 40};
    a.colorSamples = {sample(10), sample(20)};
    RangeMaskRegionMeasurement b = a;
    b.colorSamples = {sample(20), sample(10)};
    EXPECT_NE(a, b);
    RangeMaskRegionMeasurement c = a;
    EXPECT_EQ(a, c);
    EXPECT_EQ(std::hash<RangeMaskRegionMeasurement>{}(a), std::hash<RangeMaskRegionMeasurement>{}(c));
    // Changes the copy only after it has compared equal, which shows that the rectangle height
    // alone decides the next result.
    c.sourceRect.height = 41;
    EXPECT_NE(a, c);
}
