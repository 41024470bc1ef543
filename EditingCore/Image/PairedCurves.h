#pragma once

#include <vector>

#include "EditingCore/Image/ColorTables.h"

namespace ovelmere::editing {

// A curve table with, for each channel, its entries as (value, step to the next value) pairs, so
// that one load serves an interpolation: the per-pixel stages' form of the same curves.
struct PairedCurves {
    CurveTable table{};
    std::vector<float> pairs{};  // by channel, count - 1 pairs each
};

PairedCurves pairedCurves(CurveTable table);
// applyCurvesToPixels(curves.table, ...), every float the same.
void applyCurvesToPixels(const PairedCurves& curves, float* pixels, int count);

}  // namespace ovelmere::editing
