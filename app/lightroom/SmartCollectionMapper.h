#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/lightroom/LightroomImportSummaries.h"
#include "app/lightroom/LuaTable.h"
#include "app/query/FilterSegment.h"

namespace ovelmere {

struct LightroomSmartCollectionRow;

// The conditions and connectors of one smart collection, or why it cannot be expressed exactly.
struct SmartCollectionQuery {
    std::vector<SegmentKind> kinds;
    std::vector<Connector> connectors;  // one fewer than `kinds`
};
using SmartCollectionMapping = std::variant<SmartCollectionQuery, std::string>;

// Translates a parsed rule table; a text is the skip reason. Pure; any thread.
SmartCollectionMapping mapSmartCollectionRules(const LuaTable& table);

// Saves each translatable smart collection as a saved gallery query under its own name, reads
// every written query back and compares it, and lists the others with their reasons. One core
// call at a time, in the given order; never throws. Main thread.
QCoro::Task<SmartCollectionImportSummary> importSmartCollections(std::vector<LightroomSmartCollectionRow> rows);

}  // namespace ovelmere
