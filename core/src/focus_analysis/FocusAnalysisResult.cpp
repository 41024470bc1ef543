/*
 * Checks analysis results before they are stored. A fault in the photo's own values replaces the
 * whole result by a bare "failed" one, whereas a bad face is only taken out of the list. A
 * separate helper adds the anomalies of a rolled-back attempt to a failure's reason.
 */
#include "focus_analysis/FocusAnalysisResult.h"

#include <array>
#include <cmath>

#include "support/Diagnostics.h"

namespace ovelmere::core {
namespace {

bool finiteOrAbsent(const std::optional<double>& value)
{
    return !value || std::isfinite(*value);
}

// The value is tested but not clamped: 1.005 passes and goes on as it is, while 1.02 is refused.
bool unitOrAbsent(const std::optional<double>& value)
{
    return !value || (std::isfinite(*value) && *value >= -0.01 && *value <= 1.01);
}

// A lone x or y is refused, as is a pair with a NaN or infinite part; a landmark missing both is
// fine.
bool pairIsWhole(const std::optional<double>& x, const std::optional<double>& y)
{
    if (!x && !y)
        return true;
    return x && y && std::isfinite(*x) && std::isfinite(*y);
}

bool countInRange(const std::optional<uint32_t>& count)
{
    return !count || *count <= 10000;
}

// The match is exact and case-sensitive, so a new basis must be added here or its results will be
// stored as failed.
bool isAcceptedBasis(const std::string& basis)
{
    static const std::array<const char*, 9> kBases{"face",       "animal",     "subject",     "unknown",    "saliency",
                                                   "human_face", "foreground", "animal_pose", "whole_image"};
    for (const char* accepted : kBases)
        if (basis == accepted)
            return true;
    return false;
}

// Faces are left out of this check, so that one bad face does not cost the photo its scores.
bool resultIsValid(const FocusAnalysisResult& result)
{
    for (const auto& score : {result.focusScore, result.focusHumanScore, result.focusAnimalScore,
                              result.focusForegroundScore, result.focusSaliencyScore, result.focusAnimalPoseScore,
                              result.focusWholeImageScore, result.faceQualityBest, result.faceQualityAverage,
                              result.faceQualityMin})
        if (!finiteOrAbsent(score))
            return false;
    if (result.focusBasis && !isAcceptedBasis(*result.focusBasis))
        return false;
    // Only "complete" needs a focus score; the other three statuses pass without one, and an
    // unlisted status is refused.
    const bool statusOk = (result.status == "complete" && result.focusScore) || result.status == "failed" ||
                          result.status == "unreadable" || result.status == "online_only";
    return statusOk && countInRange(result.faceCount) && countInRange(result.faceEyesOpenCount) &&
           countInRange(result.faceBlinkRiskCount);
}

}  // namespace

bool faceObservationIsValid(const FaceObservationResult& face)
{
    if (face.faceIndex > 10000)
        return false;
    // This must come before the size tests: comparisons with NaN are false, so a NaN width would
    // not be caught by "<= 0".
    if (!std::isfinite(face.boundingBoxX) || !std::isfinite(face.boundingBoxY) ||
        !std::isfinite(face.boundingBoxWidth) || !std::isfinite(face.boundingBoxHeight))
        return false;
    // The box may stick out of the picture but must overlap it. With x 0.9 and width 0.3 it
    // passes; with x -0.2 and width 0.1 its right edge is -0.1 and it is refused.
    if (face.boundingBoxWidth <= 0 || face.boundingBoxHeight <= 0 || face.boundingBoxX >= 1 ||
        face.boundingBoxY >= 1 || face.boundingBoxX + face.boundingBoxWidth <= 0 ||
        face.boundingBoxY + face.boundingBoxHeight <= 0)
        return false;
    if (!unitOrAbsent(face.detectionConfidence) || !unitOrAbsent(face.faceCaptureQuality) ||
        !unitOrAbsent(face.blinkRiskScore))
        return false;
    if (!finiteOrAbsent(face.faceFocusScore) || !finiteOrAbsent(face.leftEyeOpenScore) ||
        !finiteOrAbsent(face.rightEyeOpenScore) || !finiteOrAbsent(face.eyesOpenScore))
        return false;
    return pairIsWhole(face.leftEyeX, face.leftEyeY) && pairIsWhole(face.rightEyeX, face.rightEyeY) &&
           pairIsWhole(face.noseX, face.noseY) && pairIsWhole(face.mouthLeftX, face.mouthLeftY) &&
           pairIsWhole(face.mouthRightX, face.mouthRightY);
}

FocusAnalysisResult sanitizeFocusAnalysisResult(FocusAnalysisResult result)
{
    if (!resultIsValid(result)) {
        writeDiagnostic("update_focus_analysis_results: quarantining invalid result for id " +
                        std::to_string(result.id));
        // Only the id, version and run are carried over, so the failure can still be tied to the
        // run that produced it. Scores and faces are left behind.
        FocusAnalysisResult quarantined{.id = result.id,
                                        .focusBasis = "unknown",
                                        .algorithmVersion = std::move(result.algorithmVersion),
                                        .analysisRunId = std::move(result.analysisRunId),
                                        .status = "failed"};
        return quarantined;
    }
    std::vector<FaceObservationResult> kept;
    for (FaceObservationResult& face : result.faceObservations)
        if (faceObservationIsValid(face))
            kept.push_back(std::move(face));
    // Moving a face out leaves its element in the old vector, so the two sizes still give the
    // number dropped.
    const size_t removed = result.faceObservations.size() - kept.size();
    if (removed > 0)
        writeDiagnostic("update_focus_analysis_results: skipped " + std::to_string(removed) +
                        " invalid face observation(s) for id " + std::to_string(result.id));
    result.faceObservations = std::move(kept);
    return result;
}

FocusAnalysisWritebackResult appendRolledBackAnomalies(FocusAnalysisWritebackResult failed,
                                                       const std::vector<FocusAnalysisWritebackWarning>& warnings)
{
    if (warnings.empty())
        return failed;
    std::string details;
    for (size_t i = 0; i < warnings.size(); ++i)
        details += (i ? " | " : "") + warnings[i].detail;
    // Two warnings with details "a" and "b" add "had also survived 2 row-count anomalies: a | b";
    // a single one gives "anomaly".
    failed.failedReason = failed.failedReason.value_or("") + "; the rolled-back attempt had also survived " +
                          std::to_string(warnings.size()) + " row-count anomal" + (warnings.size() == 1 ? "y" : "ies") +
                          ": " + details;
    return failed;
}

}  // namespace ovelmere::core
