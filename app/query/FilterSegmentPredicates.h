#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QString>

#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/query/FilterSegment.h"

namespace ovelmere {

// The one predicate of a condition; its kind strings and field texts are the core's contract.
// Depends on the kind only; nothing is validated here. Any thread.
coreapi::QueryPredicate corePredicate(const SegmentKind& kind);

// The predicates of a query in segment order, with its connectors unchanged (neither cut nor padded).
std::pair<std::vector<coreapi::QueryPredicate>, std::vector<Connector>> queryPredicates(
    const std::vector<FilterSegment>& segments, const std::vector<Connector>& connectors);

// "looks_like" and "similar_to".
const std::set<std::string>& semanticPredicateKinds();

// Day text of predicates, "yyyy:MM:dd" in the current time zone with ASCII digits whatever the locale;
// `dayFromPredicateText` gives the start of that day, nothing for any other text.
std::string predicateDayText(const QDateTime& instant);
std::optional<QDateTime> dayFromPredicateText(const std::string& text);

// "mode=…;key=n,…" with the entries in declaration order, out-of-range thresholds left out.
std::string focusThresholdText(const segment::FocusQuality& focus);
std::string faceThresholdText(const segment::FaceQuality& face);

}  // namespace ovelmere
