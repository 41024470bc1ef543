/*
 * Pins the edges of the checked conversions: values just inside and just outside each integer
 * range, values that are not finite, and rectangles that have no usable pixel size.
 */
#include "app/scan/common/CheckedConversions.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace ovelmere {
namespace {

TEST(CheckedConversions, ValuesOutsideTheTargetGiveNoValue)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(roundedIntIfRepresentable(2.5), 3);
    EXPECT_EQ(roundedIntIfRepresentable(-2.5), -3);
    EXPECT_EQ(truncatedIntIfRepresentable(-2.7), -2);
    // 2^63 is one more than the largest int64_t, so it must be refused.
    EXPECT_EQ(truncatedInt64IfRepresentable(9223372036854775808.0), std::nullopt);
    // Doubles just below 2^63 lie 1024 apart, which makes this the largest one that still fits.
    EXPECT_EQ(truncatedInt64IfRepresentable(9223372036854774784.0), 9223372036854774784LL);
    EXPECT_EQ(truncatedInt64IfRepresentable(-9223372036854775808.0), std::numeric_limits<int64_t>::min());
    // Fits only because the fraction is dropped before the range is tested.
    EXPECT_EQ(truncatedInt32IfRepresentable(-2147483648.9), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(truncatedInt32IfRepresentable(2147483647.9), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(truncatedInt32IfRepresentable(2147483648.0), std::nullopt);
    for (double bad : {nan, infinity, -infinity}) {
        EXPECT_EQ(roundedIntIfRepresentable(bad), std::nullopt);
        EXPECT_EQ(truncatedInt32IfRepresentable(bad), std::nullopt);
    }
}

TEST(CheckedConversions, PixelDimensionsRefuseDegenerateAndOversizedRectangles)
{
    // The limit is exclusive, so a side equal to it is refused; the next two cases lift it by the
    // flag and by one pixel.
    EXPECT_EQ(pixelDimensions({.width = 4000, .height = 3000}, 4000, false), std::nullopt);
    EXPECT_EQ(pixelDimensions({.width = 4000, .height = 3000}, 4000, true), (PixelDimensions{4000, 3000}));
    EXPECT_EQ(pixelDimensions({.width = 4000, .height = 3000}, 4001, false), (PixelDimensions{4000, 3000}));
    EXPECT_EQ(pixelDimensions({.width = 0.5, .height = 10}, 65500, false), std::nullopt);
    // 1.9 passes the minimum of 1 and is then truncated, while 0.5 above fails it.
    EXPECT_EQ(pixelDimensions({.width = 1.9, .height = 10}, 65500, false), (PixelDimensions{1, 10}));
    EXPECT_EQ(pixelDimensions({.width = -20, .height = 10}, 65500, false), (PixelDimensions{20, 10}));
    // An origin that is not a number refuses the rectangle although both sides are valid.
    EXPECT_EQ(pixelDimensions({.x = std::nan(""), .width = 20, .height = 10}, 65500, false), std::nullopt);
    EXPECT_EQ(pixelDimensions({.width = 20, .height = 10, .isNull = true}, 65500, false), std::nullopt);
}

}  // namespace
}  // namespace ovelmere
