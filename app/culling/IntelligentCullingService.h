#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include "app/culling/FileImportCullingReceipts.h"
#include "app/culling/FocusAnalysisRunner.h"
#include "app/culling/FocusRunRecords.h"
#include "app/culling/RawPartnerRepair.h"
#include "app/culling/SimilarPhotoRunner.h"
#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/operationlog/processingstatus/ProcessingServiceStates.h"
#include "app/operationlog/records/OperationLogRecords.h"
#include "app/savedscan/ScanSavedFollowUpRecords.h"
#include "platform/vision/VisionRequests.h"

namespace ovelmere {

namespace platform {
class Preferences;
}
class OperationLogRecorder;
class ProcessingStatusSavedResults;
class SimilarGroupingLedger;

// The one holder of intelligent culling: starts, runs, stops and finishes culling passes (focus
// analysis of the work set, RAW+JPEG partner repair, similar-photo grouping), keeps the owed
// work in "cullingPassPending" and "similarGroupingBackstopPending", and publishes its progress.
// Main thread; every change of its state is announced by changed().
class IntelligentCullingService : public QObject {
    Q_OBJECT
public:
    static constexpr char kPassPendingKey[] = "cullingPassPending";
    static constexpr char kBackstopPendingKey[] = "similarGroupingBackstopPending";
    static constexpr int32_t kPageSize = 200;
    static constexpr int64_t kGroupingCheckpointStep = 25000;

    struct PostSaveAnalysisDebtToken {
        uint64_t generation = 0;
        bool mayClearAfterBoundedAnalysis = false;
        std::vector<QUuid> recoveryRecordIDs{};
    };

    struct FocusAnalysisSummary {
        int64_t analyzedCount = 0;
        int64_t skippedCount = 0;
        int64_t failedCount = 0;
        int64_t totalCandidateCount = 0;
        uint64_t lastUpdatedCount = 0;
        bool wasCancelled = false;
        std::optional<std::string> failureMessage{};
        bool willResumeAtNextLaunch = false;
        std::optional<std::string> failureStage{};
        int64_t similarSetAsideCount = 0;
        int64_t similarStackCount = 0;  // the similar-photo stacks the pass's groupings wrote
        bool operator==(const FocusAnalysisSummary&) const = default;
    };

    struct SimilarPhotoRunOutcome {
        uint64_t written = 0;
        bool verified = false;
        bool freshProof = false;
        int64_t setAside = 0;
    };

    // What the service needs of other areas; empty functions take the defaults noted.
    struct Services {
        platform::Preferences& preferences;
        OperationLogRecorder* operationLog = nullptr;  // none: passes run unrecorded
        std::shared_ptr<platform::VisionRequestHandler> vision{};
        std::function<bool()> backupOrRestoreBusy{};            // default: never
        std::function<bool()> catalogueMutationInProgress{};    // default: never
        // Waits until other catalogue writers are idle; none when refused or, holding nothing, once
        // `cancelled` answers true (the request was stopped or the service is gone). Default:
        // granted at once.
        std::function<QCoro::Task<std::optional<QUuid>>(std::function<bool()> cancelled)> acquireWriterAdmission{};
        std::function<void(QUuid)> releaseWriterAdmission{};
        // Requests the face index and runs `completed` after a run that verified it complete, or
        // `incomplete` (may be empty) with the reason after one that did not; default: the request
        // is logged only and `completed` runs at once.
        std::function<void(std::function<void()> completed, std::function<void(const std::string&, bool)> incomplete)>
            requestVerifiedFaceIndex{};
        std::function<QCoro::Task<bool>(std::vector<QUuid>)> recordTargetedAnalysisCompleted{};  // default: true
        std::function<std::optional<CompletionTicket>(std::string)> completionTicket{};
        std::function<void(CompletionTicket, std::string, bool)> reportSavedScanCulling{};
        ProcessingStatusSavedResults* savedResults = nullptr;
        SimilarGroupingLedger* groupingLedger = nullptr;
        std::function<QCoro::Task<SimilarPhotoRunnerResult>(SimilarPhotoRunRequest)> similarRunner{};
        std::function<int()> focusLaneCount{};
        std::function<bool()> confirmStopPrompt{};  // default: the modal alert of confirmStop()
        // The saved-scan binding; without a baseline no file-import hand-off is admitted.
        std::function<bool()> bindingInvalidating{};
        std::function<std::optional<ScanCatalogueBindingValue>()> bindingBaseline{};
        std::function<bool(const FileImportReservation&)> quitAcceptedForOtherImport{};  // default: never
        // Saved-scan admission for the receipt prune: an id to give back, none when refused.
        std::function<QCoro::Task<std::optional<QUuid>>()> admitSavedScan{};
        std::function<void(QUuid)> releaseSavedScan{};
    };

    explicit IntelligentCullingService(Services services, QObject* parent = nullptr);
    ~IntelligentCullingService() override;

