#pragma once

#include <array>
#include <functional>

#include "EditingCore/Image/ColorTables.h"
#include "EditingCore/Image/FloatImage.h"
#include "EditingCore/Image/SrgbTransfer.h"

namespace ovelmere::editing {

// The shared design of the table stages: a lookup table computed on the CPU from recipe values
// (in double precision, stored as float) and applied as a curve or cube filter. Stages are pure
// functions; tables are rebuilt on every call and never cached.
namespace StageToolkit {

inline constexpr int kCurveEntries = 1024;
inline constexpr int kCubeDimension = 33;
inline constexpr int kShadowTintCubeDimension = 32;
inline constexpr double kToneBandHalfWidth = 0.25;

// S(t) = t^2 (3 - 2t) on t clamped to 0..1.
double smoothstep(double t);
// Raised-cosine band weight: (cos(pi |l - c| / h) + 1) / 2 inside the band, else 0.
double bandWeight(double l, double centre, double halfWidth);
// Slider value / 100 clamped to -1..1, then v (0.65 v^2 + 0.35).
double sliderResponse(double sliderValue);

// A curve table of `entries` entries: entry i holds curve(i / (entries - 1)) for red, green, blue.
using CurveFunction = std::function<std::array<double, 3>(double x)>;
CurveTable buildCurveTable(const CurveFunction& curve, int entries = kCurveEntries);
// The same value in all three channels.
CurveTable buildGreyCurveTable(const std::function<double(double x)>& curve, int entries = kCurveEntries);

// A colour cube of dimension n: entry (r, g, b) holds colour(r / (n-1), g / (n-1), b / (n-1))
// with alpha 1. Built on all cores: `colour` must be pure.
using CubeFunction = std::function<std::array<double, 3>(double r, double g, double b)>;
ColorCube buildColorCube(int dimension, CubeSpace space, const CubeFunction& colour);

}  // namespace StageToolkit
}  // namespace ovelmere::editing
