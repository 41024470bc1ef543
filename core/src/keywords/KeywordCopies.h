#pragma once

#include <cstdint>
#include <vector>

#include "sql/Connection.h"

namespace ovelmere::core {

// Copies of keyword rows between photos. A path the target already carries, in any status,
// is never copied. Failures are written to standard error.

// Makes the RAW and JPEG/HEIF photos of every stem group carry the same keyword paths, in
// both directions (two set-based statements, no transaction). Answers the rows inserted;
// a failed direction counts 0 and the other still runs.
uint64_t mirrorKeywordRowsAcrossPairsImpl(Connection& connection);
uint64_t mirrorKeywordRowsAcrossPairs();

// Copies every keyword row of source i to destination i (pairs of one id are skipped), in one
// transaction. Lists of different length, or any failure, answer 0.
uint64_t copyKeywordRowsForImagePairsImpl(Connection& connection, const std::vector<int64_t>& sourceIds,
                                          const std::vector<int64_t>& destinationIds);
uint64_t copyKeywordRowsForImagePairs(const std::vector<int64_t>& sourceIds,
                                      const std::vector<int64_t>& destinationIds);

}  // namespace ovelmere::core
