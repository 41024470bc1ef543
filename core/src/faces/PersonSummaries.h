#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "sql/Connection.h"

namespace ovelmere::core {

using api::PersonSummaryRecord;

// Every person, those without faces too, with its assigned faces and distinct photos, by
// lower-cased name, then name. A failed read is empty (with a line on standard error);
// unreadable rows are dropped and counted under "person_summaries".
std::vector<PersonSummaryRecord> personSummaries(Connection& connection);

}  // namespace ovelmere::core
