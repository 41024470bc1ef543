#pragma once

#include <array>
#include <optional>
#include <vector>

#include "EditingCore/ConversionModels/FilmTypes.h"
#include "EditingCore/Image/FloatImage.h"
#include "EditingCore/Stages/EngineErrors.h"
#include "EditingCore/Stages/EngineResults.h"
#include "EditingCore/Stages/NegativeAnalysisFunctions.h"

namespace ovelmere::editing {

// Measures a scanned negative once: per-channel film base and scene white, colour or black and
// white, and for colour film the print gammas that neutralise the mask and casts. Fails with
// analysisFailed (nothing to measure), invalidStoredSample or tooDense (a stored film-base sample
// that cannot be used).
EngineResult<NegativeAutoAnalysis> analyzeNegativeScan(const FloatImage& scan, const NegativeAnalysisOptions& options,
                                                       const FaceRectangleDetector& faceDetector = {});

// The per-channel print gammas that bring mid-grey content to neutral (with a skin prior when
// faces are found); nothing when the image gives too few grey samples or nothing moved.
std::optional<std::array<double, 3>> solveNegativeGammas(const FloatImage& scan, const ChannelPoints& red, const ChannelPoints& green,
                                                         const ChannelPoints& blue, double edgeExclusion, double preSaturation,
                                                         const FaceRectangleDetector& faceDetector = {});

// The skin prior's red/green shift in log units over print values (three per pixel, rows of
// `width`): pixels of skin tone inside each face shrunk by 22 % a side; 0 with fewer than 40.
double skinPriorCorrection(const std::vector<double>& print, int width, int height, const std::vector<RectD>& faces);

}  // namespace ovelmere::editing
