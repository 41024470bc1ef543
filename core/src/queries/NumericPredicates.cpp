/*
 * Writes SQL conditions that compare a numeric column with a number from a query. Plain
 * comparisons go through numericPredicate; equality on a displayed value first tries to find the
 * range of doubles that the application would show the same way. Those ranges come from a
 * bisection over the bit patterns of doubles, driven by a predicate that tells whether a value
 * shows as the target. Where no range can be formed, the exact comparison takes over, and input
 * that forms no comparison becomes a condition matching nothing.
 */
#include "queries/NumericPredicates.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>

namespace ovelmere::core::query {

namespace {

constexpr std::string_view kFalse = "(FALSE)";

bool isSinglePrecisionColumn(std::string_view column)
{
    return column == "shutter_speed" || column == "focal_length" || column == "aperture";
}

// Doubles of one sign order like their bit patterns read as integers.
uint64_t bitsOf(double value)
{
    return std::bit_cast<uint64_t>(value);
}

double valueOf(uint64_t bits)
{
    return std::bit_cast<double>(bits);
}

// Least positive double d <= target with shows(d), given shows(target) and !shows(0).
double lowestShowing(double target, const std::function<bool(double)>& shows)
{
    // The search keeps shows(inside) true and shows(outside) false and halves the distance between
    // the bit patterns until they are neighbours. It thus ends on the exact edge double after at
    // most about 64 steps, with no tolerance to choose.
    uint64_t outside = bitsOf(0.0);
    uint64_t inside = bitsOf(target);
    while (inside - outside > 1) {
        const uint64_t middle = outside + (inside - outside) / 2;
        (shows(valueOf(middle)) ? inside : outside) = middle;
    }
    return valueOf(inside);
}

// Greatest finite double d >= target with shows(d), given shows(target) and !shows(max).
double highestShowing(double target, const std::function<bool(double)>& shows)
{
    uint64_t inside = bitsOf(target);
    uint64_t outside = bitsOf(std::numeric_limits<double>::max());
    while (outside - inside > 1) {
        const uint64_t middle = inside + (outside - inside) / 2;
        (shows(valueOf(middle)) ? inside : outside) = middle;
    }
    return valueOf(inside);
}

std::string betweenText(std::string_view column, double low, double high)
{
    return "(" + std::string(column) + " BETWEEN " + exponentText(low) + " AND " + exponentText(high) + ")";
}

// Matches the values that round to the same second: 3 gives >= 2.5 and < 3.5, because std::round
// takes halves away from zero. For the same reason both ends are open at zero, as -0.5 rounds to
// -1 and 0.5 to 1. The negated test also turns NaN away.
std::optional<std::string> durationRange(std::string_view column, double num)
{
    const double n = std::round(num);
    if (!(n >= 0 && n < 7730941132800.0))
        return std::nullopt;
    const std::string c(column);
    if (n == 0)
        return "(" + c + " > -5e-1 AND " + c + " < 5e-1)";
    return "(" + c + " >= " + exponentText(n - 0.5) + " AND " + c + " < " + exponentText(n + 0.5) + ")";
}

std::string twoDecimals(double value)
{
    // Wide enough for the greatest finite double, which has 309 digits before the point.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

// A rate within 0.01 of a whole number counts as that number; other rates match by their
// two-decimal text. For 29.97 this gives roughly 29.965 to 29.975.
std::optional<std::string> frameRateRange(std::string_view column, double num)
{
    const double n = std::round(num);
    if (!(n >= 0 && n < 9223372036854775808.0))
        return std::nullopt;
    const auto nearWhole = [n](double d) { return std::fabs(d - n) < 0.01; };
    if (std::fabs(num - n) < 0.01) {
        const std::string c(column);
        // Zero needs its own text: lowestShowing requires that 0 itself does not show, and here it
        // does.
        if (n == 0)
            return "(" + c + " > -1e-2 AND " + c + " < 1e-2)";
        return betweenText(column, lowestShowing(n, nearWhole), highestShowing(n, nearWhole));
    }
    if (!(num > 0) || !std::isfinite(num))
        return std::nullopt;
    const std::string target = twoDecimals(num);
    const auto shows = [&target](double d) { return twoDecimals(d) == target; };
    // Makes sure that both ends of the bisection lie outside the range, as lowestShowing and
    // highestShowing require.
    if (shows(0.0) || shows(std::numeric_limits<double>::max()))
        return std::nullopt;
    double low = lowestShowing(num, shows);
    double high = highestShowing(num, shows);
    // Keep the range clear of the whole rate n: those values display as n.
    if (n <= num) {
        // One double past the last value that counts as n. For 0.012 the text "0.01" would reach
        // down to about 0.005, but values below 0.01 count as 0, so low rises to 0.01.
        const double above = std::nextafter(highestShowing(n, nearWhole), std::numeric_limits<double>::infinity());
        low = std::max(low, above);
        if (n == 0 && low <= 0.01)
            low = 0.01;
    } else {
        // The same from below: for 29.99 the text alone would reach about 29.995, but anything
        // nearer to 30 counts as 30, so high drops to about 29.99.
        high = std::min(high, std::nextafter(lowestShowing(n, nearWhole), 0.0));
    }
    if (!(num >= low && num <= high))
        return std::nullopt;
    return betweenText(column, low, high);
}

std::string fiveDecimalExponent(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.5e", value);
    return buffer;
}

// Tiny doubles such as 1e-60 become 0 as a float; refusing them here keeps displayKey from
// dividing by zero.
bool usableSingle(double value)
{
    const float single = static_cast<float>(value);
    return std::isfinite(single) && single > 0;
}

// What the application shows for a shutter speed or aperture: "1/m" for a fast shutter
// speed near a whole reciprocal, else five significant digits.
std::string displayKey(std::string_view column, double value)
{
    // Narrowed first, so a double and the float stored for it get the same key. 0.004 has a
    // reciprocal of about 250 and becomes a "reciprocal" key; 0.3 gives 3.33, more than 1% away
    // from 3, and stays "plain". The two prefixes keep the forms from matching each other.
    const double single = static_cast<float>(value);
    if (column == "shutter_speed" && single < 1) {
        const double reciprocal = 1.0 / single;
        const double m = std::round(reciprocal);
        if (m >= 1 && std::fabs(reciprocal - m) < 0.01 * m)
            return "reciprocal " + fiveDecimalExponent(m);
    }
    return "plain " + fiveDecimalExponent(single);
}

std::optional<std::string> singleDisplayRange(std::string_view column, double num)
{
    if (!(num > 0) || !std::isfinite(num) || !usableSingle(num))
        return std::nullopt;
    const std::string target = displayKey(column, num);
    const auto shows = [&](double d) { return usableSingle(d) && displayKey(column, d) == target; };
    if (shows(0.0) || shows(std::numeric_limits<double>::max()))
        return std::nullopt;
    return betweenText(column, lowestShowing(num, shows), highestShowing(num, shows));
}

}  // namespace

// to_chars writes a sign and at least two exponent digits; both are trimmed, so 2.5e+02 becomes
// 2.5e2, 5e-01 becomes 5e-1 and 3e+00 becomes 3e0. Infinity and NaN contain no "e" and return as
// they are, so callers must test for finite values first.
std::string exponentText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    const size_t e = text.find('e');
    if (e == std::string::npos)
        return text;
    std::string exponent = text.substr(e + 1);
    const bool negative = !exponent.empty() && exponent[0] == '-';
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+'))
        exponent.erase(0, 1);
    const size_t firstDigit = exponent.find_first_not_of('0');
    exponent = firstDigit == std::string::npos ? "0" : exponent.substr(firstDigit);
    return text.substr(0, e + 1) + (negative ? "-" : "") + exponent;
}

std::string plainDecimalText(double value)
{
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

std::optional<std::string_view> comparisonSign(std::string_view op)
{
    if (op == "eq")
        return "=";
    if (op == "gt")
        return ">";
    if (op == "lt")
        return "<";
    if (op == "gte")
        return ">=";
    if (op == "lte")
        return "<=";
    return std::nullopt;
}

std::string numericPredicate(std::string_view column, const std::optional<std::string>& op,
                             const std::optional<double>& num, const std::optional<double>& numEnd)
{
    if (!op || !num || !std::isfinite(*num))
        return std::string(kFalse);
    const std::string c(column);
    const bool between = *op == "between";
    const auto sign = comparisonSign(*op);
    if (!between && !sign)
        return std::string(kFalse);
    if (between && (!numEnd || !std::isfinite(*numEnd)))
        return std::string(kFalse);
    // The ends of "between" may come in either order; 10 and 5 are swapped, since SQL's BETWEEN
    // with a greater first bound matches nothing.
    const double low = between ? std::min(*num, *numEnd) : *num;
    const double high = between ? std::max(*num, *numEnd) : *num;
    if (isSinglePrecisionColumn(column) && std::isfinite(static_cast<float>(low)) &&
        std::isfinite(static_cast<float>(high))) {
        // Both sides are compared as FLOAT. 2.8 narrowed to a float is 2.799999952316284 when
        // widened again, so comparing a stored float with the double 2.8 would miss it.
        const auto single = [](double v) { return "CAST(" + exponentText(static_cast<float>(v)) + " AS FLOAT)"; };
        const std::string cast = "TRY_CAST(" + c + " AS FLOAT)";
        if (between)
            return "(" + cast + " BETWEEN " + single(low) + " AND " + single(high) + ")";
        return "(" + cast + " " + std::string(*sign) + " " + single(low) + ")";
    }
    if (between)
        return "(" + c + " BETWEEN " + exponentText(low) + " AND " + exponentText(high) + ")";
    return "(" + c + " " + std::string(*sign) + " " + exponentText(low) + ")";
}

std::string displayedValuePredicate(std::string_view column, const std::optional<std::string>& op,
                                    const std::optional<double>& num, const std::optional<double>& numEnd)
{
    if (op && *op == "eq" && num) {
        std::optional<std::string> range;
        if (column == "duration_seconds")
            range = durationRange(column, *num);
        else if (column == "frame_rate")
            range = frameRateRange(column, *num);
        else
            range = singleDisplayRange(column, *num);
        // No range means that the value has no usable display form; the exact comparison below
        // then decides, and it answers "(FALSE)" for NaN or infinity.
        if (range)
            return *range;
    }
    return numericPredicate(column, op, num, numEnd);
}

}  // namespace ovelmere::core::query
