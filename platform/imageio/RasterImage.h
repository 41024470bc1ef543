#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ovelmere::platform {

enum class PixelType { uint8, uint16, float32 };

// How the RGB values relate to light: the sRGB transfer curve, or linear light with sRGB
// primaries and white.
enum class ColorEncoding { srgb, linearSrgb };

// A decoded bitmap in memory: four channels RGBA, rows top-down without padding, values in
// the machine's byte order, alpha not premultiplied. 8- and 16-bit values span 0 to the
// type's maximum; float values span 0 to 1.
struct RasterImage {
    int width = 0;
    int height = 0;
    PixelType pixelType = PixelType::uint8;
    ColorEncoding encoding = ColorEncoding::srgb;
    std::vector<uint8_t> bytes{};

    static constexpr int channels = 4;

    static size_t bytesPerChannel(PixelType type)
    {
        switch (type) {
        case PixelType::uint8: return 1;
        case PixelType::uint16: return 2;
        case PixelType::float32: return 4;
        }
        return 1;
    }
    // A zero-filled image (transparent black).
    static RasterImage make(int width, int height, PixelType type, ColorEncoding encoding = ColorEncoding::srgb)
    {
        RasterImage image{.width = width, .height = height, .pixelType = type, .encoding = encoding};
        image.bytes.assign(image.rowBytes() * static_cast<size_t>(height), 0);
        return image;
    }

    size_t bytesPerPixel() const { return bytesPerChannel(pixelType) * channels; }
    size_t rowBytes() const { return bytesPerPixel() * static_cast<size_t>(width); }
    bool empty() const { return width <= 0 || height <= 0 || bytes.empty(); }

    // Whether some pixel's alpha is below full.
    bool hasTranslucentPixel() const
    {
        const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
        for (size_t index = 0; index < pixels; ++index) {
            const size_t alpha = index * channels + 3;
            switch (pixelType) {
            case PixelType::uint8:
                if (bytes[alpha] != 0xff)
                    return true;
                break;
            case PixelType::uint16:
                if (reinterpret_cast<const uint16_t*>(bytes.data())[alpha] != 0xffff)
                    return true;
                break;
            case PixelType::float32:
                if (reinterpret_cast<const float*>(bytes.data())[alpha] < 1.0f)
                    return true;
                break;
            }
        }
        return false;
    }

    // First channel of pixel (x, y) viewed as T (uint8_t, uint16_t or float to match pixelType).
    template <typename T>
    T* pixel(int x, int y)
    {
        return reinterpret_cast<T*>(bytes.data() + static_cast<size_t>(y) * rowBytes()) + static_cast<size_t>(x) * channels;
    }
    template <typename T>
    const T* pixel(int x, int y) const
    {
        return reinterpret_cast<const T*>(bytes.data() + static_cast<size_t>(y) * rowBytes()) + static_cast<size_t>(x) * channels;
    }
};

}  // namespace ovelmere::platform
