#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "sql/Connection.h"
#include "sql/SqlLists.h"
#include "support/Expected.h"

namespace ovelmere::core {

using api::SimilarStackFileTypeSplitStep;

struct StackSplitCounts {
    int64_t splitStacks = 0;
    int64_t keptPhotos = 0;
    int64_t unstackedPhotos = 0;

    friend bool operator==(const StackSplitCounts&, const StackSplitCounts&) = default;
};

// Ids at least 1, threshold finite and not negative, distance absent or finite and not negative.
bool isValidSimilarMember(const SimilarPhotoGroupMember& member);

// Cuts every stack of the list that mixes file types into one stack per type: a part of two
// or more photos gets a new representative (the old one when it fell in, else its smallest
// id) and ranks from 0; a part of one leaves the list. Stacks with a photo of unknown kind
// and invalid members stay as they are.
Expected<std::vector<SimilarPhotoGroupMember>> keepOneFileType(Connection& connection,
                                                               std::vector<SimilarPhotoGroupMember> members);

// Cuts stored stacks that mix file types, inside the caller's transaction: those whose
// group_id is listed, or else the first max(limit, 1) in (version, group) order.
Expected<StackSplitCounts> splitMixedStacks(Connection& connection, const std::optional<std::vector<int64_t>>& groupIds,
                                            uint64_t limit);

// One transaction splitting up to `stepSize` stored mixed stacks, then the count of those left.
SimilarStackFileTypeSplitStep similarStackFileTypeSplitStep(Connection& connection, uint32_t stepSize);

}  // namespace ovelmere::core
