#pragma once

#include <optional>

#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"
#include "EditingCore/ConversionModels/PresenceSemantics.h"
#include "EditingCore/Image/FloatImage.h"

namespace ovelmere::editing {

// Adds the luminance difference between `detail` and `blurred` (clamped to +-limit, times amount)
// to `base`, never pushing a pixel's brightest channel past white or its darkest past black, so
// hue is kept; the result is clamped to 0..1 with alpha 1. With a clarity calibration the effect
// fades out in the deep shadows and bright highlights. The base is returned when the amount is not
// finite or the limit not a positive finite number. All three images have the base's size.
FloatImage presenceDetail(FloatImage base, const FloatImage& detail, const FloatImage& blurred,
                          const std::optional<PresenceSemantics::ClarityCalibration>& calibration, double amount, double limit);
// Grey mask of the base's luma: rises over the shadow fade, falls over the highlight fade.
FloatImage clarityFadeMask(const FloatImage& base, const PresenceSemantics::ClarityCalibration& calibration);

// Unsharp mask limited to luminance (the sharpened luminosity over the input's colour); the
// radius scales with the render's detail scale. No filter when unsharpAmount <= 0.
FloatImage outputSharpening(FloatImage input, const NegativeConversionRecipe& recipe, double detailScale);
// True when outputSharpening returns its input untouched.
bool outputSharpeningIsNeutral(const NegativeConversionRecipe& recipe);

}  // namespace ovelmere::editing
