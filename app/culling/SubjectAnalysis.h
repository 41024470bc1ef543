#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "EditingCore/Analysis/FocusPixelMath.h"
#include "app/culling/FocusRunRecords.h"
#include "platform/vision/VisionRequests.h"

namespace ovelmere {

// The grey raster every measure of one photo shares: one byte a pixel, rows from the top.
struct GreyRaster {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels{};
};

struct FaceDetection {
    std::optional<double> score{};
    int32_t count = 0;
    std::optional<double> qualityBest{};
    std::optional<double> qualityAverage{};
    std::optional<double> qualityMin{};
    std::optional<int32_t> eyesOpenCount{};
    std::optional<int32_t> blinkRiskCount{};
    std::vector<FaceObservationDraft> observations{};
};

struct AnimalDetection {
    std::optional<double> score{};
    std::vector<std::string> keywords{};
};

struct VisionAvailabilityTally {
    int count = 0;                     // requests the analysis layer failed to run
    std::optional<std::string> text{}; // the first failure's description
};

// Everything subject analysis found on one thumbnail besides the whole-image measure.
struct VisionEnrichment {
    FaceDetection face{};
    AnimalDetection animal{};
    std::optional<double> foregroundScore{};
    std::optional<double> saliencyScore{};
    std::optional<double> animalPoseScore{};
    std::vector<std::string> sceneKeywords{};
    VisionAvailabilityTally availability{};
};

namespace SubjectAnalysis {

// The eight requests, in the order they are performed.
std::span<const platform::VisionRequestKind> requestOrder();

// Performs every request in one call; after a failed call, each request alone, counting the
// requests that fail alone. Never fails: failures become absent values and the tally.
VisionEnrichment enrichWithVision(platform::VisionRequestHandler& vision, const platform::RgbImageView& image,
                                  const GreyRaster& raster);

// The lower quartile of the Laplacian variances of the eight largest regions at least 48 pixels
// on each side; none without a value.
std::optional<double> subjectSharpness(const std::vector<editing::FocusRect>& regions, const GreyRaster& raster);

// Labels cleaned (separators to spaces, trimmed, lowercased, white space collapsed), at most 80
// characters, no unit separator, first of equals kept, input order kept.
std::vector<std::string> normalizedKeywords(const std::vector<std::string>& labels);

// A normalised box (origin lower left) as raster pixels (origin top left), grown by `factor` of
// its size on each side, widened to whole pixels and clipped to the raster.
editing::FocusRect expandedRegion(const platform::VisionRect& box, double factor, int width, int height);

// (maxY − minY) / (maxX − minX) over the region's points; none without points or width.
std::optional<double> eyeOpenness(const std::optional<platform::FaceLandmarkRegion>& region);

// 1 at or below 0.12, 0 at or above 0.16, linear between; none without a score.
std::optional<double> blinkRisk(std::optional<double> eyesOpenScore);

}  // namespace SubjectAnalysis

}  // namespace ovelmere
