#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "EditingCore/Image/FloatImage.h"
#include "EditingCore/Image/PixelBuffers.h"

namespace ovelmere::editing {

// The working raster of the tile passes: four 16-bit components per pixel (red, green, blue,
// alpha), alpha premultiplied and last, sRGB-coded colour, rows top-down, tightly packed.
struct Raster16 {
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> pixels{};

    Raster16() = default;
    Raster16(int w, int h) : width(w), height(h), pixels(std::size_t(w) * std::size_t(h) * 4, 0) {}
    std::uint16_t* pixel(int x, int y) { return pixels.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4; }
    const std::uint16_t* pixel(int x, int y) const
    {
        return pixels.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
    }
    bool operator==(const Raster16&) const = default;
};
using RasterHandle = std::shared_ptr<const Raster16>;

// The engine's linear float image in the working raster, and back (colour values sRGB-coded
// unless `encoding` says linear).
Raster16 rasterFromImage(const FloatImage& image, PixelEncoding encoding = PixelEncoding::srgb);
FloatImage imageFromRaster(const Raster16& raster, PixelEncoding encoding = PixelEncoding::srgb);

}  // namespace ovelmere::editing
