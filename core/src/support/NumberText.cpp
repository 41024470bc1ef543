#include "support/NumberText.h"

#include <charconv>
#include <cmath>

namespace ovelmere::core {

std::string shortestNumberText(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

}  // namespace ovelmere::core
