/*
 * Checks how tones and colours become mask weights from 0 to 1 and how the records that hold the
 * ranges are stored and compared. The first rule set works on two bounds or a list of samples. V2
 * takes lists of contributions, widens or narrows each by an expansion and lets one matching
 * contribution select a value, while V3 maps a tone to a lightness fraction. Partial weights
 * follow the curve s(t) = t * t * (3 - 2t), and are compared with a tolerance. The tests share no
 * state and can run in any order.
 */
#include "EditingCore/ConversionModels/MaskRangeSemantics.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

using namespace ovelmere::editing;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each call draws a new id, so two samples with the same colour still compare unequal; the weights
// depend on the three numbers.
MaskColorSample sample(double lightness, double a, double b)
{
    return {Uuid::random(), lightness, a, b};
}

// Passes the bounds on unsorted and unclamped, so a test can hand in NaN or a reversed pair. The
// nullopt leaves the source geometry absent.
MaskLuminanceRangeContribution tones(double lower, double upper)
{
    return {Uuid::random(), std::nullopt, lower, upper};
}

MaskColorRangeContribution colors(std::vector<MaskColorSample> representatives, double radius)
{
    return {Uuid::random(), std::nullopt, std::move(representatives), radius};
}

}  // namespace

TEST(MaskRangeBounds, NormalisesThenOrders)
{
    using MaskRangeSemantics::orderedBounds;
    EXPECT_EQ(orderedBounds(0.8, 0.2), std::make_pair(0.2, 0.8));
    EXPECT_EQ(orderedBounds(-1, 2), std::make_pair(0.0, 1.0));
    EXPECT_EQ(orderedBounds(kNaN, 0.5), std::make_pair(0.0, 0.5));
    // Infinity counts as 0, just like NaN, and is not clamped to 1: the pair becomes (0, 0.5), not
    // (0.5, 1).
    EXPECT_EQ(orderedBounds(kInf, 0.5), std::make_pair(0.0, 0.5));
    EXPECT_EQ(MaskRangeSemantics::lowerBound(0.9, 0.3), 0.3);
    EXPECT_EQ(MaskRangeSemantics::upperBound(0.9, 0.3), 0.9);
}

TEST(MaskRangeLuminanceWeight, FeathersAroundTheRange)
{
    struct Case {
        double value;
        double lowFeather;
        double expected;
    };
    // The range is 0.2 to 0.6 with a high feather of 0.1. A value of 0.65 is halfway through that
    // feather, so it weighs s(0.5) = 0.5, and at 0.7 the feather has run out. A negative or NaN
    // low feather acts as 0, which leaves a hard edge that 0.15 misses.
    const Case cases[] = {
        {0.2, 0.1, 1},   {0.6, 0.1, 1},   {0.4, 0.1, 1},    {0.65, 0.1, 0.5}, {0.7, 0.1, 0},
        {0.15, 0.1, 0.5}, {0.1, 0.1, 0},  {0.15, -0.1, 0},  {0.15, kNaN, 0},  {kNaN, 0.1, 0},
        {0.175, 0.1, 0.84375},  // s(0.75) = 0.5625 * 1.5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " feather " + std::to_string(c.lowFeather));
        EXPECT_NEAR(MaskRangeSemantics::luminanceWeight(c.value, 0.2, 0.6, c.lowFeather, 0.1), c.expected, 1e-12);
    }
}

TEST(MaskRangeColorWeight, FirstVersionUsesTheFirstEightSamples)
{
    const std::vector<MaskColorSample> grey{sample(50, 0, 0)};
    EXPECT_EQ(MaskRangeSemantics::colorWeight(grey, 50, 0, 0, 0, 0), 1);        // exact match
    // Distance is Euclidean over the three coordinates: the offsets 3 and 4 give 5, and a colour
    // exactly on the radius still counts as inside.
    EXPECT_EQ(MaskRangeSemantics::colorWeight(grey, 53, 4, 0, 5, 0), 1);        // distance 5 = radius
    EXPECT_EQ(MaskRangeSemantics::colorWeight(grey, 56, 8, 0, 5, 0), 0);        // hard edge
    EXPECT_NEAR(MaskRangeSemantics::colorWeight(grey, 56, 8, 0, 5, 10), 0.5, 1e-12);  // 5 into a 10 feather
    EXPECT_EQ(MaskRangeSemantics::colorWeight(grey, 0, 100, 100, 300, 0), 1);   // selects all
    // A NaN coordinate gives 0 even with the radius that selects everything.
    EXPECT_EQ(MaskRangeSemantics::colorWeight(grey, kNaN, 0, 0, 300, 0), 0);
    // A feather of 250 is used as 100: at 50 past the radius the weight is 1 - s(0.5).
    EXPECT_NEAR(MaskRangeSemantics::colorWeight(grey, 50, 50, 0, 0, 250), 0.5, 1e-12);

    // Eight unusable samples fill the places that are read, so the ninth, an exact match, has no
    // effect even at radius 300.
    std::vector<MaskColorSample> ninthOnly(8, sample(kNaN, 0, 0));
    ninthOnly.push_back(sample(50, 0, 0));
    EXPECT_EQ(MaskRangeSemantics::colorWeight(ninthOnly, 50, 0, 0, 300, 10), 0);
    EXPECT_EQ(MaskRangeSemantics::colorWeight({}, 50, 0, 0, 300, 10), 0);
}

