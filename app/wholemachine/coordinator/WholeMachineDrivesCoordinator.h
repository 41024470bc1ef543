#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include "app/infrastructure/queues/WriterActivity.h"
#include "app/savedscan/SavedScanSelfStartRecord.h"
#include "app/savedscan/ScanCatalogueBinding.h"
#include "app/savedscan/ScanFollowUpServices.h"
#include "app/savedscan/ScanSavedChoices.h"
#include "app/savedscan/ScanWorklistStore.h"
#include "app/wholemachine/coordinator/WholeMachineFileImportHold.h"
#include "app/wholemachine/drives/WholeMachineCloudOffer.h"
#include "app/wholemachine/drives/WholeMachineVolumeInventory.h"
#include "app/wholemachine/ingest/WholeMachineGeneralIngest.h"
#include "app/wholemachine/ingest/WholeMachineStreamingRun.h"
#include "app/wholemachine/libraries/WholeMachineThumbnailFollowUp.h"
#include "app/wholemachine/report/WholeMachineRunCompletion.h"
#include "app/wholemachine/report/WholeMachineScanSummary.h"
#include "app/wholemachine/report/WholeMachineWalkReport.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryRun.h"

namespace ovelmere {

namespace platform {
class Logger;
class Preferences;
}
class OperationLogRecorder;
class WholeMachineDriveWork;
class LightroomImportCoordinator;
class ApplePhotosImportCoordinator;
class WholeMachineLibraryOrchestrator;

// Where a saved scan stands, as the launch check and the window tell it.
struct SavedScanStanding {
    std::string jobID{};
    SavedScanSelfStartRecord::Position position{};
    bool unfinished = false;
    // Adding is over and nothing after it is owed but the search index or the negatives look.
    bool onlyTheTailIsLeft = false;
    std::string inWords{};
};

// "Scan Everything" on the main thread: the drive list and its choices, Go, the saved scan's
// walk through the catalogue's worklist, its report, and the saved scan that carries on by
// itself at the next launch. Blocking work (listing drives, the walk, every worklist call)
// runs on the pool; results come back to the main thread.
class WholeMachineDrivesCoordinator : public QObject {
    Q_OBJECT
public:
    using Phase = DrivesPhase;
    enum class DriveChoice { dontScan, scan, scanAndLookForCatalogs };

    struct Services {
        platform::Preferences* preferences = nullptr;
        ScanWorklistCore core{};
        // The catalogue the saved scan belongs to; absent while none is open.
        std::function<std::optional<coreapi::ScanWorklistBinding>()> binding{};
        // Catalogue admission for saved-scan work: a run and a resume hold a reservation while
        // they go, and the ingest confirms it before each batch. Empty: admission is never asked;
        // asked each time, as the binding may be made after the coordinator.
        std::function<ScanCatalogueBinding*()> savedScanBinding{};
        // Blocking; runs on the pool.
        std::function<std::vector<WholeMachineVolume>()> listVolumes{};
        // The job holding the library, in plain words; none when nothing writes.
        std::function<std::optional<std::string>()> writersBusyReason{};
        // A modal informational alert with one OK button.
        std::function<void(const QString& message, const QString& informative)> showAlert{};
        // A modal question with "Cancel" (the default) and `confirm`; true for `confirm`.
        std::function<bool(const QString& message, const QString& informative, const QString& confirm)> confirm{};
        // Folders picked by the user for drives that cannot be listed; may be empty.
        std::function<std::vector<std::string>(const std::vector<WholeMachineVolume>& drives)> askForDriveAccess{};
        std::function<std::vector<std::string>(const WholeMachineVolume& drive, const std::string& covering)>
            askForOneDriveAccess{};
        // Photos and videos in the catalogue now, for the self-start's progress rule.
        std::function<int64_t()> catalogPhotoCount{};
        std::optional<WholeMachineWalkContext> walkContext{};  // tests; else this computer's
        // Where each run and its walk report are recorded; none runs unrecorded.
        OperationLogRecorder* operationLog = nullptr;
        // Whether a folder can be listed (blocking); absent: the file system's answer.
        std::function<bool(const std::string&)> canList{};
        // The thumbnail pass over the whole catalogue after library imports.
        WholeMachineThumbnailFollowUp thumbnailFollowUp{};
        // The application's import services the found libraries go through; none skips them.
        std::function<LightroomImportCoordinator*()> lightroomImports{};
        std::function<ApplePhotosImportCoordinator*()> applePhotosImports{};
        // What the ingest of found photos reads and stores through.
        WholeMachineIngestServices ingest{};
        // Whether a backup or restore keeps catalogue writers out now. Empty: a writer named by
        // `writersBusyReason` keeps them out.
        std::function<bool()> backupRestoreBlocksWriters{};
        // The after-scan follow-up a run hands over to when it owes one; none: the run ends at once.
        std::function<ScanFollowUpServices*()> followUp{};
        // File Import around the saved scan: the launch's photo-save hold, its turn, its status line.
        std::function<bool()> launchHeldByUnfinishedSave{};
        std::function<void()> fileImportTakesTurn{};
        FileImportStatusLine fileImportStatus{};
        LaunchPause launchPause{};  // tests; else a timer
        // The cloud-only files of a walk that could be downloaded, per drive; absent: counted
        // against the catalogue, with this computer's free space.
        std::function<QCoro::Task<std::vector<WholeMachineCloudOfferRoot>>(WholeMachineDiscoveryResult)> cloudOffers{};
        // Registers drives whose grants were just recorded as granted for this process and
        // announces them; their stored grants serve the next launch.
        std::function<void(const std::vector<std::string>& roots)> drivesGranted{};
        // Re-activates the stored folder grants before a resumed scan builds its drive rows;
        // empty: nothing is re-activated.
        std::function<QCoro::Task<void>()> restoreFolderGrants{};
        // Saves the catalogue's checkpoint once a quit has settled the scan; false when it could
        // not be saved. Empty: no checkpoint is made.
        std::function<QCoro::Task<bool>()> checkpointCatalogue{};
        // A backup or restore runs now; the quit then makes no checkpoint of its own. Empty: none runs.
        std::function<bool()> backupOrRestoreRunning{};
    };

