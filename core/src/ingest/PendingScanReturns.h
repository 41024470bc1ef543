#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "ingest/ImageMetadata.h"
#include "sql/Connection.h"
#include "support/Expected.h"

namespace ovelmere::core {

// A file a scan found at the path of a removed photo, parked until it is identified.
using api::PendingScanReturn;

// A parked return whose row could not be read, with what of it could.
using api::SetAsideScanReturn;
using api::PendingReturnPage;

// The largest page read by one statement.
inline constexpr uint32_t kMaxReturnPage = 1024;

inline constexpr std::string_view kInvalidScanReturnPage = "Invalid scan return page";
inline constexpr std::string_view kScanReturnPageReadFailure =
    "The returning photos could not be read, so the saved scan is not finished yet.";

// The next page of returns of one binding and scan after `afterTicket`, in ticket order.
// Rows that cannot be read are set aside (and counted under "pending_scan_returns_after"),
// and a page made only of them is read past, so the walk always moves forward. A failure
// answers errorMessage (and errorDetail for a failed read) with no returns.
PendingReturnPage pendingScanReturnsAfterImpl(Connection& connection, const std::string& binding,
                                              const std::string& scanId, int64_t afterTicket, uint32_t limit);

// What the application saw of a file at one moment.
using api::ScanReturnFileFacts;

// `before`: facts before the metadata was read; `after`: facts after reading; `label`: the metadata read.
using api::ObservedScanReturn;
using api::ScanReturnDisposition;
using api::ScanReturnOutcome;
using api::PendingReturnResult;

// Settles observed returns of the scan `scanId` in one transaction, all or nothing: a
// settled file is inserted (with the removed photo's curation when it is the same
// photograph) and its ticket closed; a changed file is parked again under a new ticket.
Expected<std::vector<ScanReturnOutcome>> finishScanReturns(Connection& connection, const std::string& binding,
                                                           const std::string& scanId,
                                                           const std::vector<ObservedScanReturn>& observations);

}  // namespace ovelmere::core
