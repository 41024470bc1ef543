#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ovelmere::platform {
class Preferences;
}

namespace ovelmere::negatives {

// The complete and detected counts of the film-negative look after a saved scan, carried from
// pass to pass and across launches, tied to one catalogue and, once issued, one follow-up ticket.
// Stored under "negativeDetectionScanLookTotal".
struct NegativeScanLookTotal {
    std::string catalogIncarnation{};
    std::string catalogFileIdentity{};
    std::optional<std::string> jobID{};
    std::optional<int64_t> generation{};
    int64_t completeCount = 0;
    int64_t detectedCount = 0;

    static constexpr char kPreferenceKey[] = "negativeDetectionScanLookTotal";

    // Nothing when missing or malformed, or when a count is negative.
    static std::optional<NegativeScanLookTotal> load(const platform::Preferences& preferences);
    void save(platform::Preferences& preferences) const;

    enum class Mode { none, continueLook, fresh, ticket };
    // The starting total of a pass for the chosen mode (`ticketJobID` and `ticketGeneration`
    // only for the ticket mode) against the catalogue binding's baseline.
    static std::optional<NegativeScanLookTotal> starting(const std::optional<NegativeScanLookTotal>& stored, Mode mode,
                                                         const std::string& incarnation, const std::string& fileIdentity,
                                                         const std::string& ticketJobID = {},
                                                         int64_t ticketGeneration = 0);
    bool operator==(const NegativeScanLookTotal&) const = default;
};

}  // namespace ovelmere::negatives
