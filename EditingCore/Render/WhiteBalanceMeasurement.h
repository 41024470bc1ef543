#pragma once

#include <future>
#include <optional>

#include "EditingCore/ConversionModels/WhiteBalance.h"
#include "EditingCore/Image/FloatImage.h"
#include "EditingCore/Render/RenderCaches.h"
#include "EditingCore/Stages/EngineErrors.h"
#include "EditingCore/Stages/EngineResults.h"

namespace ovelmere::editing {

// A measurement's value, or the white-balance failure it reports, or the render's own failure.
template <typename T>
struct WhiteBalanceOutcome {
    std::optional<T> value{};
    std::optional<WhiteBalanceError> error{};
    std::optional<EngineFailure> renderError{};

    bool ok() const { return value.has_value(); }
};

// The disc of radius round(0.003 x the longer side) (5...32 pixels) around a normalised point
// (origin top left) of a rendered linear image, reduced to its per-channel median colour.
// Fails, in this order, with insufficientSupport (bad point or image), clipped (over 2 % of the
// disc at 0.995 or above), insufficientSupport (fewer than 64 or 60 % valid pixels), nonFinite,
// tooDark (luminance below 0.01), nonFinite, tooSaturated (chroma above 45).
WhiteBalanceOutcome<WhiteBalancePatchMeasurement> measureWhiteBalancePatchIn(const FloatImage& image, double x, double y);

// Chroma sqrt(a*^2 + b*^2) of a linear sRGB colour.
double linearChroma(double red, double green, double blue);

// The temperature and tint (each -100...100) that neutralise the measured colour: a pattern
// search from the start point, step 32 halving to below 0.125, at most 64 iterations. Never fails:
// a start or colour that cannot be evaluated gives status nonFinite.
WhiteBalanceSolution solveWhiteBalance(const WhiteBalancePatchMeasurement& measurement, double startingTemperature, double startingTint);

// Automatic white balance on a rendered measurement image: 35 patches on a 7 x 5 grid, the most
// neutral one (bestNeutral) or the average of those with an error of at most 24 (averageNeutral,
// at least 3), solved from the start point; nonConvergent unless the solve converges.
WhiteBalanceOutcome<AutomaticWhiteBalanceResult> automaticWhiteBalanceIn(const FloatImage& image, AutomaticWhiteBalanceMode mode,
                                                                         double startingTemperature, double startingTint);

// The image a white-balance measurement reads: the recipe without geometry, masks and unsharp
// masking, and for the global scope without its colour adjustments and tone curve; for a mask
// scope, the rendered frame through that layer's chain with its own colour adjustments neutral.
EngineResult<FloatImage> whiteBalanceMeasurementImage(RenderCaches& caches, const ImageHandle& source,
                                                      const NegativeConversionRecipe& recipe,
                                                      const std::optional<NegativeAutoAnalysis>& analysis,
                                                      const WhiteBalanceMeasurementScope& scope);

}  // namespace ovelmere::editing
