#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "EditingCore/Image/FloatImage.h"

namespace ovelmere::editing {

// How the colour channels of an integer buffer are coded; alpha is always linear.
enum class PixelEncoding { srgb, linear };

// An interleaved integer buffer: 1 (grey), 3 (RGB) or 4 (RGBA) channels per pixel, rows
// top-down, `bytesPerRow` at least width x channels x bytes per channel.
struct BufferLayout {
    int width = 0;
    int height = 0;
    int channels = 4;
    std::size_t bytesPerRow = 0;  // 0 means tightly packed
    PixelEncoding encoding = PixelEncoding::srgb;
};

// Reads an 8-bit or 16-bit buffer into linear float pixels; missing alpha reads as 1 and a
// grey channel fills red, green and blue.
FloatImage imageFromBuffer8(const std::uint8_t* pixels, const BufferLayout& layout);
FloatImage imageFromBuffer16(const std::uint16_t* pixels, const BufferLayout& layout);

// Writes the image into a caller's buffer of the layout's size (layout width and height must
// equal the image's). Values are clamped to 0..1 and rounded to the nearest code; grey takes
// the Rec. 709 luma of the linear values.
void writeBuffer8(const FloatImage& image, std::uint8_t* pixels, const BufferLayout& layout);
void writeBuffer16(const FloatImage& image, std::uint16_t* pixels, const BufferLayout& layout);

// Tightly packed copies.
std::vector<std::uint8_t> toBuffer8(const FloatImage& image, int channels = 4, PixelEncoding encoding = PixelEncoding::srgb);
std::vector<std::uint16_t> toBuffer16(const FloatImage& image, int channels = 4, PixelEncoding encoding = PixelEncoding::srgb);

}  // namespace ovelmere::editing
