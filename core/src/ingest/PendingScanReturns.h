#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ingest/ImageMetadata.h"
#include "sql/Connection.h"
#include "support/Expected.h"

namespace ovelmere::core {

// A file a scan found at the path of a removed photo, parked until it is identified.
struct PendingScanReturn {
    int64_t ticket = 0;
    std::string scanId{};
    std::string sourceKey{};
    std::string filePath{};
    std::string fileName{};
    std::optional<std::string> fileExtension{};
    uint64_t fileSize = 0;
    int64_t createdTimestamp = 0;
    int64_t modifiedTimestamp = 0;
};

// A parked return whose row could not be read, with what of it could.
struct SetAsideScanReturn {
    std::optional<int64_t> ticket{};
    std::optional<std::string> filePath{};
};

struct PendingReturnPage {
    std::vector<PendingScanReturn> tickets{};
    std::optional<std::string> errorMessage{};
    uint64_t skippedCount = 0;
    std::vector<SetAsideScanReturn> skippedTickets{};
    int64_t nextAfterTicket = 0;
    std::optional<std::string> errorDetail{};
};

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
struct ScanReturnFileFacts {
    std::string sourceIdentity{};
    std::string objectId{};
    uint64_t fileSize = 0;
    int64_t createdTimestamp = 0;
    int64_t modifiedTimestamp = 0;

    bool operator==(const ScanReturnFileFacts&) const = default;
};

struct ObservedScanReturn {
    int64_t ticket = 0;
    std::string scanId{};
    std::string sourceKey{};
    std::string filePath{};
    std::optional<ScanReturnFileFacts> before{};  // facts before the metadata was read
    std::optional<ScanReturnFileFacts> after{};   // facts after reading
    std::optional<ImageMetadata> label{};         // the metadata read
};

enum class ScanReturnDisposition {
    restored,
    differentPhoto,
    savedDateUnknown,
    readPending,
    sourceChanged,
    restaged,
    ticketMismatch,
    alreadyPresent,
    superseded,
};

struct ScanReturnOutcome {
    int64_t ticket = 0;
    ScanReturnDisposition disposition = ScanReturnDisposition::readPending;
    std::optional<int64_t> imageId{};
};

struct PendingReturnResult {
    std::vector<ScanReturnOutcome> outcomes{};
    std::optional<std::string> errorMessage{};
};

// Settles observed returns of the scan `scanId` in one transaction, all or nothing: a
// settled file is inserted (with the removed photo's curation when it is the same
// photograph) and its ticket closed; a changed file is parked again under a new ticket.
Expected<std::vector<ScanReturnOutcome>> finishScanReturns(Connection& connection, const std::string& binding,
                                                           const std::string& scanId,
                                                           const std::vector<ObservedScanReturn>& observations);

}  // namespace ovelmere::core
