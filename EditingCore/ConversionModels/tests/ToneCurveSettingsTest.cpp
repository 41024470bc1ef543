/*
 * Tests the stored tone curve settings: the identity checks, the editing calls for points and
 * boundaries, the upgrade from four to five regions, JSON and equality. An empty point list stands
 * for the straight line between (0, 0) and (1, 1), and editing calls fill in those ends when they
 * need them. Edits keep points and boundaries in order and a minimum distance apart, and refused
 * edits report this and change nothing. Equality compares what is stored, not the curve it draws,
 * so several unequal settings can be identities.
 */
#include "EditingCore/ConversionModels/ToneCurveSettings.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "EditingCore/ConversionModels/ToneCurveEvaluator.h"

using namespace ovelmere::editing;

namespace {

using Points = std::vector<ToneCurvePoint>;

// Keys come back in the order the object iterates them, so comparing the result checks the order
// as well as the names.
std::vector<std::string> keysOf(const Json& object)
{
    std::vector<std::string> keys;
    for (const auto& item : object.items())
        keys.push_back(item.key());
    return keys;
}

// Sets the boundaries that an old record gets when it names none. The light boundary has no part
// in the four-region model but is stored and compared, so it must match too.
ToneCurveSettings fourRegionCurve()
{
    ToneCurveSettings s;
    s.parametricModel = ToneCurveParametricModel::fourRegion;
    s.shadowBoundary = 0.25;
    s.midpointBoundary = 0.5;
    s.lightBoundary = 0.6;
    s.highlightBoundary = 0.75;
    return s;
}

}  // namespace

TEST(ToneCurveSettingsIdentity, DefaultAndDiagonalListsAreIdentities)
{
    const ToneCurveSettings defaults;
    EXPECT_TRUE(defaults.isRGBIdentity());
    EXPECT_TRUE(defaults.isLuminanceIdentity());
    EXPECT_TRUE(defaults.isIdentity());

    ToneCurveSettings diagonal;
    // Any list lying on the diagonal counts, not only an empty one.
    diagonal.masterPoints = {{0, 0}, {1, 1}};
    diagonal.redPoints = {{0, 0}, {0.5, 0.5}, {1, 1}};
    EXPECT_TRUE(diagonal.isRGBIdentity());

    ToneCurveSettings unusedMidtones = fourRegionCurve();
    unusedMidtones.parametricMidtones = 5;  // not used by four regions, still not an identity
    EXPECT_FALSE(unusedMidtones.isRGBIdentity());

    ToneCurveSettings nanAmount;
    // NaN differs from zero, so a broken amount is never passed off as an identity and skipped.
    nanAmount.parametricDarks = std::nan("");
    EXPECT_FALSE(nanAmount.isRGBIdentity());

    ToneCurveSettings luminance;
    // The luminance curve is judged apart from RGB, and the overall check needs both to be
    // identities.
    luminance.luminancePoints = {{0.5, 0.6}};
    EXPECT_TRUE(luminance.isRGBIdentity());
    EXPECT_FALSE(luminance.isLuminanceIdentity());
    EXPECT_FALSE(luminance.isIdentity());
}

TEST(ToneCurveSettingsEditing, InsertRefusesEndsNeighboursAndFullLists)
{
    ToneCurveSettings s;
    // The list is still empty here; the two ends are supplied by the getter.
    EXPECT_EQ(s.points(ToneCurveChannel::red), (Points{{0, 0}, {1, 1}}));

    // The returned index is the place in the full list with its ends, so the first inner point is
    // 1. The next insert at 0.25 goes before it and also gets 1.
    EXPECT_EQ(s.insertPoint(0.5, 0.6, ToneCurveChannel::red), std::optional<size_t>(1));
    EXPECT_EQ(s.redPoints, (Points{{0, 0}, {0.5, 0.6}, {1, 1}}));
    EXPECT_EQ(s.insertPoint(0.25, 2, ToneCurveChannel::red), std::optional<size_t>(1));
    EXPECT_EQ(s.redPoints[1], (ToneCurvePoint{0.25, 1}));  // y clamped

    const ToneCurveSettings before = s;
    // In turn: too near the start, too near the end, too near the point at 0.5, and not a number.
    // The copy taken before shows that a refusal leaves the settings untouched.
    for (double x : {0.0005, 0.9995, 0.5005, std::nan("")}) {
        SCOPED_TRACE(x);
        EXPECT_FALSE(s.insertPoint(x, 0.5, ToneCurveChannel::red).has_value());
        EXPECT_EQ(s, before);
    }

    ToneCurveSettings full;
    Points sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen.push_back({i / 15.0, i / 15.0});
    full.setPoints(sixteen, ToneCurveChannel::master);
    ASSERT_EQ(full.masterPoints.size(), 16u);
    // The points are 1/15 apart and 0.51 lies well between 0.467 and 0.533, so only the limit of
    // 16 can be the reason for refusing.
    EXPECT_FALSE(full.insertPoint(0.51, 0.5, ToneCurveChannel::master).has_value());
}