    // Starting. A request that cannot run now is remembered in "cullingPassPending" and
    // followUpWholeCataloguePending, never queued.
    void start(FocusAnalysisScope scope, int32_t pageSize = kPageSize, bool forceGrouping = false,
               bool postSave = false, std::optional<PostSaveAnalysisDebtToken> debt = std::nullopt);
    // The gallery's and browse view's command: a pass over the chosen photos; false for no ids.
    bool startOnSelection(std::vector<int64_t> ids);
    // The application menu's command: a full pass with a full grouping owed.
    void startWholeCatalogueFromMenu();
    // The owed whole-catalogue pass, as the launch and carried-on File Import jobs start it: the
    // full grouping is forced when `similarGroupingBackstop` (the owed grouping, as the caller read it).
    void startOwedPass(bool similarGroupingBackstop);
    void analyzeSavedPhoto(std::vector<int64_t> ids, PostSaveAnalysisDebtToken token, int32_t pageSize = kPageSize);
    void startForSavedScan(std::string jobID, std::function<void()> completion);

    // Stopping.
    bool confirmStop();
    void stop();
    // The status strips' stop command: asks first, or only cancels the grouping while stopping.
    void requestStopFromStatus();
    QCoro::Task<void> stopForTermination();
    void withdrawTerminationIntent();
    void beginTermination();

    // Post-save analysis debt.
    PostSaveAnalysisDebtToken markPassPending(std::vector<QUuid> recoveryRecordIDs,
                                              std::optional<bool> mayClearAfterBoundedAnalysis = std::nullopt);

    // The one line the status views show for the running or last pass; empty when idle with nothing to say.
    std::string statusText() const;
    coreapi::CullingSample cullingSample(const std::string& analysisRunId) const;
    CullingState processingState() const;

    bool isAnalyzing() const { return m_isAnalyzing; }
    bool isCancelling() const { return m_isCancelling; }
    CullingPhase phase() const { return m_phase; }
    int64_t analyzedCount() const { return m_analyzedCount; }
    int64_t skippedCount() const { return m_skippedCount; }
    int64_t failedCount() const { return m_failedCount; }
    int64_t currentChunkCount() const { return m_currentChunkCount; }
    int64_t totalCandidateCount() const { return m_totalCandidateCount; }
    uint64_t lastUpdatedCount() const { return m_lastUpdatedCount; }
    const std::optional<FocusAnalysisSummary>& lastSummary() const { return m_lastSummary; }
    void clearLastSummary();
    bool followUpWholeCataloguePending() const { return m_followUpWholeCataloguePending; }
    bool similarGroupingBackstopPending() const { return preference(kBackstopPendingKey); }
    uint64_t acceptedStopCount() const { return m_acceptedStopCount; }
    uint64_t fileImportCullingAdmissions() const { return m_fileImportCullingAdmissions; }
    bool cancellationRequested() const { return m_cancellationRequested; }
    SimilarGroupingStage similarGroupingStage() const { return m_similar.stage; }
    int64_t similarCandidateCount() const { return m_similar.candidateCount; }
    int64_t similarFeaturePrintCount() const { return m_similar.featurePrintCount; }
    int64_t similarComparisonCount() const { return m_similar.comparisonCount; }
    int64_t similarComparisonTotal() const { return m_similar.comparisonTotal; }
    int64_t similarGroupMemberCount() const { return m_similar.groupMemberCount; }
    bool isGroupingRunning() const { return m_similarRunning; }
    const std::set<int64_t>& visionRetryIDs() const { return m_visionRetryIDs; }
    bool currentRunOwesVisionRetry() const { return m_currentRunOwesVisionRetry; }
    const std::set<uint64_t>& pendingPostSaveAnalysisDebtGenerations() const { return m_pendingDebtGenerations; }
    uint64_t postSaveAnalysisDebtGeneration() const { return m_debtGeneration; }
    bool postSaveAnalysisDebtMayClear() const { return m_debtMayClear; }
    size_t postSaveAdmissionWaiterCount() const { return m_postSaveWaiters.size(); }
    bool terminationIntentActive() const { return m_terminationIntentActive; }
    bool isTerminating() const { return m_isTerminating; }

    int64_t processedCount() const { return m_analyzedCount + m_skippedCount + m_failedCount; }
    std::optional<double> progressFraction() const;

    // A file import hands over its culling: the pass it owes is recorded durably (a receipt and
    // "cullingPassPending") before the hand-off counts as admitted. Starts no pass.
    FileImportCullingAdmission admitFileImportCulling(FileImportAttempt attempt);

    void applySimilarRunnerProgress(const SimilarPhotoRunnerProgress& progress);
    void resetSimilarGroupingProgress();

signals:
    void changed();
    void intelligentCullingDidComplete();
    void similarPhotoStacksDidChange();
    void passEnded();
    void postSaveWaiterEnded(QUuid waiter);

private:
    struct Pass;
    // Stores a value; announces a change only when it differs from the one held.
    template <typename T>
    void assign(T& field, T value)
    {
        if (field == value)
            return;
        field = std::move(value);
        emit changed();
    }
    void announce() { emit changed(); }
    void setPreference(const char* key, bool value);
    bool preference(const char* key) const;