    static constexpr const char* kNoVolumes = "No mounted volumes were found. Ovelmere scans what is mounted.";
    static constexpr const char* kNoAdmission = "The saved scan no longer holds catalog admission.";
    static constexpr const char* kResumeFailedPrefix = "Saved scan could not resume: ";
    static constexpr const char* kOlderImportPolicyText =
        "This saved scan uses an older import policy. Start a new scan.";
    static constexpr const char* kOtherWriter = "another catalog job is running";
    static constexpr const char* kBusyInformative =
        "Scan Everything writes to your library, and it can't start while something else is writing to it. Nothing "
        "has been changed, and the drives you chose are still selected. Wait for that to finish, then press Go again.";

    WholeMachineDrivesCoordinator(Services services, QThreadPool& pool, QObject* parent = nullptr);
    ~WholeMachineDrivesCoordinator() override;

    Phase phase() const { return m_phase; }
    const QString& phaseMessage() const { return m_phaseMessage; }
    const std::vector<WholeMachineVolume>& volumes() const { return m_volumes; }
    const std::map<std::string, DriveChoice>& driveChoices() const { return m_driveChoices; }
    const std::set<std::string>& selectedRoots() const { return m_selectedRoots; }
    const QString& progressText() const { return m_progressText; }
    double progressFraction() const { return m_progressFraction; }
    // The walk is handing found files to the ingest while it runs (Go and a resume).
    bool isStreamingDiscovery() const { return m_isStreamingDiscovery; }
    // The progress text is the added counts with one line per drive, not the walk's text.
    bool isShowingDriveLines() const { return m_isShowingDriveLines; }
    const QString& reportText() const { return m_reportText; }
    // The last look's one-line headline; empty before one ends.
    const QString& discoveryHeadline() const { return m_discoveryHeadline; }
    // The photos and videos the last look found.
    int64_t lastDiscoveryCandidateTotal() const { return m_lastDiscoveryCandidateTotal; }
    const QString& discoveryTechnicalText() const { return m_technicalText; }
    // What the last look found, as its report shows it: the incomplete note, the headline, the
    // cloud-only photos, the libraries to choose from and the walk report. Empty before a look ends.
    std::string findingsDocument() const;
    // A run's results as its report shows them: how it ended and what is left, then what it
    // added and looked through.
    std::string resultsDocument() const;
    bool isPresenting() const { return m_isPresenting; }
    // A run adds to the library: it imports libraries or photos, its work after the scan runs,
    // or a run of accepted choices is walking its drives. A look is not busy.
    bool isBusy() const;
    // Whether showing the window should make it the active one.
    bool presentationTakesFocus() const { return m_presentationTakesFocus; }
    // Changes with every request to show the window, so that one already shown comes forward.
    uint64_t presentationRequest() const { return m_presentationRequest; }
    // The drives of the last walk with cloud-only files, and whether their download is agreed to.
    const std::vector<WholeMachineCloudOfferRoot>& cloudOfferRoots() const { return m_cloudOfferRoots; }
    bool cloudDownloadConsented() const { return m_cloudDownloadConsented; }
    void setCloudDownloadConsented(bool consented);
    bool currentRunStartedByItself() const { return m_currentRunStartedByItself; }
    const std::optional<std::string>& savedScanID() const { return m_savedScanID; }
    const std::optional<WholeMachineDiscoveryResult>& lastResult() const { return m_lastResult; }
    // Whether the last walk was stopped, and whether it left folders not looked through. A run
    // stopped before its walk began is both, with no walk result.
    bool discoveryWasCancelled() const { return m_walkStoppedBeforeStart || (m_lastResult && m_lastResult->cancelled); }
    bool discoveryIsPartial() const
    {
        return m_walkStoppedBeforeStart || m_walkFailedUnrecorded || (m_lastResult && m_lastResult->isPartial());
    }
    WholeMachineGeneralIngest& generalIngest() { return *m_generalIngest; }
    const WholeMachineGeneralIngest& generalIngest() const { return *m_generalIngest; }
    // The last run's ingest: tallies, texts and outcome, for the report.
    const std::optional<WholeMachineIngestOutcome>& lastIngestOutcome() const { return m_lastIngestOutcome; }
    // How the last run ended and the sections of its report, kept until the next run.
    const std::optional<WholeMachineScanSummary>& lastScanSummary() const { return m_lastScanSummary; }
    const std::optional<WholeMachineCompletionSnapshot>& completionSnapshot() const { return m_completionSnapshot; }
    // The user's stop was accepted or the application prepares to quit.
    bool isStopOrQuitPending() const
    {
        return m_acceptedRunStopRequested || m_isDiscoveryCancelRequested || m_preparingToQuit;
    }
    // The user asked the run to stop (the walk, the library import or the adding).
    bool acceptedRunStopRequested() const { return m_acceptedRunStopRequested; }
    bool isPreparingToQuit() const { return m_preparingToQuit; }
    bool isDiscoveryCancelRequested() const { return m_isDiscoveryCancelRequested; }
    // The saved scan's counts as the last run left them, and its receipt.
    int64_t savedPendingFileCount() const { return m_savedPendingFileCount; }
    int64_t savedRetryableFileCount() const { return m_savedRetryableFileCount; }
    const std::string& savedReceiptSummary() const { return m_savedReceiptSummary; }
    // The last walk of the saved scan left a drive out (a reason not to walk it).
    bool savedDiscoveryHasBlockedSources() const { return m_savedDiscoveryHasBlockedSources; }
    // The choices accepted at Go, kept in the saved scan so that a resumed run imports the
    // same libraries; none before a run.
    const std::optional<ScanSavedChoices>& savedChoices() const { return m_savedChoices; }
    // What stopped the current run, each as "<context>: <the error's text>".
    const std::vector<std::string>& runFailureTechnicalNotes() const { return m_runFailureTechnicalNotes; }
    // The technical details the Logging window keeps for the run that ended last.
    const std::string& loggedTechnicalText() const { return m_runRecord.technical; }
    // "Saved scan started …" once a run has its saved scan; empty before.
    const std::string& savedScanDescription() const { return m_savedScanDescription; }
    // Retry Failed Saved Files: after the user confirms, the saved scan's failed files and
    // unfinished folders are listed again and the saved scan resumes.
    QCoro::Task<void> retrySavedFiles();

