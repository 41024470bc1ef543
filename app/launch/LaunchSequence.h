#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/launch/LaunchRecoveryReport.h"

namespace ovelmere {

namespace coreapi {
struct OperationLogRun;
}
namespace platform {
class Preferences;
}
class ContentView;
struct CatalogueTrouble;
class OperationLogRecorder;

enum class RestoreSwapVerdict { noSwapPending, halfSwapped, didNotStart, completed };
enum class RestoredPreferencesHandoff { ordinary, unchecked, replayed, awaitingReplay, retired };

// Process-wide launch flags, main thread only.
extern bool editorSaveRecoveryBlocksMaintenance;
extern bool faceIndexModelRetryAttempted;

// What the launch lets File Import do with the owed passes.
struct FileImportLaunchTurn {
    bool mayTakeOver = false;  // maintenance is not held
    // The additive-import review gate let the unfinished jobs be read (none wait for a review).
    bool readJobs = true;
    bool askSavedScan = true;  // no source audit is pending
    // The review gate, asked again before File Import takes the owed passes over.
    std::function<bool()> reviewNeeded{};
};

// The steps of the launch that belong to other areas. Each area installs its own when it
// exists; an empty step is one whose area is not built yet and does nothing.
struct LaunchServices {
    std::function<QCoro::Task<RestoreSwapVerdict>()> checkRestoreSwap{};
    std::function<void()> presentInterruptedRestoreAlert{};  // ends the application
    std::function<void()> presentRestoreDidNotStartAlert{};
    std::function<QCoro::Task<bool>()> replayRestoredPreferences{};
    std::function<RestoredPreferencesHandoff()> restoredPreferencesHandoff{};
    std::function<QCoro::Task<bool>()> finishRestoredLibraryHandoff{};
    std::function<void()> openNewJobAdmission{};
    std::function<QCoro::Task<void>()> restoreFolderBookmarks{};
    std::function<QCoro::Task<void>()> bindSavedScan{};
    // The names of the backups in the backup folder, offered when the catalogue cannot be opened.
    std::function<QCoro::Task<std::vector<std::string>>()> backupsFound{};
    std::function<void()> installVolumeObservers{};
    std::function<void()> installUnreadableExclusion{};
    std::function<QCoro::Task<void>()> recoverFaceVectors{};
    std::function<QCoro::Task<void>()> recoverNegativeDetection{};
    std::function<QCoro::Task<void>()> recoverSearchIndex{};
    std::function<QCoro::Task<EditorSaveRecoverySummary>()> recoverEditorSaves{};
    std::function<QCoro::Task<void>()> restoreCopyDestinations{};
    std::function<void()> startNegativeKeywordIndex{};
    std::function<QCoro::Task<int64_t>()> stopTrackingStalledSaves{};
    // Closes the runs the last quit cut off ("Scan Everything"), after the gallery is ready.
    std::function<QCoro::Task<void>(bool restoredLibraryHandedOff)> recoverUnfinishedJobs{};
    // Notes Copy and Import runs a crash cut off: they owe a thumbnail pass.
    std::function<void()> noteUnfinishedCopyImports{};
    // Asked before the owed passes start, and awaited before maintenance starts: true when the
    // passes the last run owed are taken care of (by a saved scan that carries on by itself, or
    // by File Import's unfinished jobs); never while maintenance is held (`mayTakeOver` false),
    // when the jobs are only read back. Must end, even when the window goes away meanwhile.
    std::function<QCoro::Task<bool>(FileImportLaunchTurn turn)> fileImportTakesOverOwedPasses{};
    // After the owed passes were handed on: unfinished File Import jobs may carry on by themselves.
    std::function<void()> allowFileImportCarryOn{};
    // Starts the owed pass in its own service; false when that service does not exist yet.
    std::function<bool(OwedPass pass, bool auditPending, bool similarGroupingBackstop)> startOwedPass{};
    std::function<void(const EditorSaveRecoverySummary&)> scheduleRecoveredSaveAnalysis{};
    std::function<void(bool ownedPassesTakenOver)> resumePendingPasses{};
    // Background maintenance, started in this order once the owed passes were handed on.
    std::function<void()> startStackSplitter{};
    std::function<void()> startThumbnailStamps{};
    std::function<void()> scheduleMaskBakeMaintenance{};
    std::function<QCoro::Task<void>(std::vector<coreapi::OperationLogRun> runs)> settleImportInterruptions{};
    std::function<QCoro::Task<void>()> refreshThumbnailBuildPlan{};
    // Whether interrupted runs are recovered through the core; tests of the sequence alone turn it off.
    bool recoverInterruptedRuns = true;
    // The operation-log recorder the recovery closes runs through; none leaves them open.
    OperationLogRecorder* operationLog = nullptr;
};

// The main window's launch task: settles an interrupted restore, opens and migrates the
// catalogue, recovers interrupted work, marks the gallery ready and hands the owed passes on.
// Runs on the main thread and suspends at every wait. Logs each phase with StartupPerformance.
class LaunchSequence : public QObject {
    Q_OBJECT
public:
    LaunchSequence(ContentView& view, platform::Preferences& preferences, std::filesystem::path catalogue,
                   LaunchServices services, QObject* parent = nullptr);
    ~LaunchSequence() override;

    QCoro::Task<void> run();
    bool restoredLibraryHandedOff() const { return m_restoredLibraryHandedOff; }

signals:
    void terminationRequested();
    void finished();

private:
    QCoro::Task<bool> retryUntilDone(std::function<QCoro::Task<bool>()> attempt);
    QCoro::Task<bool> awaitRestoredLibraryHandoff();
    QCoro::Task<void> recoverInterruptedRuns();
    QCoro::Task<void> finishAfterGalleryReady(double launchStart, EditorSaveRecoverySummary summary,
                                              bool auditPending);
    QCoro::Task<void> restoreCopyDestinationsInBackground();
    QCoro::Task<void> handOnOwedPasses(EditorSaveRecoverySummary summary, bool auditPending, bool fileImportWaitsForReview);
    // The additive-import review gate, with this launch's hand-off.
    bool needsAdditiveImportReview(bool auditPending);
    // Sets the catalogue's write-ahead log aside and opens the catalogue without it, telling the
    // person where the log is kept; when the catalogue does not open either, the log goes back.
    QCoro::Task<bool> openCatalogueWithoutLog();
    // The catalogue alert; true when the person chose to set the file aside.
    bool showCatalogueFailure(const CatalogueTrouble& trouble, const std::vector<std::string>& backups);
    // The editor-save recovery's alerts and line; a Stop Tracking is awaited.
    QCoro::Task<void> showEditorSaveRecovery(EditorSaveRecoverySummary summary);

    QPointer<ContentView> m_view;
    platform::Preferences& m_preferences;
    std::filesystem::path m_catalogue;
    LaunchServices m_services;
    bool m_restoredLibraryHandedOff = false;
    // The restored-library hand-off this launch began; dropped for later launches if it never ended.
    std::weak_ptr<void> m_startedHandoff{};
};

}  // namespace ovelmere
