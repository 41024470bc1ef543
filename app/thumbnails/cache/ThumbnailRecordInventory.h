#pragma once

#include <cstdint>
#include <functional>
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
    bool cancelled = false;                // the caller stopped the read; `records` is then empty
    std::vector<coreapi::ImageRecord> records{};
};

// The whole-library inventory: every still and video in ascending id order, read in checked
// pages of 5,000. A page that cannot be read, or whose ids or cursor do not move forward, fails
// the read; rows the core could not decode are logged and left out. `cancelled`, asked before
// and after every page, ends the read at once. Main thread.
QCoro::Task<ThumbnailRecordInventory> loadWholeLibraryRecords(ThumbnailCatalogue& catalogue,
                                                              std::function<bool()> cancelled = {});

// The log line for the rows of one page the core could not read.
std::string unreadableRecordsMessage(uint64_t count, const std::vector<int64_t>& sampleIDs);

}  // namespace ovelmere
