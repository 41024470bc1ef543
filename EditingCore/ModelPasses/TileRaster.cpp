#include "EditingCore/ModelPasses/TileRaster.h"

#include <cmath>

namespace ovelmere::editing {

Raster16 rasterFromImage(const FloatImage& image, PixelEncoding encoding)
{
    Raster16 raster;
    raster.width = image.width();
    raster.height = image.height();
    raster.pixels = toBuffer16(image, 4, encoding);
    for (std::size_t i = 0; i < raster.pixels.size(); i += 4) {
        const std::uint32_t alpha = raster.pixels[i + 3];
        if (alpha == 65535)
            continue;
        for (std::size_t c = 0; c < 3; ++c)
            raster.pixels[i + c] = std::uint16_t((std::uint32_t(raster.pixels[i + c]) * alpha + 32767) / 65535);
    }
    return raster;
}

FloatImage imageFromRaster(const Raster16& raster, PixelEncoding encoding)
{
    std::vector<std::uint16_t> straight = raster.pixels;
    for (std::size_t i = 0; i < straight.size(); i += 4) {
        const std::uint32_t alpha = straight[i + 3];
        if (alpha == 65535 || alpha == 0)
            continue;
        for (std::size_t c = 0; c < 3; ++c)
            straight[i + c] = std::uint16_t(std::min<std::uint32_t>(65535, (std::uint32_t(straight[i + c]) * 65535 + alpha / 2) / alpha));
    }
    BufferLayout layout{.width = raster.width, .height = raster.height, .channels = 4, .bytesPerRow = 0,
                        .encoding = encoding};
    return imageFromBuffer16(straight.data(), layout);
}

}  // namespace ovelmere::editing
