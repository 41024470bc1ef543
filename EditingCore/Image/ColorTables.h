#pragma once

#include <vector>

#include "EditingCore/Image/FloatImage.h"

namespace ovelmere::editing {

// Per-channel curves: `count` entries of red, green, blue interleaved; entry i belongs to the
// input i / (count - 1). Evaluated on linear values clamped to 0..1, piecewise linear between
// entries. Alpha passes through.
struct CurveTable {
    std::vector<float> values{};  // 3 x count floats

    int count() const { return static_cast<int>(values.size() / 3); }
};

// Makes a table of `count` entries (at least 2) all zero.
CurveTable makeCurveTable(int count);
FloatImage applyCurves(const FloatImage& image, const CurveTable& table);
void applyCurvesInPlace(FloatImage& image, const CurveTable& table);
// The same curves on `count` consecutive RGBA pixels in place.
void applyCurvesToPixels(const CurveTable& table, float* pixels, int count);

// The space a colour cube's grid coordinates and stored values live in.
enum class CubeSpace {
    linear,   // grid and values are linear-light values
    encoded,  // grid and values are sRGB-encoded: pixels are encoded before the lookup and the result decoded
};

// A 3-D colour lookup: dimension N, N^3 entries of red, green, blue, alpha; red index fastest,
// then green, then blue; grid coordinate of index k is k / (N - 1). Trilinear between entries;
// inputs are clamped to the grid. The output alpha is the input alpha times the entry alpha.
struct ColorCube {
    int dimension = 0;
    std::vector<float> values{};  // 4 x N^3 floats
    CubeSpace space = CubeSpace::linear;

    static std::size_t entryIndex(int n, int r, int g, int b)
    {
        return static_cast<std::size_t>(r) + static_cast<std::size_t>(n) * (static_cast<std::size_t>(g) + static_cast<std::size_t>(n) * static_cast<std::size_t>(b));
    }
};

ColorCube makeColorCube(int dimension, CubeSpace space);
FloatImage applyColorCube(const FloatImage& image, const ColorCube& cube);
void applyColorCubeInPlace(FloatImage& image, const ColorCube& cube);
// The same lookup on `count` consecutive RGBA pixels in place.
void applyColorCubeToPixels(const ColorCube& cube, float* pixels, int count);

}  // namespace ovelmere::editing
