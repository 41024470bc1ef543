#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sql/Connection.h"

namespace ovelmere::core {

// What the table says about one staged target.
struct FocusTargetCheck {
    int64_t source = 0;
    int64_t target = 0;
    std::string attempt{};
    int64_t rowsForId = -1;
    int64_t matchingRows = -1;
    int64_t distinctRowids = -1;
};

// The verification of a focus-column UPDATE that reported a count other than its number of
// targets. `named` is the target the evidence is about: the first one not confirmed, or the
// first target when all are.
struct FocusStatementVerification {
    bool confirmed = false;
    FocusTargetCheck named{};
    int64_t matchingTotal = 0;
    int64_t distinctTotal = 0;
    std::string evidence{};
};

// Re-reads the staged targets with index scans off: confirmed when each target has exactly
// one row, carrying its attempt id, and the rows this transaction stamped with each attempt
// id are exactly the staged targets of that attempt.
FocusStatementVerification verifyFocusStatement(Connection& connection);

}  // namespace ovelmere::core
