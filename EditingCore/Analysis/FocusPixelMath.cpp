/*
 * Scores how sharp a grey raster is and finds which part of the image a mask covers.
 * laplacianVariance picks a range of interior pixels, then folds each pixel's Laplacian into a
 * running variance in one pass. maskBounds returns the FocusRect type that laplacianVariance
 * accepts as its region, so a mask's extent can limit the measurement. Neither keeps state, and
 * both report unusable input as an empty optional.
 */
#include "EditingCore/Analysis/FocusPixelMath.h"

#include <algorithm>
#include <cmath>

namespace ovelmere::editing::FocusPixelMath {

std::optional<double> laplacianVariance(std::span<const uint8_t> grey, int width, int height,
                                        std::optional<FocusRect> region)
{
    // The small sizes are rejected first, so the casts to size_t never see a negative number.
    if (width <= 2 || height <= 2 || grey.size() < size_t(width) * size_t(height))
        return std::nullopt;
    // The outer ring of pixels is skipped because its neighbours would lie outside the buffer. x1
    // and y1 are exclusive.
    int x0 = 1, x1 = width - 1, y0 = 1, y1 = height - 1;
    if (region) {
        const FocusRect& r = *region;
        // std::clamp lets NaN through, and converting NaN to int is undefined. The edges are
        // tested too, since a finite x plus a finite width can overflow to infinity.
        if (!std::isfinite(r.width) || !std::isfinite(r.height) || !std::isfinite(r.minX())
            || !std::isfinite(r.maxX()) || !std::isfinite(r.minY()) || !std::isfinite(r.maxY()))
            return std::nullopt;
        // Clamped in double before the conversion: a huge edge must not overflow an int.
        const auto clampEdge = [](double value, int low, int high) {
            return int(std::clamp(value, double(low), double(high)));
        };
        // Low edges round down and high edges round up: on a raster 4 wide, 0.5 to 2.7 gives
        // columns 1 and 2.
        x0 = std::max(1, clampEdge(std::floor(r.minX()), 1, width));
        x1 = std::min(width - 1, clampEdge(std::ceil(r.maxX()), 0, width - 1));
        y0 = std::max(1, clampEdge(std::floor(r.minY()), 1, height));
        y1 = std::min(height - 1, clampEdge(std::ceil(r.maxY()), 0, height - 1));
    }
    if (x0 >= x1 || y0 >= y1)
        return std::nullopt;
    // Welford's running mean and sum of squared deviations.
    double mean = 0, m2 = 0;
    int64_t n = 0;
    const uint8_t* pixels = grey.data();
    for (int y = y0; y < y1; ++y) {
        const uint8_t* row = pixels + size_t(y) * size_t(width);
        const uint8_t* up = row - width;
        const uint8_t* down = row + width;
        for (int x = x0; x < x1; ++x) {
            const double value = 4.0 * row[x] - row[x - 1] - row[x + 1] - up[x] - down[x];
            ++n;
            const double delta = value - mean;
            mean += delta / double(n);
            // One factor uses the old mean and the other the new one. For 40 then -10, delta is
            // -50, the mean becomes 15 and m2 is -50 * -25 = 1250.
            m2 += delta * (value - mean);
        }
    }
    if (n < 2)
        return std::nullopt;
    return m2 / double(n - 1);
}

std::optional<FocusRect> maskBounds(const ByteMaskView& mask, int imageWidth, int imageHeight)
{
    if (mask.bytes == nullptr || mask.width <= 0 || mask.height <= 0 || mask.bytesPerRow < size_t(mask.width))
        return std::nullopt;
    // The bounds start inverted, so the first non-zero byte sets all four, and maxColumn stays -1
    // if there is none.
    int minColumn = mask.width, maxColumn = -1, minRow = mask.height, maxRow = -1;
    for (int row = 0; row < mask.height; ++row) {
        const uint8_t* bytes = mask.bytes + size_t(row) * mask.bytesPerRow;
        for (int column = 0; column < mask.width; ++column) {
            if (bytes[column] == 0)
                continue;
            minColumn = std::min(minColumn, column);
            maxColumn = std::max(maxColumn, column);
            minRow = std::min(minRow, row);
            maxRow = std::max(maxRow, row);
        }
    }
    if (maxColumn < 0)
        return std::nullopt;
    const double sx = double(imageWidth) / double(mask.width);
    const double sy = double(imageHeight) / double(mask.height);
    const double left = std::floor(minColumn * sx);
    const double top = std::floor(minRow * sy);
    // The + 1 takes the far edge of the last column: column 1 of 3 over 10 pixels spans 3.33 to
    // 6.67, widened to 3 to 7.
    const double right = std::ceil((maxColumn + 1) * sx);
    const double bottom = std::ceil((maxRow + 1) * sy);
    const double clippedLeft = std::max(left, 0.0);
    const double clippedTop = std::max(top, 0.0);
    const double clippedRight = std::min(right, double(imageWidth));
    const double clippedBottom = std::min(bottom, double(imageHeight));
    // An image size of zero or less also ends here.
    if (clippedRight <= clippedLeft || clippedBottom <= clippedTop)
        return std::nullopt;
    return FocusRect{clippedLeft, clippedTop, clippedRight - clippedLeft, clippedBottom - clippedTop};
}

}  // namespace ovelmere::editing::FocusPixelMath
