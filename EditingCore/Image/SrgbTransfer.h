#pragma once

#include <cstdint>

namespace ovelmere::editing {

// Rec. 709 luma weights, applied to linear or encoded values as each caller says.
inline constexpr double kLumaRed = 0.2126;
inline constexpr double kLumaGreen = 0.7152;
inline constexpr double kLumaBlue = 0.0722;

inline double luma(double r, double g, double b)
{
    return kLumaRed * r + kLumaGreen * g + kLumaBlue * b;
}

// The standard piecewise sRGB transfer function. Values outside 0..1 follow the same formulas
// (negative values take the linear segment), so the pair is monotonic on the whole line
// except that pow of a negative base is avoided.
double srgbEncode(double linear);
double srgbDecode(double encoded);
float srgbEncode(float linear);
float srgbDecode(float encoded);
// Table-driven forms for per-pixel loops: within 5e-7 of the exact functions on 0..1 (values
// outside 0..1 take the exact formulas).
float srgbEncodeFast(float linear);
float srgbDecodeFast(float encoded);

// Decode after mapping v <= 0 to 0 and v > 1 to 1 (1 decodes to exactly 1).
double srgbDecodeClamped(double encoded);

// Linear value of an 8-bit or 16-bit encoded code value, from tables built once per process.
float srgbDecode8(std::uint8_t code);
float srgbDecode16(std::uint16_t code);
// Nearest encoded code value of a linear value (clamped to 0..1 first; NaN gives 0).
std::uint8_t srgbEncode8(float linear);
std::uint16_t srgbEncode16(float linear);

// 0 for values <= 0 (and NaN), 1 for values > 1.
inline double clamp01(double v)
{
    if (!(v > 0))
        return 0;
    return v > 1 ? 1 : v;
}

inline float clamp01(float v)
{
    if (!(v > 0))
        return 0;
    return v > 1 ? 1 : v;
}

}  // namespace ovelmere::editing
