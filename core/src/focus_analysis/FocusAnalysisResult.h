#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"

namespace ovelmere::core {

// One face the focus analysis found, in picture-relative coordinates (the unit square).
using api::FaceObservationResult;

// The focus analysis of one photo. Status "complete", "online_only", "unreadable" or "failed".
using api::FocusAnalysisResult;
using api::FocusAnalysisWritebackWarning;
using api::FocusAnalysisWritebackResult;

// A result that cannot be trusted becomes "failed" without values; invalid faces are dropped.
// Each change writes one line to standard error.
FocusAnalysisResult sanitizeFocusAnalysisResult(FocusAnalysisResult result);

// The box overlaps the picture, scores lie in range and landmarks come in whole pairs.
bool faceObservationIsValid(const FaceObservationResult& face);

// A failed result whose attempt was rolled back after surviving `warnings`: its reason then
// ends "; the rolled-back attempt had also survived <n> row-count anomal(y|ies): <details>",
// the warnings' detail texts (their evidence) joined by " | ". Unchanged without warnings.
FocusAnalysisWritebackResult appendRolledBackAnomalies(FocusAnalysisWritebackResult failed,
                                                       const std::vector<FocusAnalysisWritebackWarning>& warnings);

}  // namespace ovelmere::core
