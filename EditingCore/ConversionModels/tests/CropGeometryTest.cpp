/*
 * Checks crop rectangles and points as they pass through clean-up, quarter turns, straightening
 * and conversion to pixels. Coordinates are fractions of the image, from 0 to 1, until the pixel
 * functions scale them by an image size. Most expected values are worked out by hand, while the
 * inverse maps are tested by going there and back. Exact comparison is used mainly where the input
 * should come back untouched or the result falls on whole pixels.
 */
#include "EditingCore/ConversionModels/CropGeometry.h"

#include <cmath>
#include <optional>

#include <gtest/gtest.h>

using namespace ovelmere::editing;

namespace {

// The tolerance is absolute and suits fractions; each edge has its own check, so one failure
// reports every part that is off.
void expectRectNear(const RectD& actual, const RectD& expected, double tolerance = 1e-9)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.width, expected.width, tolerance);
    EXPECT_NEAR(actual.height, expected.height, tolerance);
}

}  // namespace

TEST(CropGeometryValidated, DropsUnusableAndFullFrameCrops)
{
    struct Case {
        RectD input;
        std::optional<RectD> expected;
    };
    // An empty result means that no crop is needed or usable. The second and third inputs count as
    // full frame, one by being within a thousandth of it and the other after clipping. A width of
    // 0.015 is too narrow, and a start at 2 leaves nothing inside. The last has a negative width,
    // so it runs from 0.6 back to 0.1 and comes out as x 0.1, width 0.5.
    const Case cases[] = {
        {{0, 0, 1, 1}, std::nullopt},
        {{0.0004, 0, 0.9995, 1}, std::nullopt},
        {{-0.1, -0.1, 1.5, 1.5}, std::nullopt},
        {{0.1, 0.1, 0.5, 0.5}, RectD{0.1, 0.1, 0.5, 0.5}},
        {{0.5, 0.5, 0.015, 0.5}, std::nullopt},
        {{2, 2, 0.5, 0.5}, std::nullopt},
        {{0.6, 0.1, -0.5, 0.5}, RectD{0.1, 0.1, 0.5, 0.5}},
    };
    for (const Case& c : cases) {
        const std::optional<RectD> result = CropGeometry::validatedCropRect(c.input);
        // Stops the test on a mismatch, because the comparison below dereferences both optionals.
        ASSERT_EQ(result.has_value(), c.expected.has_value()) << c.input.x << "," << c.input.y;
        if (result)
            expectRectNear(*result, *c.expected);
    }
    // Only the part inside the frame remains: 0.9 to 1.4 is cut at 1, leaving 0.1 each way.
    expectRectNear(*CropGeometry::validatedCropRect({0.9, 0.9, 0.5, 0.5}), {0.9, 0.9, 0.1, 0.1});
}

TEST(CropGeometryQuarterTurns, RectanglesAndPointsFollowTheTurn)
{
    // At 90 degrees the new x is the old y, 0.2, and the new y is 1 - 0.1 - 0.3 = 0.6, with width
    // and height exchanged.
    expectRectNear(CropGeometry::rotatedRect({0.1, 0.2, 0.3, 0.4}, 90), {0.2, 0.6, 0.4, 0.3});
    expectRectNear(CropGeometry::rotatedRect({0.1, 0.2, 0.3, 0.4}, -270), {0.2, 0.6, 0.4, 0.3});
    expectRectNear(CropGeometry::rotatedRect({0.1, 0.2, 0.3, 0.4}, 180), {0.6, 0.4, 0.3, 0.4});
    expectRectNear(CropGeometry::rotatedRect({0.1, 0.2, 0.3, 0.4}, 270), {0.4, 0.1, 0.4, 0.3});
    // An angle that is not a quarter turn leaves the rectangle as it was.
    expectRectNear(CropGeometry::rotatedRect({0.1, 0.2, 0.3, 0.4}, 45), {0.1, 0.2, 0.3, 0.4});
    expectRectNear(CropGeometry::unrotatedRect(CropGeometry::rotatedRect({0.1, 0.2, 0.3, 0.4}, 90), 90),
                   {0.1, 0.2, 0.3, 0.4});

    const PointD start{0.2, 0.7};
    // Negative angles and those past a full turn are included, as 450 has to act like 90.
    for (int degrees : {0, 90, 180, 270, -90, 450}) {
        SCOPED_TRACE(degrees);
        const PointD back = CropGeometry::unrotatedPoint(CropGeometry::rotatedPoint(start, degrees), degrees);
        EXPECT_NEAR(back.x, start.x, 1e-15);
        EXPECT_NEAR(back.y, start.y, 1e-15);
    }
    // Fixes the direction of the turn, which the round trips above cannot show: (x, y) goes to (y,
    // 1 - x).
    EXPECT_EQ(CropGeometry::rotatedPoint(start, 90), (PointD{0.7, 0.8}));
}

