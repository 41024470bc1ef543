/*
 * Covers three steps in preparing masks: feathering a component mask, evaluating a colour rule
 * through a lookup cube, and unpacking brush rasters. Feathering blurs the mask and then stretches
 * the result so that the edge moves outwards or inwards. The cube functions and brushRasterBytes
 * return an empty result for input they can't use, so callers have to test before dereferencing.
 */
#include "EditingCore/Stages/MaskRefinement.h"

#include <gtest/gtest.h>

#include "EditingCore/Image/Blur.h"
#include "EditingCore/Image/Resample.h"
#include "EditingCore/Image/SrgbTransfer.h"

using namespace ovelmere::editing;

namespace {

// A grey mask: left half 1, right half 0.
FloatImage halfMask(int width, int height)
{
    // Everything starts black and opaque. At width 100 the edge then falls between x = 49 and x =
    // 50.
    FloatImage mask(width, height, {0, 0, 0, 1});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 2; ++x)
            mask.set(x, y, {1, 1, 1, 1});
    return mask;
}

MaskComponent feathered(double edgeFeather)
{
    MaskComponent component;
    component.edgeFeather = edgeFeather;
    return component;
}

}  // namespace

TEST(FeatherComponentMask, GrowsOrShrinksByTheBlurredMask)
{
    const PixelRect rect{0, 0, 100, 80};
    FloatImage untouched = halfMask(100, 80);
    const float* pixels = untouched.data();
    // A feather of 0 hands back the moved buffer, with neither blur nor crop.
    EXPECT_EQ(featherComponentMask(std::move(untouched), feathered(0), rect).data(), pixels);

    // Magnitudes above 1 act as 1.
    const FloatImage three = featherComponentMask(halfMask(100, 80), feathered(3), rect);
    const FloatImage one = featherComponentMask(halfMask(100, 80), feathered(1), rect);
    // Compared at x = 52, just outside the original edge, where the growth depends on the blur
    // radius and so on the feather value.
    EXPECT_EQ(three.at(52, 40).r, one.at(52, 40).r);

    // -0.5 on 100 x 80: blur radius 0.5 x 0.025 x 100 = 1.25, then 2m - 1.
    const FloatImage shrunk = featherComponentMask(halfMask(100, 80), feathered(-0.5), rect);
    const FloatImage blurred = gaussianBlur(halfMask(100, 80), 1.25);
    // The columns lie on both sides of the edge, so the clamp is tested at both ends as well as
    // the slope between them.
    for (int x : {47, 49, 50, 52})
        EXPECT_NEAR(shrunk.at(x, 40).r, std::clamp(2 * blurred.at(x, 40).r - 1, 0.0F, 1.0F), 1e-6) << x;
    // Just outside the edge the blur is slightly under 0.5, so 2m - 1 is negative and clamps to
    // exactly 0.
    EXPECT_EQ(shrunk.at(50, 40).r, 0.0F);  // the edge (blurred to about 0.5) moves inward
    EXPECT_EQ(one.at(49, 40).r, 1.0F);     // and outward when growing

    // A flat 0.5 mask becomes 1 when growing and 0 when shrinking.
    const FloatImage grey(20, 20, {0.5F, 0.5F, 0.5F, 1});
    // Blurring leaves a flat mask at 0.5, so growing gives 2 x 0.5 = 1 and shrinking gives 2 x 0.5
    // - 1 = 0.
    EXPECT_EQ(featherComponentMask(grey, feathered(0.4), {0, 0, 20, 20}).at(10, 10).g, 1.0F);
    EXPECT_EQ(featherComponentMask(grey, feathered(-0.4), {0, 0, 20, 20}).at(10, 10).g, 0.0F);
    // Alpha isn't reshaped with the colour channels; the mask stays opaque even where it is 0.
    EXPECT_EQ(featherComponentMask(grey, feathered(-0.4), {0, 0, 20, 20}).at(10, 10).a, 1.0F);

    // The result covers the rectangle only.
    const FloatImage part = featherComponentMask(halfMask(100, 80), feathered(0.5), {10, 10, 30, 20});
    EXPECT_EQ(part.width(), 30);
    EXPECT_EQ(part.height(), 20);
}

TEST(MaskCubes, EvaluateAndClampTheRule)
{
    const FloatImage image(4, 2, {0.25F, 0.5F, 0.75F, 1});
    struct Case { double value; float stored; };
    for (const Case& c : {Case{1.7, 1.0F}, Case{-0.2, 0.0F}, Case{0.3, 0.3F}}) {
        // A constant rule fills every node with the same value, so interpolation can't alter it
        // and only the clamp to 0..1 shows.
        const auto mask = maskCubeOverLinearGrid(image, 5, [&](double, double, double) { return c.value; }, {0, 0, 4, 2});
        ASSERT_TRUE(mask);
        EXPECT_NEAR(mask->at(1, 1).r, c.stored, 1e-6);
        EXPECT_EQ(mask->at(1, 1).a, 1.0F);
    }
    const auto red = maskCubeOverLinearGrid(image, 5, [](double r, double, double) { return r; }, {1, 0, 2, 2});
    ASSERT_TRUE(red);
    EXPECT_EQ(red->width(), 2);
    // With 5 nodes per axis the spacing is 0.25, so this red falls right on a node. Source blue is
    // 0.75, so reading 0.25 from blue shows that the rule's result is written as grey.
    EXPECT_NEAR(red->at(0, 0).b, 0.25F, 1e-6);

    // Encoded grid: the caller encodes first; the rule sees linear values again.
    const FloatImage encoded(1, 1, {0.5F, 0.25F, 1, 1});
    const auto seen = maskCubeOverEncodedGrid(encoded, 5, [](double r, double, double) { return r; }, {0, 0, 1, 1});
    ASSERT_TRUE(seen);
    // An encoded 0.5 is also a node, so the result is the rule's own value without interpolation
    // error.
    EXPECT_NEAR(seen->at(0, 0).r, srgbDecode(0.5), 1e-6);

    // A grid with one node per axis has no interval to interpolate over, so no mask is made.
    EXPECT_FALSE(maskCubeOverLinearGrid(image, 1, [](double, double, double) { return 1.0; }, {0, 0, 4, 2}));
}

TEST(BrushRasterBytes, PacksRowsOrRefusesOddRasters)
{
    // Rows are 5 bytes apart but only 3 wide, so the two zeros are padding. The last row needs
    // none, which makes 5 + 3 = 8 bytes enough.
    BrushRaster raster{.width = 3, .height = 2, .bytesPerRow = 5, .pixels = std::vector<uint8_t>{1, 2, 3, 0, 0, 4, 5, 6}};
    EXPECT_EQ(brushRasterBytes(raster, 3, 2), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(brushRasterBytes(raster, 4, 2));
    BrushRaster wide = raster;
    wide.bitsPerPixel = 16;
    EXPECT_FALSE(brushRasterBytes(wide, 3, 2));
    // Seven bytes, one short of what the last row needs.
    const BrushRaster shortData{.width = 3, .height = 2, .bytesPerRow = 5, .pixels = std::vector<uint8_t>{1, 2, 3, 0, 0, 4, 5}};
    EXPECT_FALSE(brushRasterBytes(shortData, 3, 2));
    BrushRaster narrowRows = raster;
    // A row stride of 2 can't hold 3 pixels, so the rows would overlap.
    narrowRows.bytesPerRow = 2;
    EXPECT_FALSE(brushRasterBytes(narrowRows, 3, 2));
    BrushRaster unreadable = raster;
    unreadable.pixels.reset();
    EXPECT_FALSE(brushRasterBytes(unreadable, 3, 2));
}
