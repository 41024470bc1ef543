#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sql/Connection.h"

namespace ovelmere::core {

// Collections and colour-label keywords: switches on keyword rows, keyed by label at any
// level. A row made only to carry a switch is a root-level keyword of origin 1. Direct
// operations under the catalogue lock; failures answer 0 (or an empty list) with a line.

// Every label that any row, of any status, marks as a collection.
std::vector<std::string> collectionLabels();

// Switches `collection` on for an active row of each label on each photo, inserting a root
// row where a photo has none. Labels are trimmed; empty, separator-holding and repeated ones
// are dropped. Answers the rows switched on or inserted.
uint64_t addImagesToCollections(const std::vector<int64_t>& ids, const std::vector<std::string>& labels);
// Switches `collection` off on the photos' rows of the labels, of any status; the rows stay.
uint64_t removeImagesFromCollections(const std::vector<int64_t>& ids, const std::vector<std::string>& labels);

// Marks the (trimmed) label as a colour label on each photo, as the collections do.
uint64_t assignColorKeywordForIdsImpl(Connection& connection, const std::vector<int64_t>& ids,
                                      const std::string& label);
uint64_t assignColorKeywordForIds(const std::vector<int64_t>& ids, const std::string& label);

}  // namespace ovelmere::core
