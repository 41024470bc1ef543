/*
 * Pins the sRGB transfer functions to their curve: the code round trips, the piecewise formula,
 * saturation outside 0..1, and the rounding of 16-bit codes. The double overloads are held to
 * literal values and the constants of the formula in one test. Other tests then take them as the
 * reference for the table-sized sweeps of the code functions and the fast float forms.
 */
#include "EditingCore/Image/SrgbTransfer.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

using namespace ovelmere::editing;

TEST(SrgbTransfer, EveryEightBitCodeSurvivesDecodeThenEncode)
{
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        const float linear = srgbDecode8(static_cast<std::uint8_t>(code));
        EXPECT_EQ(srgbEncode8(linear), code);
        EXPECT_NEAR(linear, srgbDecode(code / 255.0), 1e-7);
    }
}

TEST(SrgbTransfer, EverySixteenBitCodeSurvivesDecodeThenEncode)
{
    int worst = 0;
    for (int code = 0; code < 65536; ++code) {
        const int back = srgbEncode16(srgbDecode16(static_cast<std::uint16_t>(code)));
        // Only the largest error is kept, so a broken round trip gives one failure with its size
        // and not thousands of messages.
        worst = std::max(worst, std::abs(back - code));
        ASSERT_NEAR(srgbDecode16(static_cast<std::uint16_t>(code)), srgbDecode(code / 65535.0), 1e-7) << code;
    }
    // The linear value is stored as a float, yet every code comes back unchanged.
    EXPECT_EQ(worst, 0);
}

TEST(SrgbTransfer, FollowsThePiecewiseFormula)
{
    struct Case { double linear; double encoded; };
    // 0.0031308 is the top of the linear segment. It encodes to about 0.0404499, just under
    // 0.04045, so the decode of that row must take the linear branch as well.
    const Case cases[] = {
        {0.0, 0.0},
        {0.0031308, 12.92 * 0.0031308},
        {0.18, 1.055 * std::pow(0.18, 1 / 2.4) - 0.055},
        {1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.linear);
        EXPECT_NEAR(srgbEncode(c.linear), c.encoded, 1e-12);
        EXPECT_NEAR(srgbDecode(c.encoded), c.linear, 1e-9);
        EXPECT_NEAR(srgbEncode(static_cast<float>(c.linear)), c.encoded, 1e-6);
    }
    // The threshold itself belongs to the linear segment.
    EXPECT_DOUBLE_EQ(srgbDecode(0.04045), 0.04045 / 12.92);
}

TEST(SrgbTransfer, ClampedDecodeAndCodesSaturate)
{
    EXPECT_EQ(srgbDecodeClamped(-0.5), 0.0);
    EXPECT_EQ(srgbDecodeClamped(1.0), 1.0);
    EXPECT_EQ(srgbDecodeClamped(7.0), 1.0);
    EXPECT_EQ(srgbEncode8(-1.0F), 0);
    EXPECT_EQ(srgbEncode8(2.0F), 255);
    EXPECT_EQ(srgbEncode8(std::nanf("")), 0);
    EXPECT_EQ(srgbEncode16(1.5F), 65535);
}

TEST(SrgbTransfer, SixteenBitCodesAreTheExactCurveRounded)
{
    // Casting to double picks the double overload, so the reference carries no float error from
    // the curve.
    const auto exact = [](float v) {
        return static_cast<std::uint16_t>(std::lround(clamp01(srgbEncode(static_cast<double>(clamp01(v)))) * 65535.0));
    };
    // Every float from 0 to 1 in steps far finer than a code, and the floats either side of
    // each code's rounding boundary.
    for (int i = 0; i <= 4000000; ++i) {
        const float v = static_cast<float>(i / 4000000.0);
        ASSERT_EQ(srgbEncode16(v), exact(v)) << v;
    }
    // Code 65535 has no boundary above it, so the loop ends one code earlier.
    for (int code = 0; code < 65535; ++code) {
        const float boundary = static_cast<float>(srgbDecode((code + 0.5) / 65535.0));
        for (const float v : {std::nextafter(boundary, 0.0F), boundary, std::nextafter(boundary, 1.0F)})
            ASSERT_EQ(srgbEncode16(v), exact(v)) << v;
    }
}

TEST(SrgbTransfer, FastFormsStayWithinHalfAMillionthOfTheExactOnes)
{
    double worstEncode = 0;
    double worstDecode = 0;
    for (int i = 0; i <= 2000000; ++i) {
        const float v = static_cast<float>(i / 2000000.0);
        worstEncode = std::max(worstEncode, std::abs(srgbEncodeFast(v) - srgbEncode(static_cast<double>(v))));
        worstDecode = std::max(worstDecode, std::abs(srgbDecodeFast(v) - srgbDecode(static_cast<double>(v))));
    }
    EXPECT_LT(worstEncode, 5e-7);
    EXPECT_LT(worstDecode, 5e-7);
    EXPECT_NEAR(srgbEncodeFast(1.0F), 1.0F, 1e-6);
    EXPECT_EQ(srgbDecodeFast(0.0F), 0.0F);
    // Outside 0..1 the fast forms must agree with the exact float ones, not clamp.
    EXPECT_FLOAT_EQ(srgbEncodeFast(2.0F), srgbEncode(2.0F));
    EXPECT_FLOAT_EQ(srgbDecodeFast(-0.5F), srgbDecode(-0.5F));
}
