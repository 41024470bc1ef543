/*
 * Checks the imaging helpers on small synthetic pictures whose right answers can be worked out by
 * hand. One builder makes 16-bit grey bitmaps from a luminance function and the other makes flat
 * 8-bit RGB buffers, which some tests then paint over. Tolerances are loose where a value has
 * passed through sRGB encoding and tight where it follows from geometry or exact fractions.
 */
#include "EditingCore/NegativeDetection/NegativeDetectionImaging.h"

#include <gtest/gtest.h>

#include <cmath>

#include "EditingCore/Image/SrgbTransfer.h"

using namespace ovelmere::editing;
namespace imaging = NegativeDetectionImaging;
using ovelmere::platform::VisionRect;

namespace {

// The function gives linear luminance by column and row, row 0 being the top. Equal channels make
// the luminance read back match the input apart from the rounding to a 16-bit code, and the fourth
// value marks each pixel opaque.
NegativeSignalBitmap greyBitmap(int64_t width, int64_t height, auto&& luminanceAt)
{
    NegativeSignalBitmap bitmap{std::vector<uint16_t>(static_cast<size_t>(width * height * 4)), width, height};
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x) {
            const uint16_t c = srgbEncode16(static_cast<float>(luminanceAt(x, y)));
            uint16_t* p = bitmap.pixels.data() + 4 * (y * width + x);
            p[0] = p[1] = p[2] = c;
            p[3] = 65535;
        }
    return bitmap;
}

// Rows are packed at three bytes a pixel without padding, so a test can reach pixel (x, y) at 3 ×
// (y × width + x).
std::vector<uint8_t> rgbBuffer(int64_t width, int64_t height, std::array<uint8_t, 3> colour)
{
    std::vector<uint8_t> pixels;
    for (int64_t i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), colour.begin(), colour.end());
    return pixels;
}

}  // namespace

TEST(NegativeColorReading, ClassifiesFoliageMagentaAndSkyByHue)
{
    // Each picture is one flat colour, so every share is exactly 0 or 1. The two greens have the
    // same hue, 120 degrees, and HSV saturations of about 0.57 and 1, which shows that hue alone
    // does not decide.
    struct Case { std::array<uint8_t, 3> colour; double foliage, magenta, sky; };
    const Case cases[] = {
        {{60, 140, 60}, 1, 0, 0},
        {{0, 200, 0}, 0, 0, 0},        // too saturated for foliage
        {{200, 60, 200}, 0, 1, 0},
        {{100, 160, 230}, 0, 0, 1},
        {{128, 128, 128}, 0, 0, 0},    // grey is nothing
        {{0, 0, 0}, 0, 0, 0},          // black is skipped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.colour[0]) + "," + std::to_string(c.colour[1]) + "," + std::to_string(c.colour[2]));
        const auto reading = imaging::colorReading(rgbBuffer(10, 10, c.colour), 10, 10, {});
        EXPECT_DOUBLE_EQ(reading.foliage, c.foliage);
        EXPECT_DOUBLE_EQ(reading.magenta, c.magenta);
        EXPECT_DOUBLE_EQ(reading.skyTop, c.sky);
    }
}

TEST(NegativeColorReading, SkyCountsOnlyInTheTopQuarterOfTheRows)
{
    // Sky-coloured top row only: 3 rows use T = 1, 10 rows use T = 2.
    for (const auto& [height, expected] : {std::pair{3, 1.0}, std::pair{10, 0.5}}) {
        auto pixels = rgbBuffer(4, height, {128, 128, 128});
        // Paints the first four pixels, which are row 0. In the ten-row picture that is 4 of the 8
        // pixels in the two counted rows, hence 0.5.
        for (int x = 0; x < 4; ++x) {
            pixels[3 * x] = 100;
            pixels[3 * x + 1] = 160;
            pixels[3 * x + 2] = 230;
        }
        EXPECT_DOUBLE_EQ(imaging::colorReading(pixels, 4, height, {}).skyTop, expected) << height;
    }
}

TEST(NegativeColorReading, FaceSkinComparesTheCentralHalfWithThePicture)
{
    // A 64 × 64 grey picture with a warm patch exactly where the face's central half lies:
    // columns and rows 24 to 40 inclusive.
    auto pixels = rgbBuffer(64, 64, {120, 120, 120});
    for (int y = 24; y <= 40; ++y)
        for (int x = 24; x <= 40; ++x) {
            uint8_t* p = pixels.data() + 3 * (y * 64 + x);
            p[0] = 200, p[1] = 140, p[2] = 100;
        }
    // The box spans pixels 16 to 48; its central half runs from 0.375 to 0.625 of the picture,
    // which is 24 to 40 at 64 pixels. The patch fills just that, so reading a larger area would
    // mix in grey.
    const VisionRect face{0.25, 0.25, 0.5, 0.5};
    const auto warm = imaging::colorReading(pixels, 64, 64, {face, VisionRect{2, 2, 0.1, 0.1}});
    EXPECT_EQ(warm.naturalSkinFaces, 1);
    EXPECT_EQ(warm.invertedSkinFaces, 0);  // the face outside the picture counts in neither
}

