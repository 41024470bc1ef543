#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QTimer>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include "app/savedscan/ScanSavedChoices.h"
#include "app/savedscan/ScanWorklistStore.h"
#include "app/wholemachine/libraries/WholeMachineLibraryRecords.h"
#include "app/wholemachine/libraries/WholeMachineThumbnailFollowUp.h"
#include "app/wholemachine/walk/WholeMachineTimeMachineEvidence.h"

namespace ovelmere {

namespace platform {
class Preferences;
}
class AdmissionCancellationToken;
class ApplePhotosImportCoordinator;
class LightroomImportCoordinator;
class OperationLogRecorder;

// The photo libraries and catalogs a "Scan Everything" walk found: the candidates the user
// ticks, the check that the ticked ones can be read here without a download, and their import
// one after another through the Lightroom and Apple Photos import services. Main thread only;
// `changed()` is emitted once per assignment that changes a value.
class WholeMachineLibraryOrchestrator : public QObject {
    Q_OBJECT
public:
    using Candidate = WholeMachineLibraryCandidate;
    using Outcome = WholeMachineLibraryOutcome;
    using PreparedSelectedAccess = WholeMachinePreparedSelectedAccess;
    using ShouldStop = std::function<bool()>;

    // The saved scan a run belongs to: its store, the check that the scan still holds the
    // catalogue (the error's description when it does not) and the access check made before it.
    struct SavedRunContext {
        ScanWorklistStore store;
        std::function<QCoro::Task<std::optional<std::string>>()> confirmAdmission{};
        std::optional<WholeMachinePreparedSelectedAccess> preparedAccess{};
    };

    struct Services {
        // Holds the interrupted-run marker; none keeps no marker.
        platform::Preferences* preferences = nullptr;
        // Records each run; none runs it unrecorded.
        OperationLogRecorder* operationLog = nullptr;
        // The thumbnail pass once the imports are in; empty parts start nothing.
        WholeMachineThumbnailFollowUp thumbnailFollowUp{};
        // Blocking; any thread.
        std::function<WholeMachineTimeMachineEvidence(const std::string& root)> timeMachineEvidence{};
        // The user's Pictures folder; empty: the home folder of the user database's entry.
        std::string picturesFolder{};
        std::chrono::milliseconds pollInterval{150};
    };

    static constexpr int kStartPolls = 400;  // 60 s of 150 ms polls
    static constexpr const char* kLeftOutUnsupported = "Left out. This kind of library cannot be read.";
    static constexpr const char* kNeverStarted = "The import never started (the app was busy writing to the catalog).";
    static constexpr const char* kStoppedWaiting = "Ovelmere stopped waiting for this library.";

    explicit WholeMachineLibraryOrchestrator(Services services, QObject* parent = nullptr);
    ~WholeMachineLibraryOrchestrator() override;

    const std::vector<Candidate>& candidates() const { return m_candidates; }
    const std::set<std::string>& selectedPaths() const { return m_selectedPaths; }
    bool isRunning() const { return m_isRunning; }
    bool isStopRequested() const { return m_isStopRequested; }
    double progressFraction() const { return m_progressFraction; }
    const std::string& progressText() const { return m_progressText; }
    const std::string& completionHeadline() const { return m_completionHeadline; }
    const std::string& completionReportText() const { return m_completionReportText; }
    std::optional<int64_t> jobLogRunId() const { return m_jobLogRunId; }
    bool defersPostImportChainToCaller() const { return m_defersPostImportChainToCaller; }
    void setDefersPostImportChainToCaller(bool defers) { assign(m_defersPostImportChainToCaller, defers); }
    int deferredPostImportPreparations() const { return m_deferredPostImportPreparations; }
    int deferredPostImportReads() const { return m_deferredPostImportReads; }
    bool didWriteRowsInAnyLibrary() const { return m_didWriteRowsInAnyLibrary; }
    std::optional<int64_t> addedByLibrariesThisRun() const { return m_addedByLibrariesThisRun; }
    bool isCheckingSelectedAccess() const { return m_isCheckingSelectedAccess; }
    const std::optional<PreparedSelectedAccess>& preparedSelectedAccess() const { return m_preparedSelectedAccess; }
    const std::vector<WholeMachineDiscoveryRoot>& librarySelectionRoots() const { return m_librarySelectionRoots; }
    bool preparesAppleThumbnailAccess() const { return m_preparesAppleThumbnailAccess; }
    const std::set<std::string>& savedUnverifiedLibraryPaths() const { return m_savedUnverifiedLibraryPaths; }
    int currentPosition() const { return m_currentPosition; }
    const std::string& currentName() const { return m_currentName; }
    const std::shared_ptr<WholeMachineImportCancelToken>& activeCancelToken() const { return m_activeCancelToken; }
    void setSavedRunContext(std::optional<SavedRunContext> context) { m_savedRunContext = std::move(context); }
    bool holdsSavedRunContext() const { return m_savedRunContext.has_value(); }
    // The error that stopped the last saved-scan run; never cleared by a run.
    const std::optional<std::string>& savedRunFailure() const { return m_savedRunFailure; }
    void clearSavedRunFailure() { m_savedRunFailure.reset(); }
    void setSavedUnverifiedLibraryPaths(std::set<std::string> paths) { assign(m_savedUnverifiedLibraryPaths, paths); }

