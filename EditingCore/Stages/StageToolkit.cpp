/*
 * Provides the shaping functions and table builders shared by the table stages. A builder samples
 * the caller's function at evenly spaced inputs and stores the results as floats. The grey builder
 * wraps its curve and goes through the three-channel one, while the cube builder splits its work
 * over threads.
 */
#include "EditingCore/Stages/StageToolkit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "EditingCore/Image/Parallel.h"

namespace ovelmere::editing::StageToolkit {

double smoothstep(double t)
{
    const double c = clamp01(t);
    return c * c * (3 - 2 * c);
}

double bandWeight(double l, double centre, double halfWidth)
{
    const double d = std::abs(l - centre) / halfWidth;
    // The negated test also sends NaN to 0, as when a zero half width meets l equal to centre.
    // With centre 0.5 and half width 0.25, l = 0.625 gives d = 0.5 and a weight of 0.5.
    if (!(d < 1))
        return 0;
    return (std::cos(std::numbers::pi * d) + 1) / 2;
}

double sliderResponse(double sliderValue)
{
    const double v = std::clamp(sliderValue / 100.0, -1.0, 1.0);
    // Odd in v, so both directions respond alike, and gentler near zero: 50 gives 0.5 x (0.1625 +
    // 0.35) = 0.25625, while 100 gives 1.
    return v * (0.65 * v * v + 0.35);
}

CurveTable buildCurveTable(const CurveFunction& curve, int entries)
{
    CurveTable table = makeCurveTable(entries);
    const int count = table.count();
    for (int i = 0; i < count; ++i) {
        const auto value = curve(static_cast<double>(i) / (count - 1));
        for (int c = 0; c < 3; ++c)
            table.values[static_cast<std::size_t>(i * 3 + c)] = static_cast<float>(value[static_cast<std::size_t>(c)]);
    }
    return table;
}

CurveTable buildGreyCurveTable(const std::function<double(double x)>& curve, int entries)
{
    return buildCurveTable([&](double x) {
        const double v = curve(x);
        return std::array<double, 3>{v, v, v};
    }, entries);
}

ColorCube buildColorCube(int dimension, CubeSpace space, const CubeFunction& colour)
{
    ColorCube cube = makeColorCube(dimension, space);
    const int n = cube.dimension;
    // A double, so that r / last is a real division; between integers it would be 0 for all but
    // the last entry.
    const double last = n - 1;
    parallelRows(n, [&](int begin, int end) {
        // The split is by blue index, so entries written for different blue slices never overlap
        // and need no lock.
        for (int b = begin; b < end; ++b)
            for (int g = 0; g < n; ++g)
                for (int r = 0; r < n; ++r) {
                    const auto value = colour(r / last, g / last, b / last);
                    float* entry = cube.values.data() + 4 * ColorCube::entryIndex(n, r, g, b);
                    entry[0] = static_cast<float>(value[0]);
                    entry[1] = static_cast<float>(value[1]);
                    entry[2] = static_cast<float>(value[2]);
                    entry[3] = 1;
                }
    });
    return cube;
}

}  // namespace ovelmere::editing::StageToolkit
