#pragma once

#include <QDateTime>
#include <QString>

#include "app/query/FilterSegment.h"

namespace ovelmere {

// The English sentence of one condition, as the query header and the search sheet show it.
// Depends on the kind only; display text, never parsed back.
QString segmentSummary(const SegmentKind& kind);

// "yyyy-MM-dd" in the current time zone, ASCII digits whatever the locale.
QString summaryDayText(const QDateTime& instant);

// "AND BOTH", "EITHER", "ONLY ONE".
QString connectorWord(Connector connector);

// The query sentence: each summary after the word of the connector before it (a missing connector
// reads "AND BOTH"), pieces joined by two spaces; empty for no conditions.
QString querySentence(const std::vector<FilterSegment>& segments, const std::vector<Connector>& connectors);

}  // namespace ovelmere
