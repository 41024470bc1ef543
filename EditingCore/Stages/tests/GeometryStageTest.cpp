/*
 * Checks the geometry stage, which turns, straightens and crops an image as the recipe asks. Every
 * source pixel carries its own number in red, so a result can be compared exactly with one built
 * directly from oriented and cropped. The order matters: the crop is given in source coordinates
 * but has to land on the matching part of the turned image.
 */
#include "EditingCore/Stages/GeometryStage.h"

#include <gtest/gtest.h>

#include "EditingCore/Image/Resample.h"

using namespace ovelmere::editing;

namespace {

// Red numbers the pixels row by row; opaque.
FloatImage numbered(int width, int height)
{
    FloatImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.set(x, y, {static_cast<float>(y * width + x), 0.5F, 0.5F, 1});
    return image;
}

// Compares red and alpha only, which is enough for images from numbered because green and blue are
// constant there. Equality is exact, so it suits whole-pixel moves and repeated identical
// calculations.
bool samePixels(const FloatImage& a, const FloatImage& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.at(x, y).r != b.at(x, y).r || a.at(x, y).a != b.at(x, y).a)
                return false;
    return true;
}

}  // namespace

TEST(QuarterTurnOrientation, NormalisesDegrees)
{
    struct Case { int64_t degrees; int code; };
    // Whole turns drop out first, so 450 acts as 90 and -90 as 270. The codes 8, 3 and 6 are EXIF
    // orientations, and 0 means no turn. An angle that is no quarter turn, such as 45, gets the
    // same code as 270.
    for (const Case& c : {Case{0, 0}, Case{360, 0}, Case{90, 8}, Case{450, 8}, Case{180, 3}, Case{270, 6}, Case{-90, 6}, Case{45, 6}})
        EXPECT_EQ(quarterTurnOrientation(c.degrees), c.code) << c.degrees;
}

TEST(Geometry, NeutralRecipeAndWholeFrameCropChangeNothing)
{
    NegativeConversionRecipe recipe;
    FloatImage image = numbered(6, 4);
    const float* pixels = image.data();
    EXPECT_EQ(geometry(std::move(image), recipe).data(), pixels);
    recipe.cropRect = StoredRect{0, 0, 1, 1};
    EXPECT_TRUE(samePixels(geometry(numbered(6, 4), recipe), numbered(6, 4)));
}

TEST(Geometry, TurnsThenCropsInTheTurnedFrame)
{
    NegativeConversionRecipe recipe;
    recipe.rotationDegrees = 90;
    EXPECT_TRUE(samePixels(geometry(numbered(6, 4), recipe), oriented(numbered(6, 4), 8)));

    // The left half of the source is the bottom half after a counter-clockwise quarter turn.
    recipe.cropRect = StoredRect{0, 0, 0.5, 1};
    // The turned image is 4 x 6, so its bottom half starts at y = 3 and is 3 pixels high.
    const FloatImage out = geometry(numbered(6, 4), recipe);
    ASSERT_EQ(out.width(), 4);
    ASSERT_EQ(out.height(), 3);
    EXPECT_TRUE(samePixels(out, cropped(oriented(numbered(6, 4), 8), {0, 3, 4, 3})));

    recipe.rotationDegrees = 0;
    recipe.cropRect = StoredRect{0.5, 0.25, 0.5, 0.5};
    // On 6 x 4 pixels the crop starts at x = 0.5 x 6 = 3 and y = 0.25 x 4 = 1, and measures 3 x 2.
    EXPECT_TRUE(samePixels(geometry(numbered(6, 4), recipe), cropped(numbered(6, 4), {3, 1, 3, 2})));
}

TEST(Geometry, StraighteningCropsAwayTheEmptyCorners)
{
    NegativeConversionRecipe recipe;
    recipe.straightenDegrees = 10;
    const FloatImage out = geometry(numbered(200, 100), recipe);
    EXPECT_LT(out.width(), 200);
    EXPECT_LT(out.height(), 100);
    EXPECT_GT(out.width(), 100);
    // A tilted image leaves empty triangles in the corners of its frame, so opaque corners show
    // that the crop lies inside the picture.
    for (auto [x, y] : {std::pair{0, 0}, {out.width() - 1, 0}, {0, out.height() - 1}, {out.width() - 1, out.height() - 1}})
        EXPECT_GT(out.at(x, y).a, 0.5F) << x << "," << y;

    // Angles beyond 45 degrees act as 45, so both calls must give identical pixels.
    recipe.straightenDegrees = 60;
    const FloatImage sixty = geometry(numbered(200, 100), recipe);
    recipe.straightenDegrees = 45;
    EXPECT_TRUE(samePixels(sixty, geometry(numbered(200, 100), recipe)));
}
