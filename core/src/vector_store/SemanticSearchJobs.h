#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "support/Expected.h"

namespace ovelmere::core {

// Description ("looks_like") and look-alike ("similar_to") searches as background jobs
// on the embedding runtime: an exhaustive scan of the search model's image vectors,
// scored in double precision, whose matches at or above the breadth's threshold are
// stored in the semantic result cache under the search's key.

// `queryVector`: 768 little-endian floats for "looks_like"; empty otherwise.
using api::SemanticSearchRequest;
using api::SemanticSearchStart;

// `phase`: reading, saving, finished, cancelled, failed, unknown.
using api::SemanticSearchStatus;

inline constexpr size_t kSemanticJobLimit = 64;
inline constexpr size_t kSearchVectorWidth = 768;

// Validates and registers a job, then starts it; never waits for it.
SemanticSearchStart semanticSearchStart(const SemanticSearchRequest& request);
// A copy of the job's status; an unknown id reads as a finished job in phase "unknown".
SemanticSearchStatus semanticSearchPoll(uint64_t jobId);
// Asks the job to stop; it ends as cancelled at its next check and stores nothing.
void semanticSearchCancel(uint64_t jobId);

// Scores one batch of rows into `matches` (image id -> best score at or above
// `threshold`); answers the rows of the batch.
class ResultChunk;
Expected<uint64_t> semanticScoreBatch(const ResultChunk& chunk, const std::vector<double>& query,
                                      std::unordered_map<int64_t, double>& matches, double threshold);

}  // namespace ovelmere::core
