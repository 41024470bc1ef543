/*
 * Follows a picture on its way to the model: decoding to RGB bytes, squashing to a fixed size in a
 * horizontal and a vertical pass, and mapping the bytes to floats plane by plane. The resize tests
 * use inputs small enough to work out by hand and compare exact bytes, so a change in rounding or
 * in the order of the passes shows up. The decoding tests write PNG files with Qt and expect the
 * values stored in them, without colour conversion.
 */
#include "app/search/SearchModelInput.h"

#include <cmath>
#include <fstream>
#include <random>

#include <QColor>
#include <QColorSpace>
#include <QImage>
#include <gtest/gtest.h>

#include "platform/testing/TempDir.h"

namespace ovelmere::search {
namespace {

// The weights are fixed-point integers with 22 fractional bits, as 4194304 is 2 to the power 22.
// So 0.125 becomes 524288, and 3/7 becomes 1797559 after rounding.
int32_t fixed(double weight)
{
    return int32_t(std::llround(weight * 4194304.0));
}

// The bytes are interleaved RGB, row after row, so a caller passes width × height × 3 of them.
RGB8Image imageOf(int64_t width, int64_t height, std::vector<uint8_t> bytes)
{
    return RGB8Image{.width = width, .height = height, .bytes = std::move(bytes)};
}

TEST(ResampleWeights, HalvingUsesFiveTapsAndRenormalisesAtTheEdges)
{
    const ResampleWeights weights = resampleWeights(512, 256);
    EXPECT_EQ(weights.taps, 5);
    ASSERT_EQ(weights.ranges.size(), 256u);
    // A range holds the first source sample and the number of samples. At the edge the sample
    // before the image is missing, so 3/8, 3/8 and 1/8 are divided by their sum 7/8 and become
    // 3/7, 3/7 and 1/7.
    EXPECT_EQ(weights.ranges[0], std::make_pair(int64_t(0), int64_t(3)));
    EXPECT_EQ(std::vector<int32_t>(weights.weights.begin(), weights.weights.begin() + 5),
              (std::vector<int32_t>{fixed(3.0 / 7), fixed(3.0 / 7), fixed(1.0 / 7), 0, 0}));
    // Inside the image: source samples 2i − 1 … 2i + 2 at 1/8, 3/8, 3/8, 1/8.
    EXPECT_EQ(weights.ranges[10], std::make_pair(int64_t(19), int64_t(4)));
    // Every output position has `taps` slots, used or not, so position 10 starts at 10 × 5 = 50.
    // The fifth slot is unused and stays 0.
    EXPECT_EQ(std::vector<int32_t>(weights.weights.begin() + 50, weights.weights.begin() + 55),
              (std::vector<int32_t>{fixed(0.125), fixed(0.375), fixed(0.375), fixed(0.125), 0}));
    // The window starts at 2 × 255 − 1 = 509 and is cut off after sample 511, the last one.
    EXPECT_EQ(weights.ranges[255], std::make_pair(int64_t(509), int64_t(3)));
}

TEST(SquashResize, SameSizePassesThroughUnchanged)
{
    // The fixed seed makes the bytes the same on every run.
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(256 * 256 * 3);
    for (uint8_t& byte : bytes)
        byte = uint8_t(random());
    const RGB8Planes planes = squashResize(imageOf(256, 256, bytes), 256, 256);
    // The input holds the channels of a pixel side by side, the output one plane per channel, so
    // byte i * 3 + c moves to planes[c][i].
    for (size_t c = 0; c < 3; ++c)
        for (size_t i = 0; i < 256 * 256; ++i)
            ASSERT_EQ(planes[c][i], bytes[i * 3 + c]);
}

TEST(SquashResize, OnePixelFillsTheWholeOutput)
{
    const RGB8Planes planes = squashResize(imageOf(1, 1, {10, 128, 250}), 256, 256);
    const uint8_t pixel[3] = {10, 128, 250};
    for (size_t c = 0; c < 3; ++c)
        EXPECT_EQ(planes[c], std::vector<uint8_t>(256 * 256, pixel[c]));
}

// In the third case the first output is (3 × 0 + 3 × 100 + 200) / 7 = 71.4, and the second is (100
// + 3 × 200 + 3 × 255) / 7 = 209.3.
TEST(SquashResize, EachPassRoundsHalvesUpAndClamps)
{
    struct Case {
        std::vector<uint8_t> grey;  // one row
        int64_t width;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {{0, 1}, 1, {1}},                       // 0.5 rounds up
        {{1, 2}, 1, {2}},                       // 1.5 rounds up
        {{0, 100, 200, 255}, 2, {71, 209}},     // edge weights 3/7, 3/7, 1/7
        {{255, 255, 255, 255}, 2, {255, 255}},  // never past 255
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> packed;
        // Repeats the grey value for red, green and blue; the check below looks at the green
        // plane.
        for (uint8_t value : c.grey)
            packed.insert(packed.end(), {value, value, value});
        const RGB8Planes planes = squashResize(imageOf(int64_t(c.grey.size()), 1, packed), c.width, 1);
        EXPECT_EQ(planes[1], c.expected);
    }
    // The vertical pass works on the rounded horizontal result: a 2 × 2 of 0, 1 / 1, 2 gives
    // 1 across the first row and 2 across the second, then 2.
    const RGB8Planes square = squashResize(imageOf(2, 2, {0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2}), 1, 1);
    // Rounding once at the end would give 1, the mean of 0, 1, 1 and 2, so the 2 shows that both
    // passes round.
    EXPECT_EQ(square[0], std::vector<uint8_t>{2});
}

// A byte v becomes v / 127.5 − 1, so 128 lands just above zero at 0.00392. The planes follow one
// another: two red values, then two green, then two blue.
TEST(ModelInputPlanes, MapsBytesToMinusOneToOneChannelByChannel)
{
    RGB8Planes planes{std::vector<uint8_t>{0, 255}, std::vector<uint8_t>{128, 0}, std::vector<uint8_t>{255, 255}};
    const std::vector<float> input = modelInputPlanes(planes, 2, 1);
    ASSERT_EQ(input.size(), 6u);
    EXPECT_EQ(input[0], -1.0f);
    EXPECT_EQ(input[1], 1.0f);
    EXPECT_NEAR(input[2], 0.00392f, 1e-5);
    EXPECT_EQ(input[3], -1.0f);
    EXPECT_EQ(input[4], 1.0f);
}

// Saves test pictures as PNG files in a folder of its own, so the decoder reads real files.
class DecodeRGB8 : public ::testing::Test {
protected:
    std::filesystem::path save(const QImage& image, const char* name)
    {
        const auto file = m_folder / name;
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns one.
        EXPECT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
        return file;
    }
    ovelmere::testing::TempDir m_folder;
};

TEST_F(DecodeRGB8, GivesStoredRGBBytesForCommonLayouts)
{
    QImage colour(3, 2, QImage::Format_ARGB32);
    colour.fill(QColor(10, 20, 30, 100));  // alpha is dropped, not composited
    const auto rgb = decodeRGB8(save(colour, "alpha.png"));
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->width, 3);
    EXPECT_EQ(rgb->height, 2);
    EXPECT_EQ(std::vector<uint8_t>(rgb->bytes.begin(), rgb->bytes.begin() + 3), (std::vector<uint8_t>{10, 20, 30}));

