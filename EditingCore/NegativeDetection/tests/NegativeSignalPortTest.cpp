/*
 * Pins the numeric behaviour of the pixel rules and of the measuring steps built on them, from
 * pixel validity and quantiles up to the search for a border. Small bitmaps are made from a
 * function of x and y, so that each threshold can be approached from both sides. The border tests
 * follow the order of the real work: a strip becomes a tile, neighbouring tiles become a summary,
 * and fillBorderFields turns the bright and dark summaries into signals. Tiles can also be made by
 * hand, which tests the grouping without any pixels.
 */
#include "EditingCore/NegativeDetection/NegativeSignalPort.h"

#include <gtest/gtest.h>

#include <cmath>

#include "EditingCore/Image/SrgbTransfer.h"

using namespace ovelmere::editing;
namespace port = NegativeSignalPort;
namespace rules = NegativePixelRules;

namespace {

// Gives tightly packed rows of three bytes per pixel, the layout that view describes.
std::vector<uint8_t> uniformRgb(int width, int height, uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), {r, g, b});
    return pixels;
}

// The stride is exactly width times 3, with no padding. The view points into the vector, so the
// vector must outlive it.
ovelmere::platform::RgbImageView view(const std::vector<uint8_t>& pixels, int width, int height)
{
    return {pixels.data(), width, height, static_cast<size_t>(width) * 3, 3};
}

// Builds a bitmap of four 16-bit codes per pixel, row by row, from codesAt(x, y). The pixel at (x,
// y) starts at index 4 * (y * width + x), and its fourth code is always full scale.
NegativeSignalBitmap bitmapOf(int64_t width, int64_t height, auto&& codesAt)
{
    NegativeSignalBitmap bitmap{std::vector<uint16_t>(static_cast<size_t>(width * height * 4)), width, height};
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x) {
            const std::array<uint16_t, 3> c = codesAt(x, y);
            uint16_t* p = bitmap.pixels.data() + 4 * (y * width + x);
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            p[3] = 65535;
        }
    return bitmap;
}

// Turns linear light into a 16-bit code. Narrowing to float and rounding to a code lose a little,
// so values measured back need a tolerance.
uint16_t code(double linear)
{
    return ovelmere::editing::srgbEncode16(static_cast<float>(linear));
}

// Tiles differ only in side, position and perimeter count. The measurements are identical, so
// whether tiles group depends on their place alone.
port::BorderTile tile(int64_t side, int64_t position, int64_t count)
{
    return {side, position, count, 0.8, 0.4, 0.2, 0.5, 1.0, -1.0, 1.5, 4};
}

}  // namespace

