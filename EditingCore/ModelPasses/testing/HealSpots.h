#pragma once

#include <optional>
#include <string>

#include "EditingCore/ConversionModels/HealSpot.h"

namespace ovelmere::testing {

// A spot of radius 1 % of the image width at (x, y), painted by `stroke` under `engine`.
inline editing::HealSpot healSpot(double x, double y, std::optional<std::string> engine, int64_t stroke)
{
    editing::HealSpot spot;
    spot.x = x;
    spot.y = y;
    spot.radius = 0.01;
    spot.engine = std::move(engine);
    spot.stroke = stroke;
    return spot;
}

}  // namespace ovelmere::testing
