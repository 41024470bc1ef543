#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ovelmere::core::query {

// Shortest text that reads back as the same double, in exponent form: 3e0, 5e-1, 2.5e2.
std::string exponentText(double value);
// Shortest plain decimal text: 0, 0.1, 0.5, 1.
std::string plainDecimalText(double value);

// The SQL sign of a comparison word: eq =, gt >, lt <, gte >=, lte <=; none otherwise.
std::optional<std::string_view> comparisonSign(std::string_view op);

// Numeric condition on `column` from a query's op, num and numEnd ("between" takes both);
// "(FALSE)" when they do not form one. Single-precision columns (shutter_speed,
// focal_length, aperture) compare as FLOAT so that a value offered in a menu matches.
std::string numericPredicate(std::string_view column, const std::optional<std::string>& op,
                             const std::optional<double>& num, const std::optional<double>& numEnd);

// "eq" on a value as the application displays it: duration to the whole second, frame rate
// to two decimals, shutter speed as 1/n or five significant digits, aperture to five
// significant digits. Falls back to numericPredicate for any other op or when no range fits.
std::string displayedValuePredicate(std::string_view column, const std::optional<std::string>& op,
                                    const std::optional<double>& num, const std::optional<double>& numEnd);

}  // namespace ovelmere::core::query