TEST(NegativePixelRules, ValidCodesQuantilesAndRounding)
{
    struct Case { uint16_t code; bool valid; };
    // The valid range is 65 to 65470 inclusive, tested on both sides of each limit. The fourth
    // code is 0 throughout, which shows that it takes no part in the test.
    for (const Case c : {Case{64, false}, Case{65, true}, Case{65470, true}, Case{65471, false}}) {
        const uint16_t p[4] = {c.code, 30000, 30000, 0};
        EXPECT_EQ(rules::isValid(p), c.valid) << c.code;
    }
    std::vector<double> one{0.4};
    EXPECT_EQ(rules::quantile(one, 0.99), 0.4);
    // The values are given in descending order, so an index taken without sorting would return 5
    // instead of 4 for the median.
    std::vector<double> ten{9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    EXPECT_EQ(rules::quantile(ten, 0.5), 4);   // trunc(0.5 · 9) = 4
    EXPECT_EQ(rules::quantile(ten, 0.99), 8);  // trunc(8.91) = 8
    EXPECT_EQ(rules::roundTo(0.12345, 3), 0.123);
    // The exact half goes up: 0.0005 is 0.5 thousandths and becomes 0.001. NaN becomes 0 further
    // down.
    EXPECT_EQ(rules::roundTo(0.0005, 3), 0.001);
    EXPECT_EQ(rules::roundTo(1.23456789, 6), 1.234568);
    EXPECT_EQ(rules::roundTo(NAN, 3), 0);
}

TEST(NegativeSignalPort, BitmapsAreReducedNeverEnlargedAndNeverUnderEight)
{
    struct Case { int width, height; int64_t analysisW, analysisH, borderW, borderH; };
    const Case cases[] = {
        {3000, 2000, 256, 170, 1024, 682},
        {1000, 667, 256, 170, 1000, 667},
        {4, 2, 8, 8, 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const auto pixels = uniformRgb(c.width, c.height, 120, 110, 100);
        const auto analysis = port::makeBitmap(view(pixels, c.width, c.height), 256);
        const auto border = port::makeBorderBitmap(view(pixels, c.width, c.height));
        ASSERT_TRUE(analysis && border);
        EXPECT_EQ(analysis->width, c.analysisW);
        EXPECT_EQ(analysis->height, c.analysisH);
        EXPECT_EQ(border->width, c.borderW);
        EXPECT_EQ(border->height, c.borderH);
    }
}

// With every code at 0 no pixel is valid, so each measure has to fall back to a neutral value
// instead of dividing by an empty count.
TEST(NegativeSignalPort, ABlackImageMeasuresNeutral)
{
    const auto pixels = uniformRgb(300, 200, 0, 0, 0);
    const auto m = port::measure(view(pixels, 300, 200));
    ASSERT_TRUE(m);
    const auto& s = m->signals;
    EXPECT_EQ(s.borderBitmapWidth, 0);
    EXPECT_EQ(s.borderBitmapHeight, 0);
    // In this case the border bitmap is reported as 0 by 0 and the border measurement equals the
    // analysis one.
    EXPECT_EQ(m->border, m->analysis);
    EXPECT_EQ(s.brightEndLuminance, 0);
    EXPECT_EQ(s.darkEndRed, 0);
    EXPECT_EQ(s.central.sampleCount, 0);
    EXPECT_EQ(s.central.validPixelFraction, 0);
    // All three channels are clipped at the same end, which does not count as asymmetric. The pure
    // red bitmap in the next test is the opposite case.
    EXPECT_EQ(s.central.asymmetricClippingFraction, 0);
    EXPECT_EQ(s.maskColorSource, NegativeDetectionSignals::MaskColorSource::none);
    EXPECT_FALSE(s.estimatedMaskRed || s.estimatedMaskGreen || s.estimatedMaskBlue);
    EXPECT_FALSE(s.borderFound || s.darkBorderFound || s.borderHasOrangeMaskDirection || s.borderHasSupportedGeometry);
    // A view without pixels gives no measurement at all, unlike a black image, which gives a
    // neutral one.
    EXPECT_FALSE(port::measure({nullptr, 0, 0, 0, 3}).has_value());
}

TEST(NegativeSignalPort, ChromaCountsClippingAndNeedsEnoughSamples)
{
    // Red sits at the top and green and blue at the bottom, so every pixel is clipped unevenly and
    // none is valid.
    const auto red = bitmapOf(20, 20, [](int64_t, int64_t) { return std::array<uint16_t, 3>{65535, 0, 0}; });
    const auto clipped = port::imageChroma(red, 0);
    EXPECT_EQ(clipped.asymmetricClippingFraction, 1);
    EXPECT_EQ(clipped.validPixelFraction, 0);

    // A colourful bitmap with 127 and then 128 valid pixels in the region; the rest dark-clipped.
    for (const int valid : {127, 128}) {
        const auto bitmap = bitmapOf(16, 16, [&](int64_t x, int64_t y) {
            const int64_t i = y * 16 + x;
            if (i >= valid)
                return std::array<uint16_t, 3>{0, 0, 0};
            // For i up to 127 red climbs to 51800 and blue falls to 21900, so the codes stay
            // inside the valid range while the ratios vary enough for a median other than 0.
            return std::array<uint16_t, 3>{static_cast<uint16_t>(1000 + 400 * i), 30000, static_cast<uint16_t>(60000 - 300 * i)};
        });
        const auto chroma = port::imageChroma(bitmap, 0);
        EXPECT_EQ(chroma.sampleCount, valid);
        EXPECT_EQ(chroma.asymmetricClippingFraction, 0);
        if (valid == 127)
            EXPECT_EQ(chroma.medianLogRedGreen, 0);
        else
            EXPECT_NE(chroma.medianLogRedGreen, 0);
    }
}

// All 400 pixels tie, so the bright and the dark end must both equal the linear value of code
// 30000, although only a tenth was asked for.
TEST(NegativeSignalPort, TonalEndsTakeEveryTieIntoBothSets)
{
    const auto grey = bitmapOf(20, 20, [](int64_t, int64_t) { return std::array<uint16_t, 3>{30000, 30000, 30000}; });
    const auto ends = port::tonalEnds(grey, 0.1);
    const double v = rules::linear16()[30000];
    EXPECT_DOUBLE_EQ(ends.brightGreen, v);
    EXPECT_DOUBLE_EQ(ends.darkGreen, v);
    EXPECT_DOUBLE_EQ(ends.brightRed, v);
}

// The horizontal sides have 24 segments, and the vertical ones follow the aspect ratio: 24 * 682 /
// 1024 is 15.98 and gives 16. A wide 1024 by 256 would get 6 but is held at 12. The perimeter
// count is twice the sum, so 2 * (24 + 16) is 80. Turning an image on its side changes the
// segments but not the depth or the multipliers.
TEST(PerimeterGeometry, SegmentsDepthAndMultipliers)
{
    struct Case { int64_t w, h, vertical, count, depth; std::vector<int64_t> multipliers; };
    const Case cases[] = {
        {1024, 682, 16, 80, 3, {2, 4, 8, 16, 32}},
        {682, 1024, 36, 120, 3, {2, 4, 8, 16, 32}},
        {256, 170, 16, 80, 2, {2, 4, 8, 16}},
        {1024, 256, 12, 72, 2, {2, 4, 8, 16}},
        {8, 8, 24, 96, 2, {2, 4, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const auto g = port::perimeterGeometry(c.w, c.h);
        EXPECT_EQ(g.horizontalSegments, 24);
        EXPECT_EQ(g.verticalSegments, c.vertical);
        EXPECT_EQ(g.perimeterCount, c.count);
        EXPECT_EQ(g.edgeDepth, c.depth);
        EXPECT_EQ(g.multipliers, c.multipliers);
    }
}

TEST(BorderSearch, AnOrangeBandAllRoundIsASupportedOrangeBorder)
{
    const double mask[3] = {0.8, 0.4, 0.2};
    const auto bitmap = bitmapOf(1024, 682, [&](int64_t x, int64_t y) {
        // The band is 20 pixels deep on each side, as 1004 is 1024 - 20 and 662 is 682 - 20.
        const bool band = x < 20 || y < 20 || x >= 1004 || y >= 662;
        // The interior has the same channel ratios at a quarter of the light, so only brightness
        // sets the border apart, not hue.
        const double k = band ? 1.0 : 0.25;
        return std::array<uint16_t, 3>{code(mask[0] * k), code(mask[1] * k), code(mask[2] * k)};
    });
    const auto tiles = port::searchBrightBorder(bitmap, 0.06);
    EXPECT_EQ(tiles.size(), 80u);  // one a segment
    NegativeDetectionSignals s;
    port::fillBorderFields(s, port::borderSummary(tiles), port::darkBorderSummary(port::searchDarkBorder(bitmap)));
    EXPECT_TRUE(s.borderFound);
    EXPECT_EQ(s.borderSideCount, 4);
    EXPECT_TRUE(s.borderHasSupportedGeometry);
    EXPECT_TRUE(s.borderHasOrangeMaskDirection);
    EXPECT_NEAR(*s.borderRed, 0.8, 0.002);
    // The edge is brighter than the interior, so the dark search must find nothing and the dark
    // colour must stay absent, not become 0.
    EXPECT_FALSE(s.darkBorderFound);
    EXPECT_FALSE(s.darkBorderRed.has_value());
}

// Covers the whole top side, positions 0 to 23 of 80. That many tiles make a border, but one side
// is not enough for supported geometry.
TEST(BorderSearch, ABandOnOneSideOnlyIsFoundButNotSupported)
{
    std::vector<port::BorderTile> tiles;
    for (int64_t i = 0; i < 24; ++i)
        tiles.push_back(tile(0, i, 80));
    NegativeDetectionSignals s;
    port::fillBorderFields(s, port::borderSummary(tiles), std::nullopt);
    EXPECT_TRUE(s.borderFound);
    EXPECT_EQ(s.borderTileCount, 24);
    EXPECT_EQ(s.borderSideCount, 1);
    EXPECT_FALSE(s.borderHasSupportedGeometry);
}

// Positions number the segments once round the perimeter, and groups are formed by position, not
// by side. The side numbers do not follow the walk: the top is 0, the right that comes next is 3,
// and the left that ends at 79 is 2.
TEST(BorderSearch, GroupsFollowThePerimeterAcrossCornersAndWrapAround)
{
    // 4 top tiles ending at 23, 4 right tiles from 25 (one missing segment at the corner).
    std::vector<port::BorderTile> corner;
    for (int64_t p : {20, 21, 22, 23})
        corner.push_back(tile(0, p, 80));
    for (int64_t p : {25, 26, 27, 28})
        corner.push_back(tile(3, p, 80));
    // The step from 23 to 25 skips one segment and still joins, so the eight tiles form one group
    // on two sides.
    const auto turned = port::borderSummary(corner);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->tileCount, 8);
    EXPECT_EQ(turned->sideCount, 2);

    // Positions 21 and 25 are four apart: the top group {20, 21} and the right group split.
    std::vector<port::BorderTile> gap;
    for (int64_t p : {18, 19, 20, 21})
        gap.push_back(tile(0, p, 80));
    for (int64_t p : {25, 26, 27, 28})
        gap.push_back(tile(3, p, 80));
    // Split in two, each group has only four tiles, and neither is enough for a border.
    EXPECT_FALSE(port::borderSummary(gap).has_value());

    // The walk is circular: the last left segment touches the first top segment.
    std::vector<port::BorderTile> wrap;
    for (int64_t p : {76, 77, 78, 79})
        wrap.push_back(tile(2, p, 80));
    for (int64_t p : {0, 1, 2, 3})
        wrap.push_back(tile(0, p, 80));
    EXPECT_EQ(port::borderSummary(wrap)->tileCount, 8);
}

TEST(BorderSearch, AStripWithClippedPixelsGivesNoTile)
{
    // One pixel in 50 clipped: over the 1% limit.
    const auto bitmap = bitmapOf(200, 200, [](int64_t x, int64_t y) {
        // The width 200 is a multiple of 50, so the clipped pixels form whole columns at x = 0,
        // 50, 100 and 150.
        if ((x + y * 200) % 50 == 0)
            return std::array<uint16_t, 3>{65535, 65535, 65535};
        return std::array<uint16_t, 3>{50000, 40000, 30000};
    });
    // This strip takes in columns 0 and 50, so 2% of it is clipped and it gives no tile. The next
    // strip begins at x = 1 and ends before 50, so it holds no clipped pixel.
    EXPECT_FALSE(port::borderTile(bitmap, {0, 0, 100, 4}, 0, 0.1, 0.06, 0, 80, 4).has_value());
    EXPECT_TRUE(port::borderTile(bitmap, {1, 1, 49, 2}, 0, 0.1, 0.06, 0, 80, 4).has_value());
}

TEST(BorderSearch, DarkTilesSkipTheHueTestBelowTwoPercent)
{
    // A noisy-hued dark strip: accepted at luminance 0.01, refused at 0.05.
    for (const double luminance : {0.01, 0.05}) {
        const auto bitmap = bitmapOf(64, 8, [&](int64_t x, int64_t) {
            // Alternate columns lean to red and to blue by 5% while green stays fixed, so the hue
            // varies within the strip but its brightness hardly does.
            const double tint = (x % 2 == 0) ? 1.05 : 1 / 1.05;
            return std::array<uint16_t, 3>{code(luminance * tint), code(luminance), code(luminance / tint)};
        });
        const auto dark = port::darkBorderTile(bitmap, {0, 0, 64, 2}, 0, 0.5, 0, 80, 4);
        EXPECT_EQ(dark.has_value(), luminance < 0.02) << luminance;
    }
    // A black tile has the largest inside contrast.
    const auto black = bitmapOf(64, 8, [](int64_t, int64_t) { return std::array<uint16_t, 3>{0, 0, 0}; });
    const auto tile = port::darkBorderTile(black, {0, 0, 64, 2}, 0, 0.5, 0, 80, 4);
    ASSERT_TRUE(tile);
    // A tile luminance of 0 must give exactly 100 and not infinity.
    EXPECT_EQ(tile->insideContrast, 100);
}

// The second half sets an absent value against a present 0.0. They must differ in equality and in
// hash, so a hash may not treat absence as zero.
TEST(NegativeDetectionSignals, EqualityAndHashTreatZeroAndNegativeZeroAlike)
{
    NegativeDetectionSignals a, b;
    a.brightEndRed = 0.0;
    b.brightEndRed = -0.0;
    EXPECT_EQ(a, b);
    EXPECT_EQ(hashValue(a), hashValue(b));
    b.borderRed = 0.0;
    EXPECT_NE(a, b);
    EXPECT_NE(hashValue(a), hashValue(b));
}
