#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/operationlog/ledgers/ProcessingLog.h"

namespace ovelmere {

// The version every stored focus result names; scores of other versions are not comparable.
inline constexpr char kFocusAlgorithmVersion[] = "multi-subject-laplacian-v7";

// What a culling pass covers: "whole_catalogue" (no ids) or "selection" (the ids, ascending).
struct FocusAnalysisScope {
    std::string jobScopeKind = "whole_catalogue";
    std::optional<std::string> scopeValue{};
    std::optional<std::vector<int64_t>> ids{};

    bool isWholeCatalogue() const { return jobScopeKind == "whole_catalogue"; }
    static FocusAnalysisScope wholeCatalogue() { return {}; }
};

// The selection scope of chosen photos: ids made distinct and sorted; none for no ids.
std::optional<FocusAnalysisScope> analysisScopeText(std::vector<int64_t> ids);

// One face of a photo; box normalised with its origin at the lower left.
struct FaceObservationDraft {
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
    std::optional<double> leftEyeX{}, leftEyeY{};
    std::optional<double> rightEyeX{}, rightEyeY{};
    std::optional<double> noseX{}, noseY{};
    std::optional<double> mouthLeftX{}, mouthLeftY{};
    std::optional<double> mouthRightX{}, mouthRightY{};
};

// The analysis record of one photo, as a focus lane hands it on.
struct FocusAnalysisDraft {
    int64_t id = 0;
    std::optional<double> focusScore{};
    std::string focusBasis = "unknown";
    std::string algorithmVersion = kFocusAlgorithmVersion;
    std::string status = "unreadable";
    std::optional<double> focusHumanScore{};
    std::optional<double> focusAnimalScore{};
    std::optional<double> focusForegroundScore{};
    std::optional<double> focusSaliencyScore{};
    std::optional<double> focusAnimalPoseScore{};
    std::optional<double> focusWholeImageScore{};
    std::optional<int32_t> faceCount{};
    std::optional<double> faceQualityBest{};
    std::optional<double> faceQualityAverage{};
    std::optional<double> faceQualityMin{};
    std::optional<int32_t> faceEyesOpenCount{};
    std::optional<int32_t> faceBlinkRiskCount{};
    std::vector<std::string> autoKeywords{};
    std::vector<FaceObservationDraft> faceObservations{};
    bool timedOut = false;
    int visionUnavailableRequestCount = 0;
    std::optional<std::string> visionErrorDescription{};
    bool visionDeferred = false;
};

// A photo written as failed without analysis: the analysis layer failed it earlier this session.
FocusAnalysisDraft visionDeferredDraft(int64_t id);
// A photo whose analysis outlived its deadline.
FocusAnalysisDraft timedOutDraft(int64_t id, std::string algorithmVersion);

struct FocusAnalysisChunkOutcome {
    std::vector<FocusAnalysisDraft> drafts{};
    double maxAdmissionWait = 0;
    int visionUnavailableImages = 0;
    int visionUnavailableRequests = 0;
    std::optional<std::string> firstVisionError{};
};

// The one failure that ends a focus run.
struct FocusAnalysisWriteFailure {
    std::string stage{};
    std::string diagnostic{};
    std::optional<int64_t> sourceImageID{};
    std::optional<int64_t> targetImageID{};
    std::optional<std::string> sourceFilePath{};

    // The operation-log reason code of the stage (exact, case-sensitive comparison).
    std::string reasonCode() const;
};

// The running values of one focus run.
struct FocusRunTallies {
    int64_t completed = 0;
    int64_t skipped = 0;
    int64_t failed = 0;
    uint64_t updated = 0;
    int64_t total = 0;
    int64_t analyzed = 0;
    int64_t human = 0, animal = 0, foreground = 0, saliency = 0, pose = 0, whole = 0;
    int64_t chunkRetries = 0;
    int64_t anomalies = 0;
    double maxAdmissionWait = 0;
    int64_t visionUnavailableImages = 0;
    int64_t visionUnavailableRequests = 0;
    std::optional<std::string> firstVisionError{};
    int64_t visionDeferred = 0;
    std::vector<int64_t> visionUnavailableImageIDs{};
    int64_t consecutiveVisionUnavailable = 0;
    int64_t unfinishedCacheChecks = 0;
    CullingSkippedListing skipListing{};
};

struct FocusAnalysisRunnerCompletion {
    int64_t completedCount = 0;
    int64_t skippedCount = 0;
    int64_t failedCount = 0;
    uint64_t updatedCount = 0;
    int64_t totalCandidateCount = 0;
    bool wasCancelled = false;
    std::optional<FocusAnalysisWriteFailure> writeFailure{};
    std::vector<int64_t> visionUnavailableImageIDs{};
    int64_t visionDeferredImageCount = 0;
};

}  // namespace ovelmere