TEST(ToneCurveSettingsEditing, MoveKeepsEndsOnTheEdgesAndInteriorPointsBetweenNeighbours)
{
    ToneCurveSettings s;
    s.setPoints({{0.5, 0.5}}, ToneCurveChannel::green);
    // An end point accepts the new y but ignores x, so the curve always spans 0 to 1.
    EXPECT_TRUE(s.movePoint(0, ToneCurveChannel::green, 0.3, 0.2));
    EXPECT_EQ(s.greenPoints.front(), (ToneCurvePoint{0, 0.2}));
    EXPECT_TRUE(s.movePoint(2, ToneCurveChannel::green, 0.7, 0.9));
    EXPECT_EQ(s.greenPoints.back(), (ToneCurvePoint{1, 0.9}));
    EXPECT_TRUE(s.movePoint(1, ToneCurveChannel::green, 1.5, 0.4));
    // An inner point stops one minimum spacing short of its neighbour instead of passing it;
    // otherwise the indices a caller holds would point to other points.
    EXPECT_DOUBLE_EQ(s.greenPoints[1].x, 1 - ToneCurveSettings::minimumPointSpacing);
    // An index past the end and a value that is not finite are both refused.
    EXPECT_FALSE(s.movePoint(3, ToneCurveChannel::green, 0.5, 0.5));
    EXPECT_FALSE(s.movePoint(1, ToneCurveChannel::green, 0.5, std::numeric_limits<double>::infinity()));

    ToneCurveSettings empty;
    // Index 1 exists even though nothing is stored: the implicit ends are written out first, then
    // the second one is moved.
    EXPECT_TRUE(empty.movePoint(1, ToneCurveChannel::blue, 0.2, 0.8));  // the implicit end point
    EXPECT_EQ(empty.bluePoints, (Points{{0, 0}, {1, 0.8}}));
}

TEST(ToneCurveSettingsEditing, OnlyInteriorPointsCanBeRemoved)
{
    ToneCurveSettings s;
    s.setPoints({{0.5, 0.6}}, ToneCurveChannel::master);
    EXPECT_FALSE(s.removePoint(0, ToneCurveChannel::master));
    EXPECT_FALSE(s.removePoint(2, ToneCurveChannel::master));
    EXPECT_TRUE(s.removePoint(1, ToneCurveChannel::master));
    // Removing the last inner point leaves the two ends stored, while clearing leaves an empty
    // list. Both draw the same line but do not compare equal.
    EXPECT_EQ(s.masterPoints, (Points{{0, 0}, {1, 1}}));
    s.clearPoints(ToneCurveChannel::master);
    EXPECT_TRUE(s.masterPoints.empty());
}

