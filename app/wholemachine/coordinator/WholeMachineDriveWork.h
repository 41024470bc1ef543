#pragma once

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

#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"
#include "app/wholemachine/drives/WholeMachineDriveRows.h"
#include "app/wholemachine/libraries/WholeMachineLibraryRecords.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryRun.h"
#include "app/wholemachine/walk/WholeMachineTimeMachineEvidence.h"

namespace ovelmere {

class WholeMachineLibraryOrchestrator;

// The drive side of "Scan Everything" while the user chooses: each chosen drive is reached
// off the main thread, queued, checked for access (asking the user once for all drives that
// cannot be read), turned into a row, and, when it is to be looked through for catalogs,
// searched for photo libraries and catalogs; the finds become the library candidates. Main
// thread; every blocking call runs on the metadata queue or the whole-machine-scan pool.
// Work started under an older generation or run drops its result.
class WholeMachineDriveWork : public QObject {
    Q_OBJECT
public:
    using DriveChoice = WholeMachineDrivesCoordinator::DriveChoice;
    using Phase = DrivesPhase;

    // The coordinator's state this side reads and writes.
    struct Host {
        std::vector<WholeMachineVolume>* volumes = nullptr;
        std::map<std::string, DriveChoice>* driveChoices = nullptr;
        std::set<std::string>* selectedRoots = nullptr;
        std::function<Phase()> phase{};
        std::function<void(Phase)> setPhase{};
        std::function<bool()> preparingToQuit{};
        std::function<QUuid()> runID{};
        // The open saved scan; none while there is none.
        std::function<const ScanWorklistStore*()> savedWorklist{};
        std::function<void()> changed{};
    };

    struct Services {
        // Blocking. A fresh description of a drive that was listed without being asked.
        std::function<std::optional<WholeMachineVolume>(const std::string& root)> describeVolume{};
        // The folders with a saved whole-drive permission (the preferences: main thread).
        std::function<std::set<std::string>()> savedPermissionKeys{};
        // Blocking. Whether a folder's contents can be listed.
        std::function<bool(const std::string&)> canList{};
        // Blocking. A whole-drive bookmark of a folder; empty: the platform's.
        std::function<platform::MintedBookmark(const std::string& folder)> mintBookmark{};
        // Saves whole-drive permissions at once (the preferences: main thread); the error says why
        // none was saved.
        std::function<std::optional<std::string>(const BookmarkDictionary& bookmarks)> storeGrants{};
        // The modal folder panel for drives that cannot be read; the folders chosen, none on cancel.
        std::function<std::vector<std::string>(const std::vector<WholeMachineVolume>& drives)> askForDriveAccess{};
        // The one-drive panel for a drive still unreadable after it, asking until the folder
        // chosen covers `covering` or the user skips; empty: `askForDriveAccess` with that drive alone.
        std::function<std::vector<std::string>(const WholeMachineVolume& drive, const std::string& covering)>
            askForOneDriveAccess{};
        // The folders whose bookmark was just made, to be granted for this process at once; called
        // after every recording, with none when no bookmark could be made.
        std::function<void(const std::vector<std::string>& folders)> grantsRecorded{};
        // Blocking.
        std::function<WholeMachineTimeMachineEvidence(const std::string& root)> timeMachineEvidence{};
        // Blocking. The drive's identity, to tell whether it changed during a search.
        std::function<std::optional<std::string>(const std::string& root)> driveIdentity{};
        // Records a readable drive's UUID under its root.
        std::function<void(const std::string& uuid, const std::string& root)> rememberVolumeIdentity{};
        // Writes a line to the scan log.
        std::function<void(const std::string& line, bool isError)> logScanMessage{};
        std::optional<WholeMachineWalkContext> walkContext{};
        std::string homeFolder{};  // empty: the user's
        int drainPauseMs = 150;
    };

    WholeMachineDriveWork(Host host, Services services, WholeMachineLibraryOrchestrator& orchestrator,
                          QObject* parent = nullptr);
    ~WholeMachineDriveWork() override;

