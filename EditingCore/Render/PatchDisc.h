#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "EditingCore/Image/FloatImage.h"

namespace ovelmere::editing {

// Rounds half away from zero.
inline int64_t roundHalfAway(double v)
{
    return static_cast<int64_t>(std::round(v));
}

// The disc of pixels a patch measurement samples: radius `r` around the picture-relative
// point (x, y), its centre rounded onto the pixel grid.
struct PatchDisc {
    int64_t cx = 0;
    int64_t cy = 0;
    int64_t r = 0;

    PatchDisc(const FloatImage& image, double x, double y, int64_t radius)
        : cx(roundHalfAway(x * static_cast<double>(std::max<int64_t>(image.width() - 1, 0)))),
          cy(roundHalfAway(y * static_cast<double>(std::max<int64_t>(image.height() - 1, 0)))), r(radius)
    {
    }

    // The pixels the disc holds when none of it falls outside the picture.
    int64_t fullCount() const
    {
        int64_t count = 0;
        for (int64_t dy = -r; dy <= r; ++dy)
            for (int64_t dx = -r; dx <= r; ++dx)
                if (dx * dx + dy * dy <= r * r)
                    ++count;
        return count;
    }

    // Calls visit(pixel) for each pixel of the disc inside the picture, row by row.
    template <class Visit>
    void forEachPixel(const FloatImage& image, Visit visit) const
    {
        const int64_t width = image.width(), height = image.height();
        for (int64_t row = std::max<int64_t>(cy - r, 0); row <= std::min(cy + r, height - 1); ++row)
            for (int64_t column = std::max<int64_t>(cx - r, 0); column <= std::min(cx + r, width - 1); ++column) {
                const int64_t dx = column - cx, dy = row - cy;
                if (dx * dx + dy * dy <= r * r)
                    visit(image.pixel(static_cast<int>(column), static_cast<int>(row)));
            }
    }
};

}  // namespace ovelmere::editing
