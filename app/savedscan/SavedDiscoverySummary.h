#pragma once

#include <cstdint>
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

struct Result {
    std::vector<QJsonObject> roots{};  // in header order
    double overallElapsedSeconds = 0;
    int64_t batchesEmitted = 0;  // also the batches received
    int64_t largestBatchFiles = 0;
};

// The root's stored record with its cloud placeholder sightings completed from the worklist
// (at most 200,000, the truncation flag set when more exist); absent when none is stored.
ScanWorklistStore::Result<std::optional<QJsonObject>> metrics(const ScanWorklistStore& store, const std::string& root);

// One record per root of the header. `emptyRecord` stands for a root without a stored record.
// With `confirmDrives`, a root whose drive cannot be confirmed carries the reason as both its
// incomplete and its not-walked reason.
ScanWorklistStore::Result<Result> savedDiscoveryResult(const ScanWorklistStore& store, bool confirmDrives,
                                                       const QJsonObject& emptyRecord);

}  // namespace SavedDiscoverySummary

}  // namespace ovelmere
