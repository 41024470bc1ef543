#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "focus_analysis/FocusAnalysisWriteback.h"
#include "negatives/NegativeDetectionCandidates.h"
#include "negatives/NegativeDetectionWriteback.h"
#include "negatives/NegativeRollFrames.h"

// The catalogue operations of the film-negative pass: counts and pages of photos still owing
// a verdict, the write-back of a roll of verdicts and the read of a roll's confirmed frames.
// All lock on the calling thread. The counts have no fault guard; the others catch a fault,
// count it under "<operation>.panic.query_failed" and answer it as their failure value.
namespace ovelmere::core {

uint64_t negativeDetectionCandidateCountOperation(const std::string& detectorVersion, const std::string& runId);
// Photos of `ids` and their RAW/JPEG/HEIF partners; an empty list counts 0.
uint64_t negativeDetectionCandidateCountForIdsOperation(const std::vector<int64_t>& ids,
                                                        const std::string& detectorVersion, const std::string& runId);

NegativeDetectionCandidatePage negativeDetectionCandidatePageOperation(uint32_t limit,
                                                                       const std::string& detectorVersion,
                                                                       const std::string& runId);
NegativeDetectionCandidatePage negativeDetectionCandidatePageForIdsOperation(const std::vector<int64_t>& ids,
                                                                             uint32_t limit,
                                                                             const std::string& detectorVersion,
                                                                             const std::string& runId);

// An empty roll answers at once without locking.
NegativeDetectionWritebackResult updateNegativeDetectionResultsOperation(
    const std::vector<NegativeDetectionResult>& results, const AnalysisWritebackProbe& probe = {});

// No seeds answers an empty page at once without locking.
NegativeRollFramePage negativeRollFramesForImages(std::vector<int64_t> seedIds, const std::string& detectorVersion,
                                                  double minimumConfidence);

}  // namespace ovelmere::core
