#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/operationlog/records/OperationLogRecords.h"
#include "app/scan/reading/ScanRecords.h"

namespace ovelmere {

// The warnings kept for one pass: at most 500, the rest only counted.
struct VideoSubstitutionWarningCap {
    static constexpr size_t limit = 500;
    std::vector<OperationLogEvent> events{};
    int64_t rowsSuppressed = 0;
    void append(std::vector<OperationLogEvent> more);
};

// One warning per substituted value, in bit order.
std::vector<OperationLogEvent> videoSubstitutionEvents(const std::string& path, VideoMetadataSubstitutions substitutions);

// The row that reports the warnings beyond the cap; empty below 1.
std::vector<OperationLogEvent> videoWarningOverflowEvents(int64_t suppressed);

struct PendingVideoWarning {
    std::string path{};
    VideoMetadataSubstitutions substitutions{};
};

// The events of the pending videos, all of them or only those whose path (compared as
// bytes) is in `restrictedTo`; a path named twice gives its events twice.
std::vector<OperationLogEvent> videoSubstitutionWarnings(const std::vector<PendingVideoWarning>& pending,
                                                         const std::optional<std::vector<std::string>>& restrictedTo);

// The same events as caveats, for videos the catalogue has not confirmed.
std::vector<OperationLogEvent> prefixedVideoWarningEvents(const std::vector<PendingVideoWarning>& pending);

// The "Scan" log line of a scan whose already-cataloged question failed for some batches of
// `place`, so that their files were read again.
std::string scanLookupFailedLine(const std::string& place, int64_t batches, const std::optional<std::string>& firstError);

}  // namespace ovelmere
