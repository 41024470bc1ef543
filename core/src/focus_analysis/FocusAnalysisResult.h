#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovelmere::core {

// One face the focus analysis found, in picture-relative coordinates (the unit square).
struct FaceObservationResult {
    uint32_t faceIndex = 0;
    double boundingBoxX = 0;
    double boundingBoxY = 0;
    double boundingBoxWidth = 0;
    double boundingBoxHeight = 0;
    std::optional<double> detectionConfidence{};
    std::optional<double> faceCaptureQuality{};
    std::optional<double> faceFocusScore{};
    std::optional<double> leftEyeOpenScore{};
    std::optional<double> rightEyeOpenScore{};
    std::optional<double> eyesOpenScore{};
    std::optional<double> blinkRiskScore{};
    std::optional<double> leftEyeX{};
    std::optional<double> leftEyeY{};
    std::optional<double> rightEyeX{};
    std::optional<double> rightEyeY{};
    std::optional<double> noseX{};
    std::optional<double> noseY{};
    std::optional<double> mouthLeftX{};
    std::optional<double> mouthLeftY{};
    std::optional<double> mouthRightX{};
    std::optional<double> mouthRightY{};
};

// The focus analysis of one photo. Status "complete", "online_only", "unreadable" or "failed".
struct FocusAnalysisResult {
    int64_t id = 0;
    std::optional<double> focusScore{};
    std::optional<std::string> focusBasis{};
    std::string algorithmVersion{};
    std::string analysisRunId{};
    std::string status{};
    std::optional<double> focusHumanScore{};
    std::optional<double> focusAnimalScore{};
    std::optional<double> focusForegroundScore{};
    std::optional<double> focusSaliencyScore{};
    std::optional<double> focusAnimalPoseScore{};
    std::optional<double> focusWholeImageScore{};
    std::optional<uint32_t> faceCount{};
    std::optional<double> faceQualityBest{};
    std::optional<double> faceQualityAverage{};
    std::optional<double> faceQualityMin{};
    std::optional<uint32_t> faceEyesOpenCount{};
    std::optional<uint32_t> faceBlinkRiskCount{};
    std::vector<std::string> autoKeywords{};
    std::vector<FaceObservationResult> faceObservations{};
};

struct FocusAnalysisWritebackWarning {
    std::string reasonCode{};
    int64_t sourceImageId = 0;
    int64_t targetImageId = 0;
    int64_t rowCount = 0;
    int64_t matchingRows = 0;
    int64_t distinctRowids = 0;
    std::string detail{};
};

struct FocusAnalysisWritebackResult {
    uint64_t updated = 0;
    std::optional<std::string> failureStage{};
    std::optional<std::string> failedReason{};
    std::optional<int64_t> sourceImageId{};
    std::optional<int64_t> targetImageId{};
    std::vector<FocusAnalysisWritebackWarning> warnings{};
};

// A result that cannot be trusted becomes "failed" without values; invalid faces are dropped.
// Each change writes one line to standard error.
FocusAnalysisResult sanitizeFocusAnalysisResult(FocusAnalysisResult result);

// The box overlaps the picture, scores lie in range and landmarks come in whole pairs.
bool faceObservationIsValid(const FaceObservationResult& face);

// A failed result whose attempt was rolled back after surviving `warnings`: its reason then
// ends "; the rolled-back attempt had also survived <n> row-count anomal(y|ies): <codes>",
// the warnings' reason codes joined by " | ". Unchanged without warnings.
FocusAnalysisWritebackResult appendRolledBackAnomalies(FocusAnalysisWritebackResult failed,
                                                       const std::vector<FocusAnalysisWritebackWarning>& warnings);

}  // namespace ovelmere::core
