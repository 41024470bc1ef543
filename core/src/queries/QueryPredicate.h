#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "boundary/CoreApiRecords.h"

namespace ovelmere::core {

// One condition of a gallery, browse or saved query. `kind` names the condition; which
// of the other fields it reads is the compiler's business (PredicateCompiler.h).
// `day`: "YYYY:MM:DD"; `dayEnd`: upper day of "date_between"; `op`: comparison word, unit, breadth or origin filter.
using api::QueryPredicate;

// Connector i joins predicate i + 1 to everything before it, strictly left to right.
using api::Connector;

}  // namespace ovelmere::core
