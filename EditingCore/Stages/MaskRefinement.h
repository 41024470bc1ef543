#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "EditingCore/ConversionModels/MaskComponent.h"
#include "EditingCore/Image/FloatImage.h"
#include "EditingCore/Stages/BrushRaster.h"

namespace ovelmere::editing {

// A mask value for a linear RGB colour (any real number; stored clamped to 0..1).
using MaskColorRule = std::function<double(double red, double green, double blue)>;

// Grows (edgeFeather > 0) or shrinks (< 0) a grey component mask: the mask cropped to `rect`,
// blurred with edges repeated by min(|e|, 1) x 0.025 x the rectangle's longer side, then mapped to
// 2m or 2m - 1 and clamped. An edgeFeather of 0 returns the mask.
FloatImage featherComponentMask(FloatImage mask, const MaskComponent& component, PixelRect rect);
// The same on a single-channel CV_32F mask covering the whole rectangle, in place.
void featherComponentMask(cv::Mat& mask, const MaskComponent& component);

// The rule as a linear-space colour cube of dimension N applied to the image (mask value in red,
// green and blue, alpha 1), cropped to `rect`. Nothing when the cube cannot be built.
std::optional<FloatImage> maskCubeOverLinearGrid(const FloatImage& image, int dimension, const MaskColorRule& rule, PixelRect rect);
// The same for images whose values are sRGB-encoded (converted before the call): the grid
// coordinates are encoded values and the rule receives them decoded.
std::optional<FloatImage> maskCubeOverEncodedGrid(const FloatImage& image, int dimension, const MaskColorRule& rule, PixelRect rect);

// The raster's pixels tightly packed (width x height bytes, row 0 first), or nothing unless it has
// the expected size, 8 bits per component and per pixel, rows of at least `width` bytes and
// enough readable bytes.
std::optional<std::vector<uint8_t>> brushRasterBytes(const BrushRaster& raster, int64_t width, int64_t height);

}  // namespace ovelmere::editing
