/*
 * Measures how far two rectangles coincide, from 0 for no shared area to 1 for identical ones.
 */
#include "platform/vision/VisionTypes.h"

#include <algorithm>

namespace ovelmere::platform {

double intersectionOverUnion(const VisionRect& a, const VisionRect& b)
{
    const double left = std::max(a.x, b.x);
    const double right = std::min(a.x + a.width, b.x + b.width);
    const double bottom = std::max(a.y, b.y);
    const double top = std::min(a.y + a.height, b.y + b.height);
    // Clamping each side separately keeps two negative gaps, as between diagonal neighbours, from
    // multiplying into a positive area.
    const double intersection = std::max(0.0, right - left) * std::max(0.0, top - bottom);
    const double unionArea = a.area() + b.area() - intersection;
    return unionArea > 0 ? intersection / unionArea : 0.0;
}

}  // namespace ovelmere::platform
