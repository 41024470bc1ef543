#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/applephotos/ApplePhotosImportFollowUps.h"
#include "app/applephotos/ApplePhotosImportRun.h"
#include "app/applephotos/ApplePhotosLibraryReader.h"
#include "app/savedscan/ScanSavedChoices.h"

namespace ovelmere {

// The working state one import run shares between its asset pass and its follow-up.
struct ApplePhotosRunState {
    std::filesystem::path library;
    QPointer<ApplePhotosImportCoordinator> coordinator;
    ApplePhotosRunArguments arguments;
    std::shared_ptr<ApplePhotosLibraryReader> reader;
    std::optional<int64_t> runId;
    int64_t eligibleCount = 0;
    int64_t processedAssets = 0;
    int64_t insertedTotal = 0;
    int64_t updatedTotal = 0;
    uint64_t rolledBackTotal = 0;
    std::optional<std::string> firstFailureMessage;
    int64_t localTotal = 0;
    int64_t cloudOnlyTotal = 0;
    int64_t videoTotal = 0;
    bool identitiesComplete = true;
    std::map<std::string, int64_t> pathToImageID;
    std::map<std::string, ApplePhotosLiftAsset> assetsByExternalID;
    // Filled only when the run records thumbnail sources; keyed by file path.
    std::map<std::string, ScanAppleThumbnailAsset> thumbnailAssetsByPath;

    bool stopRequested() const { return arguments.cancelToken && arguments.cancelToken->load(); }
};

// The part of the run after a completed asset pass: cleanup, lift, keywords, albums and the finish.
QCoro::Task<void> finishApplePhotosImport(std::shared_ptr<ApplePhotosRunState> state);
// Appends one event to the run's log (nothing without a run) and waits for it.
QCoro::Task<void> appendRunEvent(std::shared_ptr<ApplePhotosRunState> state, std::string severity,
                                 std::string reasonCode, std::string message);

}  // namespace ovelmere
