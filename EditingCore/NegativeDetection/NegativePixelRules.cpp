/*
 * Provides the shared arithmetic under the bitmap measurements: sRGB codes become linear light by
 * table lookup, while quantiles, ratios, margins and rounding follow one fixed convention.
 */
#include "EditingCore/NegativeDetection/NegativePixelRules.h"

#include <algorithm>
#include <cmath>

#include "EditingCore/Image/SrgbTransfer.h"

namespace ovelmere::editing::NegativePixelRules {

const std::array<double, 65536>& linear16()
{
    // A function-local static is filled by the first caller, while concurrent callers wait, and is
    // then shared by reference.
    static const auto table = [] {
        std::array<double, 65536> values{};
        for (size_t code = 0; code < values.size(); ++code)
            values[code] = srgbDecode(static_cast<double>(code) / 65535.0);
        return values;
    }();
    return table;
}

const std::array<double, 256>& linear8()
{
    static const auto table = [] {
        std::array<double, 256> values{};
        for (size_t code = 0; code < values.size(); ++code)
            values[code] = srgbDecode(static_cast<double>(code) / 255.0);
        return values;
    }();
    return table;
}

double quantile(std::vector<double>& values, double q)
{
    if (values.empty())
        return 0;
    const auto last = static_cast<int64_t>(values.size()) - 1;
    // No interpolation takes place: with 10 values and q = 0.5, trunc(4.5) picks position 4, the
    // lower of the two middle values.
    const auto position = std::clamp(static_cast<int64_t>(std::trunc(q * static_cast<double>(last))), int64_t{0}, last);
    std::nth_element(values.begin(), values.begin() + position, values.end());
    return values[static_cast<size_t>(position)];
}

double logRatio(double a, double b)
{
    return std::log2(std::max(a, 0.000001) / std::max(b, 0.000001));
}

Region regionInside(int64_t width, int64_t height, double margin)
{
    // The same truncated margin comes off both ends: 256 columns at 0.1 drop trunc(25.6) = 25 a
    // side, leaving columns 25 to 230.
    const auto gx = static_cast<int64_t>(std::trunc(margin * static_cast<double>(width)));
    const auto gy = static_cast<int64_t>(std::trunc(margin * static_cast<double>(height)));
    return {gx, gy, width - gx, height - gy};
}

double roundTo(double value, int decimals)
{
    if (!std::isfinite(value))
        return 0;
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

}  // namespace ovelmere::editing::NegativePixelRules
