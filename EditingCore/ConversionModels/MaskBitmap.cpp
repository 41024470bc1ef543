/*
 * Decides whether a rendered bitmap holds nothing but zero bytes. The geometry is checked first,
 * against negative sizes, 64-bit overflow and the real buffer length, so the scan that follows can
 * read the used part of each row without bounds checks of its own.
 */
#include "EditingCore/ConversionModels/MaskBitmap.h"

#include <limits>

namespace ovelmere::editing::MaskBitmap {

bool isBlank(const BitmapBytesView& bitmap)
{
    if (!bitmap.bytes)
        return false;
    if (bitmap.bitsPerPixel < 8)
        return false;  // sub-byte formats are not examined
    if (bitmap.height < 1 || bitmap.width < 0 || bitmap.bytesPerRow < 0)
        return false;
    const int64_t bytesPerPixel = bitmap.bitsPerPixel / 8;
    // Absurd geometries whose products overflow 64 bits cannot describe a real buffer.
    constexpr int64_t limit = std::numeric_limits<int64_t>::max();
    if (bitmap.width > 0 && bytesPerPixel > limit / bitmap.width)
        return false;
    const int64_t usedRowBytes = bitmap.width * bytesPerPixel;
    if (bitmap.bytesPerRow > 0 && bitmap.height - 1 > limit / bitmap.bytesPerRow)
        return false;
    // The last row needs only its used bytes, not its padding: 3 rows of 16 bytes with 10 used
    // need 2 * 16 + 10 = 42 bytes, not 48.
    const int64_t lastRowStart = (bitmap.height - 1) * bitmap.bytesPerRow;
    if (lastRowStart > limit - usedRowBytes)
        return false;
    const std::span<const uint8_t> bytes = *bitmap.bytes;
    if (static_cast<uint64_t>(lastRowStart + usedRowBytes) > bytes.size())
        return false;
    for (int64_t row = 0; row < bitmap.height; ++row) {
        const uint8_t* start = bytes.data() + row * bitmap.bytesPerRow;
        for (int64_t i = 0; i < usedRowBytes; ++i)
            if (start[i] != 0)
                return false;
    }
    return true;
}

}  // namespace ovelmere::editing::MaskBitmap
