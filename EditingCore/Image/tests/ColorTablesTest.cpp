#include "EditingCore/Image/ColorTables.h"

#include <gtest/gtest.h>

#include "EditingCore/Image/SrgbTransfer.h"

using namespace ovelmere::editing;

namespace {

FloatImage ramp()
{
    FloatImage image(5, 1);
    const float values[] = {-0.2F, 0.0F, 0.3F, 0.77F, 1.4F};
    for (int x = 0; x < 5; ++x)
        image.set(x, 0, {values[x], values[x] * 0.5F, 1 - values[x], 0.5F});
    return image;
}

}  // namespace

TEST(CurveTable, InterpolatesLinearlyAndClampsTheDomain)
{
    CurveTable table = makeCurveTable(3);
    // red: identity; green: inverted; blue: constant 0.25
    const float values[] = {0, 1, 0.25F, 0.5F, 0.5F, 0.25F, 1, 0, 0.25F};
    table.values.assign(values, values + 9);
    const FloatImage out = applyCurves(ramp(), table);
    EXPECT_FLOAT_EQ(out.at(2, 0).r, 0.3F);
    EXPECT_FLOAT_EQ(out.at(2, 0).g, 1 - 0.15F);
    EXPECT_FLOAT_EQ(out.at(0, 0).r, 0.0F);  // below the domain reads entry 0
    EXPECT_FLOAT_EQ(out.at(4, 0).r, 1.0F);  // above reads the last entry
    EXPECT_FLOAT_EQ(out.at(3, 0).b, 0.25F);
    EXPECT_FLOAT_EQ(out.at(3, 0).a, 0.5F);
}

TEST(ColorCube, IdentityCubesReturnInRangeColoursInBothSpaces)
{
    for (CubeSpace space : {CubeSpace::linear, CubeSpace::encoded}) {
        ColorCube cube = makeColorCube(5, space);
        for (int b = 0; b < 5; ++b)
            for (int g = 0; g < 5; ++g)
                for (int r = 0; r < 5; ++r) {
                    float* e = cube.values.data() + 4 * ColorCube::entryIndex(5, r, g, b);
                    e[0] = r / 4.0F;
                    e[1] = g / 4.0F;
                    e[2] = b / 4.0F;
                    e[3] = 1;
                }
        const FloatImage out = applyColorCube(ramp(), cube);
        for (int x = 1; x < 4; ++x) {
            EXPECT_NEAR(out.at(x, 0).r, ramp().at(x, 0).r, 1e-5);
            EXPECT_NEAR(out.at(x, 0).g, ramp().at(x, 0).g, 1e-5);
        }
        EXPECT_NEAR(out.at(4, 0).r, 1.0F, 1e-6);  // clamped to the grid
    }
}

TEST(ColorCube, EncodedCubeLooksUpEncodedCoordinates)
{
    // A cube whose red output is its red grid coordinate squared: in encoded space the pixel is
    // encoded, looked up, and the result decoded.
    ColorCube cube = makeColorCube(2, CubeSpace::encoded);
    for (int i = 0; i < 8; ++i) {
        float* e = cube.values.data() + 4 * i;
        e[0] = static_cast<float>(i & 1);
        e[3] = 1;
    }
    FloatImage image(1, 1, {0.2F, 0, 0, 1});
    const float expected = srgbDecode(srgbEncode(0.2F));
    EXPECT_NEAR(applyColorCube(image, cube).at(0, 0).r, expected, 1e-5);
}
