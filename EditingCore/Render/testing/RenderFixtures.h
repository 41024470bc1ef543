#pragma once

#include <array>
#include <memory>

#include "EditingCore/Image/FloatImage.h"
#include "EditingCore/Stages/RenderCacheKeys.h"

namespace ovelmere::editing::testing {

// A positive test chart in linear light: a black surround, a grey ramp, colour patches, a white
// patch and soft colour gradients (or all grey when `grey`).
FloatImage makeTestPositive(int width, int height, bool grey = false);

// The scanned negative of a positive printed with `gamma` and a 0.12 black offset: each channel's
// transmission runs from the film base (black) down to base x 10^-maxDensity (white).
FloatImage negativeOf(const FloatImage& positive, std::array<double, 3> filmBase, double maxDensity, double gamma = 0.6);

// A uniform image.
FloatImage flatImage(int width, int height, float red, float green, float blue);

ImageHandle handleOf(FloatImage image);

struct EncodedDifference {
    double mean = 0;     // mean |difference| of sRGB-encoded red, green and blue, in 8-bit codes
    double maximum = 0;  // largest, in 8-bit codes
};
// Compared over the images' interior, `margin` pixels in from every side.
EncodedDifference encodedDifference(const FloatImage& a, const FloatImage& b, int margin);

}  // namespace ovelmere::editing::testing