TEST(MatchedFaceBoxes, MatchByOverlapOfAtLeastFourTenths)
{
    const VisionRect a{0, 0, 0.2, 0.2};
    const VisionRect b{0.05, 0, 0.2, 0.2};
    const VisionRect touching{0.2, 0, 0.2, 0.2};
    // The boxes share 0.15 × 0.2 = 0.03 of a union of 0.05, an overlap of 0.6. The result holds
    // the box from the first list, not its partner.
    EXPECT_EQ(imaging::matchedFaceBoxes({a}, {b}), std::vector<VisionRect>{a});
    // Boxes that meet along an edge share no area.
    EXPECT_TRUE(imaging::matchedFaceBoxes({a}, {touching}).empty());
    // The second box overlaps its candidates by only 0.01 / 0.07, about 0.14, so it drops out, and
    // the duplicate partner does not make the first box appear twice.
    EXPECT_EQ(imaging::matchedFaceBoxes({a, touching}, {b, b}).size(), 1u);
}

TEST(VisionReading, SortsStablyAndKeepsConfidentFaces)
{
    using ovelmere::platform::ClassificationObservation;
    using ovelmere::platform::FaceObservation;
    // The two labels at 0.5 arrive as outdoor then sky and must keep that order after sorting. The
    // faces sit on either side of the confidence limit, and 0.5 itself is kept.
    const auto reading = imaging::visionReading(
        {{"outdoor", 0.5f}, {"textile", 0.7f}, {"sky", 0.5f}},
        {{{0.1, 0.1, 0.2, 0.2}, 0.5f}, {{0.5, 0.5, 0.2, 0.2}, 0.49f}});
    // This is the float 0.7 widened to double, so an exact comparison against 0.7 would fail.
    EXPECT_DOUBLE_EQ(reading.topConfidence, 0.699999988079071);
    EXPECT_NEAR(reading.topFiveConfidenceSum, 1.7, 1e-6);
    EXPECT_EQ(reading.topLabels, (std::vector<std::string>{"textile", "outdoor", "sky"}));
    EXPECT_NEAR(reading.abstractConfidence, 0.7, 1e-6);
    EXPECT_EQ(reading.faceCount, 1);
    EXPECT_DOUBLE_EQ(reading.faceConfidenceSum, 0.5);
    // No saliency observation is passed in, and both values then stay at 0.
    EXPECT_EQ(reading.saliencyConfidence, 0);
    EXPECT_EQ(reading.saliencyConcentration, 0);
}

TEST(PrintBorder, AWhiteMarginOverAGreyPictureIsAPaperSide)
{
    // The white band is 20 of 256 rows, and the expected sharpness is the ratio across its edge,
    // 0.9 / 0.2 = 4.5. Both areas are flat, so the texture is 0.
    const auto bitmap = greyBitmap(384, 256, [](int64_t, int64_t y) { return y < 20 ? 0.9 : 0.2; });
    const auto border = imaging::measurePrintBorder(bitmap);
    ASSERT_EQ(border.sides.size(), 4u);
    EXPECT_NEAR(border.sides[0].widthFraction, 20.0 / 256, 1e-12);
    EXPECT_NEAR(border.sides[0].sharpness, 4.5, 0.01);
    EXPECT_NEAR(border.sides[0].texture, 0, 1e-12);
    EXPECT_EQ(border.paperSides, 1);
    // The bottom line's median is below 0.3: no band there.
    EXPECT_EQ(border.sides[1].widthFraction, 0);
    EXPECT_EQ(border.sides[1].sharpness, 1);
    EXPECT_EQ(border.sides[1].texture, 1);

    // A picture that is white throughout has bright edges but no step from margin to picture, so
    // no side may count as paper.
    const auto white = imaging::measurePrintBorder(greyBitmap(64, 64, [](int64_t, int64_t) { return 0.95; }));
    EXPECT_EQ(white.paperSides, 0);
    EXPECT_DOUBLE_EQ(white.minimumSharpness, 1);
}

