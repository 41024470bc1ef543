#pragma once

#include <array>
#include <functional>
#include <optional>

#include "EditingCore/ConversionModels/MaskLayer.h"
#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"
#include "EditingCore/Image/FloatImage.h"
#include "EditingCore/Image/PixelFilters.h"

namespace ovelmere::editing {

// Colour calibration: the three primaries moved in hue and resaturated by one colour matrix,
// then a green/magenta tint of the shadows. Neutral sliders return the input.
FloatImage calibration(FloatImage input, const NegativeConversionRecipe& recipe);
// The primaries after the hue and saturation sliders, as colour vectors (red, green, blue).
std::array<std::array<double, 3>, 3> calibrationPrimaries(const NegativeConversionRecipe& recipe);
// The matrix of the primaries, each row normalised to sum 1 when its sum exceeds 0.05; nothing
// when all six sliders are 0.
std::optional<ColorMatrix> calibrationMatrix(const NegativeConversionRecipe& recipe);
// Encoded 32-cube: green taken out of (positive amount) or added to the shadows; `amount` is the
// slider response of the shadow-tint slider.
FloatImage shadowTint(FloatImage input, double amount);

// Monochrome: a grey image whose brightness per hue follows the eight mix sliders (red, orange,
// yellow, green, aqua, blue, purple, magenta). Input returned when monochrome is off.
FloatImage monochromeMix(FloatImage input, const NegativeConversionRecipe& recipe);
// The same mix prepared once and applied to `count` consecutive RGBA pixels; nothing when off.
std::optional<std::function<void(float* pixels, int count)>> monochromeMixPixels(const NegativeConversionRecipe& recipe);
// The mix value at a hue (degrees) between the anchors 0, 30, 60, 120, 180, 240, 285, 330.
double monochromeMixValue(const std::array<double, 8>& mix, double hue);

// Three-way plus global colour grading with blending and balance (encoded 33-cube). Input
// returned when all four amounts are 0.
FloatImage colorGrading(FloatImage input, const NegativeConversionRecipe& recipe);
// The same grading prepared once and applied to `count` consecutive RGBA pixels; nothing when neutral.
std::optional<std::function<void(float* pixels, int count)>> colorGradingPixels(const NegativeConversionRecipe& recipe);
// The grading with one mask layer's ten grading values.
FloatImage layerColorGrading(FloatImage input, const MaskLayer& layer);
// The fully saturated colour of a hue in degrees.
std::array<double, 3> hueColor(double degrees);
// One encoded colour through the grading of a recipe.
std::array<double, 3> gradeEncodedColor(const NegativeConversionRecipe& recipe, double red, double green, double blue);

}  // namespace ovelmere::editing
