#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "focus_analysis/FocusWritebackStatements.h"
#include "sql/Connection.h"

namespace ovelmere::core {

// What the table says about one target whose UPDATE reported a count other than 1.
struct FocusTargetVerification {
    int64_t source = 0;
    int64_t target = 0;
    std::string attempt{};
    int64_t rowsForId = -1;
    int64_t matchingRows = -1;
    int64_t distinctRowids = -1;
    bool confirmed = false;
    std::string evidence{};
};

// Re-reads, with index scans off, the targets of `writes` (as staged by updateFocusColumns,
// still staged) at the positions `suspect`, ascending. One is confirmed when it has exactly
// one row, carrying its attempt id, and the rows this transaction stamped with that attempt
// id are exactly that attempt's targets staged up to and including it: a target staged after
// it does not count for it, a stamped row that was never staged always does, as if the
// targets had been written one by one. Answers one verification per suspect position, in
// order. A few statements in all, however many targets are suspect.
std::vector<FocusTargetVerification> verifyFocusTargets(Connection& connection,
                                                        const std::vector<FocusTargetWrite>& writes,
                                                        const std::vector<size_t>& suspect);

}  // namespace ovelmere::core
