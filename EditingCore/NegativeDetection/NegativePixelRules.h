#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ovelmere::editing {

// An image drawn for negative detection: 16-bit sRGB codes, four a pixel (red, green, blue,
// alpha premultiplied into the colour), rows from the top. At least 8 × 8.
struct NegativeSignalBitmap {
    std::vector<uint16_t> pixels{};
    int64_t width = 0;
    int64_t height = 0;

    const uint16_t* pixel(int64_t x, int64_t y) const { return pixels.data() + 4 * (y * width + x); }
    friend bool operator==(const NegativeSignalBitmap&, const NegativeSignalBitmap&) = default;
};

// Pixel rules shared by every measurement of negative detection.
namespace NegativePixelRules {

// Linear light of every 16-bit and 8-bit sRGB code, built once per process.
const std::array<double, 65536>& linear16();
const std::array<double, 256>& linear8();

inline double luminance(double r, double g, double b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }

// All three codes in 65..65470.
inline bool isValid(const uint16_t* p)
{
    return p[0] > 64 && p[0] < 65471 && p[1] > 64 && p[1] < 65471 && p[2] > 64 && p[2] < 65471;
}
inline bool isDarkClipped(const uint16_t* p) { return p[0] <= 64 && p[1] <= 64 && p[2] <= 64; }
inline bool isBrightClipped(const uint16_t* p) { return p[0] >= 65471 && p[1] >= 65471 && p[2] >= 65471; }

// The value at position clamp(trunc(q·(n − 1)), 0, n − 1) of the values in ascending order,
// found by selection; reorders `values`. 0 for no values.
double quantile(std::vector<double>& values, double q);

// A denominator at or below 0.00001 counts as 0.00001.
inline double guarded(double denominator) { return denominator <= 0.00001 ? 0.00001 : denominator; }

// log2(max(a, 0.000001) / max(b, 0.000001)).
double logRatio(double a, double b);

// Columns x0..x1 − 1 and rows y0..y1 − 1 inside a margin (a fraction of each side).
struct Region {
    int64_t x0 = 0;
    int64_t y0 = 0;
    int64_t x1 = 0;
    int64_t y1 = 0;

    int64_t pixelCount() const { return (x1 > x0 && y1 > y0) ? (x1 - x0) * (y1 - y0) : 0; }
};
Region regionInside(int64_t width, int64_t height, double margin);

// Rounds to `decimals` places, halves away from zero; a value that is not finite gives 0.
double roundTo(double value, int decimals);

}  // namespace NegativePixelRules
}  // namespace ovelmere::editing
