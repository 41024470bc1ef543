/*
 * Groups progress counters, phases and last-run summaries into structs whose defaults describe a
 * service at rest, and puts small derived readings, such as fractions and busy flags, beside the
 * fields they come from. ProcessingStatusContent reads them from a snapshot to decide which stages
 * are active and what their rows receive. An empty optional stands for "nothing to report", which
 * differs from a zero count or an empty text. Each struct has a defaulted operator==, so a newly
 * added field takes part in comparisons without further work.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "app/operationlog/records/StripServiceStates.h"

// The state the processing status reads of each long-running service, as plain values. A
// service that exists publishes its state into `ProcessingStatusSources`; a service that is not
// built yet publishes nothing, and the rows and strip items that read it stay hidden.

namespace ovelmere {

struct FolderScanState {
    bool isScanning = false;
    // A requested pause takes the folder stage out of activeStages() at once, while
    // applicationHasActiveWork() goes on counting the scan until isScanning turns false.
    bool isPauseRequested = false;
    int64_t processedFiles = 0;
    int64_t totalFiles = 0;
    std::optional<double> estimatedSecondsRemaining{};
    bool operator==(const FolderScanState&) const = default;
};

// Three flags can each make the builder active: preparing records, resolving records and building.
// The check counts (completed of recordsTotal) and the thumbnail counts (built of total) are
// separate pairs, each with its own fraction.
struct ThumbnailBuilderState {
    bool isBuilding = false;
    bool isPreparingRecords = false;
    bool isResolvingRecords = false;
    // While this is true the thumbnails stage is not listed as active and isBuilding alone does
    // not count against idle sleep. isActive() ignores it, so hasWorkInProgress() still sees a
    // waiting builder as pending work.
    bool preparationWaitingForWriter = false;
    int64_t preparationCompleted = 0;
    int64_t preparationTotal = 0;
    int64_t completed = 0;      // files checked
    int64_t recordsTotal = 0;   // files to check
    int64_t built = 0;          // thumbnails made
    int64_t total = 0;          // thumbnails expected
    int64_t writeFailures = 0;
    std::optional<std::string> lastFailureMessage{};  // the message of the last failure notice

    bool isActive() const { return isBuilding || isPreparingRecords || isResolvingRecords; }
    // No files to check counts as a finished check, so the result is 1.0 and the division by zero
    // is avoided. Otherwise 30 of 120 gives 0.25, and a count that runs past its total stays at
    // 1.0.
    double checkFraction() const
    {
        return recordsTotal < 1 ? 1.0 : std::min(double(completed) / double(recordsTotal), 1.0);
    }
    // Without an expected total the answer depends on whether anything was made: 0 built gives 0.0
    // and 3 built gives 1.0. With a total of 200, 50 built gives 0.25 and 210 built is capped at
    // 1.0.
    double progressFraction() const
    {
        if (total < 1)
            return built >= 1 ? 1.0 : 0.0;
        return std::min(double(built) / double(total), 1.0);
    }
    bool operator==(const ThumbnailBuilderState&) const = default;
};

// The import from removable storage (a memory card or a camera).
struct RemovableImportState {
    bool isRunning = false;
    bool operator==(const RemovableImportState&) const = default;
};

// The plan behind the "Build Thumbnails" sheet.
struct ThumbnailBuildPlanState {
    bool isMaterializing = false;  // online-only originals are downloaded for thumbnails
    MaterializeProgress download{};  // that download's files and bytes
    bool operator==(const ThumbnailBuildPlanState&) const = default;
};

struct ThumbnailCacheBuilderState {
    bool isBuilding = false;
    int64_t totalFiles = 0;
    int64_t completedFiles = 0;
    int64_t builtCount = 0;
    int64_t noAccessSkipped = 0;
    int64_t volumeAbsentSkipped = 0;
    int64_t cloudSkipped = 0;
    std::optional<ThumbnailCacheBuildSummary> lastBuildSummary{};  // kept until dismissed
    bool operator==(const ThumbnailCacheBuilderState&) const = default;
};

// The download of Apple Photos originals kept only in iCloud, before a command reads them.
struct ApplePhotosMaterializeState {
    bool isMaterializing = false;
    int64_t processedCount = 0;
    int64_t totalCount = 0;
    bool operator==(const ApplePhotosMaterializeState&) const = default;
};

enum class CullingPhase { idle, analyzing, groupingSimilarPhotos, cancelling };
enum class SimilarGroupingStage { idle, loadingCandidates, buildingFeatureprints, comparing, writing, complete };

struct CullingSummary {
    int64_t analyzedCount = 0;
    int64_t skippedCount = 0;
    int64_t failedCount = 0;
    bool wasCancelled = false;
    std::optional<std::string> failureMessage{};
    std::optional<std::string> failureStage{};
    bool willResumeAtNextLaunch = false;
    int64_t similarSetAsideCount = 0;
    int64_t similarStackCount = 0;  // similar-photo stacks the pass made
    bool operator==(const CullingSummary&) const = default;
};

// isAnalyzing alone decides whether the culling stage is active; phase and isCancelling do not
// enter into it, so a run being cancelled stays active until that flag drops. The similar-photo
// counters belong to the grouping step and feed progressFraction(), while the first three counts
// feed processedCount().
struct CullingState {
    bool isAnalyzing = false;
    CullingPhase phase = CullingPhase::idle;
    bool isCancelling = false;
    int64_t analyzedCount = 0;
    int64_t skippedCount = 0;
    int64_t failedCount = 0;
    int64_t totalCandidateCount = 0;
    int64_t currentChunkCount = 0;  // photos in the chunk being analysed
    SimilarGroupingStage similarGroupingStage = SimilarGroupingStage::idle;
    int64_t similarCandidateCount = 0;
    int64_t similarFeaturePrintCount = 0;
    int64_t similarComparisonCount = 0;
    int64_t similarComparisonTotal = 0;
    int64_t similarGroupMemberCount = 0;
    std::optional<CullingSummary> lastSummary{};

    // Skipped and failed photos count as processed too: 80 analysed, 15 skipped and 5 failed make
    // 100.
    int64_t processedCount() const { return analyzedCount + skippedCount + failedCount; }
    // The grouping's progress where its stage has one.
    std::optional<double> progressFraction() const
    {
        // An unknown or zero total yields no value instead of 0.0, so a caller can tell "no
        // progress to show" from "just begun".
        auto ratio = [](int64_t done, int64_t total) -> std::optional<double> {
            if (total < 1)
                return std::nullopt;
            return std::min(double(done) / double(total), 1.0);
        };
        switch (similarGroupingStage) {
        case SimilarGroupingStage::buildingFeatureprints: return ratio(similarFeaturePrintCount, similarCandidateCount);
        case SimilarGroupingStage::comparing:
        // Writing goes on using the comparison counters, so the fraction does not change its basis
        // between the two stages; 45 of 60 comparisons gives 0.75 in either.
        case SimilarGroupingStage::writing: return ratio(similarComparisonCount, similarComparisonTotal);
        // Idle, loading candidates and complete have no fraction, and a stage added to the enum
        // has none either until it gets a case here.
        default: return std::nullopt;
        }
    }
    bool operator==(const CullingState&) const = default;
};

struct FaceIndexSummary {
    int64_t embeddedCount = 0;
    int64_t missingThumbnailCount = 0;
    int64_t missingSourceCount = 0;
    int64_t decodeFailedCount = 0;
    int64_t cropFailedCount = 0;
    int64_t embeddingFailedCount = 0;
    std::string storeStatus{};
    std::string storeMessage{};
    // Unsigned, unlike the counts around it: mixing it with them in a comparison or subtraction
    // converts the signed side, so a negative intermediate result would turn into a huge number.
    uint64_t totalStoredCount = 0;
    bool wasCancelled = false;
    int64_t modelUnavailableFaceCount = 0;
    bool operator==(const FaceIndexSummary&) const = default;
};

struct FaceIndexState {
    bool isBuilding = false;
    int64_t processedFaces = 0;
    int64_t totalFaces = 0;
    int64_t embeddedFaces = 0;
    std::optional<FaceIndexSummary> lastSummary{};
    bool operator==(const FaceIndexState&) const = default;
};

enum class SearchIndexRunOutcome { clean, cancelled, failed };
enum class SearchIndexPhase { idle, finding, loadingModel, indexing };

struct SearchIndexSummary {
    SearchIndexRunOutcome outcome = SearchIndexRunOutcome::clean;
    int64_t candidateCount = 0;
    int64_t attemptedCount = 0;
    int64_t storedCount = 0;
    int64_t missingThumbnailCount = 0;
    int64_t unreadableThumbnailCount = 0;
    int64_t embeddingFailedCount = 0;
    std::optional<std::string> failureMessage{};
    int64_t droppedRemovedCount = 0;
    bool operator==(const SearchIndexSummary&) const = default;
};

// Building and working are told apart here. A build with pausedFor set is not active work, but
// isPerformingRebuildWork makes the search stage active whatever the other two say.
struct SearchIndexState {
    bool isIndexOwed = false;
    bool isBuilding = false;
    SearchIndexPhase phase = SearchIndexPhase::idle;
    bool isCancelling = false;
    std::optional<std::string> pausedFor{};
    int64_t totalCount = 0;
    int64_t processedCount = 0;
    std::optional<std::string> lastFailureNotice{};
    std::optional<SearchIndexSummary> lastSummary{};
    bool isWaitingForChain = false;
    bool isRebuilding = false;
    bool isPerformingRebuildWork = false;
    bool reachedIndexingStep = false;  // the current pass reached its indexing step
    // A note of the process that the description model could not be used; read under the builder's lock.
    std::optional<std::string> modelUnavailableNote{};
    std::string currentModelStamp{};

    // Gives a count only when something is really left over after indexing began: 480 of 500
    // processed gives 20, and 500 of 500 gives no value, not 0. Before the indexing step it has no
    // value even if processedCount is below totalCount.
    std::optional<int64_t> notIndexedCount() const
    {
        if (reachedIndexingStep && processedCount < totalCount)
            return totalCount - processedCount;
        return std::nullopt;
    }
    bool operator==(const SearchIndexState&) const = default;
};

struct NegativeDetectionSummary {
    std::optional<std::string> notice{};
    std::optional<std::string> failureMessage{};
    bool wasCancelled = false;
    std::string message{};  // the service's one-line account of the run
    bool operator==(const NegativeDetectionSummary&) const = default;
};

struct NegativeDetectionState {
    bool isRunning = false;
    bool isCancelling = false;
    // Any value, even an empty text, means the run is paused: the stage leaves the active set
    // while isRunning may stay true.
    std::optional<std::string> pausedFor{};
    bool holdsFaceIndexPaused = false;
    bool holdsSearchIndexPaused = false;
    int64_t completeCount = 0;
    int64_t detectedCount = 0;
    int64_t unreadableCount = 0;
    int64_t failedCount = 0;
    int64_t totalCandidateCount = 0;
    std::optional<NegativeDetectionSummary> lastSummary{};

    // detectedCount is left out of the sum. With 90 complete, 4 unreadable and 1 failed the result
    // is 95, whatever number was detected.
    int64_t checkedCount() const { return completeCount + unreadableCount + failedCount; }
    bool operator==(const NegativeDetectionState&) const = default;
};

// The order matters: activeStages() and applicationHasActiveWork() cast the phase to int and treat
// everything from preparing to cataloguingSidecars as importing. A new working phase has to stand
// between those two, and a new resting or final phase outside them.
enum class LightroomPhase {
    idle, preparing, importingImages, importingVideos, importingKeywords, importingCollections,
    importingSmartCollections, liftingPreviews, cataloguingSidecars, done, cancelled, failed
};

struct LightroomImportState {
    LightroomPhase phase = LightroomPhase::idle;
    std::string failureMessage{};
    std::string catalogName{};
    int64_t total = 0;
    int64_t processed = 0;
    int64_t insertedImages = 0;
    int64_t updatedImages = 0;
    int64_t insertedVideos = 0;
    int64_t updatedVideos = 0;
    int64_t sidecarsCatalogued = 0;
    int64_t sidecarsUpdated = 0;
    // Once this is set, activeStages() stops looking at the phase and follows
    // isPerformingPostImportWork, so preparation that is merely waiting does not show as active.
    bool isPreparingPostImport = false;
    bool isPerformingPostImportWork = false;
    bool operator==(const LightroomImportState&) const = default;
};

// Read as a numeric range as well: preparing to importingAlbums is work, and idle, done, cancelled
// and failed lie outside it. Reordering the names changes which phases count as active.
enum class ApplePhotosPhase {
    idle, preparing, importingAssets, removingSharedAlbumRecords, liftingThumbnails, importingKeywords,
    importingAlbums, done, cancelled, failed
};

struct ApplePhotosImportState {
    ApplePhotosPhase phase = ApplePhotosPhase::idle;
    std::string failureMessage{};
    std::string libraryName{};
    int64_t total = 0;
    int64_t processed = 0;
    int64_t insertedAssets = 0;
    int64_t updatedAssets = 0;
    bool operator==(const ApplePhotosImportState&) const = default;
};

// phaseIsActive() and isBusy() name their phases one by one, so order carries no meaning there,
// but a new working phase must be added to them by hand.
enum class WholeMachinePhase {
    idle, loading, choosing, granting, discovering, done, importingLibraries, ingesting, finished, failed
};

// Combines the discovery, the library orchestrator and the general ingest in one value. They can
// be in different conditions at once, which is why the phase alone does not tell whether work is
// going on.
struct WholeMachineState {
    WholeMachinePhase phase = WholeMachinePhase::idle;
    std::string failureMessage{};
    bool isFindingLibraries = false;
    bool isProcessingFollowUp = false;
    int64_t progressCompleted = 0;
    int64_t progressTotal = 0;
    std::string discoveryProgressText{};
    double discoveryProgressFraction = 0;
    std::string discoveryHeadline{};
    bool discoveryIsPartial = false;
    bool isStreamingDiscovery = false;
    bool isShowingDriveLines = false;
    bool runCompletedSuccessfully = false;
    bool hasSavedChoices = false;
    bool jobIsRunning = false;  // the whole-machine job state
    // The library orchestrator.
    int64_t deferredPostImportPreparations = 0;
    // At least one deferred read makes the preparation stage active and counts against idle sleep.
    // Deferred preparations, the field above, only make hasWorkInProgress() true.
    int64_t deferredPostImportReads = 0;
    std::string orchestratorProgressText{};
    double orchestratorProgressFraction = 0;
    // The general ingest.
    bool ingestIsRunning = false;
    bool ingestIsWaitingForWriter = false;
    std::string ingestProgressText{};
    double ingestProgressFraction = 0;
    int64_t ingestProblemCount = 0;

    // Idle, choosing, done, finished and failed are the phases that do not count.
    bool phaseIsActive() const
    {
        return phase == WholeMachinePhase::loading || phase == WholeMachinePhase::granting
            || phase == WholeMachinePhase::discovering || phase == WholeMachinePhase::importingLibraries
            || phase == WholeMachinePhase::ingesting;
    }
    // Narrower than phaseIsActive() about phases, since discovering counts only when choices were
    // saved, but wider in that follow-up processing makes it true in any phase.
    bool isBusy() const
    {
        return phase == WholeMachinePhase::importingLibraries || phase == WholeMachinePhase::ingesting
            || isProcessingFollowUp || (phase == WholeMachinePhase::discovering && hasSavedChoices);
    }
    // An unknown total reads as 0.0, the opposite of ThumbnailBuilderState::checkFraction(), which
    // reads it as complete.
    double progressFraction() const
    {
        return progressTotal < 1 ? 0.0 : std::min(double(progressCompleted) / double(progressTotal), 1.0);
    }
    bool operator==(const WholeMachineState&) const = default;
};

enum class SavedScanStage { importing, awaitingSearch, awaitingNegatives };

// The saved Scan Everything follow-up and the catalogue binding it belongs to.
struct SavedScanState {
    // This flag makes the scan stage active on its own, even when no whole-machine state is
    // published.
    bool materializationLive = false;              // a current ticket prepares missing thumbnails
    bool bindingIsInvalidating = false;
    std::optional<SavedScanStage> savedAnalysisStage{};  // only a stage of the current catalogue
    bool operator==(const SavedScanState&) const = default;
};

}  // namespace ovelmere
