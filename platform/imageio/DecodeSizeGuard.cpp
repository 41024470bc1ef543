/*
 * Rejects image headers whose claimed size passes the decoder limit or what the encoded bytes
 * could code. encodedPixelBound picks a density bound from the reader's format name, scanning JPEG
 * markers where needed. implausibleImageSize turns that bound into pixels per byte and returns
 * failure text, or nothing when the size is plausible.
 */
#include "platform/imageio/DecodeSizeGuard.h"

namespace ovelmere::platform {
namespace {

// JPEG frame markers SOF9…SOF15 (without DHT's neighbours) code with the arithmetic coder.
bool isArithmeticFrame(uint8_t marker)
{
    return marker >= 0xC9 && marker <= 0xCF && marker != 0xCC;
}

bool isFrame(uint8_t marker)
{
    // DHT (C4), the reserved C8 and DAC (CC) lie in the same range but start no frame.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the marker segments to the first frame header; nothing when there is none.
std::optional<uint8_t> jpegFrameMarker(PropertyInput& content)
{
    // The walk starts after the two-byte SOI marker.
    int64_t position = 2;
    for (int segments = 0; segments < 10000; ++segments) {
        uint8_t header[4];
        if (content.readAt(position, header, 4) != 4 || header[0] != 0xFF)
            return std::nullopt;
        const uint8_t marker = header[1];
        // Fill bytes may precede a marker, so step one byte and let the next FF start the read.
        if (marker == 0xFF) {
            position += 1;
            continue;
        }
        if (isFrame(marker))
            return marker;
        if (marker == 0xD9 || marker == 0xDA)
            return std::nullopt;
        // RSTn and TEM carry no length field.
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            position += 2;
            continue;
        }
        const int length = (header[2] << 8) | header[3];
        if (length < 2)
            return std::nullopt;
        // The length counts its own two bytes but not the marker: 16 moves 18 bytes on.
        position += 2 + length;
    }
    return std::nullopt;
}

int64_t largestPixelsPerByte(EncodedPixelBound bound)
{
    switch (bound) {
    case EncodedPixelBound::deflate: return 8 * 1032;
    case EncodedPixelBound::huffmanJpeg:
    case EncodedPixelBound::cameraRaw: return 8 * 64;
    case EncodedPixelBound::none: break;
    }
    return 0;
}

}  // namespace

EncodedPixelBound encodedPixelBound(std::string_view readerFormat, PropertyInput& content)
{
    if (readerFormat == "png")
        return EncodedPixelBound::deflate;
    if (readerFormat == "jpeg") {
        const std::optional<uint8_t> marker = jpegFrameMarker(content);
        return marker && !isArithmeticFrame(*marker) ? EncodedPixelBound::huffmanJpeg : EncodedPixelBound::none;
    }
    return EncodedPixelBound::none;
}

std::optional<std::string> implausibleImageSize(int64_t width, int64_t height, int64_t encodedBytes,
                                                EncodedPixelBound bound)
{
    if (width < 1 || height < 1)
        return "the image claims no pixels (" + std::to_string(width) + " × " + std::to_string(height) + ")";
    const std::string claim = "the image claims " + std::to_string(width) + " × " + std::to_string(height) + " pixels";
    const std::string tooMany = claim + ", more than the " + std::to_string(kLargestDecodedPixels) +
                                " an image may have here";
    // Checking each side first keeps the product below within 64 bits.
    if (width > kLargestDecodedPixels || height > kLargestDecodedPixels)
        return tooMany;
    const int64_t pixels = width * height;  // each side below 2^30: no overflow
    if (pixels > kLargestDecodedPixels)
        return tooMany;
    const int64_t perByte = largestPixelsPerByte(bound);
    // Rounds up: 1000 × 1000 pixels at 512 a byte need 1954 bytes, so 1953 are refused.
    if (perByte > 0 && (pixels + perByte - 1) / perByte > encodedBytes)
        return claim + ", more than its " + std::to_string(encodedBytes) + " bytes can hold";
    return std::nullopt;
}

}  // namespace ovelmere::platform