    QCoro::Task<void> writerAdmissionWait(FocusAnalysisScope scope, int32_t pageSize, bool forceGrouping,
                                          bool postSave, std::optional<PostSaveAnalysisDebtToken> debt,
                                          uint64_t snapshot);
    QCoro::Task<void> postSaveAdmissionWaiter(QUuid waiter, FocusAnalysisScope scope, int32_t pageSize,
                                              PostSaveAnalysisDebtToken debt,
                                              std::shared_ptr<AdmissionCancellationToken> cancellation);
    QCoro::Task<void> runPass(int32_t pageSize, std::string runIdentifier, FocusAnalysisScope scope,
                              std::optional<PostSaveAnalysisDebtToken> debt,
                              std::shared_ptr<AdmissionCancellationToken> cancellation);
    QCoro::Task<void> endPass(std::shared_ptr<Pass> pass, OperationLogOutcome outcome, int64_t total, int64_t succeeded,
                              int64_t skipped, int64_t failed, std::string summary);
    void finishPass(const Pass& pass, CullingEnded& ended);
    QCoro::Task<SimilarPhotoRunOutcome> runSimilarGrouping(FocusAnalysisScope scope, bool missingNeighborhoodOnly,
                                                           std::optional<CullingPhase> restorePhase);
    QCoro::Task<void> runSimilarGroupingCheckpointIfDue(int64_t analyzedCount, FocusAnalysisScope scope);
    QCoro::Task<void> samplingLoop(std::string analysisRunId, int64_t runId,
                                   std::shared_ptr<AdmissionCancellationToken> cancellation);
    QCoro::Task<void> requestCancelThenCancel(int64_t jobID, std::shared_ptr<AdmissionCancellationToken> pass,
                                              std::shared_ptr<AdmissionCancellationToken> grouping);
    QCoro::Task<void> settlePostSaveAnalysisDebt(PostSaveAnalysisDebtToken token, bool followUpOwed);
    std::vector<CompletionTicket> takeSavedScanReportTickets();
    void reportToSavedScanTickets(const std::string& text);
    // Cancels every post-save waiter and returns their ids, in order.
    std::vector<QUuid> cancelPostSaveAdmissionWaiters();
    void notifySimilarStacksChanged();
    QCoro::Task<void> pruneFileImportCullingReceipts(nlohmann::json receipts, ScanCatalogueBindingValue binding);

    Services m_services;
    bool m_followUpWholeCataloguePending = false;
    uint64_t m_acceptedStopCount = 0;
    uint64_t m_fileImportCullingAdmissions = 0;
    uint64_t m_debtGeneration = 0;
    bool m_debtMayClear = false;
    std::set<uint64_t> m_pendingDebtGenerations{};
    bool m_isAnalyzing = false;
    int64_t m_analyzedCount = 0;
    int64_t m_skippedCount = 0;
    int64_t m_failedCount = 0;
    int64_t m_currentChunkCount = 0;
    int64_t m_totalCandidateCount = 0;
    uint64_t m_lastUpdatedCount = 0;
    std::optional<FocusAnalysisSummary> m_lastSummary{};
    bool m_isCancelling = false;
    CullingPhase m_phase = CullingPhase::idle;
    SimilarPhotoRunnerProgress m_similar{};
    int64_t m_similarLaneCount = 0;
    std::optional<SimilarPhotoRunnerProgress> m_operationLogGroupingProgress{};
    std::shared_ptr<AdmissionCancellationToken> m_passCancellation{};  // the running pass's task
    std::shared_ptr<AdmissionCancellationToken> m_similarCancellation{};
    bool m_taskRunning = false;
    bool m_similarRunning = false;
    bool m_currentRunGroupingFailed = false;
    int64_t m_currentRunSimilarSetAside = 0;
    std::set<int64_t> m_currentRunStacks{};  // by group id, over the pass's grouping runs
    std::map<QUuid, std::shared_ptr<AdmissionCancellationToken>> m_postSaveWaiters{};
    std::set<QUuid> m_runningPostSaveWaiters{};  // waiter tasks not yet ended, cancelled ones included
    bool m_cancellationRequested = false;
    std::optional<int64_t> m_currentAnalysisJobID{};
    std::optional<FocusAnalysisScope> m_currentScope{};
    bool m_suppressNextSummary = false;
    int64_t m_lastSimilarStackNotificationMemberCount = 0;
    std::chrono::system_clock::time_point m_lastSimilarStackNotificationDate{};
    int64_t m_nextSimilarGroupingCheckpoint = 0;
    std::optional<FocusAnalysisWriteFailure> m_currentRunWriteFailure{};
    std::set<int64_t> m_visionRetryIDs{};
    bool m_currentRunOwesVisionRetry = false;
    bool m_terminationIntentActive = false;
    bool m_isTerminating = false;
    bool m_forceSimilarGroupingBackstopRequested = false;
    bool m_groupingBackstopRequestedDuringPass = false;
    std::map<std::string, std::function<void()>> m_savedScanCompletions{};
    std::map<std::string, CompletionTicket> m_savedScanReportTickets{};
    std::unique_ptr<SimilarGroupingLedger> m_ownLedger;
};

}  // namespace ovelmere
