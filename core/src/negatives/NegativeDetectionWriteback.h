#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "focus_analysis/FocusAnalysisWriteback.h"
#include "sql/Connection.h"

namespace ovelmere::core {

// One film-negative verdict. Status "complete", "unreadable" or "failed"; kind "color" or
// "black and white"; confidence 0-1.
// `requiresCurrentVector`: scored on the photo's search-index vector.
using api::NegativeDetectionResult;
using api::NegativeDetectionWritebackResult;

// The managed keywords, in their fixed order.
const std::vector<std::string>& managedNegativeKeywords();

// Clamps or drops what the catalogue must not hold, each change with a warning; a verdict that
// cannot be trusted becomes "failed" without values or keywords.
NegativeDetectionResult normaliseNegativeDetectionResult(NegativeDetectionResult verdict,
                                                         std::vector<std::string>& warnings);

// Writes one chunk of verdicts (one run) in one transaction, to each source and, for a
// complete JPEG or HEIF verdict, its RAW partners, with the managed keywords. Verdicts scored
// on a vector gone stale are skipped. Unconfirmed row counts roll back and replay once.
NegativeDetectionWritebackResult updateNegativeDetectionResults(Connection& connection,
                                                                const std::vector<NegativeDetectionResult>& verdicts,
                                                                const AnalysisWritebackProbe& probe = {});

// The ids of `ids` whose row carries `runId`, ascending.
Expected<std::vector<int64_t>> negativeRunIdsInPlanned(Connection& connection, const std::string& runId,
                                                       const std::vector<int64_t>& ids);

}  // namespace ovelmere::core
