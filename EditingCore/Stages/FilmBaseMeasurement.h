#pragma once

#include "EditingCore/ConversionModels/FilmTypes.h"
#include "EditingCore/ConversionModels/Geometry.h"
#include "EditingCore/Image/FloatImage.h"
#include "EditingCore/Stages/EngineErrors.h"

namespace ovelmere::editing {

// Measures the clear film base under a rectangle normalised to the scan (origin top left): the
// median linear red, green and blue of the patch. Refuses patches that are too small, clipped,
// uneven or too dense with the matching FilmBaseSampleError, and fails with analysisFailed when
// the patch cannot be drawn.
EngineResult<FilmBaseSample> measureFilmBase(const FloatImage& scan, const RectD& normalizedRect);

}  // namespace ovelmere::editing
