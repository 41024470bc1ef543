#pragma once

#include <future>
#include <optional>

#include "EditingCore/ConversionModels/Geometry.h"
#include "EditingCore/Image/FloatImage.h"
#include "EditingCore/Render/RenderCaches.h"
#include "EditingCore/Stages/EngineErrors.h"
#include "EditingCore/Stages/EngineResults.h"

namespace ovelmere::editing {

// The disc around a normalised point (radius 5...32 pixels, as for white balance) of a rendered
// linear image: its median colour as an L*a*b* sample and a colour tolerance of 1.15 x the 90th
// percentile distance to it (4...36). insufficientSupport or nonFinite on failure.
EngineResult<RangeMaskPatchMeasurement> measureRangeMaskPatchIn(const FloatImage& image, double x, double y);

// A normalised rectangle (clamped to the unit square) read on a grid of at most 96 x 96
// positions: 2nd and 98th luminance percentiles, lightness quartiles, up to 8 representative
// colours by farthest-point selection and a tolerance of 1.15 x their coverage radius (4...299).
// regionTooSmall, regionUnreadable or nonFinite on failure.
EngineResult<RangeMaskRegionMeasurement> measureRangeMaskRegionIn(const FloatImage& image, const RectD& rect);

// The recipe rendered without geometry and mask layers: what range masks are sampled on.
EngineResult<FloatImage> rangeMaskMeasurementImage(RenderCaches& caches, const ImageHandle& source,
                                                   const NegativeConversionRecipe& recipe,
                                                   const std::optional<NegativeAutoAnalysis>& analysis);

}  // namespace ovelmere::editing