    // The window asks for the drives; lists them and chooses each by its kind.
    QCoro::Task<void> beginSession();
    // The sheet's Refresh Drives while drives are chosen: lists them again, keeping the choices of
    // the drives still mounted. Ignored for another run, outside the choice, while drive work or
    // the library list is in flight, and while writers are kept out.
    void reloadDrives(const QUuid& runID);
    // Every per-run property back to where a new run starts (the drives listed, their choices
    // and rows, the presentation and the saved scan stay).
    void resetRunState();
    void setDriveChoice(DriveChoice choice, const std::string& root);
    // The sheet's Cancel while drives are chosen: back to idle with a new run identity, as if
    // the window had never asked. Ignored for another run or outside the choice.
    void closeChoosing(const QUuid& runID);
    void endPresentation();
    // Shows the window again for the run as it stands (the strip's Details).
    void requestPresentation(bool takesFocus = true);
    // Shows the window for `runID`, taking focus only when asked; a request for another run is ignored.
    void present(const QUuid& runID, bool takesFocus);
    // Starts the chosen drives' saved scan while drives are chosen, or, after a look through a
    // saved scan, adds what it found under the same run; false when nothing started.
    QCoro::Task<bool> go();
    // After a look through a saved scan: it has a worklist open, and its look was complete,
    // photos wait, or libraries are ticked while none is being imported.
    bool hasWorkToAdd() const;
    // The user's Stop: the walk ends at the end of its folder.
    void stopDiscovery();

