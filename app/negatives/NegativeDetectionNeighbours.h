#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/savedscan/ScanSavedFollowUpRecords.h"

namespace ovelmere::negatives {

// The search-index builder's readiness, as one snapshot.
struct SearchIndexReadiness {
    bool building = false;
    bool passPending = false;
    bool pausedByUser = false;
    bool lastRunFailed = false;
    bool modelUnavailable = false;
    bool waitingForChain = false;
    bool notReady = false;
};

// The saved scan's analysis stage, when it belongs to the current catalogue binding.
enum class SavedScanAnalysisStage { importing, awaitingSearch, awaitingNegatives };

// The answer of intelligent culling's RAW+JPEG partner repair for the film-negative step.
struct PartnerRepairAnswer {
    std::optional<int64_t> savedCount{};
    std::optional<std::string> failure{};
};

// What the film-negative service reads of, and asks from, the other services. Every hook may be
// left empty: an empty hook stands for a service that does not exist in this build, which is
// idle, holds nothing back and owes nothing. Main thread.
struct NegativeDetectionNeighbours {
    // Search index.
    std::function<bool()> searchIndexIsBuilding{};
    std::function<bool()> searchIndexLiveRunIsUserInitiated{};
    std::function<SearchIndexReadiness()> searchIndexReadiness{};
    std::function<void(bool byUser)> pauseSearchIndex{};
    std::function<void(bool userInitiated)> startSearchIndex{};
    // The folder the search model is read from; a pass that leaves photos outside the index
    // names the model files missing there.
    std::function<std::optional<std::filesystem::path>()> searchModelsFolder{};
    // Face index.
    std::function<bool()> faceIndexIsBuilding{};
    std::function<bool()> faceIndexLastRunWasCancelled{};
    std::function<void()> cancelFaceIndexBuild{};
    std::function<void(bool userInitiated)> startFaceIndex{};
    // Read when the launch decides, after restored preferences were replayed.
    std::function<bool()> faceIndexModelRetryOwed{};
    // Intelligent culling.
    std::function<bool()> cullingIsAnalyzing{};
    std::function<bool()> cullingLastRunFailedOrCancelled{};
    std::function<QCoro::Task<PartnerRepairAnswer>(std::string detectorVersion, bool userInitiated)>
        repairRawPartnerResults{};
    // Backup, restore, whole-machine jobs and the editor's catalogue writers.
    std::function<bool()> backupOrRestoreInProgress{};
    std::function<bool()> wholeMachineJobRunning{};
    std::function<bool()> catalogueMutationInProgress{};
    // Waits for editor saves and catalogue writers to be idle; false when it gave up.
    std::function<QCoro::Task<bool>()> acquireDeferredWriterAdmission{};
    std::function<void()> releaseDeferredWriterAdmission{};
    // The saved-scan follow-up.
    std::function<bool(bool wholeMachineJobRunning)> savedScanHoldsAutomaticPasses{};
    std::function<std::optional<CompletionTicket>()> pendingNegativesTicket{};
    std::function<void()> markNegativesStarted{};
    std::function<QCoro::Task<void>(CompletionTicket ticket, bool succeeded, std::string message)> finishNegativesStep{};
    std::function<QCoro::Task<void>()> noteWholeCatalogueNegativeWalkEnded{};
    std::function<std::optional<SavedScanAnalysisStage>()> savedAnalysisStage{};
    std::function<bool()> bindingIsInvalidating{};
    std::function<std::optional<ScanCatalogueBindingValue>()> bindingBaseline{};
    // The processing status's saved last results.
    std::function<void(bool wholeCatalogue, bool cancelled, bool failed, int64_t complete, int64_t detected)>
        recordLastResult{};
};

}  // namespace ovelmere::negatives
