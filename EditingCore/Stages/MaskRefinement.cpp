/*
 * Builds mask values from colour rules, feathers them, and unpacks brush rasters. Both cube
 * functions share one builder that samples the rule on a grid and applies the resulting cube to
 * the image; they differ only in whether grid coordinates are decoded before the rule sees them.
 * The image feather crops first and then passes each colour channel to the single-plane feather,
 * so the blur is sized from the cropped rectangle.
 */
#include "EditingCore/Stages/MaskRefinement.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "EditingCore/Image/Blur.h"
#include "EditingCore/Image/PixelFilters.h"
#include "EditingCore/Image/Resample.h"
#include "EditingCore/Image/SrgbTransfer.h"
#include "EditingCore/Stages/StageToolkit.h"

namespace ovelmere::editing {
namespace {

constexpr int kMinimumDimension = 2;
// At 129 that is 2,146,689 grid points, or about 34 MB of floats.
constexpr int kMaximumDimension = 129;  // N^3 x 4 floats stays bounded

std::optional<FloatImage> maskCube(const FloatImage& image, int dimension, const MaskColorRule& rule, PixelRect rect, bool encodedGrid)
{
    // An empty rule is refused here because calling an empty std::function throws.
    if (dimension < kMinimumDimension || dimension > kMaximumDimension || !rule)
        return std::nullopt;
    const ColorCube cube = StageToolkit::buildColorCube(dimension, CubeSpace::linear, [&](double r, double g, double b) {
        const double v = encodedGrid ? clamp01(rule(srgbDecode(r), srgbDecode(g), srgbDecode(b))) : clamp01(rule(r, g, b));
        return std::array<double, 3>{v, v, v};
    });
    return cropped(applyColorCube(image, cube), rect);
}

// The feather's blur: min(|e|, 1) x 0.025 x the rectangle's longer side.
double featherRadius(double edgeFeather, int width, int height)
{
    // An edgeFeather of -0.5 on a 400 x 200 mask gives 0.5 x 0.025 x 400 = 5.
    return std::min(std::abs(edgeFeather), 1.0) * 0.025 * std::max(width, height);
}

}  // namespace

void featherComponentMask(cv::Mat& mask, const MaskComponent& component)
{
    const double e = component.edgeFeather;
    if (e == 0 || mask.empty())
        return;
    gaussianBlurPlane(mask, featherRadius(e, mask.cols, mask.rows));
    // Blurring leaves a ramp across each edge, and the offset picks which half survives. Growing
    // maps 0.25 to 0.5 and everything from 0.5 up to 1; shrinking maps 0.5 and below to 0, and
    // 0.75 to 0.5.
    const float offset = e > 0 ? 0.0f : -1.0f;
    mask.forEach<float>([offset](float& value, const int*) { value = std::clamp(2 * value + offset, 0.0f, 1.0f); });
}

FloatImage featherComponentMask(FloatImage mask, const MaskComponent& component, PixelRect rect)
{
    // This return comes before the crop, so an unfeathered mask keeps its own size instead of
    // taking that of rect.
    if (component.edgeFeather == 0)
        return mask;
    FloatImage part = cropped(mask, rect);
    // Red, green and blue each as the grey plane above; alpha is blurred alike and only clamped.
    cv::Mat pixels = part.mat();
    cv::Mat plane;
    for (int channel = 0; channel < FloatImage::kChannels && !part.empty(); ++channel) {
        cv::extractChannel(pixels, plane, channel);
        if (channel < 3) {
            featherComponentMask(plane, component);
        } else {
            gaussianBlurPlane(plane, featherRadius(component.edgeFeather, plane.cols, plane.rows));
            plane.forEach<float>([](float& value, const int*) { value = std::clamp(value, 0.0f, 1.0f); });
        }
        // The plane is a separate copy, so it must be written back through pixels, which has to
        // share part's storage for the result to change.
        cv::insertChannel(plane, pixels, channel);
    }
    return part;
}

std::optional<FloatImage> maskCubeOverLinearGrid(const FloatImage& image, int dimension, const MaskColorRule& rule, PixelRect rect)
{
    return maskCube(image, dimension, rule, rect, false);
}

std::optional<FloatImage> maskCubeOverEncodedGrid(const FloatImage& image, int dimension, const MaskColorRule& rule, PixelRect rect)
{
    return maskCube(image, dimension, rule, rect, true);
}

std::optional<std::vector<uint8_t>> brushRasterBytes(const BrushRaster& raster, int64_t width, int64_t height)
{
    if (raster.width != width || raster.height != height || width <= 0 || height <= 0)
        return std::nullopt;
    if (raster.bitsPerComponent != 8 || raster.bitsPerPixel != 8 || raster.bytesPerRow < width || !raster.pixels)
        return std::nullopt;
    // The last row needs no padding after it: width 3, height 2 and 4 bytes per row need 4 + 3 = 7
    // bytes, not 8.
    const auto needed = static_cast<std::size_t>((height - 1) * raster.bytesPerRow + width);
    if (raster.pixels->size() < needed)
        return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(width * height));
    for (int64_t y = 0; y < height; ++y)
        std::memcpy(bytes.data() + y * width, raster.pixels->data() + y * raster.bytesPerRow, static_cast<std::size_t>(width));
    return bytes;
}

}  // namespace ovelmere::editing