    const std::vector<WholeMachineVolumeResult>& results() const { return m_results; }
    const std::map<std::string, WholeMachineDriveActivity>& driveActivity() const { return m_driveActivity; }
    bool isRunningDriveWork() const { return m_isRunningDriveWork; }
    bool hasDriveWorkInFlight() const;
    const QUuid& driveWorkGeneration() const { return m_driveWorkGeneration; }
    const std::map<std::string, std::vector<WholeMachineDiscoveredLibrary>>& catalogsByRoot() const
    {
        return m_catalogsByRoot;
    }
    const std::map<std::string, std::string>& catalogBlockedReasonByRoot() const { return m_catalogBlockedReasonByRoot; }
    const std::map<std::string, std::string>& catalogSearchNotesByRoot() const { return m_catalogSearchNotesByRoot; }
    bool isSearching(const std::string& root) const { return m_catalogSearches.count(root) > 0; }
    bool isRebuildingCatalogList() const { return m_isRebuildingCatalogList; }
    bool isFindingLibraries() const { return m_isFindingLibraries; }
    bool librarySearchFinished() const { return m_librarySearchFinished; }
    const std::string& librarySearchMessage() const { return m_librarySearchMessage; }
    const std::set<std::string>& catalogsTickedByHand() const { return m_catalogsTickedByHand; }
    const std::set<std::string>& catalogsUntickedByHand() const { return m_catalogsUntickedByHand; }
    const std::vector<WholeMachineDiscoveredLibrary>& discoveredLibraries() const { return m_discoveredLibraries; }
    const std::map<std::string, std::string>& previewSourceIdentities() const { return m_previewSourceIdentities; }
    const std::set<std::string>& declinedGrantRoots() const { return m_declinedGrantRoots; }
    bool materializeForMissingThumbnails() const { return m_materializeForMissingThumbnails; }
    int panelsPresented() const { return m_panelsPresented; }
    int fallbackPanelsPresented() const { return m_fallbackPanelsPresented; }
    const std::vector<std::string>& reportNotes() const { return m_reportNotes; }
    int progressCompleted() const { return m_progressCompleted; }
    int progressTotal() const { return m_progressTotal; }
    // The drive-check progress: none while there is nothing to count.
    std::optional<double> progressFraction() const;
    bool hasRowProgressTask() const { return m_catalogRowProgressTask != nullptr; }

    // The rows of a saved scan reopened, in place of the session's.
    void showSavedScanRows(std::vector<WholeMachineVolumeResult> rows);
    // A new session: rows, notes and counts start empty.
    void beginSession();
    // What a new run starts from on this side: no drive work, nothing found, no drive declined,
    // no preview identities, no downloads asked for.
    void resetRunState();
    // Makes every probe, drain, search and rebuild in flight stale and forgets what the searches
    // found and the ticks made by hand.
    void resetDriveWork();
    // After a listing: every chosen drive is probed and may be asked for.
    void startDriveWorkForSelection();
    // The user changed a drive's choice from `old` (the new one is already stored in the host).
    void driveChoiceChanged(const std::string& root, DriveChoice old);
    // The sheet's Grant Access: the chosen drives that were not granted are asked for again.
    void retryDeclinedDrives();
    // A quit preparation given up: drive work it cut short begins again for the selection.
    void restartDriveWorkIfBusy();
    // The drive is being reached, or waits in the queue.
    bool hasDriveWorkPending(const std::string& root) const;
    // After a listing: only chosen drives keep an activity.
    void keepActivityOfChosenDrives();
    // After a reload: the rows and finds of drives no longer listed go.
    void forgetUnlistedDrives(const std::set<std::string>& listed);

    void probeDrives(const std::set<std::string>& roots, bool prompting, const std::set<std::string>& cloudFolders);
    void enqueueDriveWork(std::set<std::string> roots, std::set<std::string> promptRoots,
                          std::set<std::string> cloudFolders);
    bool isDriveChosen(const std::string& root) const;
    QCoro::Task<void> checkDriveAccess(std::vector<WholeMachineVolume> drives, std::set<std::string> promptRoots,
                                       std::set<std::string> cloudFolders);
    QCoro::Task<void> refreshDrives(std::vector<std::string> roots);
    void forgetUngrantedDrive(const std::string& root);
    void startCatalogSearch(const std::string& root);
    void cancelCatalogSearch(const std::string& root);
    void forgetCatalogs(const std::string& root);
    bool hasReadAccess(const std::string& root) const;
    std::vector<WholeMachineDiscoveryRoot> discoveryRoots() const;
    // Mints the folders' bookmarks off the main thread, saves them and grants the folders that got one.
    QCoro::Task<void> recordDriveGrants(std::vector<std::string> folders);

