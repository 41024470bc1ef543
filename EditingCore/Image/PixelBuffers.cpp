/*
 * Converts between FloatImage and interleaved integer buffers of 8 or 16 bits a channel. One
 * template reads and one writes; the public functions choose the code type, its largest value and
 * the matching sRGB conversion. Both templates find each row from its index alone, so bands of
 * rows can run in parallel without shared state. The toBuffer functions allocate a packed vector
 * and go through the same writer.
 */
#include "EditingCore/Image/PixelBuffers.h"

#include <cassert>
#include <cmath>

#include "EditingCore/Image/Parallel.h"
#include "EditingCore/Image/SrgbTransfer.h"

namespace ovelmere::editing {
namespace {

// The stride is in bytes, not in elements of Code: a packed RGBA row of 10 pixels is 40 bytes at 8
// bits and 80 at 16 bits.
template <typename Code>
std::size_t rowBytes(const BufferLayout& layout)
{
    if (layout.bytesPerRow > 0)
        return layout.bytesPerRow;
    return static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.channels) * sizeof(Code);
}

template <typename Code>
const Code* sourceRow(const Code* pixels, const BufferLayout& layout, int y)
{
    // Steps in bytes, because a padded row need not be a whole number of pixels long.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(pixels);
    return reinterpret_cast<const Code*>(bytes + static_cast<std::size_t>(y) * rowBytes<Code>(layout));
}

template <typename Code>
Code* destinationRow(Code* pixels, const BufferLayout& layout, int y)
{
    auto* bytes = reinterpret_cast<std::uint8_t*>(pixels);
    return reinterpret_cast<Code*>(bytes + static_cast<std::size_t>(y) * rowBytes<Code>(layout));
}

template <typename Code, typename Decode>
FloatImage readBuffer(const Code* pixels, const BufferLayout& layout, float maximum, Decode decode)
{
    assert(layout.channels == 1 || layout.channels == 3 || layout.channels == 4);
    // Pixels start out unspecified, so every path through the loop below has to write all four
    // floats.
    FloatImage image = FloatImage::uninitialized(layout.width, layout.height);
    const bool srgb = layout.encoding == PixelEncoding::srgb;
    const int channels = layout.channels;
    parallelRows(layout.height, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const Code* in = sourceRow(pixels, layout, y);
            float* out = image.row(y);
            for (int x = 0; x < layout.width; ++x, in += channels, out += 4) {
                // Linear codes are scaled by the largest code, so 255 reads as 1 and 51 as 0.2 at
                // 8 bits.
                auto colour = [&](Code code) { return srgb ? decode(code) : static_cast<float>(code) / maximum; };
                if (channels == 1) {
                    out[0] = out[1] = out[2] = colour(in[0]);
                    out[3] = 1;
                    continue;
                }
                out[0] = colour(in[0]);
                out[1] = colour(in[1]);
                out[2] = colour(in[2]);
                // Alpha skips the colour conversion even in an sRGB buffer.
                out[3] = channels == 4 ? static_cast<float>(in[3]) / maximum : 1.0F;
            }
        }
    });
    return image;
}

template <typename Code, typename Encode>
void writeBuffer(const FloatImage& image, Code* pixels, const BufferLayout& layout, float maximum, Encode encode)
{
    // The loops run over the layout's size but read the image's rows, so the two sizes have to
    // agree.
    assert(layout.width == image.width() && layout.height == image.height());
    assert(layout.channels == 1 || layout.channels == 3 || layout.channels == 4);
    const bool srgb = layout.encoding == PixelEncoding::srgb;
    const int channels = layout.channels;
    // Clamping comes before the cast because 1.2 x 255 = 306 would wrap to 50 in 8 bits. Halves
    // round away from zero: 0.5 x 255 = 127.5 becomes 128.
    auto linearCode = [maximum](float v) { return static_cast<Code>(std::lround(clamp01(v) * maximum)); };
    parallelRows(layout.height, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const float* in = image.row(y);
            Code* out = destinationRow(pixels, layout, y);
            for (int x = 0; x < layout.width; ++x, in += 4, out += channels) {
                auto colour = [&](float v) { return srgb ? encode(v) : linearCode(v); };
                if (channels == 1) {
                    // The luma is taken from linear values first and encoded afterwards; encoding
                    // the channels first would give a different grey.
                    out[0] = colour(static_cast<float>(luma(in[0], in[1], in[2])));
                    continue;
                }
                out[0] = colour(in[0]);
                out[1] = colour(in[1]);
                out[2] = colour(in[2]);
                if (channels == 4)
                    out[3] = linearCode(in[3]);
            }
        }
    });
}

}  // namespace

FloatImage imageFromBuffer8(const std::uint8_t* pixels, const BufferLayout& layout)
{
    return readBuffer(pixels, layout, 255.0F, srgbDecode8);
}

FloatImage imageFromBuffer16(const std::uint16_t* pixels, const BufferLayout& layout)
{
    return readBuffer(pixels, layout, 65535.0F, srgbDecode16);
}

void writeBuffer8(const FloatImage& image, std::uint8_t* pixels, const BufferLayout& layout)
{
    writeBuffer(image, pixels, layout, 255.0F, srgbEncode8);
}

void writeBuffer16(const FloatImage& image, std::uint16_t* pixels, const BufferLayout& layout)
{
    writeBuffer(image, pixels, layout, 65535.0F, srgbEncode16);
}

std::vector<std::uint8_t> toBuffer8(const FloatImage& image, int channels, PixelEncoding encoding)
{
    // Counts elements, one per channel. The layout passed on leaves bytesPerRow at 0, so the
    // writer's rows are packed and fill the vector exactly.
    std::vector<std::uint8_t> pixels(image.pixelCount() * static_cast<std::size_t>(channels));
    writeBuffer8(image, pixels.data(), {.width = image.width(), .height = image.height(), .channels = channels, .encoding = encoding});
    return pixels;
}

std::vector<std::uint16_t> toBuffer16(const FloatImage& image, int channels, PixelEncoding encoding)
{
    // The size is in 16-bit elements while the row step is in bytes: 10 x 4 pixels of RGB need 120
    // elements, written as 4 rows of 60 bytes.
    std::vector<std::uint16_t> pixels(image.pixelCount() * static_cast<std::size_t>(channels));
    writeBuffer16(image, pixels.data(), {.width = image.width(), .height = image.height(), .channels = channels, .encoding = encoding});
    return pixels;
}

}  // namespace ovelmere::editing