    // The saved scan where it stands now; none when there is none or it cannot be read.
    QCoro::Task<std::optional<SavedScanStanding>> readSavedScanStanding();
    // The saved scan the window offers: its job and "Saved scan started …", or why it cannot be read.
    QCoro::Task<void> loadSavedScan();
    // At launch: arms the self-start of an unfinished saved scan; true when armed.
    QCoro::Task<bool> checkSelfStartAtLaunch();
    // Takes up the armed self-start: no window, no downloads. True when the run started.
    bool takeUpPendingSelfStart();
    // Carries the saved scan on from where it stood.
    QCoro::Task<void> resumeSavedScan(bool startedByItself);
    // Quit: gives a self-started run its try back, stops the walk and the run, waits until the
    // scan's jobs and downloads have stopped, then saves the catalogue's checkpoint while a
    // saved scan is open. False when the checkpoint could not be saved.
    QCoro::Task<bool> prepareForQuit();
    void quitWasCancelled();

    static DriveChoice defaultChoice(WholeMachineVolumeKind kind);

    // A backup or restore, or another writer, keeps new catalogue writers out now.
    bool writersBlocked() const;
    // While true File Import adds no photos: the saved scan of an interrupted run is being read again.
    bool holdsFileImport() const { return m_fileImportHold->holdsFileImport(); }
    WholeMachineFileImportHold& fileImportHold() { return *m_fileImportHold; }
    // The last read of the saved scan failed (as opposed to finding none).
    bool lastSavedScanReadFailed() const { return m_lastSavedScanReadFailed; }

    // Every run ends here: marks it finished, records it in the operation log, settles a run
    // that started by itself and shows the report unless it did. A run ID that is no longer the
    // current one is ignored.
    void finishRun(const QUuid& runID, bool succeeded, std::vector<std::string> messages);
    bool isProcessingFollowUp() const { return m_isProcessingFollowUp; }
    bool runCompletedSuccessfully() const { return m_runCompletedSuccessfully; }
    const std::vector<std::string>& completionMessages() const { return m_completionMessages; }
    // The end of a run that carried on by itself: settles its self-start record and gives
    // File Import its owed turn. `releasesTry`: the end must not count as a try.
    QCoro::Task<void> settleSelfStartedRun(std::string jobID, bool finished, bool releasesTry);

    // The found libraries' candidates and their import; the drive probes, access checks and
    // catalog searches while the user chooses.
    WholeMachineLibraryOrchestrator& libraryOrchestrator() { return *m_libraryOrchestrator; }
    const WholeMachineLibraryOrchestrator& libraryOrchestrator() const { return *m_libraryOrchestrator; }
    WholeMachineDriveWork& driveWork() { return *m_driveWork; }
    const WholeMachineDriveWork& driveWork() const { return *m_driveWork; }

    // Whether the reservation the running work holds still admits saved-scan writes; the
    // refusal's text when not. Always admitted without a saved-scan binding.
    QCoro::Task<std::optional<std::string>> confirmHeldAdmission();
    bool holdsAdmission() const { return m_reservation.has_value(); }

