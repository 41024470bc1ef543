#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "sql/Connection.h"
#include "support/Expected.h"

namespace ovelmere::core {

using api::RawPartnerAnalysisStep;
using api::RawPartnerRepairResult;
using api::RawPartnerRepairCandidates;

// RAW photos without any result of the step whose first-ranked JPEG or HEIF partner holds a
// complete, valid result of `analysisVersion`, ascending.
Expected<std::vector<int64_t>> rawPartnerRepairCandidates(Connection& connection, RawPartnerAnalysisStep step,
                                                          const std::string& analysisVersion);

// Copies the partner's result (and for culling its faces, for both its automatic keywords)
// to a group of at most 500 blank RAWs in one transaction, read back before it commits.
// Answers the RAWs repaired.
Expected<uint32_t> repairRawPartnerAnalysis(Connection& connection, std::vector<int64_t> rawIds,
                                            RawPartnerAnalysisStep step, const std::string& analysisVersion);

// The copy itself, inside the caller's transaction; `rawIds` sorted and without repeats.
Expected<uint32_t> copyPartnerResults(Connection& connection, const std::vector<int64_t>& rawIds,
                                      RawPartnerAnalysisStep step, const std::string& analysisVersion);

}  // namespace ovelmere::core
