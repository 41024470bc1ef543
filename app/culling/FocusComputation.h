#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/culling/FocusRunRecords.h"
#include "app/culling/SubjectAnalysis.h"
#include "platform/imageio/RasterImage.h"
#include "platform/vision/VisionRequests.h"

namespace ovelmere {

// How sharp one photo's most important subject is, measured on its cached thumbnail.
struct FocusComputation {
    double score = 0;
    std::string basis{};  // "human_face", "animal", "animal_pose", "foreground", "saliency" or "whole_image"
    std::optional<double> humanScore{};
    std::optional<double> animalScore{};
    std::optional<double> foregroundScore{};
    std::optional<double> saliencyScore{};
    std::optional<double> animalPoseScore{};
    std::optional<double> wholeImageScore{};
    int32_t faceCount = 0;
    std::optional<double> faceQualityBest{};
    std::optional<double> faceQualityAverage{};
    std::optional<double> faceQualityMin{};
    std::optional<int32_t> faceEyesOpenCount{};
    std::optional<int32_t> faceBlinkRiskCount{};
    std::vector<std::string> autoKeywords{};
    std::vector<FaceObservationDraft> faceObservations{};
    VisionAvailabilityTally visionAvailability{};
};

// The focus measure recorded as "multi-subject-laplacian-v7". Pure; any thread may call; blocks
// on disk and decoding.
namespace FocusMeasure {

// The cached thumbnail of a catalogued path as 8-bit RGBA; none without a decodable file.
std::optional<platform::RasterImage> loadThumbnailImage(const std::string& filePath);

// Rec. 601 luma of each pixel, rounded, over black where the pixel is transparent. None for an
// image under 3 pixels on a side.
std::optional<GreyRaster> greyRaster(const platform::RasterImage& image);

// The measure of a decoded thumbnail: none when nothing could be measured.
std::optional<FocusComputation> computeFocus(const platform::RasterImage& thumbnail,
                                             platform::VisionRequestHandler& vision);
// The measure of a catalogued photo's cached thumbnail.
std::optional<FocusComputation> computeFocus(const std::string& filePath, platform::VisionRequestHandler& vision);

// "unreadable" without a computation, "failed" when a request of the analysis layer failed (no
// scores from a partial run), "complete" otherwise.
FocusAnalysisDraft makeFocusAnalysisDraft(int64_t id, const std::string& algorithmVersion,
                                          const std::optional<FocusComputation>& computation);

}  // namespace FocusMeasure

}  // namespace ovelmere
