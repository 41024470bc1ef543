/*
 * Converts between linear light and sRGB-encoded values, by formula and by table. The double
 * formulas are the base from which every table is filled on its first use; function-local statics
 * make that happen once, even when threads arrive together. The fast float forms interpolate in
 * those tables and fall back to the float formulas outside the range they cover. The 16-bit
 * encoder takes a first guess from the fast curve and corrects it against a table of exact code
 * boundaries, so its result does not depend on the interpolation error.
 */
#include "EditingCore/Image/SrgbTransfer.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace ovelmere::editing {
namespace {

const std::array<float, 256>& decodeTable8()
{
    static const std::array<float, 256> table = [] {
        std::array<float, 256> values{};
        for (int i = 0; i < 256; ++i)
            values[static_cast<std::size_t>(i)] = static_cast<float>(srgbDecode(i / 255.0));
        return values;
    }();
    return table;
}

const std::vector<float>& decodeTable16()
{
    static const std::vector<float> table = [] {
        std::vector<float> values(65536);
        for (int i = 0; i < 65536; ++i)
            values[static_cast<std::size_t>(i)] = static_cast<float>(srgbDecode(i / 65535.0));
        return values;
    }();
    return table;
}

// Encode table: one segment table per octave [2^-(o+1), 2^-o) for o = 0..9, which covers
// everything above the linear segment's end (0.0031308 > 2^-9).
constexpr int kOctaves = 10;
constexpr int kSegments = 256;
constexpr int kDecodeSegments = 4096;

// The extra entry in each table lets interpolation read k + 1 in the last segment. In `encode` it
// equals the first entry of the next brighter octave, so the curve has no step where octaves meet.
struct FastTables {
    std::array<std::array<float, kSegments + 1>, kOctaves> encode{};
    std::array<float, kDecodeSegments + 1> decode{};
};

const FastTables& fastTables()
{
    static const FastTables tables = [] {
        FastTables t;
        for (int o = 0; o < kOctaves; ++o) {
            // Lower end of the octave: o = 0 starts at 0.5 and o = 1 at 0.25.
            const double base = std::ldexp(1.0, -(o + 1));
            for (int k = 0; k <= kSegments; ++k)
                t.encode[static_cast<std::size_t>(o)][static_cast<std::size_t>(k)] =
                    static_cast<float>(srgbEncode(base * (1 + static_cast<double>(k) / kSegments)));
        }
        for (int i = 0; i <= kDecodeSegments; ++i)
            t.decode[static_cast<std::size_t>(i)] = static_cast<float>(srgbDecode(static_cast<double>(i) / kDecodeSegments));
        return t;
    }();
    return tables;
}

// The exact curve's 16-bit code: the double curve, rounded.
std::uint16_t exactCode16(float clamped)
{
    return static_cast<std::uint16_t>(std::lround(clamp01(srgbEncode(static_cast<double>(clamped))) * 65535.0));
}

// The smallest float in [0, 1] of each 16-bit code (the first entry 0), found from the inverse
// curve's rounding boundary a few floats either way; the exact codes rise with the value.
const std::vector<float>& codeStarts16()
{
    static const std::vector<float> starts = [] {
        std::vector<float> values(65536, 0.0F);
        for (int code = 1; code < 65536; ++code) {
            // A first guess only: narrowing to float and the rounding of pow can put it on either
            // side of the true boundary.
            float start = static_cast<float>(srgbDecode((code - 0.5) / 65535.0));
            start = start < 0.0F ? 0.0F : start > 1.0F ? 1.0F : start;
            // Step down until the code drops below the wanted one, then up to the first float that
            // reaches it. Both loops are needed, in this order, to end on the smallest such float
            // whichever side the guess fell.
            while (start > 0.0F && exactCode16(start) >= code)
                start = std::nextafter(start, 0.0F);
            while (exactCode16(start) < code)
                start = std::nextafter(start, 1.0F);
            values[static_cast<std::size_t>(code)] = start;
        }
        return values;
    }();
    return starts;
}

}  // namespace

