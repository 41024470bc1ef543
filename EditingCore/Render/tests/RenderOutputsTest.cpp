#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "EditingCore/Image/SrgbTransfer.h"
#include "EditingCore/Render/RenderOutputs.h"

namespace ovelmere::editing {
namespace {

template <typename Code>
Code expectedCode(float linear, float top)
{
    return static_cast<Code>(clamp01(srgbEncodeFast(clamp01(linear))) * top + 0.5f);
}

// Floats spread over all of 0..1 (every 2^15-float run many times over), both sides of each 8-bit
// code's midpoint and the values outside 0..1, three to a pixel.
FloatImage valueImage(std::vector<float>& values)
{
    values = {0.0f, -0.0f, -1.0f, 1.0f, 1.5f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
              std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min(), 0.0031308f,
              std::nextafter(0.0031308f, 1.0f), std::nextafter(1.0f, 0.0f)};
    for (uint32_t bits = 1; bits < 0x3F800000U; bits += 257) {
        float v = 0;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
    }
    // 512 floats on each side of every midpoint: the fast encode's code boundary lies within a few
    // of them, and the 8-bit table places each boundary inside its entry.
    for (int code = 0; code < 256; ++code) {
        float v = srgbDecode((static_cast<float>(code) + 0.5f) / 255.0f);
        for (int k = 0; k < 512; ++k)
            v = std::nextafter(v, 0.0f);
        for (int k = 0; k < 1024; ++k, v = std::nextafter(v, 1.0f))
            values.push_back(v);
    }
    while (values.size() % 3 != 0)
        values.push_back(0.5f);
    const int pixels = static_cast<int>(values.size() / 3);
    FloatImage image = FloatImage::uninitialized(pixels, 1);
    for (int x = 0; x < pixels; ++x) {
        float* p = image.pixel(x, 0);
        for (int c = 0; c < 3; ++c)
            p[c] = values[static_cast<std::size_t>(x) * 3 + static_cast<std::size_t>(c)];
        p[3] = 1;
    }
    return image;
}

template <typename Code>
int wrongCodes(const std::vector<float>& values, const std::vector<Code>& rgba, float top)
{
    int wrong = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const Code code = rgba[i / 3 * 4 + i % 3];
        const Code expected = expectedCode<Code>(values[i], top);
        if (code != expected && ++wrong <= 5)
            ADD_FAILURE() << "value " << values[i] << ": code " << int(code) << ", expected " << int(expected);
    }
    return wrong;
}

// The bitmaps' short cuts (the 8-bit code table, the clipped values) give the encode formula's
// code for every value, in the bitmaps and in the rows a render encodes as they finish.
TEST(RenderOutputs, BitmapCodesAreTheEncodeFormulas)
{
    std::vector<float> values;
    const FloatImage image = valueImage(values);
    EXPECT_EQ(wrongCodes(values, previewBitmap(image).rgba, 255.0f), 0);
    EXPECT_EQ(wrongCodes(values, exportBitmap(image).rgba, 65535.0f), 0);
    // The row's alpha runs through values the 8-bit code clamps or truncates.
    const float alphas[] = {1.0f, 0.5f, 0.0f, -0.0f, -0.3f, 1.7f, std::numeric_limits<float>::quiet_NaN(), 0.998f, 0.001f,
                            std::numeric_limits<float>::infinity(), 0.25f};
    FloatImage row = image;
    for (int x = 0; x < row.width(); ++x)
        row.pixel(x, 0)[3] = alphas[static_cast<std::size_t>(x) % std::size(alphas)];
    std::vector<uint8_t> codes(row.pixelCount() * 4);
    encodePreviewPixels(row.data(), codes.data(), row.width());
    EXPECT_EQ(wrongCodes(values, codes, 255.0f), 0);
    int wrongAlphas = 0;
    for (int x = 0; x < row.width(); ++x)
        wrongAlphas += codes[static_cast<std::size_t>(x) * 4 + 3] != static_cast<uint8_t>(clamp01(row.pixel(x, 0)[3]) * 255.0f + 0.5f);
    EXPECT_EQ(wrongAlphas, 0);
}

// The premultiplied B, G, R, A layout holds the straight RGBA codes reordered, each colour times
// alpha, for runs of opaque pixels (the shuffle) and runs with translucent ones alike, in the row
// encode and in the bitmap of a whole image.
TEST(RenderOutputs, PremultipliedBgraIsTheRgbaCodesReordered)
{
    std::vector<float> values;
    const FloatImage opaque = valueImage(values);
    FloatImage mixed = opaque;  // whole blocks of eight opaque pixels, then blocks with translucent ones
    const float alphas[] = {0.5f, 0.0f, 1.0f, 0.998f, 0.001f, 0.25f, 1.0f};
    for (int x = 64; x < mixed.width(); x += 5)
        mixed.pixel(x, 0)[3] = alphas[static_cast<std::size_t>(x) % std::size(alphas)];
    for (const FloatImage* image : {&opaque, static_cast<const FloatImage*>(&mixed)}) {
        const int count = image->width() - 3;  // and a tail shorter than eight
        std::vector<uint8_t> straight(static_cast<std::size_t>(count) * 4), laid(straight.size());
        encodePreviewPixels(image->data(), straight.data(), count);
        encodePremultipliedBgraPixels(image->data(), laid.data(), count);
        const PreviewBitmap bitmap = previewBitmap(*image, PreviewLayout::bgraPremultiplied);
        EXPECT_EQ(bitmap.layout, PreviewLayout::bgraPremultiplied);
        int wrong = 0;
        for (int x = 0; x < count; ++x) {
            const uint8_t* s = straight.data() + static_cast<std::size_t>(x) * 4;
            const auto times = [a = unsigned(s[3])](uint8_t v) { return static_cast<uint8_t>((unsigned(v) * a + 127) / 255); };
            const uint8_t expected[4] = {times(s[2]), times(s[1]), times(s[0]), s[3]};
            wrong += std::memcmp(laid.data() + static_cast<std::size_t>(x) * 4, expected, 4) != 0;
            wrong += std::memcmp(bitmap.rgba.data() + static_cast<std::size_t>(x) * 4, expected, 4) != 0;
        }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
}  // namespace ovelmere::editing
