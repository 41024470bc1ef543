#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/query/FilterSegment.h"

namespace ovelmere {

// Reads a stored predicate list back into conditions: exactly the forms `corePredicate` writes
// plus a few older ones. One unreadable predicate, or an empty list, refuses the whole query;
// nothing is guessed. Each condition gets a fresh id; connectors are cut or padded with `and`.
std::optional<FilterQuery> filterSegments(const std::vector<coreapi::QueryPredicate>& predicates,
                                          const std::vector<Connector>& connectors);

std::optional<SegmentKind> segmentKind(const coreapi::QueryPredicate& predicate);

// The threshold readers never fail: malformed texts fall back to their defaults.
std::map<FocusQualityBasis, int> focusThresholds(const std::optional<std::string>& value, std::optional<double> num);
std::map<FaceQualityMetric, int> faceThresholds(const std::optional<std::string>& value);
PredicateGroupMode groupMode(const std::optional<std::string>& value);

}  // namespace ovelmere
