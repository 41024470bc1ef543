#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What the status-strip items read of the services that are not built yet, as plain values: the
// least each item needs. The strip container fills them from the services when they exist.

namespace ovelmere {

// One item an unfinished File Import waits on.
struct FileImportWaitingItem {
    int64_t runID = 0;
    std::string itemID{};  // a UUID in text form
    std::string path{};
    std::string message{};
    bool canForget = false;
    bool canTryAgain = false;
    bool isChecking = false;
    bool needsPerson = false;
    bool operator==(const FileImportWaitingItem&) const = default;
};

struct FileImportCarryOnState {
    bool passInFlight = false;              // a carried-on File Import pass runs
    bool passIsFromEarlierOpening = false;  // begun before the application was last closed
    bool operator==(const FileImportCarryOnState&) const = default;
};

struct FolderSyncPreparation {
    int64_t checked = 0;
    int64_t total = 0;
    int64_t currentStartedAtMs = 0;  // when checking the current folder began, ms since 1970
    bool operator==(const FolderSyncPreparation&) const = default;
};

struct FolderSyncSweepState {
    std::optional<FolderSyncPreparation> syncPreparation{};
    std::map<std::string, std::pair<int64_t, int64_t>> changedDirCounts{};  // folder: (added, removed)
    bool operator==(const FolderSyncSweepState&) const = default;
};

enum class FaceSearchPhase { preparing, comparing, finishing, complete };

struct FaceSearchProgressState {
    bool isSearching = false;
    FaceSearchPhase phase = FaceSearchPhase::preparing;
    int64_t comparedReferenceFaces = 0;
    int64_t totalReferenceFaces = 0;
    bool stopRequested = false;
    double startedAtSeconds = 0;  // since 1970

    bool canStop() const
    {
        return isSearching && phase != FaceSearchPhase::finishing && phase != FaceSearchPhase::complete
            && !stopRequested;
    }
    double progressFraction(double nowSeconds) const
    {
        switch (phase) {
        case FaceSearchPhase::preparing: {
            double elapsed = nowSeconds - startedAtSeconds;
            if (!(elapsed > 0))
                elapsed = 0;
            return 0.1 * std::min(0.45 * elapsed, 0.9);
        }
        case FaceSearchPhase::comparing:
            if (totalReferenceFaces < 1)
                return 0.1;
            return 0.1 + 0.8 * double(std::min(totalReferenceFaces, std::max<int64_t>(0, comparedReferenceFaces)))
                             / double(totalReferenceFaces);
        case FaceSearchPhase::finishing: return 0.9;
        case FaceSearchPhase::complete: return 1.0;
        }
        return 0;
    }
    std::string statusLine(const std::string& compared, const std::string& total) const
    {
        if (stopRequested)
            return "Face search: stopping…";
        switch (phase) {
        case FaceSearchPhase::preparing: return "Face search: getting ready…";
        case FaceSearchPhase::comparing:
            return "Face search: compared " + compared + " of " + total + " "
                 + (totalReferenceFaces == 1 ? "reference face" : "reference faces") + "…";
        case FaceSearchPhase::finishing: return "Face search: showing the results…";
        case FaceSearchPhase::complete: return "Face search: done";
        }
        return {};
    }
    bool operator==(const FaceSearchProgressState&) const = default;
};

struct ThumbnailCacheBuildSummary {
    int64_t built = 0;
    int64_t noAccess = 0;
    int64_t volumeAbsent = 0;
    int64_t cloud = 0;
    int64_t failed = 0;
    bool cancelled = false;
    int64_t downloaded = 0;
    int64_t downloadFailed = 0;
    bool operator==(const ThumbnailCacheBuildSummary&) const = default;
};

// A download of cloud-only files, before a thumbnail build or a copy.
struct MaterializeProgress {
    int64_t processedCount = 0;
    int64_t totalCount = 0;
    int64_t bytesDone = 0;
    int64_t bytesTotal = 0;
    bool operator==(const MaterializeProgress&) const = default;
};

struct CopyProgressState {
    int64_t totalFiles = 0;
    int64_t processedFiles = 0;
    bool hasRunningTask = false;
    bool operator==(const CopyProgressState&) const = default;
};

struct ImportInterruptionPending {
    int64_t runId = 0;
    std::string kindToken{};  // "apple_import" for an Apple Photos import, else a Lightroom import
    std::string startedAt{};  // the run's start as the catalogue stored it
    bool operator==(const ImportInterruptionPending&) const = default;
};

enum class SemanticSearchPhase { idle, loadingModel, starting, reading, saving, complete };

struct SemanticSearchOutcome {
    bool isProblem = false;
    std::string message{};
    bool operator==(const SemanticSearchOutcome&) const = default;
};

struct SemanticSearchRunnerState {
    bool isSearching = false;
    bool isShowingCompletion = false;  // finished work shows as done for half a second
    SemanticSearchPhase phase = SemanticSearchPhase::idle;
    uint64_t doneCount = 0;
    uint64_t totalCount = 0;
    bool stopRequested = false;
    std::optional<SemanticSearchOutcome> galleryOutcome{};
    std::optional<SemanticSearchOutcome> browseOutcome{};
    double phaseStartedAtSeconds = 0;
    int segmentIndex = 0;
    int segmentCount = 1;

