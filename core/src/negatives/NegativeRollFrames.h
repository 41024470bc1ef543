#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "sql/Connection.h"

namespace ovelmere::core {

// A confirmed film negative among the photos of one folder, which the roll check treats as
// the frames of one film roll.
using api::NegativeRollFrame;
using api::NegativeRollFramePage;

// Most distinct seeds one call reads.
inline constexpr size_t kNegativeRollSeedCap = 5000;

// The confirmed negatives of detector version `detectorVersion` with a confidence of at least
// `minimumConfidence` in the folders of the seeds, seeds included, by id. Each folder is read
// once; a folder read that loses rows fails the whole page, so no check sees a partial roll.
NegativeRollFramePage negativeRollFrames(Connection& connection, std::vector<int64_t> seedIds,
                                         const std::string& detectorVersion, double minimumConfidence);

}  // namespace ovelmere::core
