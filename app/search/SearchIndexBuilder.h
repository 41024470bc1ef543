#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include "app/operationlog/processingstatus/ProcessingServiceStates.h"
#include "app/operationlog/records/OperationLogRecords.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {
class AdmissionCancellationToken;
class OperationLogRecorder;
class ThumbnailLaneScheduler;
namespace platform {
class Preferences;
}
}  // namespace ovelmere

namespace ovelmere::search {

class SearchModelHolder;
struct SearchIndexDraft;

// Preferences of the search-index side.
inline constexpr char kSearchIndexPassPending[] = "searchIndexPassPending";
inline constexpr char kSearchIndexModelUnavailableStamp[] = "searchIndexModelUnavailableStamp";
inline constexpr char kSearchIndexAutomaticSkipLoggedStamp[] = "searchIndexAutomaticSkipLoggedStamp";
inline constexpr char kSearchIndexWalkedVersion[] = "searchIndexWalkedVersion";

// The core operations a build calls; the core's own by default, replaceable by tests.
struct SearchIndexCore {
    std::function<QCoro::Task<coreapi::SearchIndexWorkCount>()> workCount{};
    std::function<QCoro::Task<coreapi::SearchIndexWorkPage>(int64_t afterId, uint32_t limit)> workPage{};
    std::function<QCoro::Task<std::optional<coreapi::AnalysisJob>>(uint64_t total, std::string runId)> createJob{};
    std::function<QCoro::Task<void>(int64_t jobId, uint64_t processed, uint64_t completed, uint64_t skipped,
                                    uint64_t failed, uint64_t total)>
        updateJob{};
    std::function<QCoro::Task<std::optional<coreapi::AnalysisJob>>(int64_t jobId, std::string status,
                                                                   std::optional<std::string> lastError)>
        finishJob{};
    std::function<QCoro::Task<coreapi::ImageEmbeddingStoreResult>(std::vector<coreapi::ImageEmbeddingRecord>,
                                                                  std::vector<coreapi::ImageVectorStaleMark>)>
        upsert{};
    std::function<QCoro::Task<coreapi::ImageEmbeddingCount>()> vectorCount{};
    std::function<QCoro::Task<coreapi::ImageEmbeddingResetResult>()> reset{};
    std::function<QCoro::Task<int64_t>()> catalogueCount{};
    std::function<QCoro::Task<uint64_t>()> recoverInterruptedJobs{};
    std::function<QCoro::Task<std::vector<coreapi::OperationLogRun>>()> recentRuns{};

    static SearchIndexCore core();
};

// A saved scan's completion ticket as the builder carries it; two are equal when every field is.
struct SavedScanTicket {
    std::string jobID{};
    std::string incarnation{};
    std::string fileIdentity{};
    int64_t generation = 0;
    QUuid attempt{};
    bool operator==(const SavedScanTicket&) const = default;
};

// What the builder uses of other areas. An empty hook stands for a service that is idle here:
// nothing blocks, nothing holds, nothing is handed over.
struct SearchIndexBuilderServices {
    platform::Preferences& preferences;
    std::shared_ptr<SearchModelHolder> models;
    OperationLogRecorder* recorder = nullptr;  // none: runs are not recorded
    SearchIndexCore core = SearchIndexCore::core();
    ThumbnailLaneScheduler* scheduler = nullptr;  // none: the shared scheduler
    std::string appVersion = "?";
    std::string appBuild = "?";