    // The current scan; a request made for another run is ignored.
    const QUuid& runID() const { return m_runID; }
    // The scan has come to rest (done, finished or failed) and nothing else writes or is owed.
    bool canStartNewScan() const;
    // The saved scan still has something to do: its walk was complete, or photos or ticked
    // libraries wait.
    bool hasResumableSavedScan() const;
    // The run has ended its work and records it; a Stop is no longer accepted.
    bool isFinalizingImports() const { return m_isFinalizingImports; }
    // Resume Saved Scan may be offered now.
    bool canResumeSavedScan() const;
    // After a finished scan: lists the drives again for the next one.
    void startNewScan(const QUuid& afterRun);
    // The progress strip's Stop: the walk, or the library import in progress.
    void requestStop(const QUuid& forRun);
    void stopImportAndIngest();

signals:
    void changed();
    // A run ended (finished, stopped or failed); the report is in reportText().
    void runEnded();

private:
    void setPhase(Phase phase, QString message = {});
    // Blocking listing of the mounted volumes, run on the metadata queue.
    QCoro::Task<std::vector<WholeMachineVolume>> listMountedVolumes();
    QCoro::Task<void> reloadMountedVolumes(QUuid runID, std::map<std::string, DriveChoice> previousChoices);
    void rebuildDriveChoices(const std::map<std::string, DriveChoice>& earlier);
    void setUpDriveWork();
    // Before the photos are catalogued: the ticked libraries, one after another.
    // The library turn of a run over `store`; false when it did not run (a stop, or nothing chosen).
    struct LibraryTurn {
        bool ran = false;
        // Why the run cannot go on: another library import holds the orchestrator, the catalogue
        // is no longer admitted, or an import step of the saved scan failed.
        std::optional<ScanWorklistStore::Failure> failure{};
    };
    QCoro::Task<LibraryTurn> importChosenLibraries(ScanWorklistStore store);
    void adoptSavedWorklist(const ScanWorklistStore& store);
    void discardStaleAnalysisStage();
    // Lets go of the saved scan the coordinator holds: its worklist, choices, receipt and counts.
    // Its job ID and description stay until the saved scan is read again.
    void forgetSavedScanState();
    // A resumed run: ticks the libraries of the resume's choices (`m_savedChoices`) again from the
    // saved scan's accepted list. Answers the chosen libraries that are no longer offered.
    QCoro::Task<std::set<std::string>> restoreSavedLibraryChoices(ScanWorklistStore store);
    // Walks a saved scan without accepted choices on from its worklist and shows what it found:
    // the counts, the walk report and the libraries, with the earlier choices ticked again.
    // Nothing is added to the library.
    QCoro::Task<void> discoverSavedScan(ScanWorklistStore store);
    // The end of a look: idle while quitting, else done, with the window shown without focus
    // unless the user stopped the walk.
    void finishDiscovery();
    // Records a walk that added nothing in the operation log: its report and technical details.
    QCoro::Task<void> recordDiscoveryRun();
    // The walk's cloud-only files that could be downloaded.
    QCoro::Task<std::vector<WholeMachineCloudOfferRoot>> cloudOffersOf(WholeMachineDiscoveryResult result);
    // The chosen libraries not fully added by this run (missing ones included).
    // The chosen libraries that are missing, or after a library turn still unconfirmed; without
    // a turn every chosen library.
    int64_t librariesNotFullyAdded(const std::set<std::string>& missing, bool turnRan) const;
    std::set<std::string> librariesNotFullyAddedPaths(const std::set<std::string>& missing, bool turnRan) const;
    QCoro::Task<void> runSavedScan(ScanWorklistStore store, bool startedByItself, bool isResume);
    // Go after a look: the checks and the run's reset, then the run on the open worklist.
    bool goOnFromLook();
    // The run Go starts after a look: admission for the saved scan's catalogue, the choices
    // stored, then the run, holding the admission until it has ended.
    QCoro::Task<void> runLookedThroughScan(ScanWorklistStore store, ScanSavedChoices choices);
    // The carry-on of a saved scan made by Go: admission is confirmed before and after, and the
    // general ingest walks the drives in memory, one lane per drive, adding what each finds as
    // it goes. Answers as the streamed walk does; the streaming state is cleared on every way out.
    QCoro::Task<WholeMachineStreamingOutcome> runScanThroughIngest(ScanWorklistStore store,
                                                                   std::optional<WholeMachineCloudDownloadPlan> cloudPlan,
                                                                   bool materializeForMissingThumbnails);
    // The drives' last lines shown, then the walk no longer streams and the in-memory lanes'
    // state is taken out.
    void abandonStreamingDiscovery();
    // A resumed scan whose photos were all added: its report comes back from the saved scan and
    // its work after the scan is taken up, without scanning again. False when it is not settled
    // (or must be run to make up withheld downloads).
    QCoro::Task<bool> takeUpSettledScan(ScanWorklistStore store, bool startedByItself);
    // Hands a run's end to the follow-up when the saved scan owes one (`followUpOwed`, as read
    // before the run's end was written; a settled scan taken up passes true: the follow-up takes
    // up the steps still left), else finishes it now.
    QCoro::Task<void> endRun(ScanWorklistStore store, QUuid runID, bool importSucceeded,
                             std::vector<std::string> notes, bool isResume, bool followUpOwed);
    // Notes `context: description` among the run's technical notes and answers the text the
    // window shows for the stop.
    std::string recordRunFailure(const std::string& description, const std::string& context);
    // A Go refused admission or its saved scan: logged, and the run ends as a resume that could
    // not begin ends, its note under "The scan stopped on this error".
    QCoro::Task<void> failGo(std::string description);
    // A resume that could not go on before its run began: the failure gets a log run of its
    // own, then the run ends as `endResumedRun` ends it.
    QCoro::Task<void> failResumedRun(std::string description,
                                     std::string context = "The resumed scan stopped on this error");
    // A resumed run that could not go on: the admission is let go, and the run finishes as not
    // succeeded with the stop's text (noted under `context`), recorded in the log run its record holds.
    QCoro::Task<void> endResumedRun(QUuid runID, std::string description,
                                    std::string context = "The resumed scan stopped on this error");
    QCoro::Task<void> recordAndSettleRun(QUuid runID, bool startedByItself, bool stopRequested,
                                         std::optional<std::string> jobID, bool succeeded);
    // Ends the run on `failure`: the phase and the first of `messages` say why, and the run is
    // logged and settled as not succeeded. Nothing the saved scan holds is undone.
    QCoro::Task<void> failRun(QUuid runID, bool startedByItself, bool stopRequested,
                              std::optional<std::string> jobID, std::string failure, std::vector<std::string> messages);
    void showWritersBusyAlert();
    // Takes the catalogue admission a run or a resume holds until it ends (`expected`: the
    // catalogue its saved scan was made for); the refusal's text when none was given.
    QCoro::Task<std::optional<std::string>> admitSavedWork(std::optional<ScanCatalogueBindingValue> expected);
    void releaseAdmission();
    // An early failure of a resume: nothing held, the phase says why, and a self-started run
    // settles its try.
    QCoro::Task<void> failResume(std::string reason, bool startedByItself);
    // The worklist binding of the held reservation, else the open catalogue's.
    std::optional<coreapi::ScanWorklistBinding> admittedBinding() const;
    ScanCatalogueBinding* savedScanBinding() const;
    // What the walk report takes from the drive side: one access row per drive, the notes, the
    // cloud offers and the permission panels shown.
    WholeMachineWalkReportInputs walkReportInputs(bool addsPhotos) const;
    // A resume: the saved scan's drives as they stand now become the rows.
    QCoro::Task<void> showSavedScanRows(ScanWorklistStore store);
    // An accepted run from Go, holding the admission until it has ended.
    QCoro::Task<void> runAdmittedScan(ScanWorklistStore store);
    static constexpr const char* kStoppedPrefix = "The scan stopped. What was finished is kept. ";
    static bool isWorking(Phase phase);
    static const platform::Logger& savedScanLog();
    // Marks the run finished; false for a run that is no longer the current one.
    bool markRunFinished(const QUuid& runID, bool succeeded, std::vector<std::string> messages);
    bool runStopRequested() const;
    void pollProgress();
    QCoro::Task<bool> armSelfStartAtLaunch();
    // The quit may go on: no working phase, no job of the scan and no current download after it.
    bool settledForQuit() const;
    // Whether another holder keeps the saved-scan admission busy (reservations or its bootstrap).
    bool savedScanAdmissionBusy() const;
    bool launchHeldByUnfinishedSave() const;
    QCoro::Task<void> launchPause(std::chrono::milliseconds duration);
    // The selected drives to walk; one that cannot be listed says why it is not walked.
    std::vector<WholeMachineDiscoveryRoot> chosenRoots(const std::set<std::string>& unreadable,
                                                       const std::set<std::string>& gone) const;
    // Only libraries on a drive set to look for catalogs are imported by a new run.
    bool libraryIsOnCatalogDrive(const std::string& path) const;