    QImage wide(1, 1, QImage::Format_RGB32);
    wide.fill(QColor(10, 200, 30));
    wide.setColorSpace(QColorSpace(QColorSpace::ProPhotoRgb));  // its profile is embedded in the file
    const auto stored = decodeRGB8(save(wide, "wide.png"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->bytes, (std::vector<uint8_t>{10, 200, 30})) << "the values coded in the file, not converted";

    QImage grey(2, 1, QImage::Format_Grayscale8);
    grey.fill(77);
    const auto mono = decodeRGB8(save(grey, "grey.png"));
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->bytes, (std::vector<uint8_t>{77, 77, 77, 77, 77, 77}));

    QImage deep(1, 1, QImage::Format_RGBX64);
    // The high byte of each 16-bit value is kept. Scaling with rounding would give 0x13 and 0xAA
    // for the first two channels instead.
    deep.setPixelColor(0, 0, QColor::fromRgba64(0x12FF, 0xAB00, 0x0001));
    const auto high = decodeRGB8(save(deep, "deep.png"));
    ASSERT_TRUE(high);
    EXPECT_EQ(high->bytes, (std::vector<uint8_t>{0x12, 0xAB, 0x00}));

    QImage indexed(2, 1, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(1, 2, 3), qRgb(4, 5, 6), qRgb(7, 8, 9), qRgb(200, 100, 50)});
    // On an indexed picture setPixel takes a palette index, so the decoder has to look up entries
    // 3 and 0.
    indexed.setPixel(0, 0, 3);
    indexed.setPixel(1, 0, 0);
    const auto palette = decodeRGB8(save(indexed, "indexed.png"));
    ASSERT_TRUE(palette);
    EXPECT_EQ(palette->bytes, (std::vector<uint8_t>{200, 100, 50, 1, 2, 3}));
}

TEST_F(DecodeRGB8, GivesNothingForFilesThatAreNotImages)
{
    // The name ends in .png, so the content must be what decides. prepareModelInput passes the
    // failure on instead of returning an input.
    std::ofstream(m_folder / "notes.png") << "not a picture";
    EXPECT_FALSE(decodeRGB8(m_folder / "notes.png"));
    EXPECT_FALSE(decodeRGB8(m_folder / "absent.png"));
    EXPECT_FALSE(prepareModelInput(m_folder / "notes.png"));
}

}  // namespace
}  // namespace ovelmere::search