    double progressFraction(double nowSeconds) const
    {
        if (phase == SemanticSearchPhase::complete)
            return 1.0;
        double elapsed = nowSeconds - phaseStartedAtSeconds;
        if (!(elapsed > 0))
            elapsed = 0;
        double segment = 0;
        switch (phase) {
        case SemanticSearchPhase::idle: segment = 0; break;
        case SemanticSearchPhase::loadingModel: segment = std::min(0.9 * elapsed * 0.125, 0.9) * 0.2; break;
        case SemanticSearchPhase::starting: segment = std::min(0.9 * elapsed * 2, 0.9) * 0.2; break;
        case SemanticSearchPhase::reading:
            segment = totalCount == 0 ? 0.2 : 0.2 + 0.7 * double(std::min(doneCount, totalCount)) / double(totalCount);
            break;
        case SemanticSearchPhase::saving: segment = 0.9; break;
        case SemanticSearchPhase::complete: segment = 1; break;
        }
        const int n = std::max(segmentCount, 1);
        const int finished = std::min(n - 1, std::max(segmentIndex, 0));
        return (segment + finished) / n;
    }
    std::string statusText(const std::string& done, const std::string& total) const
    {
        if (stopRequested)
            return "Stopping the search…";
        switch (phase) {
        case SemanticSearchPhase::idle:
        case SemanticSearchPhase::starting: return "Searching…";
        case SemanticSearchPhase::reading: return totalCount == 0 ? "Searching…" : "Searching… " + done + " of " + total;
        case SemanticSearchPhase::loadingModel: return "Loading the search model…";
        case SemanticSearchPhase::saving: return "Preparing results…";
        case SemanticSearchPhase::complete: return "Search done";
        }
        return {};
    }
    bool operator==(const SemanticSearchRunnerState&) const = default;
};

enum class SemanticSearchTab { gallery, browse };

struct BackupRestoreState {
    bool isBackingUp = false;
    bool isRestoring = false;
    std::string statusText{};
    std::optional<double> progressFraction{};
    int64_t busyEpoch = 0;
    bool hasCancellation = false;  // the running backup carries a cancel flag
    bool operator==(const BackupRestoreState&) const = default;
};

struct StackSplitState {
    bool isRunning = false;
    uint64_t totalStacks = 0;
    uint64_t splitStacks = 0;
    bool operator==(const StackSplitState&) const = default;
};

struct SinglePhotoDownloadState {
    std::string name{};
    int64_t bytesDone = 0;
    int64_t bytesTotal = 0;
    bool isCancelRequested = false;
    // The line the strip shows for the first download ("Downloading IMG_1.jpg (5 MB) + 1 more…"),
    // the seconds its bar fills over and when it started; no line: the name alone.
    std::string stripLabel{};
    double estimatedSeconds = 10;
    int64_t startedAtMilliseconds = 0;  // since 1970, UTC
    bool operator==(const SinglePhotoDownloadState&) const = default;
};

}  // namespace ovelmere