TEST(MaskRangeV2, EffectiveBoundsStopAtTheMidpoint)
{
    const MaskLuminanceRangeContribution c = tones(0.4, 0.6);
    // A positive expansion moves the lower bound down, 0.4 - 0.3 = 0.1. A negative one moves it
    // up, but 0.4 + 0.2 would pass the midpoint 0.5, so it stops there. A NaN expansion counts as
    // 0, and 0.6 + 0.7 is cut to 1.
    EXPECT_NEAR(MaskRangeSemanticsV2::effectiveBounds(c, 0.3, 0).first, 0.1, 1e-12);
    EXPECT_NEAR(MaskRangeSemanticsV2::effectiveBounds(c, -0.2, 0).first, 0.5, 1e-12);
    EXPECT_NEAR(MaskRangeSemanticsV2::effectiveBounds(c, 0, kNaN).second, 0.6, 1e-12);
    EXPECT_NEAR(MaskRangeSemanticsV2::effectiveBounds(c, 0, 0.7).second, 1, 1e-12);
}

TEST(MaskRangeV2, LuminanceUnionTakesTheBestContribution)
{
    // A contribution with a NaN bound selects nothing here. Had NaN been read as 0, as
    // orderedBounds does, 0.3 would lie inside 0 to 0.5 and weigh 1.
    EXPECT_EQ(MaskRangeSemanticsV2::luminanceWeight({tones(kNaN, 0.5)}, 0.3, 0, 0, 0.1, 0.1), 0);
    const std::vector<MaskLuminanceRangeContribution> two{tones(0.1, 0.2), tones(0.5, 0.6)};
    for (double v : {0.1, 0.15, 0.2, 0.5, 0.55, 0.6})
        EXPECT_EQ(MaskRangeSemanticsV2::luminanceWeight(two, v, 0, 0, 0, 0), 1) << v;
    EXPECT_EQ(MaskRangeSemanticsV2::luminanceWeight(two, 0.35, 0, 0, 0, 0), 0);
    // 0.45 is halfway through the feather below 0.5 and well past the one above 0.2, so the second
    // range alone supplies the 0.5.
    EXPECT_NEAR(MaskRangeSemanticsV2::luminanceWeight(two, 0.45, 0, 0, 0.1, 0.1), 0.5, 1e-12);
    EXPECT_EQ(MaskRangeSemanticsV2::luminanceWeight({}, 0.5, 0, 0, 0, 0), 0);
}

TEST(MaskRangeV2, ColorUnionAppliesExpansionToEachRadius)
{
    const std::vector<MaskColorRangeContribution> one{colors({sample(50, 0, 0)}, 10)};
    // Radius 10 - 15 is nothing: only the exact colour is selected by a hard feather.
    EXPECT_EQ(MaskRangeSemanticsV2::colorWeight(one, 50, 0, 0, -15, 0), 1);
    EXPECT_EQ(MaskRangeSemanticsV2::colorWeight(one, 50, 0.5, 0, -15, 0), 0);
    // The expansion adds to the stored radius: 10 + 5 = 15 covers a distance of 12, and a distance
    // of 20 is then 5 into the feather of 10.
    EXPECT_EQ(MaskRangeSemanticsV2::colorWeight(one, 50, 12, 0, 5, 0), 1);
    EXPECT_NEAR(MaskRangeSemanticsV2::colorWeight(one, 50, 20, 0, 5, 10), 0.5, 1e-12);
    EXPECT_EQ(MaskRangeSemanticsV2::colorWeight(one, 0, 90, 90, 290, 0), 1);  // 300 selects all
    // An infinite stored radius disables the contribution, even for an exact match, instead of
    // selecting everything.
    EXPECT_EQ(MaskRangeSemanticsV2::colorWeight({colors({sample(50, 0, 0)}, kInf)}, 50, 0, 0, 0, 0), 0);
    // A contribution without samples adds nothing, but it does not stop the next one from
    // matching.
    const std::vector<MaskColorRangeContribution> two{colors({}, 50), colors({sample(20, 0, 0)}, 2)};
    EXPECT_EQ(MaskRangeSemanticsV2::colorWeight(two, 21, 0, 0, 0, 0), 1);
}

