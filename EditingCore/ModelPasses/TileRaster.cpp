/*
 * Converts between the engine's float image and the 16-bit working raster, whose colour is
 * premultiplied by alpha while the float image carries it straight. Both directions walk the
 * packed components in parallel bands that start on a pixel boundary, so each band writes only its
 * own pixels. The two conversions are inverse up to 16-bit rounding, except that a pixel of zero
 * alpha loses its colour.
 */
#include "EditingCore/ModelPasses/TileRaster.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>

#include "EditingCore/Image/Parallel.h"

namespace ovelmere::editing {

namespace {

// Runs body(first, last) over bands of whole pixels' component indices [0, components), on all cores.
void forPixelBands(const Raster16& raster, const std::function<void(std::size_t first, std::size_t last)>& body)
{
    const std::size_t rowComponents = std::size_t(raster.width) * 4;
    parallelRows(raster.height, [&](int begin, int end) { body(std::size_t(begin) * rowComponents, std::size_t(end) * rowComponents); });
}

}  // namespace

Raster16 rasterFromImage(const FloatImage& image, PixelEncoding encoding)
{
    Raster16 raster;
    raster.width = image.width();
    raster.height = image.height();
    raster.pixels = toBuffer16(image, 4, encoding);
    forPixelBands(raster, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; i += 4) {
            const std::uint32_t alpha = raster.pixels[i + 3];
            if (alpha == 65535)
                continue;
            // Adding 32767 rounds to nearest, and the largest sum, 65535 * 65535 + 32767, still
            // fits 32 bits. Colour 40000 at alpha 32768 becomes 20000.
            for (std::size_t c = 0; c < 3; ++c)
                raster.pixels[i + c] = std::uint16_t((std::uint32_t(raster.pixels[i + c]) * alpha + 32767) / 65535);
        }
    });
    return raster;
}

FloatImage imageFromRaster(const Raster16& raster, PixelEncoding encoding)
{
    const BufferLayout layout{.width = raster.width, .height = raster.height, .channels = 4, .bytesPerRow = 0, .encoding = encoding};
    // Fully opaque and fully transparent pixels are already straight: most rasters are read as they stand.
    std::atomic<bool> translucent = false;
    forPixelBands(raster, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first + 3; i < last && !translucent.load(std::memory_order_relaxed); i += 4) {
            if (raster.pixels[i] != 65535 && raster.pixels[i] != 0)
                translucent.store(true, std::memory_order_relaxed);
        }
    });
    if (!translucent)
        return imageFromBuffer16(raster.pixels.data(), layout);
    std::vector<std::uint16_t> straight = raster.pixels;
    forPixelBands(raster, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; i += 4) {
            const std::uint32_t alpha = straight[i + 3];
            if (alpha == 65535 || alpha == 0)
                continue;
            // Dividing by alpha undoes the premultiplication, rounded to nearest: 20000 at alpha
            // 32768 gives 39999. The cap matters when a colour exceeds its alpha, where the
            // quotient would pass 65535 and wrap in 16 bits.
            for (std::size_t c = 0; c < 3; ++c)
                straight[i + c] = std::uint16_t(std::min<std::uint32_t>(65535, (std::uint32_t(straight[i + c]) * 65535 + alpha / 2) / alpha));
        }
    });
    return imageFromBuffer16(straight.data(), layout);
}

}  // namespace ovelmere::editing
