#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "EditingCore/ConversionModels/ToneCurveSettings.h"
#include "EditingCore/Image/FloatImage.h"

namespace ovelmere::editing {

// The recipe's tone curve: first the luminance curve (brightness only, colour ratios kept) through
// the luminance-curve kernel, then master, parametric and per-channel curves as one linear curve
// table. Parts whose points lie on the diagonal add nothing.
FloatImage toneCurveStage(FloatImage input, const ToneCurveSettings& settings);
// The stage as per-pixel steps on `count` consecutive RGBA pixels (none when it is neutral), or
// nothing when its luminance curve is not the diagonal (that kernel runs over the whole image).
std::optional<std::vector<std::function<void(float* pixels, int count)>>> toneCurvePixels(const ToneCurveSettings& settings);
// The luminance part alone: the curve sampled at 1024 points and applied by the kernel; the input
// when the kernel is unavailable or the table has one value or fewer.
FloatImage luminanceCurveStage(FloatImage input, const ToneCurveSettings& settings);

}  // namespace ovelmere::editing