TEST(GreyPolarity, UniformPictureAndFaceBands)
{
    // A flat picture has no tonal range to divide by; the three statistics must come out as 0
    // rather than NaN. With no face boxes the contrast stays unset, which scores reads as 0.
    const auto uniform = imaging::greyPolarity(greyBitmap(50, 50, [](int64_t, int64_t) { return 0.3; }), {});
    EXPECT_FALSE(uniform.faceEyeContrast.has_value());
    EXPECT_NEAR(uniform.brightPeak, 0, 1e-12);
    EXPECT_NEAR(uniform.darkSpread, 0, 1e-12);
    EXPECT_NEAR(uniform.medianPosition, 0, 1e-12);

    // Dark eyes over a light lower face; a second face lies wholly outside and is skipped.
    const auto face = greyBitmap(100, 100, [](int64_t, int64_t y) { return y < 50 ? 0.05 : 0.4; });
    const auto polarity = imaging::greyPolarity(face, {VisionRect{0.2, 0.2, 0.6, 0.6}, VisionRect{3, 3, 0.1, 0.1}});
    ASSERT_TRUE(polarity.faceEyeContrast.has_value());
    // The expected value adds 0.005 to both luminances before taking the ratio, giving about
    // −2.88; eyes darker than the lower face come out negative.
    EXPECT_NEAR(*polarity.faceEyeContrast, std::log2(0.055 / 0.405), 0.01);
}

TEST(BandLuminance, TakesTheRowsOfTheStatedFractions)
{
    // Rows 8..50 hold 0.5, rows 118..160 hold 0.25, everything else 0.
    const auto bitmap = greyBitmap(40, 170, [](int64_t, int64_t y) {
        if (y >= 8 && y <= 50)
            return 0.5;
        if (y >= 118 && y <= 160)
            return 0.25;
        return 0.0;
    });
    EXPECT_NEAR(imaging::bandLuminance(bitmap, 0.05, 0.3), 0.5, 1e-4);
    EXPECT_NEAR(imaging::bandLuminance(bitmap, 0.7, 0.95), 0.25, 1e-4);
}

TEST(Inversion, UniformAndBlackPicturesInvertToWhite)
{
    // Codes as an 8-bit picture draws them (byte × 257).
    const NegativeSignalBitmap uniform{std::vector<uint16_t>(8 * 8 * 4, 149 * 257), 8, 8};
    const auto ranges = imaging::inversionRanges(uniform);
    // A single tone would give an empty range, so the high end is held at 1.2 times the low end.
    EXPECT_NEAR(ranges.green.high, 1.2 * ranges.green.low, 1e-15);
    const auto tables = imaging::inversionTables(ranges, false);
    const auto rendered = imaging::renditions(uniform, tables);
    // 8 × 8 pixels at three bytes each, so the renditions carry no fourth channel.
    EXPECT_EQ(rendered.plain.size(), 192u);
    EXPECT_EQ(rendered.inverted.size(), 192u);
    EXPECT_EQ(rendered.inverted[0], 255);

    // Black adds the lower floor: the low end stops at 0.0001, and the same factor of 1.2 gives
    // 0.00012. Entry 0 then inverts to white and the last entry, 4095, to black.
    const auto black = imaging::inversionRanges(greyBitmap(8, 8, [](int64_t, int64_t) { return 0.0; }));
    EXPECT_EQ(black.red.low, 0.0001);
    EXPECT_EQ(black.red.high, 0.00012);
    const auto blackTables = imaging::inversionTables(black, true);
    EXPECT_EQ(blackTables.red[0], 255);
    EXPECT_EQ(blackTables.grey[4095], 0);
}

TEST(Inversion, GreyInversionGivesEqualBytesAndImagesAreScaledToEightHundred)
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 2 * 1000; ++i)
        pixels.insert(pixels.end(), {static_cast<uint8_t>(i % 256), 90, 30});
    // The view points into the pixel vector, which must stay alive and unchanged while it is used.
    // The rows are 6 bytes apart.
    const ovelmere::platform::RgbImageView tall{pixels.data(), 2, 1000, 6, 3};
    const auto tables = imaging::inversionTables({{0.01, 0.9}, {0.01, 0.9}, {0.01, 0.9}, {0.01, 0.9}}, true);
    const auto inverted = imaging::invertedImage(tall, tables);
    ASSERT_TRUE(inverted);
    // Scaling 1000 rows to 800 would leave a width of 1.6, so the minimum of 8 takes over and the
    // aspect ratio is given up.
    EXPECT_EQ(inverted->width, 8);
    EXPECT_EQ(inverted->height, 800);
    // The output has four bytes a pixel. The input channels differ clearly, so equal bytes show
    // that one grey value was used for all three.
    for (size_t i = 0; i < inverted->pixels.size(); i += 4) {
        ASSERT_EQ(inverted->pixels[i], inverted->pixels[i + 1]);
        ASSERT_EQ(inverted->pixels[i], inverted->pixels[i + 2]);
    }
}
