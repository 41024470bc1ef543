#pragma once

#include <array>
#include <functional>

#include "EditingCore/Image/FloatImage.h"

namespace ovelmere::editing {

// out = (row . pixel) + bias per channel, on straight-alpha values.
struct ColorMatrix {
    std::array<float, 4> red{1, 0, 0, 0};
    std::array<float, 4> green{0, 1, 0, 0};
    std::array<float, 4> blue{0, 0, 1, 0};
    std::array<float, 4> alpha{0, 0, 0, 1};
    std::array<float, 4> bias{0, 0, 0, 0};
};

FloatImage applyColorMatrix(const FloatImage& image, const ColorMatrix& matrix);
void applyColorMatrixInPlace(FloatImage& image, const ColorMatrix& matrix);
// The same matrix on `count` consecutive RGBA pixels in place.
void applyColorMatrixToPixels(const ColorMatrix& matrix, float* pixels, int count);
// Each channel clamped into [minimum[c], maximum[c]].
FloatImage colorClamp(const FloatImage& image, std::array<float, 4> minimum, std::array<float, 4> maximum);
// Per channel c' = k0 + k1 c + k2 c^2 + k3 c^3; alpha through its own coefficients.
FloatImage colorPolynomial(const FloatImage& image, std::array<float, 4> red, std::array<float, 4> green, std::array<float, 4> blue,
                           std::array<float, 4> alpha = {0, 1, 0, 0});
// Grey image of the Rec. 709 luma of the linear values; alpha kept.
FloatImage lumaImage(const FloatImage& image);
// sRGB-encodes (or decodes) red, green and blue; alpha kept.
FloatImage linearToSrgb(const FloatImage& image);
FloatImage srgbToLinear(const FloatImage& image);

// Per-pixel map of red, green, blue (alpha kept). `map` runs on all cores: it must be pure.
FloatImage mapPixels(const FloatImage& image, const std::function<Rgba(Rgba)>& map);
// Per-pixel combination of two images of the same size.
FloatImage combinePixels(const FloatImage& a, const FloatImage& b, const std::function<Rgba(Rgba, Rgba)>& combine);

// `input` where the mask is 1, `background` where it is 0, linear in between; the mask is
// grey and read from its red channel. All three images have the same size.
FloatImage blendWithMask(const FloatImage& input, const FloatImage& background, const FloatImage& mask);
// The background's hue and saturation with the input's luminosity (non-separable luminosity
// blend: luminosity 0.3 R + 0.59 G + 0.11 B, colour clipped into gamut about it).
FloatImage luminosityBlend(const FloatImage& input, const FloatImage& background);

}  // namespace ovelmere::editing
