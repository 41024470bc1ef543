#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovelmere {

struct WholeMachineScanSummaryLeftOutDrive {
    std::string name{};
    std::string reason{};  // user wording of why it was not looked through
    bool operator==(const WholeMachineScanSummaryLeftOutDrive&) const = default;
};

struct WholeMachineScanSummaryUnfinishedDrive {
    std::string name{};
    int64_t foldersNotOpened = 0;
    bool operator==(const WholeMachineScanSummaryUnfinishedDrive&) const = default;
};

// How one "Scan Everything" run ended; kept in the completion snapshot so that the report of a
// saved scan can be written again after a relaunch.
struct WholeMachineScanSummary {
    int64_t drivesTotal = 0;
    int64_t drivesLookedThrough = 0;
    double elapsedSeconds = 0;
    bool everyDriveFinished = false;
    bool stoppedEarly = false;
    bool stoppedByUser = false;
    std::optional<std::string> stopCause{};
    std::vector<std::string> drivesNotReached{};
    std::vector<WholeMachineScanSummaryLeftOutDrive> drivesLeftOut{};
    std::vector<WholeMachineScanSummaryUnfinishedDrive> drivesNotFinished{};
    int64_t photosToReadAgain = 0;
    std::optional<int64_t> addedFromLibraries{};
    std::optional<int64_t> addedFromDrives{};
    bool hadLibraries = false;
    bool isResumedRun = false;
    bool operator==(const WholeMachineScanSummary&) const = default;
};

// What the summary takes from the adding worker, the library importer and the coordinator.
struct WholeMachineSummarySources {
    std::optional<std::string> metadataStopReason{};
    bool hasLastSavedFailure = false;
    bool ingestStopRequested = false;
    int64_t inserted = 0;           // summed over the drives' tallies
    int64_t metadataFailures = 0;   // summed over the drives' tallies
    std::string librariesReportText{};
    std::optional<int64_t> addedByLibrariesThisRun{};
    bool acceptedRunStopRequested = false;
    bool preparingToQuit = false;
    bool currentRunIsResume = false;
};

struct WholeMachineDiscoveryResult;

// The summary of a run that adds photos, made when its discovery ends.
WholeMachineScanSummary wholeMachineMakeScanSummary(const WholeMachineDiscoveryResult& discovery,
                                                    const WholeMachineSummarySources& sources);

// Compact JSON text; absent optionals are left out.
std::string encodeScanSummary(const WholeMachineScanSummary& summary);
// Every key may be missing (older snapshots); a key of the wrong JSON type fails the whole read,
// and so does text that is not a JSON object. Unknown keys are ignored.
std::optional<WholeMachineScanSummary> decodeScanSummary(const std::string& text);

// "less than a second", "1 minute", "2 hours 30 minutes"; "an unknown time" when not finite or
// negative.
std::string wholeMachineDurationText(double seconds);

}  // namespace ovelmere
