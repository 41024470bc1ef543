#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sql/Connection.h"
#include "sql/SqlLists.h"

namespace ovelmere::core {

// Replaces the stack memberships of the selected photos with the proposed stacks, made by
// hand (origin 1), in one transaction: the proposal is cut to one file type per stack first;
// a selected photo that lost its proposed stack to that rule keeps its present one. Older
// stacks the selection leaves are repaired: fewer than two photos left dissolves one, two or
// more re-key one that was keyed by a leaving photo to its smallest remaining photo, and rows
// of photos no longer catalogued go. Answers the member rows written, 0 on any failure or
// refusal (each written as one line on standard error).
uint64_t writeSelectionStacks(Connection& connection, const std::vector<int64_t>& ids,
                              const std::vector<SimilarPhotoGroupMember>& members, const std::string& algorithmVersion);

}  // namespace ovelmere::core
