#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovelmere {

// The growth of the core's failure counters during one focus run.
struct FailureCounterDelta {
    uint64_t unreadRecordCount = 0;
    std::string unreadRecordSites{};  // "name: growth", sorted by name, joined with ", "
    uint64_t failedLookupCount = 0;   // counters ending in ".query_failed"
    std::string failedLookupSites{};
};

// The texts that explain a focus run that could not read part of the catalogue.
namespace FocusWorkSetFailureReport {

// The short phrase of a failure stage for the status lines.
std::string focusAnalysisFailureText(const std::optional<std::string>& stage);
// The diagnostic of a work-set page the catalogue could not read.
std::string workSetUnreadableText(const std::optional<std::string>& catalogueDetail);
FailureCounterDelta failureCounterDelta(const std::vector<std::string>& beforeNames,
                                        const std::vector<uint64_t>& beforeValues,
                                        const std::vector<std::string>& afterNames,
                                        const std::vector<uint64_t>& afterValues);
std::string catalogueReadReport(uint64_t workSetUnreadable, const FailureCounterDelta& delta);

}  // namespace FocusWorkSetFailureReport

}  // namespace ovelmere
