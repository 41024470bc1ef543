/*
 * Checks that a heal spot survives JSON with defaults for missing keys, keeps unusual numbers as
 * given, and compares and hashes consistently.
 */
#include "EditingCore/ConversionModels/HealSpot.h"

#include <vector>

#include <gtest/gtest.h>

using namespace ovelmere::editing;

TEST(HealSpotJson, EveryKeyIsOptional)
{
    EXPECT_EQ(HealSpot::fromJson(Json::object()), HealSpot{});
    // A null engine reads as absent and the unknown key is ignored; radius falls back to its
    // default.
    const HealSpot spot = HealSpot::fromJson(Json::parse(R"({"x": 0.25, "engine": null, "other": 1})"));
    EXPECT_EQ(spot.x, 0.25);
    EXPECT_EQ(spot.radius, 0.005);
    EXPECT_FALSE(spot.engine.has_value());

    // A missing key is fine, but a present one of the wrong type throws, as does a top level that
    // is not an object.
    for (const char* text : {R"({"stroke": 1.5})", R"({"x": "0.3"})", R"({"engine": 4})", R"([])"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(HealSpot::fromJson(Json::parse(text)), JsonDecodingError);
    }
}

TEST(HealSpotJson, WritesNineKeysWithoutAnEngineAndKeepsOutOfRangeValues)
{
    // 1.2 and the negative radius must come back unchanged, since decoding does not clamp.
    const HealSpot plain{1.2, 0.5, -0.01, 0, 0, 1, 1, 1, 3, std::nullopt};
    const Json encoded = plain.toJson();
    EXPECT_EQ(encoded.size(), 9u);
    EXPECT_FALSE(encoded.contains("engine"));
    EXPECT_EQ(HealSpot::fromJson(encoded), plain);

    HealSpot named = plain;
    named.engine = "lama";
    EXPECT_EQ(named.toJson().size(), 10u);
    EXPECT_EQ(HealSpot::fromJson(named.toJson()), named);
}

TEST(HealSpotEquality, ListsCompareInOrder)
{
    const HealSpot a{0.1, 0.1, 0.01, 0, 0, 1, 1, 1, 0, std::nullopt};
    const HealSpot b{0.2, 0.2, 0.01, 0, 0, 1, 1, 1, 0, std::nullopt};
    EXPECT_NE((std::vector<HealSpot>{a, b}), (std::vector<HealSpot>{b, a}));
    HealSpot negativeZero = a;
    // Zero and negative zero differ in their bits but compare equal, so the hash must not depend
    // on the sign.
    negativeZero.sourceDX = -0.0;
    EXPECT_EQ(negativeZero, a);
    EXPECT_EQ(std::hash<HealSpot>{}(negativeZero), std::hash<HealSpot>{}(a));
}