    std::function<bool()> backupOrRestoreInProgress{};
    std::function<bool()> catalogueMutationInProgress{};
    // Waits for the editor's deferred writer admission; none when refused or timed out.
    std::function<QCoro::Task<std::optional<QUuid>>()> acquireWriterAdmission{};
    std::function<void(QUuid)> releaseWriterAdmission{};
    // The name of another analysis job that blocks the index: "Intelligent Culling", "face
    // recognition indexing" or "film-negative detection".
    std::function<std::optional<std::string>()> chainBlocker{};
    // The thumbnail build, culling or face index is working (the stale-mark debounce waits).
    std::function<bool()> otherPassBuilding{};
    std::function<bool()> searchIsRunning{};
    // The saved scan's follow-up: whether it holds automatic passes, whether one waits for
    // its search step, and ending that step with a message.
    std::function<bool()> holdsAutomaticSearch{};
    std::function<bool()> savedScanAwaitsSearch{};
    std::function<void(const std::string&)> endSavedScanSearchStep{};
    // The ticket of the saved scan whose search step is open, whether a pass may finish it, and
    // the run's takeover of that step (its search started, no explicit resume any more).
    std::function<std::optional<SavedScanTicket>()> currentSearchTicket{};
    std::function<bool()> searchMayFinishSavedScan{};
    std::function<void()> takeOverSavedScanSearch{};
    std::function<bool()> savedScanAllowsExplicitResume{};
    // Ends `ticket`'s search step unfinished with a message, or confirms it after a clean pass.
    std::function<void(const SavedScanTicket&, const std::string&)> endSearchStepOf{};
    // Without a ticket (no follow-up alive) the saved scan's stored search step is settled.
    std::function<QCoro::Task<void>(std::optional<SavedScanTicket>, std::string)> completeSearchStep{};
    std::function<void()> negativeDetectionHandOver{};
    std::function<void(const SearchIndexSummary&)> recordProcessingResult{};
    // Seconds since the epoch when this process started; none when it cannot be read.
    std::function<std::optional<double>()> processStartTime{};
    std::function<void(const std::string&)> standardOutput{};

    std::chrono::milliseconds chainPoll{1000};
    std::chrono::milliseconds staleMarkDelay{30000};
    std::chrono::milliseconds staleMarkRecheck{5000};
};

// Whether the builder would hold an automatic pass back, read by film-negative detection.
struct AutomaticHoldSnapshot {
    bool building = false;
    bool passOwed = false;
    bool pausedByUser = false;
    bool lastRunFailed = false;
    bool modelUnavailable = false;
    bool waitingForChain = false;
    bool notReadyForAutomaticStart = false;
    bool operator==(const AutomaticHoldSnapshot&) const = default;
};

enum class RebuildResult { refused, failed, declined, started };
struct RebuildOutcome {
    RebuildResult result = RebuildResult::declined;
    std::string message{};  // the reason of a refusal or the failure's message
};

// Keeps the search index complete: one vector per catalogued photo, embedded from its cached
// thumbnail. A start runs a build now, queues one follow-up behind the live run, or is held and
// remembered in "searchIndexPassPending". Main thread; the run suspends only in core calls,
// sleeps and model work, and re-reads the state after each.
class SearchIndexBuilder : public QObject {
    Q_OBJECT
public:
    explicit SearchIndexBuilder(SearchIndexBuilderServices services, QObject* parent = nullptr);
    ~SearchIndexBuilder() override;

    const SearchIndexState& state() const { return m_state; }
    bool isBuilding() const { return m_state.isBuilding; }
    bool isRebuilding() const { return m_state.isRebuilding; }
    bool followUpPassQueued() const { return m_followUpPassQueued; }
    bool pausedByUserThisSession() const { return m_pausedByUserThisSession; }
    bool launchRecoveryComplete() const { return m_launchRecoveryComplete; }
    bool liveRunIsUserInitiated() const { return m_liveRunIsUserInitiated; }
    const std::optional<SavedScanTicket>& savedScanCompletionTicket() const { return m_savedScanCompletionTicket; }
    const std::optional<SavedScanTicket>& queuedSavedScanTicket() const { return m_queuedSavedScanTicket; }
    std::optional<int64_t> remainingToIndex() const;
    AutomaticHoldSnapshot automaticHoldSnapshot() const;
    std::string currentModelStamp() const;
    bool modelKnownUnavailable() const;

