#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

class ThumbnailCatalogue;

// Every record of the catalogue, or why the list cannot be vouched for.
struct ThumbnailRecordInventory {
    std::optional<std::string> failure{};  // empty when `records` is the whole library
    std::vector<coreapi::ImageRecord> records{};
};

// The whole-library inventory: every still and video in ascending id order, read in checked
// pages of 5,000. A page that cannot be read, or whose ids or cursor do not move forward, fails
// the read; rows the core could not decode are logged and left out. Main thread.
QCoro::Task<ThumbnailRecordInventory> loadWholeLibraryRecords(ThumbnailCatalogue& catalogue);

// The log line for the rows of one page the core could not read.
std::string unreadableRecordsMessage(uint64_t count, const std::vector<int64_t>& sampleIDs);

}  // namespace ovelmere