TEST(CropGeometryStraighten, ShrinksAboutTheCentreToStayInsideTheRotatedImage)
{
    const SizeD square{100, 100};
    // At 45 degrees the canvas is 141.42 wide and a full crop's corners reach 100 px from the
    // centre along the axes; the limit is 50 - 0.2, so the crop shrinks to 0.498.
    expectRectNear(CropGeometry::straightenedCropRect({0, 0, 1, 1}, 45, square), {0.251, 0.251, 0.498, 0.498});
    // Angles are limited to 45 degrees, so 60 gives the same crop.
    expectRectNear(CropGeometry::straightenedCropRect({0, 0, 1, 1}, 60, square),
                   CropGeometry::straightenedCropRect({0, 0, 1, 1}, 45, square));
    // A crop whose centre lies outside the rotated image is moved to the canvas centre.
    expectRectNear(CropGeometry::straightenedCropRect({0, 0, 0.1, 0.1}, 45, square), {0.45, 0.45, 0.1, 0.1});

    // With no angle, an empty crop or an empty image there is nothing to fit, and the input has to
    // come back exactly.
    EXPECT_EQ(CropGeometry::straightenedCropRect({0.1, 0.2, 0.3, 0.4}, 0, square), (RectD{0.1, 0.2, 0.3, 0.4}));
    EXPECT_EQ(CropGeometry::straightenedCropRect({0.1, 0.2, 0, 0.4}, 10, square), (RectD{0.1, 0.2, 0, 0.4}));
    EXPECT_EQ(CropGeometry::straightenedCropRect({0.1, 0.2, 0.3, 0.4}, 10, {0, 0}), (RectD{0.1, 0.2, 0.3, 0.4}));
    EXPECT_EQ(CropGeometry::straightenedPoint({0.3, 0.4}, 10, {0, 100}), (PointD{0.3, 0.4}));

    // A negative angle on an oblong image: the crop shrinks, but its centre stays in place.
    const RectD wide = CropGeometry::straightenedCropRect({0, 0, 1, 1}, -7, {3000, 2000});
    EXPECT_NEAR(wide.x + wide.width / 2, 0.5, 1e-12);
    EXPECT_NEAR(wide.y + wide.height / 2, 0.5, 1e-12);
    EXPECT_LT(wide.width, 1);
}

TEST(CropGeometryStraighten, PointMapsAreInverse)
{
    const SizeD size{4000, 3000};
    // The last angle is beyond the 45-degree limit, so the round trip works only if both
    // directions apply the same limit.
    for (double degrees : {-30.0, 12.5, 45.0, 50.0}) {
        SCOPED_TRACE(degrees);
        const PointD p{0.3, 0.8};
        const PointD round = CropGeometry::unstraightenedPoint(CropGeometry::straightenedPoint(p, degrees, size),
                                                               degrees, size);
        EXPECT_NEAR(round.x, p.x, 1e-12);
        EXPECT_NEAR(round.y, p.y, 1e-12);
    }
    EXPECT_EQ(CropGeometry::straightenedPoint({0.3, 0.8}, 0, size), (PointD{0.3, 0.8}));
    const PointD at50 = CropGeometry::straightenedPoint({0.3, 0.8}, 50, size);
    const PointD at45 = CropGeometry::straightenedPoint({0.3, 0.8}, 45, size);
    EXPECT_EQ(at50, at45);
    // The centre is the point that straightening turns about, so it must not move.
    const PointD centre = CropGeometry::straightenedPoint({0.5, 0.5}, 20, size);
    EXPECT_NEAR(centre.x, 0.5, 1e-12);
    EXPECT_NEAR(centre.y, 0.5, 1e-12);
}

TEST(CropGeometryEffective, NoneRotatedStraightenedAndInPixels)
{
    const SizeD size{1000, 500};
    // Without a crop or a straightening angle there is no rectangle, even when the image is turned
    // by 90 degrees.
    EXPECT_FALSE(CropGeometry::effectiveCropRect(std::nullopt, 90, 0, size).has_value());
    EXPECT_FALSE(CropGeometry::effectivePixelCropRect(std::nullopt, 0, 0, size).has_value());

    // Straightening alone does produce a crop: the full frame, shrunk about its centre to leave
    // out the empty corners.
    const std::optional<RectD> straightened = CropGeometry::effectiveCropRect(std::nullopt, 0, 10, size);
    ASSERT_TRUE(straightened.has_value());
    EXPECT_NEAR(straightened->midX(), 0.5, 1e-12);
    EXPECT_LT(straightened->width, 1);
    const std::optional<RectD> straightenedPixels = CropGeometry::effectivePixelCropRect(std::nullopt, 0, 10, size);
    const SizeD canvas = CropGeometry::straightenedCanvasSize(size, 10);
    ASSERT_TRUE(straightenedPixels.has_value());
    EXPECT_LT(straightenedPixels->width, canvas.width);
    // The left edge must lie on a whole pixel.
    EXPECT_EQ(straightenedPixels->x, std::floor(straightenedPixels->x));

    EXPECT_EQ(CropGeometry::effectivePixelCropRect(RectD{0.1, 0.1, 0.5, 0.5}, 0, 0, size), (RectD{100, 50, 500, 250}));
    expectRectNear(*CropGeometry::effectiveCropRect(RectD{0.1, 0.2, 0.3, 0.4}, 90, 0, size), {0.2, 0.6, 0.4, 0.3});
    // Fractional edges are rounded outwards, then kept inside the frame.
    EXPECT_EQ(CropGeometry::pixelCropRect({0.1005, 0.5, 0.95, 0.5}, 0, size), (RectD{100, 250, 900, 250}));
    // The size is that of the image after the turn: the turned crop {0.2, 0.6, 0.4, 0.3} is scaled
    // by 1000 across and 500 down, with no exchange of the two.
    EXPECT_EQ(CropGeometry::pixelCropRect({0.1, 0.2, 0.3, 0.4}, 90, size), (RectD{200, 300, 400, 150}));
}
