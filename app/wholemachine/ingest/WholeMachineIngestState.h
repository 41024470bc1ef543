#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/scan/reading/OperationLogEvents.h"
#include "app/wholemachine/ingest/WholeMachineIngestRecords.h"

namespace ovelmere {

// The published state of `WholeMachineGeneralIngest`: what the sheet, the strip and the report
// read while a run goes on and after it ended, until the next run clears it.
struct WholeMachineIngestState {
    bool isRunning = false;
    bool isWaitingForWriter = false;
    bool isStopRequested = false;
    double progressFraction = 0;
    std::string progressText{};
    std::vector<WholeMachineIngestDriveTally> tallies{};
    std::string completionHeadline{};
    std::string completionReportText{};
    std::optional<std::string> metadataStopReason{};
    std::optional<std::string> metadataStopDetail{};
    std::optional<std::string> lastSavedFailure{};
    std::vector<OperationLogEvent> metadataFailureRows{};
    int64_t foldersDrainedOnStop = 0;
    bool stoppedForWriterAdmission = false;
    int64_t expectedCandidates = 0;
    int64_t seenCandidates = 0;
    std::map<std::string, std::string> savedBlockedRoots{};
    // Drives of a streaming walk that it walked through and whose listed files were all taken.
    std::set<std::string> drainedRoots{};
    std::optional<WholeMachineCloudDownloadPlan> cloudPlan{};
    bool materializeForMissingThumbnails = false;
    // The size each cloud file of a saved scan had when its download was approved; absent, every
    // file may be downloaded.
    std::optional<std::map<std::string, int64_t>> savedCloudLimits{};
    std::optional<int64_t> materializeLogRunId{};
    std::vector<OperationLogEvent> materializeLogEvents{};
    int64_t materializeFailureRowsWritten = 0;
    int64_t materializeFailureRowsSuppressed = 0;
    VideoSubstitutionWarningCap videoSubstitutionWarnings{};
    WholeMachineUnreadableFileRows unreadableFileRows{};
    std::vector<OperationLogEvent> readButNotStoredRows{};
    std::optional<std::string> downloadHaltedReason{};
    std::optional<std::string> downloadHaltedDetail{};
    int64_t downloadProcessed = 0;
    int64_t downloadBytesDone = 0;
    int64_t downloadExpectedFiles = 0;
    int64_t downloadExpectedBytes = 0;
    std::string downloadCurrentName{};

    bool downloadsArePart() const { return cloudPlan.has_value() || materializeForMissingThumbnails; }
    // How far the downloads are against the plan's expectation: 0 without one, never past 1.
    double downloadFraction() const
    {
        if (downloadExpectedFiles < 1)
            return 0;
        return std::min(double(downloadProcessed) / double(downloadExpectedFiles), 1.0);
    }
    int64_t sum(int64_t WholeMachineIngestDriveTally::*field) const { return wholeMachineTallySum(tallies, field); }
    int64_t totalFailures() const
    {
        return sum(&WholeMachineIngestDriveTally::failed) + sum(&WholeMachineIngestDriveTally::metadataFailures);
    }
    int64_t totalSkipped() const
    {
        return sum(&WholeMachineIngestDriveTally::skippedAlreadyCatalogued) +
               sum(&WholeMachineIngestDriveTally::skippedCloudOnly) + sum(&WholeMachineIngestDriveTally::skippedDamaged) +
               sum(&WholeMachineIngestDriveTally::skippedUnclassifiedCloud);
    }
};

}  // namespace ovelmere
