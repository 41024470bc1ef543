#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/operationlog/records/OperationLogRecords.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/scan/reading/PhotoLabelValues.h"
#include "app/scan/records/FileImportRecords.h"
#include "app/thumbnails/cache/ThumbnailOriginalStat.h"

namespace ovelmere {

class OperationLogRecorder;
class ThumbnailCatalogue;
class ThumbnailLaneScheduler;

// What one look at a returning photo found: its source (drive or share identity and file facts)
// before and after its capture details were read, and those details.
struct ThumbnailReturnRead {
    struct Source {
        std::string identity{};
        ThumbnailOriginalStat facts{};
        bool operator==(const Source&) const = default;
    };
    std::optional<Source> before{};
    std::optional<Source> after{};
    std::optional<PhotoLabelValues> values{};
    bool operator==(const ThumbnailReturnRead&) const = default;
};

// The observation sent to the core for one ticket: its facts before and after, and its label
// only when details were read and the file was seen after the read.
coreapi::ObservedScanReturn observationFor(const coreapi::PendingScanReturn& ticket, const ThumbnailReturnRead& read);

// The saved scan's returning photos, brought back page by page (32 tickets): each page checked,
// its photos read at most three at a time on the build lane, stale thumbnails kept from standing
// in, settled by the core, the restored photos' thumbnails built, and what could not be brought
// back recorded. Main thread.
struct ReturningPhotoRoad {
    ThumbnailCatalogue& catalogue;
    ThumbnailLaneScheduler& scheduler;
    // Reads one returning photo; blocks (runs on the build lane).
    std::function<ThumbnailReturnRead(const coreapi::PendingScanReturn&)> readPhoto{};
    // Builds the restored photos' thumbnails; how many could not be made, nothing when cancelled.
    std::function<QCoro::Task<std::optional<int64_t>>(std::map<int64_t, std::string> restored)> buildRestored{};
    // Records the set-aside events with the road's outcome ("completed", "cancelled", "failed").
    std::function<QCoro::Task<void>(std::vector<OperationLogEvent>, std::string outcome)> recordEvents{};
    std::function<void()> wholeLibraryCheckOwed{};
    std::function<void()> catalogueDidChange{};
    std::function<bool()> cancelled{};
};

// Nothing when every returning photo was dealt with; else why work is left (or "cancelled").
QCoro::Task<std::optional<std::string>> bringBackReturningPhotos(ReturningPhotoRoad road, std::string jobID,
                                                                 ScanCatalogueBindingValue binding);

// The events of one road in a "whole_machine_scan" run of the operation log, closed with the
// road's outcome token; nothing for no events, or once `cancelled` answers true.
QCoro::Task<void> recordReturningPhotoEvents(OperationLogRecorder& log, std::vector<OperationLogEvent> events,
                                             std::string outcome, std::function<bool()> cancelled = {});

}  // namespace ovelmere
