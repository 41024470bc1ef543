#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QJsonObject>

#include "app/savedscan/ScanWorklistStore.h"

namespace ovelmere {

// The per-drive discovery records a saved scan's walk sealed into its worklist, rebuilt as the
// whole-machine scan would have built them in one go. Records stay in their JSON form here; the
// whole-machine scan owns their type and decodes them. Every call blocks on the worklist.
namespace SavedDiscoverySummary {

inline constexpr size_t kSightingBound = 200'000;

// How the owner of the record type reads a stored record: `check` answers why a decoded record
// cannot stand (a negative counter, a value it cannot decode), or nothing; `emptyRecord` stands
// for a root without a stored record.
struct RecordForm {
    QJsonObject emptyRecord{};
    std::function<std::optional<ScanWorklistStore::Failure>(const QJsonObject& record)> check{};
};

struct Result {
    std::vector<QJsonObject> roots{};  // in header order
    double overallElapsedSeconds = 0;
    int64_t batchesEmitted = 0;  // also the batches received
    int64_t largestBatchFiles = 0;
};

// The root's stored record with its cloud placeholder sightings completed from the worklist
// (at most 200,000, the truncation flag set when more exist; a path the record already lists is
// not listed twice); absent when none is stored.
ScanWorklistStore::Result<std::optional<QJsonObject>> metrics(const ScanWorklistStore& store, const std::string& root,
                                                              const RecordForm& form);

// One record per root of the header. A root whose folders are all looked through loses the
// stop marks of an earlier run. With `confirmDrives`, a root whose drive cannot be confirmed
// carries the reason as both its incomplete and its not-walked reason; library sightings are
// refreshed from the drive unless a selection was accepted (no file here is ever dataless).
ScanWorklistStore::Result<Result> savedDiscoveryResult(const ScanWorklistStore& store, bool confirmDrives,
                                                       const RecordForm& form);

}  // namespace SavedDiscoverySummary

}  // namespace ovelmere