    void start(bool userInitiated);
    void pause(bool byUser);
    void startFollowUp();
    // After a finished face index: a live run queues a follow-up pass; otherwise the saved-scan
    // follow-up start decides.
    void startAfterFaceIndex();
    void dismissFailureNotice();
    void refreshIndexOwed();

    QCoro::Task<void> recoverInterruptedRunsAtLaunch();
    void resumePendingPassAtLaunch();
    void markPassOwedIfWalkedVersionChanged();

    // `confirm` gets the estimate in whole minutes and answers whether the user agreed; it is
    // called at most once, on the main thread.
    QCoro::Task<RebuildOutcome> rebuild(std::function<bool(int64_t minutes)> confirm);
    std::optional<std::string> rebuildBlocker() const;
    static int64_t estimatedRebuildMinutes(int64_t photos);

public slots:
    void staleMarksDidChange();
    void catalogueDidChange() { refreshIndexOwed(); }

signals:
    void changed();
    // The end of every run: "clean", "cancelled" or "failed".
    void searchIndexDidComplete(const QString& outcome);
    void searchIndexDidReset();

private:
    struct StopReason {
        std::string code;
        std::string message;
    };
    struct RunTotals;

    void setBuilding(bool building);
    void setPhase(SearchIndexPhase phase);
    void setNotice(std::optional<std::string> notice);
    void notify() { emit changed(); }
    void setOwed();
    bool savedScanMayFinish() const;
    std::optional<SavedScanTicket> currentSearchTicket() const;
    void endRebuild();
    void announceAutomaticSkip();
    void waitForChain();
    std::optional<std::string> chainBlocker() const;
    void log(const std::string& message) const;
    void printLine(const std::string& line) const;

    QCoro::Task<void> runBuild(std::shared_ptr<AdmissionCancellationToken> token, uint64_t generation);
    QCoro::Task<bool> waitWhileChainBlocked(std::shared_ptr<AdmissionCancellationToken> token, uint64_t generation);
    QCoro::Task<std::optional<StopReason>> writeBatch(std::vector<SearchIndexDraft> drafts, RunTotals& totals);
    QCoro::Task<void> finishRun(SearchIndexSummary summary, std::optional<int64_t> logRunID,
                                std::optional<std::string> reasonCode, bool writesRunRecord,
                                std::vector<OperationLogEvent> events, std::chrono::steady_clock::time_point startedAt);
    QCoro::Task<void> chainWaitLoop(uint64_t waiter);
    QCoro::Task<void> staleMarkDebounce(uint64_t debounce);
    QCoro::Task<void> editorAdmissionThenStart();
    QCoro::Task<void> recordAutomaticSkip(std::string notice);

    SearchIndexBuilderServices m_services;
    SearchIndexState m_state{};
    std::shared_ptr<AdmissionCancellationToken> m_cancellationToken{};
    uint64_t m_runGeneration = 0;  // raised by every run, so a stale task knows it is gone
    bool m_followUpPassQueued = false;
    bool m_pendingRequestIsUserInitiated = false;
    bool m_liveRunIsUserInitiated = false;
    bool m_pausedByUserThisSession = false;
    bool m_launchRecoveryComplete = false;
    bool m_awaitingEditorAdmission = false;
    bool m_followUpIsRecheckOnly = false;
    bool m_liveRunIsRecheckFollowUp = false;
    bool m_announcedAutomaticSkipThisSession = false;
    bool m_startRequestedDuringRebuild = false;
    bool m_liveRunCanFinishSavedScan = false;
    std::optional<SavedScanTicket> m_savedScanCompletionTicket{};
    std::optional<SavedScanTicket> m_queuedSavedScanTicket{};
    uint64_t m_chainWaiter = 0;      // the live chain waiter's number, 0 for none
    uint64_t m_staleDebounce = 0;    // the live debounce's number, 0 for none
    uint64_t m_nextWaiter = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    uint64_t m_preferencesObserver = 0;
};

}  // namespace ovelmere::search
