/*
 * Measures the colour of clear film under a chosen rectangle and refuses patches that would give a
 * misleading value. The rectangle is clipped to the scan, widened to whole pixels, cut out and
 * drawn into a small 16-bit bitmap. Its codes are tested for clipping and decoded to linear
 * values, whose sorted lists give a median and a spread per channel. The checks run from size
 * through clipping and evenness to density, and the first that fails decides the error returned.
 */
#include "EditingCore/Stages/FilmBaseMeasurement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "EditingCore/Image/Resample.h"
#include "EditingCore/Image/SrgbTransfer.h"
#include "EditingCore/Stages/MeasurementFunctions.h"
#include "EditingCore/Stages/WorkingBitmap.h"

namespace ovelmere::editing {
namespace {

constexpr int kPatchSide = 192;
constexpr int kPatchMinimumSide = 8;
constexpr int kMinimumSourcePixels = 7;  // both sides must exceed this
// Both limits are inclusive and lie 64 codes from the ends of the 0 to 65535 range.
constexpr uint16_t kClippedLow = 64;
constexpr uint16_t kClippedHigh = 65471;
constexpr double kMaximumSpread = 0.2;
constexpr double kMinimumLuma = 0.06;

}  // namespace

EngineResult<FilmBaseSample> measureFilmBase(const FloatImage& scan, const RectD& normalizedRect)
{
    const auto inside = normalizedRect.standardized().intersection({0, 0, 1, 1});
    // The negated comparisons also turn away a NaN width or height.
    if (!inside || !(inside->width > 0) || !(inside->height > 0))
        return FilmBaseSampleError::rectangleTooSmall;
    const double w = scan.width();
    const double h = scan.height();
    // Rounding outward counts partly covered pixels. In a scan 1000 wide, 0.1004 to 0.1075 becomes
    // columns 100 to 108, 8 pixels, which just passes the minimum.
    const int x0 = static_cast<int>(std::max(std::floor(inside->minX() * w), 0.0));
    const int y0 = static_cast<int>(std::max(std::floor(inside->minY() * h), 0.0));
    const int x1 = static_cast<int>(std::min(std::ceil(inside->maxX() * w), w));
    const int y1 = static_cast<int>(std::min(std::ceil(inside->maxY() * h), h));
    if (x1 - x0 <= kMinimumSourcePixels || y1 - y0 <= kMinimumSourcePixels)
        return FilmBaseSampleError::rectangleTooSmall;

    const FloatImage patch = cropped(scan, {x0, y0, x1 - x0, y1 - y0});
    if (patch.empty())
        return FilmBaseSampleError::rectangleTooSmall;
    const WorkingBitmap bitmap = drawWorkingBitmap(patch, kPatchSide, kPatchMinimumSide);
    if (bitmap.codes.empty())
        return EngineError::analysisFailed;

    std::array<std::vector<double>, 3> values;
    const std::size_t total = static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height);
    for (auto& list : values)
        list.reserve(total);
    std::size_t clipped = 0;
    for (std::size_t i = 0; i < total; ++i) {
        const uint16_t* p = bitmap.codes.data() + 4 * i;
        bool isClipped = false;
        for (std::size_t c = 0; c < 3; ++c) {
            // One channel at a limit marks the whole pixel, which is counted once. Its values
            // still enter the lists, so a few clipped pixels do take part in the percentiles.
            isClipped = isClipped || p[c] <= kClippedLow || p[c] >= kClippedHigh;
            values[c].push_back(srgbDecode16(p[c]));
        }
        if (isClipped)
            ++clipped;
    }
    // Whole-number arithmetic for "more than 5 percent"; exactly 5 percent passes. Of 36864
    // pixels, 1843 clipped are accepted and 1844 refused.
    if (clipped * 100 > total * 5)
        return FilmBaseSampleError::clipped;

    std::array<double, 3> medians{};
    double largestSpread = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        // The percentiles below are read from the sorted list.
        std::sort(values[c].begin(), values[c].end());
        medians[c] = percentile(values[c], 0.5);
        // The spread is relative to the median, so bright and dim film are judged alike: 0.46 to
        // 0.55 around 0.5 gives 0.18 and passes. The 0.02 floor avoids dividing by a median near
        // zero. The worst channel decides.
        const double spread = (percentile(values[c], 0.9) - percentile(values[c], 0.1)) / std::max(medians[c], 0.02);
        largestSpread = std::max(largestSpread, spread);
    }
    if (largestSpread > kMaximumSpread)
        return FilmBaseSampleError::uneven;
    if (luma(medians[0], medians[1], medians[2]) < kMinimumLuma)
        return FilmBaseSampleError::tooDense;
    // Stores the rectangle as clipped to the scan, before the rounding to pixels.
    return FilmBaseSample{StoredRect::from(*inside), medians[0], medians[1], medians[2]};
}

}  // namespace ovelmere::editing