float srgbEncodeFast(float linear)
{
    // Written as negated comparisons so that NaN also goes to the formula and never reaches the
    // table index.
    if (!(linear > 0.0031308F) || !(linear < 1.0F))
        return srgbEncode(linear);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &linear, sizeof bits);
    // The value is positive here, so the sign bit is 0 and the shift leaves just the biased
    // exponent. For 0.375 = 1.5 x 2^-2 the exponent is -2, which selects octave 1.
    const int exponent = static_cast<int>(bits >> 23) - 127;  // linear in [2^e, 2^(e+1)), e in -9..-1
    const auto& table = fastTables().encode[static_cast<std::size_t>(-exponent - 1)];
    // The 23 mantissa bits become a position from 0 to just under 256, so k is at most 255. For
    // 0.375 the mantissa is half full: position 128, the entry built from 0.25 x 1.5.
    const float position = static_cast<float>(bits & 0x7FFFFFU) * (kSegments / 8388608.0F);
    const auto k = static_cast<std::size_t>(position);
    const float f = position - static_cast<float>(k);
    return table[k] + f * (table[k + 1] - table[k]);
}

float srgbDecodeFast(float encoded)
{
    if (!(encoded > 0.0F) || !(encoded < 1.0F))
        return srgbDecode(encoded);
    const auto& table = fastTables().decode;
    // Scaling by a power of two is exact, so an input below 1 stays below 4096 and k + 1 is at
    // most the last entry.
    const float position = encoded * kDecodeSegments;
    const auto k = static_cast<std::size_t>(position);
    const float f = position - static_cast<float>(k);
    return table[k] + f * (table[k + 1] - table[k]);
}

double srgbEncode(double linear)
{
    // The two branches meet here, and 12.92 x 0.0031308 is about 0.04045, the limit at which
    // srgbDecode changes branch.
    if (linear <= 0.0031308)
        return 12.92 * linear;
    return 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

double srgbDecode(double encoded)
{
    if (encoded <= 0.04045)
        return encoded / 12.92;
    return std::pow((encoded + 0.055) / 1.055, 2.4);
}

float srgbEncode(float linear)
{
    if (linear <= 0.0031308F)
        return 12.92F * linear;
    return 1.055F * std::pow(linear, 1.0F / 2.4F) - 0.055F;
}

float srgbDecode(float encoded)
{
    if (encoded <= 0.04045F)
        return encoded / 12.92F;
    return std::pow((encoded + 0.055F) / 1.055F, 2.4F);
}

double srgbDecodeClamped(double encoded)
{
    // The negated test sends NaN to 0 together with the values at or below 0.
    if (!(encoded > 0))
        return 0;
    if (encoded >= 1)
        return 1;
    return srgbDecode(encoded);
}

float srgbDecode8(std::uint8_t code)
{
    return decodeTable8()[code];
}

float srgbDecode16(std::uint16_t code)
{
    return decodeTable16()[code];
}

std::uint8_t srgbEncode8(float linear)
{
    // Clamped before the curve to remove NaN and out-of-range input, and again after it because
    // float rounding near 1 could pass 1. A linear 0.5 encodes to about 0.7354, times 255 is
    // 187.5, and becomes code 188.
    const float e = srgbEncode(clamp01(linear));
    return static_cast<std::uint8_t>(std::lround(clamp01(e) * 255.0F));
}

std::uint16_t srgbEncode16(float linear)
{
    const float clamped = clamp01(linear);
    // The table curve is within 5e-7 of the exact one, 0.033 of a code, so its rounding is at
    // most one code off; the smallest float of each code settles it.
    const std::vector<float>& starts = codeStarts16();
    int code = static_cast<int>(srgbEncodeFast(clamped) * 65535.0F + 0.5F);
    code = code < 0 ? 0 : code > 65535 ? 65535 : code;
    // On leaving both loops, starts[code] <= clamped < starts[code + 1], where the upper bound
    // does not apply to 65535. A value equal to a start belongs to that start's code, hence >=
    // here and < below. The limits on `code` keep both lookups inside the table.
    while (code < 65535 && clamped >= starts[static_cast<std::size_t>(code) + 1])
        ++code;
    while (code > 0 && clamped < starts[static_cast<std::size_t>(code)])
        --code;
    return static_cast<std::uint16_t>(code);
}

}  // namespace ovelmere::editing