TEST(ToneCurveSettingsEditing, BoundariesKeepOrderAndGap)
{
    struct Case {
        bool fiveRegion;
        int index;
        double value;
        double shadow, midpoint, light, highlight;
    };
    // Boundaries stay at least 0.05 apart: the midpoint moved to 0 stops at 0.2 + 0.05 = 0.25, and
    // the shadow moved to 0.9 stops at 0.4 - 0.05 = 0.35. Index 4 does not exist and changes
    // nothing. With four regions, index 2 means the highlight boundary and the light boundary is
    // passed over, so the midpoint can reach 0.75 - 0.05 = 0.7 although light is at 0.6.
    const Case cases[] = {
        {true, 1, 0, 0.2, 0.25, 0.6, 0.8},
        {true, 3, 2, 0.2, 0.4, 0.6, 1},
        {true, 0, 0.9, 0.35, 0.4, 0.6, 0.8},
        {true, 2, 0.1, 0.2, 0.4, 0.45, 0.8},
        {true, 4, 0.1, 0.2, 0.4, 0.6, 0.8},
        {false, 2, 0.3, 0.25, 0.5, 0.6, 0.55},
        {false, 1, 0.9, 0.25, 0.7, 0.6, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " to " + std::to_string(c.value));
        ToneCurveSettings s = c.fiveRegion ? ToneCurveSettings{} : fourRegionCurve();
        s.setBoundary(c.index, c.value);
        EXPECT_NEAR(s.shadowBoundary, c.shadow, 1e-12);
        EXPECT_NEAR(s.midpointBoundary, c.midpoint, 1e-12);
        EXPECT_NEAR(s.lightBoundary, c.light, 1e-12);
        EXPECT_NEAR(s.highlightBoundary, c.highlight, 1e-12);
    }
    ToneCurveSettings s;
    s.setBoundary(1, std::nan(""));
    EXPECT_EQ(s, ToneCurveSettings{});
}

TEST(ToneCurveSettingsNormalize, SanitisesBoundariesByModel)
{
    ToneCurveSettings s;
    s.shadowBoundary = std::nan("");
    s.midpointBoundary = 0.1;
    s.lightBoundary = 2;
    s.highlightBoundary = -1;
    // The values are repaired from low to high: NaN falls back to the default 0.2, the midpoint
    // rises to 0.2 + 0.05, light is held at 0.95 to leave room for the gap, and highlight then has
    // to be 1.
    s.normalizeBoundaries();
    EXPECT_EQ(s.shadowBoundary, 0.2);
    EXPECT_NEAR(s.midpointBoundary, 0.25, 1e-12);
    EXPECT_EQ(s.lightBoundary, 0.95);
    EXPECT_EQ(s.highlightBoundary, 1);
}

TEST(ToneCurveSettingsUpgrade, FourRegionBecomesTheNearestFiveRegionCurve)
{
    ToneCurveSettings flat = fourRegionCurve();
    flat.masterPoints = {{0.5, 0.6}};
    flat.convertToFiveRegion();
    EXPECT_EQ(flat.parametricModel, ToneCurveParametricModel::fiveRegion);
    EXPECT_DOUBLE_EQ(flat.shadowBoundary, 0.25);
    // The new region around the old midpoint reaches a third of the way to each neighbour: 0.5 -
    // 0.25 / 3 is about 0.417 and 0.5 + 0.25 / 3 about 0.583.
    EXPECT_DOUBLE_EQ(flat.midpointBoundary, 0.5 - 0.25 / 3);
    EXPECT_DOUBLE_EQ(flat.lightBoundary, 0.5 + 0.25 / 3);
    EXPECT_DOUBLE_EQ(flat.highlightBoundary, 0.75);
    EXPECT_EQ(flat.parametricShadows, 0);
    // The conversion also normalises the point lists, so the single stored point gains its ends.
    EXPECT_EQ(flat.masterPoints, (Points{{0, 0}, {0.5, 0.6}, {1, 1}}));

    ToneCurveSettings shaped = fourRegionCurve();
    shaped.parametricShadows = 40;
    shaped.parametricHighlights = -30;
    // The conversion works in place, so a copy is needed to measure against.
    const ToneCurveSettings original = shaped;
    // The fit with the simple boundaries above is the yardstick; the conversion may pick others,
    // but only if they are no worse.
    const double firstCandidateError =
        ToneCurveEvaluator::fiveRegionFit(original, {0.25, 0.5 - 0.25 / 3, 0.5 + 0.25 / 3, 0.75}).second;
    shaped.convertToFiveRegion();
    double error = 0;
    // The largest difference over 257 evenly spaced inputs, ends included.
    for (int i = 0; i <= 256; ++i)
        error = std::max(error, std::abs(ToneCurveEvaluator::parametricValue(original, i / 256.0)
                                         - ToneCurveEvaluator::parametricValue(shaped, i / 256.0)));
    EXPECT_LE(error, firstCandidateError);
    EXPECT_LT(error, 0.01);

    const ToneCurveSettings five = shaped;
    // A curve that already has five regions must come through unchanged, so converting twice does
    // no harm.
    shaped.convertToFiveRegion();
    EXPECT_EQ(shaped, five);
}

