/*
 * Pins down the numeric helpers and the memory layout of the curve tables and colour cubes, which
 * code indexing the raw values depends on.
 */
#include "EditingCore/Stages/StageToolkit.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace ovelmere::editing;
using namespace ovelmere::editing::StageToolkit;

TEST(StageToolkit, NumericFunctions)
{
    EXPECT_EQ(smoothstep(-1), 0);
    EXPECT_EQ(smoothstep(0.5), 0.5);
    EXPECT_EQ(smoothstep(2), 1);
    EXPECT_EQ(bandWeight(0.3, 0.3, 0.25), 1);
    EXPECT_NEAR(bandWeight(0.425, 0.3, 0.25), 0.5, 1e-12);
    EXPECT_EQ(bandWeight(0.55, 0.3, 0.25), 0);  // |l - c| x 4 reaches 1
    struct Case { double slider; double response; };
    // With s = slider / 100 held to -1 to 1, the response is s x (0.65 s² + 0.35). A slider of 50
    // gives about 0.256, and 250 acts as 100.
    const Case cases[] = {{-100, -1}, {0, 0}, {100, 1}, {250, 1}, {50, 0.5 * (0.65 * 0.25 + 0.35)}};
    for (const Case& c : cases)
        EXPECT_NEAR(sliderResponse(c.slider), c.response, 1e-12) << c.slider;
}

TEST(StageToolkit, CurveTableLayout)
{
    // Rows of three floats follow one another, 1024 in all. The 2.0 at the end shows that values
    // above 1 are stored unclamped.
    const CurveTable table = buildCurveTable([](double x) { return std::array<double, 3>{x, 2 * x, 1 - x}; });
    ASSERT_EQ(table.values.size(), 3072U);
    EXPECT_EQ(table.values[0], 0.0F);
    EXPECT_EQ(table.values[2], 1.0F);
    EXPECT_EQ(table.values[3 * 1023], 1.0F);
    EXPECT_EQ(table.values[3 * 1023 + 1], 2.0F);
}

TEST(StageToolkit, CubeLayoutIsRedFastest)
{
    const ColorCube cube = buildColorCube(33, CubeSpace::linear, [](double r, double g, double b) {
        return std::array<double, 3>{r, g, b};
    });
    ASSERT_EQ(cube.values.size(), 143748U);
    // Three different indices make swapped axes visible. The entry is number 5 + 231 + 11979 =
    // 12215, and each entry holds four floats.
    const int r = 5, g = 7, b = 11;
    const float* entry = cube.values.data() + 4 * (r + 33 * g + 1089 * b);
    EXPECT_EQ(entry[0], static_cast<float>(5.0 / 32));
    EXPECT_EQ(entry[1], static_cast<float>(7.0 / 32));
    EXPECT_EQ(entry[2], static_cast<float>(11.0 / 32));
    EXPECT_EQ(entry[3], 1.0F);
}
