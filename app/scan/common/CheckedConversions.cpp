/*
 * Turns doubles into integers by rounding or truncating first and testing the range before the
 * cast, because an out-of-range cast is undefined. pixelDimensions builds on the same conversions.
 */
#include "app/scan/common/CheckedConversions.h"

#include <cmath>

namespace ovelmere {
namespace {

// Powers of two are exact as doubles, whereas the largest int64_t is not and would round up to
// this value. That is why the upper test is >= and the lower one is <.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo31 = 2147483648.0;

std::optional<int64_t> inInt64Range(double converted)
{
    if (!std::isfinite(converted) || converted < -kTwoTo63 || converted >= kTwoTo63)
        return std::nullopt;
    return static_cast<int64_t>(converted);
}

}  // namespace

std::optional<int64_t> roundedIntIfRepresentable(double value)
{
    return inInt64Range(std::round(value));
}

std::optional<int64_t> truncatedIntIfRepresentable(double value)
{
    return inInt64Range(std::trunc(value));
}

std::optional<int64_t> truncatedInt64IfRepresentable(double value)
{
    return inInt64Range(std::trunc(value));
}

std::optional<int32_t> truncatedInt32IfRepresentable(double value)
{
    // Truncating before the test lets 2147483647.9 through as 2147483647.
    const double converted = std::trunc(value);
    if (!std::isfinite(converted) || converted < -kTwoTo31 || converted >= kTwoTo31)
        return std::nullopt;
    return static_cast<int32_t>(converted);
}

std::optional<PixelDimensions> pixelDimensions(const PixelRect& rect, int64_t limit, bool ignoringLimit)
{
    if (rect.isNull || rect.isInfinite)
        return std::nullopt;
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y))
        return std::nullopt;
    const double width = std::fabs(rect.width);
    const double height = std::fabs(rect.height);
    if (!std::isfinite(width) || !std::isfinite(height))
        return std::nullopt;
    if (width < 1 || height < 1)
        return std::nullopt;
    // The limit is exclusive: with 4000, a side of 4000 is refused and 3999.9 passes as 3999. Even
    // when the limit is ignored, the conversions below still refuse sides from 2^63 up.
    if (!ignoringLimit && (width >= static_cast<double>(limit) || height >= static_cast<double>(limit)))
        return std::nullopt;
    const auto w = truncatedIntIfRepresentable(width);
    const auto h = truncatedIntIfRepresentable(height);
    if (!w || !h)
        return std::nullopt;
    return PixelDimensions{*w, *h};
}

}  // namespace ovelmere
