#pragma once

#include <string>

namespace ovelmere::core {

// The shortest text that reads back as `value`; "NaN", "inf" and "-inf" for the others.
std::string shortestNumberText(double value);

}  // namespace ovelmere::core
