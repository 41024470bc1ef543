#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "faces/FaceReads.h"
#include "sql/Connection.h"

namespace ovelmere::core {

using api::FaceClusterRunRecord;

// Replaces everything stored under the (trimmed) run id in one transaction. Members of
// another run id, with an id below 1, of a cluster smaller than 2 or with a non-finite
// cosine are left out. Answers the member rows stored, 0 on any failure.
uint64_t replaceFaceClusterRun(Connection& connection, const FaceClusterRunRecord& run,
                               const std::vector<FaceClusterMemberRecord>& members);

}  // namespace ovelmere::core
