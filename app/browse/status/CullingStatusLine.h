#pragma once

#include <cstdint>

#include <QString>

#include "app/operationlog/processingstatus/ProcessingServiceStates.h"

namespace ovelmere {

using IntelligentCullingPhase = CullingPhase;
using SimilarPhotoGroupingStage = SimilarGroupingStage;

// What the culling pane's line is made from: the culling service's observable state.
struct CullingStatusState {
    IntelligentCullingPhase phase = IntelligentCullingPhase::idle;
    bool isCancelling = false;
    SimilarPhotoGroupingStage similarGroupingStage = SimilarPhotoGroupingStage::idle;
    int64_t processedCount = 0;  // analysed + skipped + failed
    int64_t currentChunkCount = 0;
    int64_t totalCandidateCount = 0;
    int64_t skippedCount = 0;
    int64_t similarCandidateCount = 0;
    int64_t similarFeaturePrintCount = 0;
    int64_t similarComparisonCount = 0;
    int64_t similarComparisonTotal = 0;
    int64_t similarGroupMemberCount = 0;
};

// The one status line of a culling pass and the similar-photo grouping after it; never empty.
// Numbers carry the locale's grouping separators.
QString cullingStatusLine(const CullingStatusState& state);
// The line of the culling service's published state.
QString cullingStatusLine(const CullingState& state);

}  // namespace ovelmere
