#include "EditingCore/ModelPasses/HealDonorPicker.h"

#include <cmath>

#include <gtest/gtest.h>

namespace ovelmere::editing {
namespace {

using HealDonorPicker::Choice;
using HealDonorPicker::pick;

// Brightness rising from left to right only: donors straight above or below a spot see exactly
// its rings; any sideways shift changes them.
FloatImage horizontalRamp(int width, int height)
{
    FloatImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float v = 0.02f + 0.9f * float(x) / float(width);
            image.set(x, y, {v, v * 0.8f, v * 0.6f, 1});
        }
    return image;
}

void expectEmpty(const Choice& c)
{
    EXPECT_FALSE(c.foundCandidate);
    EXPECT_EQ(c.dx, 0);
    EXPECT_EQ(c.dy, 0);
    EXPECT_EQ(c.gainR, 1);
    EXPECT_EQ(c.gainG, 1);
    EXPECT_EQ(c.gainB, 1);
    EXPECT_EQ(c.ringMismatch, 0);
}

TEST(HealDonorPicker, ImpossibleSearchesGiveTheEmptyChoice)
{
    expectEmpty(pick(FloatImage(8, 8, {0.5f, 0.5f, 0.5f, 1}), 0.5, 0.5, 0.1));
    const FloatImage flat(200, 150, {0.3f, 0.3f, 0.3f, 1});
    // A spot so large that the window is no wider than 3 r.
    expectEmpty(pick(flat, 0.5, 0.5, 0.4));
    // Near the border the spot's own rings leave the window, though distant donors exist.
    expectEmpty(pick(flat, 0.01, 0.5, 0.02));
    // Non-finite input is refused rather than read.
    expectEmpty(pick(flat, std::nan(""), 0.5, 0.02));
}

TEST(HealDonorPicker, OnAFlatImageTheFirstDirectionAtTheShortestDistanceWins)
{
    // Every candidate scores only its distance term, so the search order breaks the tie: direction 0
    // (to the right) at 3 r. A radius below 2 pixels counts as 2 pixels.
    const FloatImage flat(200, 150, {0.3f, 0.3f, 0.3f, 1});
    const Choice c = pick(flat, 0.5, 0.5, 1.0 / 200);
    ASSERT_TRUE(c.foundCandidate);
    EXPECT_NEAR(c.dx, 3 * 2.0 / 200, 1e-12);
    EXPECT_NEAR(c.dy, 0, 1e-12);
    EXPECT_NEAR(c.gainR, 1, 1e-9);
    EXPECT_NEAR(c.gainG, 1, 1e-9);
    EXPECT_NEAR(c.gainB, 1, 1e-9);
    EXPECT_NEAR(c.ringMismatch, 0, 1e-12);
    EXPECT_NEAR(c.levelDelta, 0, 1e-12);
    EXPECT_NEAR(c.centerDeviation, 0, 1e-12);
}

TEST(HealDonorPicker, DonorOffsetsAreFractionsOfTheWidthAndTheDirectionFiltersCandidates)
{
    const FloatImage ramp = horizontalRamp(400, 300);
    const double radius = 10.0 / 400;
    // Along a horizontal stroke only steep directions are searched; straight down matches exactly
    // and is met before straight up. dy is 30 / 400, not 30 / 300.
    const Choice across = pick(ramp, 0.5, 0.5, radius, PointD{1, 0});
    ASSERT_TRUE(across.foundCandidate);
    EXPECT_NEAR(across.dx, 0, 1e-12);
    EXPECT_NEAR(across.dy, 30.0 / 400, 1e-12);
    EXPECT_NEAR(across.ringMismatch, 0, 1e-12);
    EXPECT_NEAR(across.gainR, 1, 1e-9);
    // Without a direction the same vertical donor wins among all twenty directions.
    const Choice free = pick(ramp, 0.5, 0.5, radius);
    EXPECT_NEAR(free.dy, 30.0 / 400, 1e-12);
    // Along a vertical stroke the vertical donors are skipped: the donor lies to the side, with
    // gains that bring its brightness to the spot's.
    const Choice sideways = pick(ramp, 0.5, 0.5, radius, PointD{0, 1});
    ASSERT_TRUE(sideways.foundCandidate);
    EXPECT_GT(std::abs(sideways.dx), std::abs(sideways.dy));
    EXPECT_GT(sideways.levelDelta, 0);
    if (sideways.dx > 0)
        EXPECT_LT(sideways.gainR, 1);
    else
        EXPECT_GT(sideways.gainR, 1);
}

TEST(HealDonorPicker, GainsAreClampedForADarkDonorRing)
{
    // A bright patch around the spot and black everywhere a donor ring can fall: the gain is the
    // spot level over 0.0001, clamped to 1.7.
    FloatImage image(300, 300, {0, 0, 0, 1});
    const int r = 10;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x)
            if (std::hypot(x - 150.0, y - 150.0) < 2.6 * r)
                image.set(x, y, {0.5f, 0.5f, 0.5f, 1});
    // Only candidates far enough away see a wholly dark ring; whichever wins, no gain leaves 0.6..1.7.
    const Choice c = pick(image, 0.5, 0.5, double(r) / 300);
    ASSERT_TRUE(c.foundCandidate);
    for (const double gain : {c.gainR, c.gainG, c.gainB}) {
        EXPECT_GE(gain, 0.6);
        EXPECT_LE(gain, 1.7);
    }
    EXPECT_GT(c.gainR, 1);
}

}  // namespace
}  // namespace ovelmere::editing