    // Blocking: one drive looked through for libraries and catalogs.
    struct SearchOutcome {
        WholeMachineDiscoveryResult result{};
        std::optional<std::string> identity{};
        bool changed = false;
    };
    static SearchOutcome catalogSearchWalk(const WholeMachineDiscoveryRoot& root,
                                           std::shared_ptr<WholeMachineDiscoveryCancelToken> token,
                                           std::shared_ptr<WholeMachineDiscoveryRelay> relay,
                                           const std::function<std::optional<std::string>(const std::string&)>& identity,
                                           const std::optional<WholeMachineWalkContext>& context);

    QCoro::Task<void> rebuildCatalogList();
    QCoro::Task<void> refreshLibraryAccessPreparation(QUuid runID);
    void setMaterializeForMissingThumbnails(bool materialize);
    void setCatalog(const std::string& path, bool ticked);
    void setAllCatalogs(bool ticked);
    void refreshLibrarySearchMessage();
    bool libraryIsOnCatalogDrive(const std::string& path) const;

private:
    struct DriveWorkItem {
        std::set<std::string> roots;
        std::set<std::string> promptRoots;
        std::set<std::string> cloudFolders;
    };
    struct CatalogSearch {
        QUuid id;
        std::shared_ptr<WholeMachineDiscoveryCancelToken> token;
        std::shared_ptr<WholeMachineDiscoveryRelay> relay;
    };

    QCoro::Task<void> probeDrive(std::string root, QUuid generation, QUuid probeID, bool describeAgain, bool prompting,
                                 std::set<std::string> cloudFolders);
    QCoro::Task<void> runPendingDriveWork(QUuid runID, QUuid generation);
    QCoro::Task<void> processDriveWork(std::set<std::string> roots, std::set<std::string> promptRoots,
                                       std::set<std::string> cloudFolders, QUuid runID, QUuid generation);
    QCoro::Task<void> runCatalogSearch(WholeMachineDiscoveryRoot root, CatalogSearch search, QUuid runID,
                                       QUuid generation);
    QCoro::Task<void> excludeTimeMachineDrives(std::vector<std::string> folders);
    QCoro::Task<bool> recheckTimeMachine(WholeMachineVolume drive);
    void startCatalogRowProgressTask();
    void stopCatalogRowProgressTask();
    bool isCurrent(const QUuid& runID, const QUuid& generation) const;
    bool quitting() const { return m_host.preparingToQuit && m_host.preparingToQuit(); }
    DriveChoice choiceOf(const std::string& root) const;
    std::string promptDirectory(const WholeMachineVolume& drive) const;
    void notify();

    Host m_host;
    Services m_services;
    WholeMachineLibraryOrchestrator& m_orchestrator;
    std::vector<WholeMachineVolumeResult> m_results;
    std::map<std::string, WholeMachineDriveActivity> m_driveActivity;
    std::vector<DriveWorkItem> m_pendingDriveWork;
    bool m_isRunningDriveWork = false;
    QUuid m_driveWorkGeneration = QUuid::createUuid();
    std::map<std::string, CatalogSearch> m_catalogSearches;
    std::map<std::string, std::vector<WholeMachineDiscoveredLibrary>> m_catalogsByRoot;
    std::map<std::string, std::string> m_catalogBlockedReasonByRoot;
    std::map<std::string, std::string> m_catalogSearchNotesByRoot;
    bool m_isRebuildingCatalogList = false;
    bool m_catalogListRebuildRequested = false;
    std::unique_ptr<QTimer> m_catalogRowProgressTask;
    std::set<std::string> m_catalogsUntickedByHand;
    std::set<std::string> m_catalogsTickedByHand;
    std::map<std::string, QUuid> m_driveProbes;
    int m_panelsPresented = 0;
    int m_fallbackPanelsPresented = 0;
    std::vector<std::string> m_reportNotes;
    int m_progressCompleted = 0;
    int m_progressTotal = 0;
    bool m_isFindingLibraries = false;
    bool m_librarySearchFinished = false;
    std::string m_librarySearchMessage;
    std::map<std::string, std::string> m_previewSourceIdentities;
    std::set<std::string> m_declinedGrantRoots;
    std::vector<WholeMachineDiscoveredLibrary> m_discoveredLibraries;
    bool m_materializeForMissingThumbnails = false;
};

}  // namespace ovelmere
