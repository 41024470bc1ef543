/*
 * Checks that raw 8-bit and 16-bit pixel buffers become linear float images and come back
 * unchanged. Each test reads a buffer, looks at a few decoded pixels, then writes the image out
 * and compares the codes with the originals.
 */
#include "EditingCore/Image/PixelBuffers.h"

#include <vector>

#include <gtest/gtest.h>

#include "EditingCore/Image/SrgbTransfer.h"

using namespace ovelmere::editing;

TEST(PixelBuffers, EightBitRgbaRoundTripsThroughLinearFloats)
{
    std::vector<std::uint8_t> pixels;
    // The 256 samples take each byte value once, so the round trip covers every code; pixel (1, 0)
    // holds 4, 5, 6, 7.
    for (int i = 0; i < 64; ++i)
        for (int k = 0; k < 4; ++k)
            pixels.push_back(static_cast<std::uint8_t>((i * 4 + k) % 256));
    const FloatImage image = imageFromBuffer8(pixels.data(), {.width = 8, .height = 8});
    EXPECT_FLOAT_EQ(image.at(1, 0).r, srgbDecode8(4));
    EXPECT_FLOAT_EQ(image.at(1, 0).a, 7 / 255.0F);  // alpha is not encoded
    EXPECT_EQ(toBuffer8(image), pixels);
}

TEST(PixelBuffers, HonoursRowPaddingChannelCountsAndLinearCoding)
{
    // 2 x 2 RGB, 16-bit, rows padded to 16 bytes.
    const std::uint16_t padded[] = {0, 32768, 65535, 1000, 2000, 3000, 0xdead, 0xbeef,
                                    65535, 65535, 65535, 0, 0, 0, 0xdead, 0xbeef};
    // 16 bytes are eight samples: six of colour and two of padding, so the second row starts at
    // index 8. Linear coding keeps 32768 at about 0.5.
    const BufferLayout layout{.width = 2, .height = 2, .channels = 3, .bytesPerRow = 16, .encoding = PixelEncoding::linear};
    const FloatImage image = imageFromBuffer16(padded, layout);
    EXPECT_FLOAT_EQ(image.at(0, 0).g, 32768 / 65535.0F);
    EXPECT_FLOAT_EQ(image.at(0, 1).r, 1.0F);
    EXPECT_FLOAT_EQ(image.at(1, 1).a, 1.0F);

    std::uint16_t written[16] = {};
    writeBuffer16(image, written, layout);
    for (int i : {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13})
        EXPECT_EQ(written[i], padded[i]) << i;
    EXPECT_EQ(written[6], 0);  // padding is left alone

    const std::uint8_t grey[] = {0, 128, 255, 64};
    const FloatImage fromGrey = imageFromBuffer8(grey, {.width = 2, .height = 2, .channels = 1});
    EXPECT_FLOAT_EQ(fromGrey.at(1, 0).r, fromGrey.at(1, 0).b);
    EXPECT_EQ(toBuffer8(fromGrey, 1), std::vector<std::uint8_t>(grey, grey + 4));
}
