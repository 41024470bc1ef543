#pragma once

#include <cstdint>
#include <vector>

#include "EditingCore/Image/FloatImage.h"

namespace ovelmere::editing {

// Applies a tone curve to luminance only: each pixel's red, green and blue are scaled together
// so their ratios stay. The table holds maximumIndex + 1 sRGB-encoded outputs for the encoded
// luminances i / maximumIndex. Single precision (the transfer functions through their tables, within
// 5e-7 of the exact ones); the output is not clamped. Built once per process and shared;
// immutable, so any thread may apply it.
class LuminanceCurveKernel {
public:
    // The pixel's output for a table. Exposed for tests and for code that maps single colours.
    static Rgba applyToPixel(Rgba pixel, const float* table, float maximumIndex);
    // Runs over all rows on all cores; a table of fewer than two entries returns the input.
    FloatImage apply(const FloatImage& image, const std::vector<float>& table) const;
    void applyInPlace(FloatImage& image, const std::vector<float>& table) const;
};

// Builds the kernel; nothing when it cannot be built (this implementation always can).
const LuminanceCurveKernel* makeLuminanceCurveKernel();
// The process-wide kernel, built thread-safely on first use.
const LuminanceCurveKernel* luminanceCurveKernel();

// Diagnostic count of kernel applications, under its own mutex; never steers a render.
int64_t luminanceCurveApplicationCount();
void noteLuminanceCurveApplication();

}  // namespace ovelmere::editing