    Services m_services;
    QThreadPool& m_pool;
    Phase m_phase = Phase::idle;
    QString m_phaseMessage;
    std::vector<WholeMachineVolume> m_volumes;
    std::map<std::string, DriveChoice> m_driveChoices;
    std::set<std::string> m_selectedRoots;
    bool m_isPresenting = false;
    bool m_presentationTakesFocus = true;
    uint64_t m_presentationRequest = 0;
    std::vector<WholeMachineCloudOfferRoot> m_cloudOfferRoots;
    bool m_cloudDownloadConsented = false;
    bool m_preparingToQuit = false;
    bool m_currentRunStartedByItself = false;
    bool m_isDiscoveryCancelRequested = false;
    std::optional<std::string> m_savedScanID;
    // The saved scan a run or a resume opened; its roots are the drives the run works on.
    std::optional<ScanWorklistStore> m_savedWorklist;
    std::optional<SavedScanStanding> m_pendingSelfStart;
    std::shared_ptr<WholeMachineDiscoveryCancelToken> m_cancelToken;
    std::shared_ptr<WholeMachineDiscoveryRelay> m_relay;
    int64_t m_rootsTotal = 0;
    QTimer m_progressTimer;
    QString m_progressText;
    double m_progressFraction = 0;
    bool m_isStreamingDiscovery = false;
    bool m_isShowingDriveLines = false;
    QString m_reportText;
    // What the walk looked through, as the report's discovery section tells it: a run's
    // report text without what the run added and its receipt.
    std::string m_discoveryReportText;
    QString m_discoveryHeadline;
    int64_t m_lastDiscoveryCandidateTotal = 0;
    QString m_technicalText;
    std::optional<WholeMachineDiscoveryResult> m_lastResult;
    // The last run was stopped before its walk began.
    bool m_walkStoppedBeforeStart = false;
    // The last run's walk failed and what it recorded could not be read back.
    bool m_walkFailedUnrecorded = false;
    std::unique_ptr<SavedScanHeartbeat> m_heartbeat;
    std::unique_ptr<WholeMachineLibraryOrchestrator> m_libraryOrchestrator;
    std::unique_ptr<WholeMachineDriveWork> m_driveWork;
    QUuid m_runID = QUuid::createUuid();
    bool m_acceptedRunStopRequested = false;
    bool m_isFinalizingImports = false;
    std::shared_ptr<WholeMachineGeneralIngest> m_generalIngest;
    std::optional<WholeMachineIngestOutcome> m_lastIngestOutcome;
    std::optional<WholeMachineScanSummary> m_lastScanSummary;
    std::optional<WholeMachineCompletionSnapshot> m_completionSnapshot;
    int64_t m_savedPendingFileCount = 0;
    int64_t m_savedRetryableFileCount = 0;
    std::string m_savedReceiptSummary;
    bool m_savedDiscoveryHasBlockedSources = false;
    std::optional<ScanSavedChoices> m_savedChoices;
    std::vector<std::string> m_runFailureTechnicalNotes;
    std::string m_savedScanDescription;
    bool m_lastSavedScanReadFailed = false;
    bool m_isProcessingFollowUp = false;
    bool m_runCompletedSuccessfully = false;
    std::vector<std::string> m_completionMessages;
    // The follow-up's stop test runs on other threads.
    std::shared_ptr<std::atomic_bool> m_followUpStop = std::make_shared<std::atomic_bool>(false);
    // What the run's record in the operation log is made of, kept for its end.
    struct RunRecord {
        std::optional<int64_t> logRun{};
        std::optional<WholeMachineDiscoveryResult> walk{};
        std::string report{};
        std::string technical{};
        bool technicalFromNotesOnly = false;  // made from the failure notes alone
        std::optional<WholeMachineCompletionSnapshot> snapshot{};
        std::vector<WholeMachineIngestDriveTally> tallies{};
    };
    RunRecord m_runRecord;
    WholeMachineFileImportHold* m_fileImportHold = nullptr;
    std::optional<ScanCatalogueBinding::Reservation> m_reservation;
};

}  // namespace ovelmere
