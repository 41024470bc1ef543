/*
 * Rectangle arithmetic that first flips negative sizes to positive, then works on the four edges
 * and turns them back into origin and size.
 */
#include "EditingCore/ConversionModels/Geometry.h"

#include <algorithm>
#include <cmath>

namespace ovelmere::editing {

RectD RectD::standardized() const
{
    RectD result = *this;
    // The origin moves to the opposite edge: x 10 with width -4 becomes x 6 with width 4.
    if (result.width < 0) {
        result.x += result.width;
        result.width = -result.width;
    }
    if (result.height < 0) {
        result.y += result.height;
        result.height = -result.height;
    }
    return result;
}

std::optional<RectD> RectD::intersection(const RectD& other) const
{
    const RectD a = standardized();
    const RectD b = other.standardized();
    const double left = std::max(a.x, b.x);
    const double top = std::max(a.y, b.y);
    const double right = std::min(a.x + a.width, b.x + b.width);
    const double bottom = std::min(a.y + a.height, b.y + b.height);
    // Written as negated comparisons so that an edge that came out as NaN also gives nothing.
    if (!(right >= left) || !(bottom >= top))
        return std::nullopt;
    return RectD{left, top, right - left, bottom - top};
}

RectD RectD::integral() const
{
    const RectD r = standardized();
    const double left = std::floor(r.x);
    const double top = std::floor(r.y);
    // Rounds the far edge, not the width: x 0.5 with width 1 ends at 1.5, so the result spans 0 to
    // 2.
    const double right = std::ceil(r.x + r.width);
    const double bottom = std::ceil(r.y + r.height);
    return {left, top, right - left, bottom - top};
}

}  // namespace ovelmere::editing
