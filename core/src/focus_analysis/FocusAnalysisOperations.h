#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "focus_analysis/FocusAnalysisCandidates.h"
#include "focus_analysis/FocusAnalysisResult.h"
#include "focus_analysis/FocusAnalysisWriteback.h"

// The catalogue side of the focus-analysis operations: each takes the catalogue lock for
// the whole of its store call. The counts answer 0 with "Catalogue not initialized" when no
// catalogue is open and let a fault leave them; the pages and the write-back run inside the
// fault guard of their operation ("<operation>.panic.query_failed") and answer their
// failure values.
namespace ovelmere::core {

uint64_t focusAnalysisCandidateCountOperation(const std::string& algorithmVersion, const std::string& analysisRunId);
// The photos of `ids` and their RAW/JPEG/HEIF partners; 0 for no ids.
uint64_t focusAnalysisCandidateCountForIdsOperation(const std::vector<int64_t>& ids, const std::string& algorithmVersion,
                                                    const std::string& analysisRunId);

// `beforeRead` (tests) runs under the lock before the read.
FocusAnalysisCandidatePage focusAnalysisCandidatePageOperation(uint32_t limit, const std::string& algorithmVersion,
                                                               const std::string& analysisRunId,
                                                               const std::function<void()>& beforeRead = {});
FocusAnalysisCandidatePage focusAnalysisCandidatePageForIdsOperation(const std::vector<int64_t>& ids, uint32_t limit,
                                                                     const std::string& algorithmVersion,
                                                                     const std::string& analysisRunId,
                                                                     const std::function<void()>& beforeRead = {});

// An empty list answers at once, without the lock.
FocusAnalysisWritebackResult updateFocusAnalysisResultsOperation(const std::vector<FocusAnalysisResult>& results,
                                                                 const AnalysisWritebackProbe& probe = {});

}  // namespace ovelmere::core
