/*
 * Checks when a mask bitmap counts as blank: its layout must be readable and its pixel bytes zero.
 * Padding is ignored, and a bitmap that cannot be read is reported as not blank.
 */
#include "EditingCore/ConversionModels/MaskBitmap.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

using namespace ovelmere::editing;

namespace {

// The view borrows the vector's memory, so the vector must outlive it.
BitmapBytesView viewOf(const std::vector<uint8_t>& bytes, int64_t width, int64_t height, int64_t bitsPerPixel,
                       int64_t bytesPerRow)
{
    return {width, height, bitsPerPixel, bytesPerRow, std::span<const uint8_t>(bytes)};
}

}  // namespace

TEST(MaskBitmapIsBlank, ReadsOnlyThePixelsOfEachRow)
{
    // 3 x 2 grey pixels in rows of 4 bytes: byte 3 and 7 are padding.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool blank;
    };
    // Two rows need 4 + 3 = 7 bytes, because the last row may stop after its pixels; six bytes are
    // too few.
    const Case cases[] = {
        {"all zero", {0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"one pixel set", {0, 0, 0, 0, 0, 1, 0, 0}, false},
        {"first byte set", {1, 0, 0, 0, 0, 0, 0, 0}, false},
        {"padding only", {0, 0, 0, 9, 0, 0, 0, 9}, true},
        {"last row may lack its padding", {0, 0, 0, 0, 0, 0, 0}, true},
        {"too short", {0, 0, 0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MaskBitmap::isBlank(viewOf(c.bytes, 3, 2, 8, 4)), c.blank);
    }
}

TEST(MaskBitmapIsBlank, UnreadableBitmapsAreNotBlank)
{
    const std::vector<uint8_t> zeros(64, 0);
    // Eight pixels of 1 bit fill the 1-byte row exactly, so it is the depth that is refused, not
    // the row size.
    EXPECT_FALSE(MaskBitmap::isBlank(viewOf(zeros, 8, 8, 1, 1)));
    EXPECT_FALSE(MaskBitmap::isBlank(viewOf(zeros, 4, 4, 4, 2)));
    EXPECT_FALSE(MaskBitmap::isBlank(viewOf(zeros, 4, 0, 8, 4)));
    EXPECT_FALSE(MaskBitmap::isBlank({4, 4, 8, 4, std::nullopt}));
    // The width times 32 bits does not fit in 64 bits; wrapped, it would be -32 and seem to fit
    // the 8-byte row.
    EXPECT_FALSE(MaskBitmap::isBlank(viewOf(zeros, INT64_MAX / 2, 3, 32, 8)));

    // RGBA with colour zero but opaque alpha selects something.
    std::vector<uint8_t> rgba(2 * 2 * 4, 0);
    EXPECT_TRUE(MaskBitmap::isBlank(viewOf(rgba, 2, 2, 32, 8)));
    rgba[3] = 255;
    EXPECT_FALSE(MaskBitmap::isBlank(viewOf(rgba, 2, 2, 32, 8)));
}
