#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "EditingCore/ConversionModels/FilmTypes.h"
#include "EditingCore/ConversionModels/Geometry.h"
#include "EditingCore/Image/FloatImage.h"
#include "EditingCore/Stages/EngineErrors.h"
#include "EditingCore/Stages/EngineResults.h"

namespace ovelmere::editing {

struct ColorChannelPoints {
    ChannelPoints red{};
    ChannelPoints green{};
    ChannelPoints blue{};
    friend bool operator==(const ColorChannelPoints&, const ColorChannelPoints&) = default;
};

// One face the detector found: box normalised to the image it was shown, origin at the bottom
// left, y upwards; confidence 0..1.
struct DetectedFace {
    RectD boundingBox{};
    double confidence = 0;
};
// Face detection on one upright image; nothing when the detection failed. Injected by the
// engine's owner (the platform's face detector); an empty function finds no faces.
using FaceRectangleDetector = std::function<std::optional<std::vector<DetectedFace>>(const FloatImage& image)>;

// Transmission points of one channel from a histogram whose bin i stands for i / (binCount - 1):
// the 0.5 % and 99.5 % points, tBase kept at least 1.2 x tWhite.
ChannelPoints channelPoints(const std::vector<int64_t>& histogram, int64_t totalCount, int binCount);

// Colour film: the channels' bases pulled toward a stored film-base sample (at most 0.35 stops
// apart from each other, luminance kept). Fails with tooDense or invalidStoredSample.
EngineResult<ColorChannelPoints> refineChannelPoints(const ColorChannelPoints& points, const FilmBaseSample& filmBase);
// Black-and-white film: the luminance base moved toward the sample by at most 0.35 stops.
// Fails with tooDense.
EngineResult<ChannelPoints> refineLuminancePoints(const ChannelPoints& points, const FilmBaseSample& filmBase);

// Face rectangles in the image's pixels (origin top left), searched upright and in the three
// other quarter turns; a face found twice is kept where it was found first.
std::vector<RectD> detectFaceRectangles(const FloatImage& image, const FaceRectangleDetector& detector);

// The print-curve gamma with which the input now printing at `value` prints at value x k,
// k = clamp(ratio, 0.7, 1.4)^0.8; the current gamma when the point is out of range.
double solveChannelGamma(double gamma, double value, double ratio);

}  // namespace ovelmere::editing
