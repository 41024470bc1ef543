#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sql/Connection.h"

namespace ovelmere::core {

struct PersonSummaryRecord {
    int64_t personId = 0;
    std::string personName{};
    uint64_t assignedFaceCount = 0;
    uint64_t imageCount = 0;
};

// Every person, those without faces too, with its assigned faces and distinct photos, by
// lower-cased name, then name. A failed read is empty (with a line on standard error);
// unreadable rows are dropped and counted under "person_summaries".
std::vector<PersonSummaryRecord> personSummaries(Connection& connection);

}  // namespace ovelmere::core