TEST(ToneCurveSettingsJson, WritesTheNormalisedCurveWithAllKeys)
{
    const Json encoded = ToneCurveSettings{}.toJson();
    EXPECT_EQ(keysOf(encoded),
              (std::vector<std::string>{"parametricModel", "parametricShadows", "parametricDarks",
                                        "parametricMidtones", "parametricLights", "parametricHighlights",
                                        "shadowBoundary", "midpointBoundary", "lightBoundary", "highlightBoundary",
                                        "masterPoints", "redPoints", "greenPoints", "bluePoints",
                                        "luminancePoints"}));
    // The model is written as a number, and 2 means five regions.
    EXPECT_EQ(encoded["parametricModel"], 2);

    ToneCurveSettings raw;
    raw.masterPoints = {{0.5, 0.5}};
    const Json master = raw.toJson()["masterPoints"];
    EXPECT_EQ(master.dump(), R"([{"x":0.0,"y":0.0},{"x":0.5,"y":0.5},{"x":1.0,"y":1.0}])");
    // Encoding normalises, so what comes back equals the normalised settings and not the raw ones
    // with their single point.
    EXPECT_EQ(ToneCurveSettings::fromJson(raw.toJson()), raw.normalized());
}

TEST(ToneCurveSettingsJson, DecodesOldRecordsWithModelDefaults)
{
    // A record without a model is read as four regions with the matching boundaries. If the
    // five-region defaults were used instead, old edits would change their look.
    const ToneCurveSettings old = ToneCurveSettings::fromJson(Json::object());
    EXPECT_EQ(old, fourRegionCurve());

    const ToneCurveSettings five = ToneCurveSettings::fromJson(Json::parse(R"({"parametricModel": 2})"));
    EXPECT_EQ(five, ToneCurveSettings{});

    // Unknown keys are ignored, and decoded point lists are normalised.
    const ToneCurveSettings points = ToneCurveSettings::fromJson(
        Json::parse(R"({"parametricModel": 2, "redPoints": [{"x": 0.5, "y": 0.2}], "extra": true})"));
    EXPECT_EQ(points.redPoints, (Points{{0, 0}, {0.5, 0.2}, {1, 1}}));

    // A missing key takes a default, but a key that is present must be right: an unknown model, a
    // number written as a string, a point without x and an object in place of a list all throw.
    for (const char* text : {R"({"parametricModel": 3})", R"({"parametricModel": "2"})",
                             R"({"parametricShadows": "10"})", R"({"bluePoints": [{"y": 0.5}]})",
                             R"({"bluePoints": {}})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ToneCurveSettings::fromJson(Json::parse(text)), JsonDecodingError);
    }
}

TEST(ToneCurveSettingsEquality, HashesZeroesAlike)
{
    ToneCurveSettings a;
    ToneCurveSettings b;
    // -0.0 equals 0.0 but has other bits, so a hash over the raw bits would break the rule that
    // equal values hash alike.
    b.parametricDarks = -0.0;
    EXPECT_EQ(a, b);
    EXPECT_EQ(hashOf(a), hashOf(b));
    b.redPoints = {{0, 0}, {1, 1}};
    EXPECT_NE(a, b);  // stored lists differ although both are identities
}

TEST(ToneCurveSettings, APointMovedAgainstItsNeighbourKeepsTheNeighbour)
{
    ToneCurveSettings settings;
    settings.setPoints({{0, 0}, {0.3, 0.3}, {0.6, 0.6}, {1, 1}}, ToneCurveChannel::master);
    // The point asks for 0.9, past its neighbour at 0.6, and is held just below it.
    ASSERT_TRUE(settings.movePoint(1, ToneCurveChannel::master, 0.9, 0.5));
    const std::vector<ToneCurvePoint> points = settings.points(ToneCurveChannel::master);
    // Normalising drops the later of two points that lie too close, so a gap rounded slightly too
    // small would lose the neighbour at 0.6; hence the count and its exact x.
    ASSERT_EQ(points.size(), 4u);
    EXPECT_DOUBLE_EQ(points[1].x, 0.6 - ToneCurveSettings::minimumPointSpacing);
    EXPECT_EQ(points[2].x, 0.6);
}
