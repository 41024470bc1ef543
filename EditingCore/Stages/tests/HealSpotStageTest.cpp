#include "EditingCore/Stages/HealSpotStage.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace ovelmere::editing;

namespace {

HealSpot spotAt(double x, double y, double radius)
{
    HealSpot spot;
    spot.x = x;
    spot.y = y;
    spot.radius = radius;
    return spot;
}

// Flat grey with fine vertical stripes (texture) and a dark speck at (cx, cy).
FloatImage speckled(int width, int height, int cx, int cy)
{
    FloatImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float v = 0.5F + ((x % 2) ? 0.02F : -0.02F);
            image.set(x, y, {v, v, v, 1});
        }
    for (int y = cy - 1; y <= cy + 1; ++y)
        for (int x = cx - 1; x <= cx + 1; ++x)
            image.set(x, y, {0.05F, 0.05F, 0.05F, 1});
    return image;
}

}  // namespace

TEST(HealSpotGeometry, PicksTheSourceTowardTheCentreAndKeepsItInside)
{
    struct Case { double x, y, dx, dy; double sourceX, sourceY; };
    // 200 x 100 image, radius 0.02 -> 4 px, feather 6 px, automatic step 14.4 px.
    const Case cases[] = {
        {0.1, 0.1, 0, 0, 20 + 14.4, 10 + 14.4},    // top left: right and down
        {0.9, 0.9, 0, 0, 180 - 14.4, 90 - 14.4},   // bottom right: left and up
        {0.1, 0.5, 0, 0, 20 + 14.4, 50 + 14.4},    // on the middle row: down
        {0.5, 0.5, 0.1, -0.1, 120, 30},            // explicit offset in image widths
        {0.5, 0.5, 2.0, 2.0, 200 - 6, 100 - 6},    // pointing outside: clamped 1.5 r from the edge
        {0.01, 0.01, 0, 0, 2 + 14.4, 1 + 14.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        HealSpot spot = spotAt(c.x, c.y, 0.02);
        spot.sourceDX = c.dx;
        spot.sourceDY = c.dy;
        const HealSpotGeometry g = healSpotGeometry(spot, 200, 100);
        EXPECT_NEAR(g.sourceX, c.sourceX, 1e-9);
        EXPECT_NEAR(g.sourceY, c.sourceY, 1e-9);
    }
    const HealSpotGeometry tiny = healSpotGeometry(spotAt(0.5, 0.5, 0), 200, 100);
    EXPECT_EQ(tiny.radius, 1.5);
    EXPECT_EQ(tiny.featherRadius, 2.25);
    EXPECT_DOUBLE_EQ(tiny.blurRadius, 1.65);
}

TEST(HealSpotGeometry, GainsApplyOnlyBeyondHalfAPercent)
{
    HealSpot spot = spotAt(0.5, 0.5, 0.01);
    spot.gainR = 1.004;
    spot.gainB = 0.996;
    EXPECT_FALSE(healSpotGeometry(spot, 100, 100).appliesGains);
    spot.gainR = 1.006;
    spot.gainB = 1;
    EXPECT_TRUE(healSpotGeometry(spot, 100, 100).appliesGains);
}

TEST(HealSpots, RemovesASpeckAndTouchesNothingOutsideTheFeather)
{
    const FloatImage before = speckled(80, 60, 40, 30);
    FloatImage input = before;
    const FloatImage healed = healSpots(input, {spotAt(40.5 / 80, 30.5 / 60, 3.0 / 80)});
    ASSERT_EQ(healed.width(), 80);
    ASSERT_EQ(healed.height(), 60);
    // The speck is gone: the grey of the surroundings with the donor's stripes.
    EXPECT_NEAR(healed.at(40, 30).r, 0.5F, 0.03F);
    EXPECT_NEAR(healed.at(41, 31).r, 0.5F, 0.03F);
    // Outside 1.5 radii (4.5 px) nothing changed.
    for (auto [x, y] : {std::pair{34, 30}, {46, 30}, {40, 24}, {0, 0}, {79, 59}})
        EXPECT_EQ(healed.at(x, y).r, before.at(x, y).r) << x << "," << y;
}

TEST(HealSpots, TinySpotStaysWithinItsFeatherAndNoSpotsKeepTheImage)
{
    const FloatImage before = speckled(40, 40, 20, 20);
    const FloatImage healed = healSpots(before, {spotAt(20.5 / 40, 20.5 / 40, 0)});
    EXPECT_NE(healed.at(20, 20).r, before.at(20, 20).r);
    EXPECT_EQ(healed.at(23, 20).r, before.at(23, 20).r);  // 3 px > 2.25 px

    FloatImage untouched = before;
    const float* pixels = untouched.data();
    EXPECT_EQ(healSpots(std::move(untouched), {}).data(), pixels);
}

TEST(HealSpots, LaterSpotsSeeEarlierResultsAndGainsTintThePatch)
{
    const FloatImage before = speckled(80, 60, 40, 30);
    const HealSpot first = spotAt(40.5 / 80, 30.5 / 60, 3.0 / 80);
    HealSpot second = spotAt(44.5 / 80, 30.5 / 60, 3.0 / 80);
    second.sourceDX = -4.0 / 80;  // copies from the first spot's healed area
    const FloatImage both = healSpots(before, {first, second});
    const FloatImage stepwise = healSpots(healSpots(before, {first}), {second});
    EXPECT_EQ(both.at(44, 30).r, stepwise.at(44, 30).r);

    // Gains scale the donor's texture; the tone still comes from the surroundings.
    HealSpot tinted = first;
    tinted.gainR = 1.5;
    const FloatImage warm = healSpots(before, {tinted});
    double red = 0, green = 0, redSwing = 0, greenSwing = 0;
    for (int x = 38; x <= 42; ++x) {
        red += warm.at(x, 30).r;
        green += warm.at(x, 30).g;
        redSwing += std::abs(warm.at(x, 30).r - warm.at(x + 1, 30).r);
        greenSwing += std::abs(warm.at(x, 30).g - warm.at(x + 1, 30).g);
    }
    EXPECT_NEAR(red / 5, green / 5, 0.01);
    EXPECT_GT(redSwing, 1.3 * greenSwing);
}

TEST(HealSpots, TakesTextureFromTheDonorAndToneFromTheSurroundings)
{
    // Striped grey 0.7 everywhere except a dark donor area (0.3) to the left of the spot.
    FloatImage image(80, 60);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) {
            const float level = (x >= 8 && x < 44 && y >= 12 && y < 48) ? 0.3F : 0.7F;
            const float v = level + ((x % 2) ? 0.02F : -0.02F);
            image.set(x, y, {v, v, v, 1});
        }
    for (int y = 29; y <= 31; ++y)
        for (int x = 49; x <= 51; ++x)
            image.set(x, y, {0.05F, 0.05F, 0.05F, 1});
    HealSpot spot = spotAt(50.5 / 80, 30.5 / 60, 3.0 / 80);
    spot.sourceDX = -24.0 / 80;  // donor centre at x = 26.5, inside the dark area
    const FloatImage healed = healSpots(image, {spot});
    EXPECT_NEAR(healed.at(50, 30).r, 0.7F, 0.05F);
    EXPECT_NEAR(healed.at(51, 30).r, 0.7F, 0.05F);
    // The stripes come through: neighbours differ by about the stripe amplitude.
    EXPECT_GT(std::abs(healed.at(50, 30).r - healed.at(51, 30).r), 0.02F);
}

TEST(HealSpots, AHugeSpotStaysWithinImageSizedBuffers)
{
    FloatImage image(64, 48, {0.4F, 0.5F, 0.6F, 1});
    const FloatImage healed = healSpots(image, {spotAt(0.5, 0.5, 3.0)});  // radius three image widths
    ASSERT_EQ(healed.width(), 64);
    EXPECT_NEAR(healed.at(10, 10).g, 0.5F, 1e-4);  // a flat image stays flat
}
