#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QJsonObject>

#include "app/operationlog/records/OperationLogRecords.h"

namespace ovelmere {

// One chosen drive of a running scan as the sheet shows it.
struct InMemoryDriveLine {
    enum class Phase { waiting, scanning, finished, stopped, notFinished, notScanned };
    std::string name{};
    Phase phase = Phase::waiting;
    int64_t added = 0;
    double share = 0;  // 0 to 1
    bool operator==(const InMemoryDriveLine&) const = default;
};

// The counters of one drive of an ingest run; the key is `rootPath`.
struct WholeMachineIngestDriveTally {
    std::string rootPath{};
    std::string displayName{};
    int64_t directories = 0;
    int64_t candidates = 0;
    int64_t skippedAlreadyCatalogued = 0;
    int64_t extracted = 0;
    int64_t inserted = 0;
    int64_t stagedReturns = 0;
    int64_t unprovedInputs = 0;
    int64_t skippedCloudOnly = 0;
    int64_t skippedDamaged = 0;
    int64_t skippedUnclassifiedCloud = 0;
    int64_t failed = 0;
    int64_t metadataFailures = 0;
    int64_t membershipChunkFailures = 0;
    std::optional<std::string> membershipFailureSample{};
    int64_t yieldedToEditorSave = 0;
    int64_t downloadAttempted = 0;
    int64_t downloadHealed = 0;
    int64_t downloadBytesHealed = 0;  // saturating
    int64_t downloadFailed = 0;
    int64_t downloadTimedOut = 0;
    int64_t downloadCancelled = 0;
    int64_t downloadStillPlaceholder = 0;
    std::optional<std::string> incompleteReason{};
    bool operator==(const WholeMachineIngestDriveTally&) const = default;
};

// The user's consent, given at Go, to download cloud-only files of some drives.
struct WholeMachineCloudDownloadPlan {
    std::set<std::string> consentedRoots{};
    int64_t expectedFiles = 0;
    int64_t expectedBytes = 0;
    bool operator==(const WholeMachineCloudDownloadPlan&) const = default;

    // {"consentedRoots", "expectedFiles", "expectedBytes"}; reading needs all three.
    QJsonObject toJson() const;
    static std::optional<WholeMachineCloudDownloadPlan> fromJson(const QJsonObject& object);
};

// Thumbnails a run could not make again: every one counted, at most 24 with a line.
struct SavedThumbnailRepairReport {
    static constexpr size_t kDetailLines = 24;
    int64_t count = 0;
    std::vector<std::string> details{};
    // One pass's failures by path: lines for the first paths in plain text order while room is left.
    void absorb(const std::map<std::string, std::string>& failures);
};

// Rows for files that could not be read: at most 500 listed, the rest counted.
struct WholeMachineUnreadableFileRows {
    std::vector<OperationLogEvent> events{};
    int64_t unlistedCount = 0;
};

// What an ingest run leaves for the report and the run summary once it has ended: the
// per-drive tallies in run order, its texts and its outcome. Copied out of
// `WholeMachineGeneralIngest` by the coordinator when the run ends.
struct WholeMachineIngestOutcome {
    std::vector<WholeMachineIngestDriveTally> tallies{};
    std::string completionHeadline{};
    std::string completionReportText{};
    std::string technicalReportText{};
    OperationLogOutcome outcome = OperationLogOutcome::completed;
    std::optional<std::string> failure{};  // the text of the error that ended the run
    bool stopRequested = false;
    std::map<std::string, std::string> savedBlockedRoots{};
    int64_t foldersDrainedOnStop = 0;
    bool operator==(const WholeMachineIngestOutcome&) const = default;
};

// Sums over tallies; each plain, except the byte sum, which saturates.
int64_t wholeMachineTallySum(const std::vector<WholeMachineIngestDriveTally>& tallies,
                             int64_t WholeMachineIngestDriveTally::*field);

}  // namespace ovelmere
