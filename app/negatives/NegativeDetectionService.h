#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/negatives/NegativeDetectionNeighbours.h"
#include "app/negatives/NegativeDetectionRecords.h"
#include "app/negatives/NegativeDetectionRun.h"
#include "app/negatives/NegativeDetectionSummary.h"
#include "app/negatives/NegativeScanLookTotal.h"
#include "app/operationlog/processingstatus/ProcessingServiceStates.h"

namespace ovelmere {
class OperationLogRecorder;
namespace platform {
class Preferences;
}
}  // namespace ovelmere

namespace ovelmere::negatives {

class NegativeDetectionPass;

// Who started the face-index build that runs now.
enum class FaceIndexBuildOrigin { automatic, user };

// The service's clock, waits and outputs; the defaults are the program's.
struct NegativeDetectionServiceSettings {
    NegativeRunSettings run{};
    // This process's start; empty: read from the kernel.
    std::function<std::optional<std::chrono::system_clock::time_point>()> processStart{};
    std::chrono::milliseconds restartPoll{500};     // while a paused index build winds down
    std::chrono::milliseconds launchWindow{30'000}; // a face-index build in it counts as automatic
    std::function<void(const std::string&)> print{}; // empty: the console log
};

// Runs film-negative detection over the catalogue: one pass at a time, started by the user or
// owed by the application, with its state for the status views. Passes owed across launches are
// kept in the preferences; runs an earlier process left open are closed at launch. Main thread;
// lives as long as the application.
class NegativeDetectionService : public QObject {
    Q_OBJECT
public:
    static constexpr char kPassPendingKey[] = "negativeDetectionPassPending";
    static constexpr char kWalkedVersionKey[] = "negativeDetectionWalkedVersion";

    NegativeDetectionService(platform::Preferences& preferences, OperationLogRecorder& operationLog,
                             NegativeDetectionNeighbours neighbours, NegativeDetectionServiceSettings settings = {},
                             QObject* parent = nullptr);
    ~NegativeDetectionService() override;

    bool isRunning() const { return m_isRunning; }
    bool isShowingProgress() const { return m_isShowingProgress; }
    bool isCancelling() const { return m_isCancelling; }
    const std::optional<std::string>& pausedFor() const { return m_pausedFor; }
    bool holdsFaceIndexPaused() const { return m_holdsFaceIndexPaused; }
    bool holdsSearchIndexPaused() const { return m_holdsSearchIndexPaused; }
    int64_t completeCount() const { return m_completeCount; }
    int64_t unreadableCount() const { return m_unreadableCount; }
    int64_t failedCount() const { return m_failedCount; }
    int64_t detectedCount() const { return m_detectedCount; }
    int64_t totalCandidateCount() const { return m_totalCandidateCount; }
    int64_t processedCount() const { return m_completeCount + m_unreadableCount + m_failedCount; }
    const std::optional<NegativeDetectionSummary>& lastSummary() const { return m_lastSummary; }
    // The gallery and the browse view clear it when the user dismisses the text.
    void setLastSummary(std::optional<NegativeDetectionSummary> summary);
    std::optional<int64_t> currentJobID() const { return m_currentJobID; }
    bool launchRecoveryComplete() const { return m_launchRecoveryComplete; }
    bool followUpWholeCataloguePending() const { return m_followUpWholeCataloguePending; }
    bool userWholeCatalogueRequestWaiting() const { return m_userWholeCatalogueRequestWaiting; }
    bool liveScopeIsWholeCatalogue() const { return m_liveScopeIsWholeCatalogue; }
    const std::optional<FaceIndexBuildOrigin>& faceIndexBuildOrigin() const { return m_faceIndexBuildOrigin; }
    bool userFaceIndexBuildRunning() const;
    std::optional<NegativeScanLookTotal> currentLookTotal() const;
    // The plain state the processing status shows; a pass counts as running there once it shows progress.
    NegativeDetectionState processingState() const;

    // Launch: closes interrupted jobs and runs, then completes launch recovery.
    QCoro::Task<void> recoverInterruptedRuns();
    void completeLaunchRecovery();
    // Launch: starts the owed whole-catalogue pass when nothing else should run first.
    void resumePendingPassAtLaunch();