    // Back to the empty state; a preparation or access check in flight drops its result.
    void reset();
    // Only while a run is in progress: the run stops at the next safe point; a wait for the
    // catalogue's writer admission ends at once (the run then opens no log run and writes no marker).
    void requestStop();
    // When `shouldStop` answers true: every selected candidate is `stopped` and the texts say so.
    bool stopIfRequested(const ShouldStop& shouldStop);

    // Candidates from this scan's libraries and those the saved scan accepted; facts are read
    // off the main thread. At most one Apple Photos library and one catalog are ticked.
    QCoro::Task<void> loadCandidates(std::vector<WholeMachineDiscoveredLibrary> libraries,
                                     std::map<std::string, std::string> blockedSourceReasons,
                                     std::vector<WholeMachineDiscoveryRoot> selectionRoots,
                                     std::vector<WholeMachineDiscoveredLibrary> savedLibraries,
                                     std::optional<std::map<std::string, std::string>> restoredReasons,
                                     bool keepsListWhileLoading);
    std::vector<Candidate> eligibleCandidates() const;
    bool hasSelection() const { return !m_isRunning && !m_selectedPaths.empty(); }
    void setSelectedPaths(const std::set<std::string>& paths);
    void setSelected(bool selected, const std::string& path);
    bool isSelected(const std::string& path) const { return m_selectedPaths.count(path) > 0; }
    bool preparedAccessMatchesSelection() const;
    void refreshOutcomes();

    // Checks the ticked libraries (or `libraries`, resuming a saved run) without any download.
    // None while another check runs, or when this one became stale.
    QCoro::Task<std::optional<PreparedSelectedAccess>> prepareSelectedAccess(
        std::optional<std::vector<WholeMachineDiscoveredLibrary>> libraries, std::optional<ScanWorklistStore> store,
        bool preparesAppleThumbnailAccess);
    // The saved scan's side of the same check: `materializeForMissingThumbnails` is whether the
    // libraries' thumbnail access is prepared too. Answers the prepared access a run takes over;
    // none while an import runs.
    QCoro::Task<std::optional<PreparedSelectedAccess>> loadSavedCandidates(
        std::optional<ScanWorklistStore> store, std::optional<std::vector<WholeMachineDiscoveredLibrary>> selected,
        bool materializeForMissingThumbnails);
    void finishAccessCheck(const QUuid& checkID);
    // Blocking: library path → why it must not be read.
    static std::map<std::string, std::string> checkSelectedLibraries(
        const std::vector<std::pair<std::string, std::string>>& pathsAndKinds,
        const std::vector<WholeMachineDiscoveryRoot>& roots, const std::optional<ScanWorklistStore>& store,
        const std::function<WholeMachineTimeMachineEvidence(const std::string&)>& timeMachineEvidence);

