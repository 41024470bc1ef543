#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/infrastructure/queues/WriterActivity.h"
#include "app/wholemachine/drives/WholeMachineCloudOffer.h"
#include "app/wholemachine/drives/WholeMachineDriveRows.h"
#include "app/wholemachine/drives/WholeMachineVolumeInventory.h"
#include "app/wholemachine/report/WholeMachineDiscoveryReport.h"
#include "app/wholemachine/report/WholeMachineReportText.h"

namespace ovelmere {

enum class WholeMachineDriveChoice { dontScan, scan, scanAndLookForCatalogs };

// What a drive is doing while the user chooses: being reached, searched for catalogs, or done.
// One chosen drive's access, as the access checks left it.
struct WholeMachineDriveResult {
    std::string rootPath{};
    std::string displayName{};
    WholeMachineGrantStatus status = WholeMachineGrantStatus::notGranted;
    bool isListable = false;
    std::optional<std::string> ledgerRoot{};  // where its saved permission lies
    bool operator==(const WholeMachineDriveResult&) const = default;

    std::string statusLabel() const { return wholeMachineStatusLabel(status, isListable); }
    std::string accessLine() const { return wholeMachineAccessDetail(status, isListable, ledgerRoot); }
};

// A photo library or catalog the search found, as the list shows it.
struct WholeMachineCatalogueCandidate {
    enum class Kind { lightroomCatalog, applePhotosLibrary, unsupported };
    std::string path{};
    std::string displayName{};
    Kind kind = Kind::lightroomCatalog;
    std::string kindLabel{};
    std::string volumeName{};
    std::optional<std::string> modifiedText{};  // the date, already written for the user
    bool isEligible = true;
    std::string detailText{};
    bool operator==(const WholeMachineCatalogueCandidate&) const = default;
};

// What the library importer publishes to the sheet and the strip.
struct WholeMachineLibraryImportProgress {
    std::vector<WholeMachineCatalogueCandidate> candidates{};
    std::set<std::string> selectedPaths{};
    bool isCheckingSelectedAccess = false;
    std::map<std::string, std::string> accessFailures{};  // of the prepared access check
    bool preparedAccessMatchesSelection = true;
    bool isStopRequested = false;
    double progressFraction = 0;
    std::string progressText{};
    int64_t deferredPostImportReads = 0;
    bool operator==(const WholeMachineLibraryImportProgress&) const = default;
};

// What the adding worker publishes to the sheet and the strip.
struct WholeMachineIngestProgress {
    bool isWaitingForWriter = false;
    bool isStopRequested = false;
    double progressFraction = 0;
    std::string progressText{};
    int64_t totalMetadataFailures = 0;
    int64_t membershipChunkFailures = 0;  // summed over the drives
    // The run's tally so far, summed over the drives.
    int64_t added = 0;
    int64_t alreadyInLibrary = 0;
    bool hasCloudPlan = false;
    bool materializeForMissingThumbnails = false;
    int64_t downloadExpectedFiles = 0;
    double downloadFraction = 0;
    bool operator==(const WholeMachineIngestProgress&) const = default;
};

// Everything of a "Scan Everything" run that the sheet and the progress strip read, taken in
// one piece on the main thread. Views keep no state of their own beyond presentation.
struct WholeMachineSheetState {
    DrivesPhase phase = DrivesPhase::idle;
    std::string failureMessage{};
    std::string runID{};
    int64_t textSizePreference = 0;

    std::vector<WholeMachineVolume> volumes{};
    std::set<std::string> selectedRoots{};
    std::vector<WholeMachineDriveResult> results{};
    std::map<std::string, WholeMachineDriveChoice> driveChoices{};
    std::map<std::string, WholeMachineDriveActivity> driveActivity{};
    std::vector<std::string> rootsAwaitingGrant{};
    std::vector<std::string> cloudFoldersNeedingAccess{};
    bool cloudFolderRequestPending = false;

    bool isFindingLibraries = false;
    bool librarySearchFinished = false;
    std::string librarySearchMessage{};
    bool materializeForMissingThumbnails = false;
    bool hasDriveWorkInFlight = false;
    bool backupRestoreBlocksWriters = false;

    int64_t progressCompleted = 0;
    int64_t progressTotal = 0;
    double discoveryProgressFraction = 0;
    std::string discoveryProgressText{};
    bool discoveryIsPartial = false;
    bool discoveryWasCancelled = false;
    std::string discoveryHeadline{};
    std::string discoveryReportText{};
    int64_t panelsPresented = 0;
    int64_t fallbackPanelsPresented = 0;

    bool isStreamingDiscovery = false;
    bool isProcessingFollowUp = false;
    bool runCompletedSuccessfully = false;
    bool currentRunStartedByItself = false;
    bool acceptedRunStopRequested = false;
    bool isDiscoveryCancelRequested = false;
    bool isFinalizingImports = false;
    bool preparingToQuit = false;
    bool isBusy = false;

    std::string savedScanDescription{};
    std::string savedReceiptSummary{};
    bool hasSavedWorklist = false;
    int64_t savedRetryableFileCount = 0;
    bool hasWorkToAdd = false;
    bool canStartNewScan = false;
    bool canResumeSavedScan = false;
    std::vector<std::string> completionMessages{};

    WholeMachineCloudOffer cloudOffer{};
    bool cloudDownloadConsented = false;

    WholeMachineReportKind reportKind = WholeMachineReportKind::none;
    std::string wholeReportText{};

    WholeMachineLibraryImportProgress libraries{};
    WholeMachineIngestProgress ingest{};

    bool operator==(const WholeMachineSheetState&) const = default;
};

// Go's condition while choosing: the catalog search is done and nothing is pending, a drive is
// chosen, and every chosen drive can be read.
bool wholeMachineCanStartScan(const WholeMachineSheetState& state);
// Whether the catalogs at `path` are shown: outside choosing always; while choosing only on a
// drive set to look for catalogs (the longest listed root that holds the path decides).
bool wholeMachineIsLookingForCatalogs(const WholeMachineSheetState& state, const std::string& path);
std::vector<WholeMachineCatalogueCandidate> wholeMachineVisibleCandidates(const WholeMachineSheetState& state);
// The access failures of the ticked libraries only.
std::map<std::string, std::string> selectedAccessFailures(const std::map<std::string, std::string>& failures,
                                                          const std::set<std::string>& selectedPaths);

}  // namespace ovelmere