    // Asks for a pass; it starts now, waits, is owed or is refused (with a notice when the user asked).
    void start(NegativeDetectionScope scope, bool userInitiated);
    void stop();
    // The search-index builder calls this at the end of a build.
    void queueFollowUpWholeCataloguePass();
    // True when the owed whole-catalogue pass now waits for the search index.
    bool holdOwedPassForSearchIndex();
    // Asked by culling's RAW+JPEG partner repair: true when it must stop now.
    QCoro::Task<bool> partnerRepairShouldYield(bool userInitiated);
    std::optional<std::string> blockingPassWording(bool excludingFaceIndex, BlockingPassMode mode) const;
    // What the command that started a pass (over the whole catalogue or a selection) says when
    // the search model files are not in the models folder: which, where, and how to go on; none
    // when they are all there or this build has no search index.
    std::optional<std::string> searchModelMissingSentence(bool selection) const;

    // Only while the running pass is user-started, and only automatic builds.
    void pauseAutomaticFaceIndexBuild();
    void pauseAutomaticSearchIndexBuild();
    void releaseFaceIndexPause();
    void releaseSearchIndexPause();

public slots:
    void intelligentCullingDidComplete();
    void faceRecognitionIndexDidChange();
    void searchIndexDidComplete(const QString& outcome);
    void savedScanResumeNegatives();
    // Called after every change of the face-index builder's building state.
    void faceIndexBuildingChanged();

signals:
    void stateChanged();
    void negativeDetectionDidComplete();

private:
    friend class NegativeDetectionPass;

    // Stores a value and announces the change; an equal value is stored silently.
    template <typename T>
    void assign(T& field, T value)
    {
        if (field == value)
            return;
        field = std::move(value);
        emit stateChanged();
    }
    void print(const std::string& line) const;
    bool neighbourSays(const std::function<bool()>& hook) const { return hook && hook(); }
    void setPassPending();
    void reportUnstartedPassToSavedScan(std::string message);
    QCoro::Task<void> startAfterWriterAdmission(NegativeDetectionScope scope, bool userInitiated);
    QCoro::Task<void> startOwedPass(bool onlyIfStillPending);
    QCoro::Task<void> resumeForSavedScan();
    QCoro::Task<void> startSearchIndexThenOwedPass();
    QCoro::Task<void> startOwedPassAutomatically();
    QCoro::Task<void> restartFaceIndexWhenIdle();
    QCoro::Task<void> restartSearchIndexWhenIdle();
    QCoro::Task<void> closeLaunchWindowLater(std::chrono::milliseconds after);
    QCoro::Task<void> requestCancelThenStop(int64_t jobID, std::shared_ptr<AdmissionCancellationToken> task);
    std::optional<NegativeScanLookTotal> startingLookTotal(const NegativeDetectionScope& scope, bool userInitiated,
                                                           const std::optional<CompletionTicket>& ticket);

    platform::Preferences& m_preferences;
    OperationLogRecorder& m_operationLog;
    NegativeDetectionNeighbours m_neighbours;
    NegativeDetectionServiceSettings m_settings;

    bool m_isRunning = false;
    bool m_isShowingProgress = false;
    bool m_isCancelling = false;
    std::optional<std::string> m_pausedFor{};
    bool m_holdsFaceIndexPaused = false;
    bool m_holdsSearchIndexPaused = false;
    int64_t m_completeCount = 0;
    int64_t m_unreadableCount = 0;
    int64_t m_failedCount = 0;
    int64_t m_detectedCount = 0;
    int64_t m_totalCandidateCount = 0;
    std::optional<NegativeDetectionSummary> m_lastSummary{};
    std::shared_ptr<AdmissionCancellationToken> m_task{};  // the running pass's cancellation
    std::optional<int64_t> m_currentJobID{};
    bool m_cancellationRequested = false;
    bool m_followUpWholeCataloguePending = false;
    bool m_launchRecoveryComplete = false;
    std::optional<CompletionTicket> m_liveSavedScanTicket{};
    std::optional<CompletionTicket> m_queuedSavedScanTicket{};
    bool m_liveScopeIsWholeCatalogue = false;
    bool m_userWholeCatalogueRequestWaiting = false;
    bool m_liveRunPreemptsFaceIndex = false;
    int64_t m_runNotIndexedCount = 0;
    int64_t m_runWaitingReindexCount = 0;
    int64_t m_runNoVerdictCount = 0;
    int64_t m_runUnreadableVectorCount = 0;
    std::optional<NegativeScanLookTotal> m_liveLookStartingTotal{};
    bool m_aPassMayFollowTheScanLook = false;
    std::optional<NegativeScanLookTotal> m_lookTotalOnDisk{};
    std::optional<FaceIndexBuildOrigin> m_faceIndexBuildOrigin{};
    bool m_launchFaceIndexResumeArmed = false;
    uint64_t m_launchWindowGeneration = 0;
};

}  // namespace ovelmere::negatives
