#pragma once

#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/export/PagedScopeGathering.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// A photo read with the duplicate filter on stands for its whole duplicate group; when its file
// cannot be opened, a readable duplicate of the same size, name and capture time from the same
// scopes is appended after the records so the copy still gets the picture. The scopes are read
// again with the filter off; a scope that reads short contributes nothing. With nothing unreadable,
// or no scope given, the records come back unchanged.
QCoro::Task<std::vector<coreapi::ImageRecord>> addReadableDuplicates(ScopeReader reader,
                                                                     std::vector<coreapi::ImageRecord> records,
                                                                     std::vector<std::string> pathPrefixes,
                                                                     std::vector<std::string> datePrefixes);

// The duplicates of one scope's records that stand in for the unreadable chosen ones, in order.
std::vector<coreapi::ImageRecord> matchingDuplicates(const std::vector<coreapi::ImageRecord>& scope,
                                                     const std::vector<coreapi::ImageRecord>& chosen,
                                                     const std::set<int64_t>& unreadable);

}  // namespace ovelmere