    // Imports the ticked libraries one after another; returns at once when a run is going.
    QCoro::Task<void> importSelectedLibraries(LightroomImportCoordinator* lightroom,
                                              ApplePhotosImportCoordinator* applePhotos, bool requiresPreparedAccess,
                                              bool stepOption, ShouldStop shouldStop);
    QCoro::Task<Outcome> importLightroomCatalog(Candidate candidate, LightroomImportCoordinator& coordinator,
                                                std::shared_ptr<WholeMachineImportCancelToken> token,
                                                bool requiresPreparedAccess, bool stepOption);
    QCoro::Task<Outcome> importApplePhotosLibrary(Candidate candidate, ApplePhotosImportCoordinator& coordinator,
                                                  std::shared_ptr<WholeMachineImportCancelToken> token,
                                                  bool requiresPreparedAccess, bool stepOption);
    void setOutcome(const Outcome& outcome, const std::string& path);
    // Blocking: why a saved-scan run must not read a library now; none when it may.
    static std::optional<std::string> savedLibraryRefusal(
        const ScanWorklistStore& store, const std::string& path, const std::string& kind,
        const std::function<WholeMachineTimeMachineEvidence(const std::string&)>& timeMachineEvidence);
    void refreshProgress(const LightroomImportCoordinator* lightroom, const ApplePhotosImportCoordinator* applePhotos,
                         int total);
    void composeCompletionTexts(int imported, int failed, int stopped);
    // Returns at once: the catalogue's records are read, then one whole-catalogue thumbnail pass
    // is asked for (or, when they cannot be read, reported owed); both counters are raised until then.
    void startPostImportFollowUp(std::optional<std::string> statusJobIdentity = std::nullopt);

signals:
    void changed();

private:
    struct RunCounts {
        int imported = 0;
        int failed = 0;
        int stopped = 0;
    };
    // True when the saved scan settled the candidate; false hands it on to be read.
    QCoro::Task<bool> checkSavedLibrary(Candidate candidate, int position, RunCounts& counts,
                                        bool requiresPreparedAccess, ShouldStop shouldStop);
    QCoro::Task<void> recordSavedImport(Candidate candidate, int position, std::string text, std::string detail,
                                        RunCounts& counts, bool receiptEligible, int64_t added,
                                        std::optional<std::vector<ScanLibraryThumbnailSource>> thumbnailSources);
    template <class T>
    void assign(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        emit changed();
    }
    void startProgressFollower(const LightroomImportCoordinator* lightroom,
                               const ApplePhotosImportCoordinator* applePhotos, int total);
    void stopProgressFollower();
    void markSelectedStopped();
    // Sleeps one poll; false when the wait was given up (quit).
    QCoro::Task<bool> poll();
    QCoro::Task<void> runPostImportFollowUp(WholeMachineThumbnailFollowUp followUp,
                                            std::optional<std::string> statusJobIdentity);
    std::string picturesFolder() const;

    Services m_services;
    std::vector<Candidate> m_candidates;
    std::set<std::string> m_selectedPaths;
    bool m_isRunning = false;
    bool m_isStopRequested = false;
    double m_progressFraction = 0;
    std::string m_progressText;
    std::string m_completionHeadline;
    std::string m_completionReportText;
    std::optional<int64_t> m_jobLogRunId;
    std::unique_ptr<QTimer> m_progressTask;  // every 0.3 s while a run goes
    std::shared_ptr<WholeMachineImportCancelToken> m_activeCancelToken;
    // The stop the Photos import in progress reads between chunks; a stop of the run sets it too.
    std::shared_ptr<std::atomic<bool>> m_applePhotosStop;
    bool m_defersPostImportChainToCaller = false;
    int m_deferredPostImportPreparations = 0;
    int m_deferredPostImportReads = 0;
    bool m_didWriteRowsInAnyLibrary = false;
    std::optional<int64_t> m_addedByLibrariesThisRun = 0;
    bool m_isCheckingSelectedAccess = false;
    std::optional<PreparedSelectedAccess> m_preparedSelectedAccess;
    QUuid m_selectedAccessCheckID = QUuid::createUuid();
    QUuid m_libraryPreparationID = QUuid::createUuid();
    std::vector<WholeMachineDiscoveryRoot> m_librarySelectionRoots;
    bool m_preparesAppleThumbnailAccess = false;
    std::set<std::string> m_savedUnverifiedLibraryPaths;
    int m_currentPosition = 0;
    std::string m_currentName;
    std::optional<SavedRunContext> m_savedRunContext;
    std::optional<std::string> m_savedRunFailure;
    std::shared_ptr<AdmissionCancellationToken> m_admissionCancellation;
};

}  // namespace ovelmere
