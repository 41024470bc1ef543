#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

class ThumbnailCatalogue;

// What the core made of a page of a saved scan's returning photos.
struct ReturnSettlement {
    std::map<int64_t, std::string> restored{};                   // image id -> source root
    std::set<std::pair<std::string, std::string>> handled{};     // (source key, file path) restaged
    uint64_t keptCount = 0;                                      // stay pending for a later pass
    bool needsWholeLibraryCheck = false;
    bool operator==(const ReturnSettlement&) const = default;
};

// Settles returning photos with the core. A call whose answer cannot be trusted (an error, a
// missing outcome, tickets out of order) is split in halves, first half first, until single
// photos fail; those stay pending and ask for a whole-library check. Nothing when `cancelled`
// answered true between calls. Main thread.
QCoro::Task<std::optional<ReturnSettlement>> settleReturningPhotos(ThumbnailCatalogue& catalogue,
                                                                   std::vector<coreapi::ObservedScanReturn> observations,
                                                                   std::string bindingKey,
                                                                   std::function<bool()> cancelled = {});

}  // namespace ovelmere
