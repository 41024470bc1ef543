/*
 * Checks the sizes and pixels produced when images are reduced, turned by quarter turns, or
 * straightened by a free angle. Small numbered images make exact turns readable as grids, while
 * plain coloured ones show averaging and transparent corners. The operations return futures, and
 * several checks compare the shared pointers themselves, because work that changes nothing must
 * hand back the same object and not a copy.
 */
#include "EditingCore/FileIO/ImageDownsamplingAndRotation.h"

#include <gtest/gtest.h>

namespace ovelmere::editing {
namespace {

using namespace NegativeImageLoader;

// Every pixel's red channel holds its index in reading order, so a turn shows where each went.
SharedImage numbered(int width, int height)
{
    auto image = std::make_shared<FloatImage>(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image->set(x, y, {static_cast<float>(y * width + x), 0, 0, 1});
    return image;
}

std::vector<std::vector<int>> redGrid(const FloatImage& image)
{
    std::vector<std::vector<int>> rows;
    for (int y = 0; y < image.height(); ++y) {
        rows.emplace_back();
        for (int x = 0; x < image.width(); ++x)
            rows.back().push_back(static_cast<int>(image.at(x, y).r));
    }
    return rows;
}

TEST(Downsampling, ScalesTheLongEdgeAndTruncates)
{
    // The long edge becomes the limit and the short one is truncated: 4000 × 1000 / 6000 = 666.67
    // gives 666. Nothing is enlarged, and no edge falls below 8: 30 × 20 / 100 = 6 becomes 8, and
    // limits of zero or less give 8 × 8.
    struct Case { PixelSize size; int maxPixelSize; PixelSize expected; };
    const Case cases[] = {
        {{6000, 4000}, 1000, {1000, 666}}, {{6000, 4000}, 6000, {6000, 4000}}, {{6000, 4000}, 9000, {6000, 4000}},
        {{100, 30}, 20, {20, 8}},          {{4000, 6000}, 1000, {666, 1000}},   {{50, 40}, 0, {8, 8}},
        {{50, 40}, -5, {8, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height) + " to " + std::to_string(c.maxPixelSize));
        const PixelSize size = downsampledSize(c.size, c.maxPixelSize);
        EXPECT_EQ(size.width, c.expected.width);
        EXPECT_EQ(size.height, c.expected.height);
    }
}

TEST(Downsampling, ReturnsTheSameObjectWhenNothingShrinksAndAveragesOtherwise)
{
    const SharedImage image = std::make_shared<FloatImage>(600, 400, Rgba{0.25f, 0.5f, 0.75f, 1});
    EXPECT_EQ(downsampled(image, 600).get(), image);
    const SharedImage small = downsampled(image, 100).get();
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width(), 100);
    EXPECT_EQ(small->height(), 66);
    EXPECT_NEAR(small->at(50, 33).g, 0.5f, 1e-5f);
    // A null image is accepted and comes back as null through the future, without an exception.
    EXPECT_FALSE(downsampled(nullptr, 100).get());
}

TEST(Downsampling, APairHasTheSizesEachEdgeGivesTheFullImage)
{
    // The smaller is made from the larger but has the size 2048 gives of the full image.
    const SharedImage image = std::make_shared<FloatImage>(6000, 4001, Rgba{0.25f, 0.5f, 0.75f, 1});
    const auto [smaller, larger] = downsampledPair(image, 2048, 4096).get();
    ASSERT_TRUE(smaller && larger);
    // The short edge truncates to 2731 for 4096 and to 1365 for 2048. Each is worked out from 6000
    // × 4001, so rounding in the larger image does not carry over into the smaller.
    EXPECT_EQ((PixelSize{larger->width(), larger->height()}), downsampledSize({6000, 4001}, 4096));
    EXPECT_EQ((PixelSize{smaller->width(), smaller->height()}), downsampledSize({6000, 4001}, 2048));
    EXPECT_NEAR(smaller->at(1000, 600).b, 0.75f, 1e-5f);

    const SharedImage small = std::make_shared<FloatImage>(1000, 800);
    const auto [same, alsoSame] = downsampledPair(small, 2048, 4096).get();
    // When the image fits both limits, both results share the one original object.
    EXPECT_EQ(same, small);
    EXPECT_EQ(alsoSame, small);
    const auto [none, noneEither] = downsampledPair(nullptr, 2048, 4096).get();
    EXPECT_FALSE(none || noneEither);
}

TEST(Rotation, TurnsQuarterTurnsExactlyCounterClockwise)
{
    const SharedImage image = numbered(3, 2);  // 0 1 2 / 3 4 5
    using Grid = std::vector<std::vector<int>>;
    EXPECT_EQ(redGrid(*rotated(image, 90).get()), (Grid{{2, 5}, {1, 4}, {0, 3}}));
    EXPECT_EQ(redGrid(*rotated(image, 180).get()), (Grid{{5, 4, 3}, {2, 1, 0}}));
    EXPECT_EQ(redGrid(*rotated(image, 270).get()), (Grid{{3, 0}, {4, 1}, {5, 2}}));
    EXPECT_EQ(redGrid(*rotated(image, -90).get()), redGrid(*rotated(image, 270).get()));
    EXPECT_EQ(redGrid(*rotated(image, 450).get()), redGrid(*rotated(image, 90).get()));
    EXPECT_EQ(rotated(image, 0).get(), image);
    EXPECT_EQ(rotated(image, 360).get(), image);
    EXPECT_EQ(rotated(image, 0, 0.0).get(), image);
    // Negative zero must count as no straightening, so this remains an exact quarter turn and the
    // 3 × 2 image becomes 2 wide.
    EXPECT_EQ(rotated(image, 90, -0.0).get()->width(), 2);

    // The remainder operator keeps the sign in C++, so -90 % 360 is -90 and has to be brought up
    // into the range 0 to 359.
    EXPECT_EQ(normalizedDegrees(-90), 270);
    EXPECT_EQ(normalizedDegrees(450), 90);
    EXPECT_EQ(normalizedDegrees(-720), 0);
}

TEST(Rotation, OddAnglesKeepTheCanvasAndCutTheCorners)
{
    const SharedImage image = std::make_shared<FloatImage>(40, 30, Rgba{1, 1, 1, 1});
    const SharedImage turned = rotated(image, 45).get();
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->width(), 40);
    EXPECT_EQ(turned->height(), 30);
    // Turned back by 45 degrees, the corner, 20 and 15 from the centre, lies about (20 + 15) / √2
    // = 24.7 out along one axis. That is beyond the half extents of 20 and 15, so no source pixel
    // covers it.
    EXPECT_EQ(turned->at(0, 0).a, 0.0f);       // corner cut off
    EXPECT_NEAR(turned->at(20, 15).a, 1.0f, 1e-6f);  // centre kept
}

TEST(Straighten, GrowsTheCanvasToHoldTheWholeTurnedImage)
{
    // At 10 degrees the width is 4000 cos 10° + 3000 sin 10° ≈ 4460.2 and the height 4000 sin 10°
    // + 3000 cos 10° ≈ 3649.0. A quarter turn swaps the two, and straightening is limited to 45
    // degrees either way, so 60 acts as 45.
    struct Case { int degrees; double straighten; PixelSize expected; };
    const Case cases[] = {
        {0, 10, {4460, 3649}}, {90, 10, {3649, 4460}}, {0, 60, straightenedCanvasSize({4000, 3000}, 0, 45)},
        {0, -80, straightenedCanvasSize({4000, 3000}, 0, -45)}, {180, 0, {4000, 3000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.degrees) + " + " + std::to_string(c.straighten));
        const PixelSize size = straightenedCanvasSize({4000, 3000}, c.degrees, c.straighten);
        EXPECT_EQ(size.width, c.expected.width);
        EXPECT_EQ(size.height, c.expected.height);
    }

    const SharedImage image = std::make_shared<FloatImage>(40, 30, Rgba{1, 1, 1, 1});
    const SharedImage straightened = rotated(image, 0, 10).get();
    ASSERT_TRUE(straightened);
    const PixelSize expected = straightenedCanvasSize({40, 30}, 0, 10);
    EXPECT_EQ(straightened->width(), expected.width);
    EXPECT_EQ(straightened->height(), expected.height);
    EXPECT_EQ(straightened->at(0, 0).a, 0.0f);  // uncovered corner stays transparent
    EXPECT_NEAR(straightened->at(expected.width / 2, expected.height / 2).r, 1.0f, 1e-6f);
    // An angle that is not a number has no canvas size, and the result is null instead of an
    // image.
    EXPECT_FALSE(rotated(image, 0, std::nan("")).get());
}

}  // namespace
}  // namespace ovelmere::editing