TEST(MaskRangeV3, LightnessFraction)
{
    // The mapping is CIE L* divided by 100, with input outside 0 to 1 clamped and NaN read as 0.
    EXPECT_NEAR(MaskRangeSemanticsV3::lightnessFraction(0.18), 0.4950, 1e-4);
    EXPECT_EQ(MaskRangeSemanticsV3::lightnessFraction(0), 0);
    EXPECT_EQ(MaskRangeSemanticsV3::lightnessFraction(1), 1);
    EXPECT_EQ(MaskRangeSemanticsV3::lightnessFraction(2), 1);
    EXPECT_EQ(MaskRangeSemanticsV3::lightnessFraction(-1), 0);
    EXPECT_EQ(MaskRangeSemanticsV3::lightnessFraction(kNaN), 0);
    // Tones below about 0.008856 use the straight part of the L* curve, so 0.008 gives about
    // 0.0723 and not a cube root value.
    EXPECT_NEAR(MaskRangeSemanticsV3::lightnessFraction(0.008), 0.008 * 903.2962962962963 / 100, 1e-12);
}

TEST(MaskRangeRecordsJson, GeometryIsOneFlatObjectWithAKind)
{
    // The stray width is ignored for a point, and it does not come back when the point is written.
    const MaskRangeSourceGeometry point =
        MaskRangeSourceGeometry::fromJson(Json::parse(R"({"kind": "point", "x": 0.1, "y": 0.2, "width": 5})"));
    ASSERT_TRUE(point.isPoint());
    EXPECT_EQ(std::get<MaskRangeSourcePoint>(point.value), (MaskRangeSourcePoint{0.1, 0.2}));
    EXPECT_EQ(point.toJson().dump(), R"({"kind":"point","x":0.1,"y":0.2})");

    const MaskRangeSourceGeometry rectangle{MaskRangeSourceRectangle{0.1, 0.2, 0.3, 0.4}};
    EXPECT_EQ(MaskRangeSourceGeometry::fromJson(rectangle.toJson()), rectangle);

    // In turn: a rectangle without its size, an unknown kind, no kind at all, and a number given
    // as text. Each must throw and not fall back to a default.
    for (const char* text : {R"({"kind": "rectangle", "x": 0.1, "y": 0.2})", R"({"kind": "circle", "x": 0, "y": 0})",
                             R"({"x": 0.1, "y": 0.2})", R"({"kind": "point", "x": "0.1", "y": 0.2})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(MaskRangeSourceGeometry::fromJson(Json::parse(text)), JsonDecodingError);
    }
}

TEST(MaskRangeRecordsJson, ContributionsOmitAbsentGeometryAndReadNullAsAbsent)
{
    const MaskLuminanceRangeContribution plain = tones(0.2, 0.4);
    EXPECT_FALSE(plain.toJson().contains("sourceGeometry"));
    EXPECT_EQ(MaskLuminanceRangeContribution::fromJson(plain.toJson()), plain);

    Json withNull = plain.toJson();
    withNull["sourceGeometry"] = nullptr;
    EXPECT_FALSE(MaskLuminanceRangeContribution::fromJson(withNull).sourceGeometry.has_value());

    const MaskColorRangeContribution located{Uuid::random(),
                                             MaskRangeSourceGeometry{MaskRangeSourcePoint{0.5, 0.5}},
                                             {sample(50, 1, 2)}, 6};
    EXPECT_EQ(MaskColorRangeContribution::fromJson(located.toJson()), located);

    Json missing = located.toJson();
    missing.erase("baseRadius");
    EXPECT_THROW(MaskColorRangeContribution::fromJson(missing), JsonDecodingError);
    // The three numbers are there but the id is not, and decoding throws instead of making one up.
    EXPECT_THROW(MaskColorSample::fromJson(Json::parse(R"({"lightness": 1, "a": 2, "b": 3})")), JsonDecodingError);
}

TEST(MaskRangeRecordsEquality, SignedZeroesAreEqualAndHashAlike)
{
    const Uuid id = Uuid::random();
    // The two zeroes differ in their bits, so a hash over raw bytes would break the rule that
    // equal values hash alike.
    const MaskColorSample a{id, 0.0, 1, 2};
    const MaskColorSample b{id, -0.0, 1, 2};
    EXPECT_EQ(a, b);
    EXPECT_EQ(hashOf(a), hashOf(b));
    // Comparison follows the floating-point rule for NaN, so a record that holds one is not even
    // equal to itself.
    const MaskColorSample nan{id, kNaN, 1, 2};
    EXPECT_NE(nan, nan);
}
