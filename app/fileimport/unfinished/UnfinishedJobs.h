#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <QObject>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include "app/fileimport/unfinished/ControlAccessGate.h"
#include "app/fileimport/unfinished/FileImportCarryOn.h"
#include "app/fileimport/unfinished/FileImportCarryOnStatus.h"
#include "app/fileimport/unfinished/FileImportRunClosing.h"
#include "app/fileimport/unfinished/FileImportThumbnailHandoff.h"
#include "app/scan/pass/SavedJobPicks.h"
#include "app/scan/picks/FileImportProbeScheduler.h"
#include "app/scan/picks/FileImportProbes.h"
#include "app/scan/picks/FileImportScopedPick.h"
#include "app/scan/records/CatalogueBindingRegistry.h"
#include "app/scan/records/FileImportJobRecords.h"
#include "app/scan/records/FileImportProcessingResult.h"

namespace ovelmere {

namespace platform {
class Preferences;
}
class AdmissionCancellationToken;

// File Import jobs that outlive the run of the application: File > Import begins each import
// as a saved job (an open "file_import" run holding its choice and control), and at launch
// every open job is read back and carried on by itself, one step at a time: item reads, then
// the stages intake, thumbnail and cullingHandoff, then the run is closed and the bookmarks
// of its picks are pruned. Every change to a saved job is a read-modify-write under the job's
// key of the control queue, written with a new revision and confirmed by reading the control
// text back byte for byte. Main thread; blocking probes run on a small pool.
class UnfinishedJobs : public QObject {
    Q_OBJECT
public:
    enum class MenuRefusal { quitting, anotherImport, backupOrRestore, libraryUnavailable, notSaved, uncertain,
                             nothingCaptured };
    static std::string refusalTitle(MenuRefusal refusal);
    static std::string refusalMessage(MenuRefusal refusal);

    using MenuReservation = std::variant<FileImportReservation, MenuRefusal>;
    using MenuBegin = std::variant<FileImportAttempt, MenuRefusal>;

    // What the next intake is to do: a new job whose records are being saved, or a saved job
    // resumed. At most one, in memory only; the release of the File Import slot clears it.
    struct IntakeBeginning {
        FileImportJobChoice choice{};
        FileImportJobControl control{};
    };
    struct IntakeResuming {
        QUuid jobID{};
    };
    using IntakeRequest = std::variant<IntakeBeginning, IntakeResuming>;
    const std::optional<IntakeRequest>& intakeRequest() const { return m_intakeRequest; }

    struct MenuImportOutcome {
        std::optional<MenuRefusal> refusal{};
        std::optional<ImportResult> result{};
        bool waitsForOtherWork = false;
        std::vector<std::string> notCaptured{};
        std::vector<std::string> notReselected{};
        int64_t reselected = 0;
    };
    // A chosen path and its captured pick; no pick when it could not be captured.
    using Selection = std::pair<std::string, std::optional<FileImportPick>>;

    // The core calls the jobs make; `core()` calls the open catalogue.
    struct Catalogue {
        std::function<QCoro::Task<coreapi::CarryOnJobsResult>()> openCarryOnJobs{};
        std::function<QCoro::Task<bool>(int64_t runId, std::string controlJson)> setCarryOnControl{};
        std::function<QCoro::Task<std::optional<int64_t>>(std::string kind, std::string choiceJson,
                                                          std::string controlJson)>
            beginCarryOnJob{};
        std::function<QCoro::Task<bool>(int64_t runId, std::string outcome, uint64_t total, uint64_t succeeded,
                                        uint64_t skipped, uint64_t failed, std::string summary)>
            closeRun{};
        // The counts of a run still open.
        std::function<QCoro::Task<bool>(int64_t runId, uint64_t total, uint64_t succeeded, uint64_t skipped,
                                        uint64_t failed)>
            updateRunCounts{};
        static Catalogue core();
    };

    // Reads one ready item (its URL, held pick) into the catalogue under the attempt.
    using ItemReader = std::function<QCoro::Task<ImportResult>(
        std::vector<std::string> urls, FileImportAttempt attempt, std::vector<std::shared_ptr<FileImportScopedPick>>)>;
    // Runs one processing stage (thumbnail or cullingHandoff) of a job's attempt and answers how
    // it ended. The thumbnail builder installs the runner; until then both stages finish at
    // once. A thumbnail stage answered `verified` has also handed the import's culling request
    // over, so the job goes on to its closing. `stop` is cancelled, on the main thread, when the
    // job stops being carried on while the stage runs; what the stage asked for is then withdrawn.
    using ProcessingResult = FileImportProcessingResult;
    using ProcessingRunner = std::function<QCoro::Task<ProcessingResult>(
        FileImportStage stage, FileImportAttempt attempt, std::shared_ptr<AdmissionCancellationToken> stop)>;
    // A runner that takes no stop: its stage runs to its answer whatever becomes of the job.
    using UnstoppableRunner =
        std::function<QCoro::Task<ProcessingResult>(FileImportStage stage, FileImportAttempt attempt)>;
    // Opens a saved pick again (blocking; runs on the probe pool).
    using ProbeAnswer = FileImportProbeOutcome;
    using PickProbe = std::function<ProbeAnswer(const FileImportPick&)>;

    static constexpr std::chrono::seconds kUserCheckSeconds{5};

    struct Services {
        Catalogue catalogue = Catalogue::core();
        const CatalogueBindingRegistry* bindings = nullptr;  // none: no catalogue is known
        std::function<bool()> backupOrRestore{};             // none: never
        std::function<bool()> isScanning{};                  // none: nothing is reserved
        PickProbe probe{};                                   // none: the pick's path is opened
        std::shared_ptr<FileImportProbeScheduler> probeScheduler{};  // none: the process's
        // The stored pick bookmarks no open panel owns, listed off the main thread.
        std::function<QCoro::Task<std::set<QUuid>>()> storedImportPickIDs{};
        // Removes the bookmarks and resumes once they are gone; one whose grant is being handed
        // over at that moment is kept and `retryWhenIdle` called on the main thread once it can go.
        std::function<QCoro::Task<void>(std::set<QUuid>, std::function<void()> retryWhenIdle)>
            removeImportPickBookmarks{};
        // The catalogue binding's admission, held while the bookmark prune decides so that the
        // catalogue cannot be replaced meanwhile: a reservation id, or none when refused.
        std::function<QCoro::Task<std::optional<QUuid>>(ScanCatalogueBindingValue)> admitBinding{};
        std::function<void(QUuid)> releaseBinding{};
        // Resumes once new jobs may begin (the operation log's new-job admission); none: at once.
        std::function<QCoro::Task<void>()> waitForNewJobAdmission{};
        platform::Preferences* preferences = nullptr;  // where the quit receipt is kept
        std::function<bool()> underDebugger = tracedByDebugger;
        std::chrono::milliseconds heartbeat{std::chrono::seconds(60)};  // between beats of a running try
        // How long a check asked by Try Again, or the probe of a newly chosen or ungranted pick,
        // may take, and how long checks still out hold back the whole-library check of version 1
        // jobs. Other checks of an item wait for its probe `FileImportProbes::kWait`.
        std::chrono::milliseconds userCheckDeadline{kUserCheckSeconds};
        std::chrono::milliseconds checkingGrace{std::chrono::seconds(5)};
        // How long the launch's first read waits for its item checks.
        std::chrono::milliseconds firstCheckWait{std::chrono::seconds(5)};
        // A number for the mount at a volume root now, 0 when nothing is mounted there. A stage
        // waiting for drives goes on when one of its roots' changes.
        std::function<uint64_t(const std::string& root)> mountStamp = mountStampNow;
        // The waits between retries of a held item, between re-checks of a missing drive and
        // before an advance retry; none: a wait on the boot clock, which counts the time the
        // machine slept.
        std::function<QCoro::Task<void>(std::chrono::milliseconds)> pause{};
    };

    // The try that runs now, left on disk when quitting is accepted or its heartbeat could not be
    // saved: the next launch does not count that try against its stage.
    struct QuitReceipt {
        QUuid jobID{};
        QUuid attemptID{};
        FileImportStage stage = FileImportStage::intake;
        ScanCatalogueBindingValue binding{};
        bool operator==(const QuitReceipt&) const = default;
        std::string encoded() const;
        static std::optional<QuitReceipt> decode(const std::string& text);
    };
    static constexpr const char* kAcceptedQuitKey = "fileImportAcceptedQuitAttempt";
    // A running try's receipt, written when its heartbeat could not confirm its beat.
    static constexpr const char* kUnconfirmedHeartbeatKey = "fileImportUnconfirmedHeartbeatAttempt";

    // The library-wide work the whole-library thumbnail check of carried-on jobs hands on to:
    // the checked inventory, one thumbnail build, and the analysis passes owed afterwards. An
    // empty part does nothing; without an inventory the check never starts.
    struct LibraryFollowUps {
        std::function<QCoro::Task<std::optional<std::vector<coreapi::ImageRecord>>>()> loadWholeLibraryRecords{};
        std::function<void(std::vector<coreapi::ImageRecord> records, std::function<void()> completion)>
            startThumbnailBuild{};
        FileImportThumbnailHandoff::AnalysisPasses analysis{};
    };

    explicit UnfinishedJobs(Services services, QObject* parent = nullptr);
    ~UnfinishedJobs() override;

    // The application's collaborators: a test for other library work (given a reservation it
    // answers for everyone but its holder), the item reader and the processing runner.
    void install(std::function<bool(const std::optional<FileImportReservation>&)> isLibraryBusy);
    void installItemReader(ItemReader reader);
    void installProcessingRunner(ProcessingRunner runner);
    void installProcessingRunner(UnstoppableRunner runner);
    void installLibraryFollowUps(LibraryFollowUps followUps);
    // The folders whose access grant is active now; without it no pick lies in a granted folder.
    void installGrantedFolders(std::function<std::set<std::string>()> roots);

    FileImportCarryOnStatus& status() { return m_status; }
    const FileImportCarryOnStatus& status() const { return m_status; }
    FileImportThumbnailHandoff& thumbnailHandoff() { return *m_handoff; }
    ControlAccessGate& controlQueue() { return m_gate; }
    const std::vector<std::shared_ptr<FileImportCarryOn>>& carryOns() const { return m_carryOns; }
    std::shared_ptr<FileImportCarryOn> carryOn(int64_t runId) const;
    bool isCarryingOn() const { return m_passRunning; }

    // File > Import: reserves the library, or says why not.
    MenuReservation reserveMenuImport();
    // The job of the picks saved as an open run and confirmed by reading it back, under the
    // catalogue binding's admission; nothing on any refusal (after the records were made, the
    // bookmark prune is scheduled). While the same picks' new job is being saved its records
    // and run are taken again instead of a second job being begun.
    QCoro::Task<std::optional<FileImportAttempt>> beginFileImportAttempt(std::vector<FileImportPick> picks,
                                                                         FileImportReservation reservation);
    // Begins the job's run once new-job admission is open; its id, or nothing.
    QCoro::Task<std::optional<int64_t>> beginFileImportRun(FileImportReservation reservation,
                                                           ScanCatalogueBindingValue binding, std::string choiceText,
                                                           std::string controlText);
    // Begins the import of the captured picks: the attempt, or why not. A new job whose save is in
    // doubt is looked for up to three times (after 0.5, 1 and 2 s) before it is left to a later
    // look and refused as uncertain.
    QCoro::Task<MenuBegin> beginFromMenu(std::vector<FileImportPick> picks, FileImportReservation reservation);
    // Who gives the reservation back once `beginMenuImport` has ended: the job store itself, or
    // the caller, which then releases it on every road (`releaseLibrary`) once it is done.
    enum class MenuRelease { atHandOver, byCaller };
    // Begins a job for the captured picks, runs the import under its attempt and reads the job
    // back so that it carries on; on every road the intake it began is over when it returns, and
    // the reservation too unless `release` leaves it to the caller. Until the slot is released
    // the job does not carry on by itself.
    QCoro::Task<MenuImportOutcome> beginMenuImport(std::vector<Selection> selections, FileImportReservation reservation,
                                                   MenuRelease release = MenuRelease::atHandOver);
    void releaseLibrary(const FileImportReservation& reservation);
    bool isHeld(const FileImportReservation& reservation) const { return m_reservation == reservation; }
    const std::optional<FileImportReservation>& reservation() const { return m_reservation; }
    // The held reservation is the one whose job's thumbnail stage is running.
    bool isHeldReservationInThumbnailStage() const
    {
        return m_reservation && m_thumbnailStageOwner == m_reservation;
    }

    // The launch's read of the saved jobs (a later call reads again only when the open catalogue
    // was given a new identity since): answers the carried-on imports to look at now. Nothing
    // carries on by itself before `takeOverOwedPasses` or `allowCarryOn`.
    QCoro::Task<std::vector<std::shared_ptr<FileImportCarryOn>>> resumeAtLaunch(bool mayRun = true);
    // Whether the carried-on imports `resumeAtLaunch` answered run the passes the last run still
    // owed (thumbnails, culling, face index); true: the launch starts none of its own. Lets the
    // jobs carry on and may start the carry-on pass.
    bool takeOverOwedPasses(const std::vector<std::shared_ptr<FileImportCarryOn>>& carried);
    // After the launch's recoveries: the jobs carry on by themselves, unless the launch did not
    // settle or quitting was accepted.
    void allowCarryOn();
    bool launchSettled() const { return m_launchSettled; }
    // The open catalogue's binding changed: after the launch's read, a catalogue given a new
    // identity (an additive restore) has its saved jobs read again.
    void catalogueBindingChanged();
    bool carryOnAllowed() const { return m_carryOnAllowed; }
    // The open jobs made into carried-on imports (those not already carried on): at the
    // launch's first read all of them, later only those asked for and those whose recovery
    // could not be saved yet. False when the read could not be made (a retry is scheduled where
    // one can help).
    QCoro::Task<bool> readSavedJobs();
    // Starts the next step of the carry-on pass unless one runs.
    void scheduleResume();

    QCoro::Task<void> tryAgain(int64_t runID, QUuid itemID);
    QCoro::Task<bool> forget(int64_t runID, QUuid itemID);
    // A newly chosen pick for an item the job waits for (File > Import chose it again): taken
    // only when the item's state allows it (the same target for an item being checked or
    // missing; the same volume, when known, for one to verify or choose again; a held item
    // only while its pick lacks an identity), the new pick opens now, and the saved job records
    // it; then the item is checked at the new pick. True when it was taken. In every outcome
    // the item leaves its editing state and the carry-on pass is scheduled.
    QCoro::Task<bool> recheckItem(int64_t runID, QUuid itemID, FileImportPick newPick);
    // A volume was mounted or unmounted, or access to a folder returned: waiting items check again.
    void volumesChanged();
    // Access to a folder or volume was granted again (`stamp` rises with every grant): waiting
    // items whose pick lies there are checked again at once, held ones tried again; a grant is
    // handled once.
    void noteAccessReturned(std::string root, uint64_t stamp);
    // Quitting was accepted: nothing starts any more, and what runs is receipted.
    void acceptQuit();
    bool quitAccepted() const { return m_quitAccepted; }

    using LookupError = FileImportLookupError;
    // The open row of the job `jobID`; nothing when there is none; throws `LookupError`.
    QCoro::Task<std::optional<coreapi::CarryOnJob>> readBackJob(QUuid jobID);
    // Writes the control and confirms it by reading back the very text.
    QCoro::Task<bool> saveControl(const FileImportJobControl& control, const coreapi::CarryOnJob& job);
    // A carried-on job's read-modify-write (under its key of the control queue): the change
    // edits a copy; stage moves other than intake→thumbnail→cullingHandoff and dropped settled
    // or forgotten ids are refused; the copy is saved with a new revision.
    using ControlChange = std::function<bool(const coreapi::CarryOnJob&, const FileImportJobChoice&, FileImportJobControl&)>;
    QCoro::Task<std::optional<FileImportJobControl>> changeControl(std::shared_ptr<FileImportCarryOn> job,
                                                                   ControlChange change,
                                                                   std::optional<FileImportAttempt> attempt = {});
    // An attempt's read-modify-write: refused unless the saved control still carries
    // `revision`. With an intake item the job's intake moves to that item under a new attempt.
    QCoro::Task<std::optional<FileImportJobControl>> updateAttemptControl(
        FileImportAttempt attempt, std::optional<QUuid> newAttemptID, QUuid revision, std::optional<QUuid> intakeItemID,
        std::function<void(FileImportJobControl&)> change);
    // The attempt's own change (the thumbnail builder closing the job's stage, a runner ending its
    // try) at the revision the attempt saved last, as it stands once the job's key is held;
    // nothing when the job is gone, no longer the attempt's, or saved since by another writer.
    QCoro::Task<std::optional<FileImportJobControl>> updateFileImportControl(FileImportAttempt attempt,
                                                                             std::function<void(FileImportJobControl&)> change);
    // The attempt's control as saved, read under the job's key of the control queue.
    QCoro::Task<std::optional<FileImportJobControl>> currentFileImportControl(FileImportAttempt attempt);

    // The state an intake pass of the one item `itemID` left it in: missing, unverified, failed
    // or done (nothing: the pass gave no result).
    static FileImportCarryOn::State itemState(const std::optional<ImportResult>& result, QUuid itemID,
                                              const FileImportPick& pick, const std::set<std::string>& unreadable);
    // The unreadable paths of a pass (and files whose metadata alone failed) that the pick covers.
    static std::set<std::string> unreadablePaths(const ImportResult& result, const FileImportPick& pick);
    // Tells the person when a pass could not write all its details into Logging.
    void reportUnsavedLogDetails(const ImportResult& result);

    // The carried-on item a newly chosen pick stands for: first an item of the very path (one
    // waiting to be verified or chosen again by its volume alone), else a carried-on folder
    // that holds it. Nothing when the choice is new work.
    std::optional<std::pair<std::shared_ptr<FileImportCarryOn>, QUuid>> carriedOnItem(const FileImportPick& chosen) const;

    bool isCurrent(const FileImportCarryOn& job) const;

    // Which follow-up passes the last run of the application still owes, by the pending flags
    // the passes keep in the preferences (a missing flag, or no preferences, reads as false).
    using FollowUpIntent = FileImportThumbnailHandoff::FollowUpIntent;
    FollowUpIntent followUpIntentFromPreferences() const;
    // Whether a current carried-on import still has processing the job code does by itself: an
    // intake that needs it (unless the whole-library thumbnail check gave up), a thumbnail stage
    // due, held with a retry or a wait, or given up by the thumbnail check; never the culling
    // hand-off. A thumbnail stage held for Try Again with nothing pending does not count.
    bool anyNeedsProcessing() const;
    // The same over the whole of File Import: once follow-up work was asked for and the saved
    // jobs were read, also a thumbnail hand-off under way or a thumbnail build in progress;
    // before that, only the runs carried in this process count, whatever the thumbnail check did.
    bool anyImportNeedsProcessing() const;
    // Whether a lane may take one more drive re-acquisition or open item: those running or held
    // open in the lane are below its limit.
    bool laneHasRoom(FileImportProbes::Lane lane) const;
    // The access grant in `stamps` (by root) for the place of the item's pick: a pick on a
    // removable volume takes that volume's grant alone, any other the newest grant of a folder it
    // lies in. None: no such grant.
    static std::optional<uint64_t> reconnectStampOf(const FileImportCarryOn::Item& item,
                                                    const std::map<std::string, uint64_t>& stamps);
    // Whether a step of `attempt` may go on: a step of an item only while the attempt owns the
    // import slot and no quit was accepted; a step of the job's intake while it owns the slot;
    // a step of the later stages always (they close their own work).
    bool attemptMayProceed(std::optional<QUuid> itemID, const FileImportAttempt& attempt,
                           const FileImportJobControl& control) const;
    QCoro::Task<void> pruneImportBookmarks();
    // Starts a prune unless one is already waiting to run.
    void scheduleImportBookmarkPrune();
    void refreshWaitingLines();

    // How far the attempt has got, for telling a try that progressed from one that did not: a
    // later stage's best recorded measure; the intake's settled items, the folders among them
    // and the photos the run added; an intake item's own measure, counting what the run added
    // since its try began.
    static FileImportTries::Progress progressMeasure(const coreapi::CarryOnJob& job, const FileImportJobChoice& choice,
                                                     const FileImportJobControl& control);
    // A try of a stage this many times in a row without progress holds the stage or item.
    static constexpr int64_t kHeldAfterTries = 2;
    static bool tracedByDebugger();
    // The mount table's number for the mount at `root`: its device plus one, 0 when `root` is
    // not itself a mount point (an unmounted volume's folder lies on the mount above it).
    static uint64_t mountStampNow(const std::string& root);

signals:
    // A step added photos to the catalogue.
    void catalogueDidChange();
    // A carried-on job was closed.
    void jobClosed(int64_t runId);
    // The counts of an open job's run were raised (the logging view shows them anew).
    void operationLogDidChange();

private:
    struct SavedJob {
        coreapi::CarryOnJob job{};
        FileImportSavedControl saved{};
        // The binding's admission, given back when the last copy goes (empty when none was taken).
        std::shared_ptr<void> admission{};
    };
    // Admits `binding` for as long as the answer lives; nothing when the admission is refused.
    QCoro::Task<std::optional<std::shared_ptr<void>>> admitted(ScanCatalogueBindingValue binding);
    QCoro::Task<std::optional<SavedJob>> savedJob(int64_t runId);
    // The job's saved row while the job is current and the row still holds the choice it was read
    // from, read and kept under the binding's admission.
    QCoro::Task<std::optional<SavedJob>> currentSavedJob(std::shared_ptr<FileImportCarryOn> job);
    // The body of `updateAttemptControl`; no `revision`: the control as it stands. A change that
    // answers false leaves the control as read, unsaved, and that is the answer.
    QCoro::Task<std::optional<FileImportJobControl>> updateAttemptControlHeld(
        FileImportAttempt attempt, std::optional<QUuid> newAttemptID, std::optional<QUuid> revision,
        std::optional<QUuid> intakeItemID, std::function<bool(FileImportJobControl&)> change);
    // Settles the items of a menu pass that it read in full; a job no longer at its intake is
    // left as it is. False when the control could not be saved.
    QCoro::Task<bool> recordIntakeResult(FileImportAttempt attempt, ImportResult result,
                                         std::vector<FileImportPick> items);
    QCoro::Task<bool> waitForLibrary(FileImportReservation reservation);
    // The end of `beginMenuImport`: the reservation released, or, left to the caller, only the
    // intake it began ended (a new job's picks no saved job took are pruned).
    void endMenuHandOver(const FileImportReservation& reservation, MenuRelease release);
    void wakeDeferredItems();
    QCoro::Task<void> runPass();
    QCoro::Task<void> waitForFirstChecks();
    // A read that could not finish, or left runs unconfirmed, is tried again after 1, 2, 4 ...
    // 60 s; the wait starts over once a read leaves nothing unconfirmed.
    void scheduleReadRetry();
    // Ends every read: a run still unconfirmed keeps the retries going.
    void scheduleReadRetryIfUnconfirmed();
    QCoro::Task<void> retryReadAfter(std::chrono::seconds wait);
    // Runs the carry-on pass; true when it started a step.
    bool runPassNow();
    // The open catalogue's binding is no longer the one the saved jobs were read under.
    bool bindingChangedSinceRead() const;
    // An additive restore gave the open catalogue a new identity: the imports of the old one are
    // dropped, its thumbnail hand-off record moves to the new one, and the jobs are read again.
    QCoro::Task<std::vector<std::shared_ptr<FileImportCarryOn>>> rereadSavedJobsForNewIdentity();
    // The imports the pass should look at now: those needing processing or with an item ready.
    std::vector<std::shared_ptr<FileImportCarryOn>> carryOnsToLookAt() const;
    // The per-job rule of `anyNeedsProcessing`; `honourCheckGaveUp`: an intake does not count
    // once the whole-library thumbnail check gave up.
    bool needsProcessingNow(const FileImportCarryOn& job, bool honourCheckGaveUp) const;
    // The pass's last step: the whole-library thumbnail check and the follow-ups it owes.
    QCoro::Task<void> runLibraryStep(std::vector<std::shared_ptr<FileImportCarryOn>> candidates);
    // The grace after which items whose check has not answered stop holding back processing.
    void startCheckingGrace();
    static bool hasItemIn(const FileImportCarryOn& job, std::initializer_list<FileImportCarryOn::State> states);
    // Whether an item of the job is still to be read before its intake may close.
    bool intakeBlocked(const FileImportCarryOn& job) const;
    void endPassStep(const FileImportReservation& reservation);
    // While other work holds the library, looks again every second; once it is free, wakes the
    // deferred items and runs the pass again.
    void waitForOtherWork();
    QCoro::Task<void> otherWorkWait();
    bool runsByItself() const { return m_carryOnAllowed && m_savedJobsRead; }
    FileImportThumbnailHandoff::Services handoffServices();
    // Reads one ready item (now reading) at its opened pick under the pass step's reservation,
    // records what the read found in the saved job and gives the item its next state.
    QCoro::Task<void> readItem(std::shared_ptr<FileImportCarryOn> job, QUuid itemID,
                               std::shared_ptr<FileImportScopedPick> scope, FileImportReservation reservation);
    // An item that cannot be read now: put off when other work holds the library for the
    // reservation, else stopped until Try Again.
    void parkReadItem(const std::shared_ptr<FileImportCarryOn>& job, QUuid itemID,
                      const FileImportReservation& reservation, uint64_t generation);
    // Gives an item still being read its next state; one put off is checked again at once only
    // when deferred items were woken (`m_carryOnGeneration` moved on from `generation`) meanwhile.
    void endItemRead(const std::shared_ptr<FileImportCarryOn>& job, QUuid itemID, FileImportCarryOn::State next,
                     uint64_t generation);
    QCoro::Task<void> runProcessingTurn(std::shared_ptr<FileImportCarryOn> job);
    // Opens again, all at once, the job's picks that lie in no granted folder, each probe
    // bounded like a check asked by Try Again; those that opened, in the order they answered.
    // Held while the thumbnail stage runs, so it reads the items that were chosen.
    QCoro::Task<std::vector<std::shared_ptr<FileImportScopedPick>>> reopenUngrantedPicks(
        std::shared_ptr<FileImportCarryOn> job);
    // Begins the try of an item's intake (`itemID`) or of the job's stage. Nothing when no try
    // began: `tries` then holds a record that used up its tries, and `stageMoved` is set when the
    // saved job is no longer at the job's stage. `mayBegin`, asked once the saved job was read,
    // refuses the begin before anything is written. The quit receipt of the try stands from just
    // before its save; a begin that fails clears it unless a quit was accepted meanwhile.
    QCoro::Task<std::optional<FileImportAttempt>> beginIntake(std::shared_ptr<FileImportCarryOn> job,
                                                              std::optional<QUuid> itemID,
                                                              std::optional<FileImportTries>* tries,
                                                              bool* stageMoved = nullptr,
                                                              std::function<bool()> mayBegin = {});
    QCoro::Task<void> closeIfFinished(std::shared_ptr<FileImportCarryOn> job);
    // Opens a newly chosen pick on its lane within the Try Again bound and lets it go at once:
    // its answer, unavailable when it did not answer in time.
    QCoro::Task<FileImportProbeResult> probeChosenPick(FileImportPick pick);
    // The item's re-check has ended: the state it came from comes back unless the re-check
    // moved it on, a check or held retry it still owes starts, and the pass is scheduled.
    void endEditing(const std::shared_ptr<FileImportCarryOn>& job, FileImportCarryOn::Item& item,
                    FileImportCarryOn::State restore);
    // Records the new pick in the saved job (under the job's key of the control queue): the
    // item id the saved job knows the item by now, or nothing when refused or not saved. An
    // item already at that pick is not written again.
    QCoro::Task<std::optional<QUuid>> recordReselectedPick(std::shared_ptr<FileImportCarryOn> job, QUuid itemID,
                                                           FileImportPick newPick);
    // Saves the reselection's control (under the bookmarks' key, so that no prune overlaps it)
    // while the job is current and the item still being edited.
    QCoro::Task<bool> saveReselection(std::shared_ptr<FileImportCarryOn> job, QUuid itemID,
                                      FileImportJobControl control, coreapi::CarryOnJob row);
    // Brings the run's failure count up to the items the job settled as failed; false when that
    // could not be confirmed (the job carries on all the same).
    QCoro::Task<bool> confirmLoggedFailureCount(std::shared_ptr<FileImportCarryOn> job);
    // After an intake pass of the job: raises its open run's counts to what the pass found (its
    // online-only files skipped, the files it discovered in the total) and the control settled.
    QCoro::Task<void> raiseRunCountsAfterPass(std::shared_ptr<FileImportCarryOn> job, ImportResult result);
    // Under the job's control access: reads its saved job (a legacy one, when `refuseLegacy`,
    // answers true with nothing stored) and stores the open run's counts `counts` gives, telling
    // the log; nothing to store is true. False when the job is gone or changed, or the counts were not stored.
    QCoro::Task<bool> updateOpenRunCounts(std::shared_ptr<FileImportCarryOn> job, bool refuseLegacy,
                                          std::function<std::optional<FileImportRunClose>(const SavedJob&)> counts);
    // Holds the job at `stage` and follows what its saved job says now: the saved stage when it
    // moved on (held again when that stage has used up its tries); a job no longer open is dropped.
    QCoro::Task<void> holdProcessing(std::shared_ptr<FileImportCarryOn> job, FileImportStage stage);
    void dropCarryOn(const std::shared_ptr<FileImportCarryOn>& job);
    // Looks at the job again after a pause that doubles from 1 s up to a minute; one at a time.
    void scheduleAdvanceRetry(const std::shared_ptr<FileImportCarryOn>& job);
    QCoro::Task<void> runAdvanceRetry(std::chrono::seconds wait, std::shared_ptr<FileImportCarryOn> job,
                                      uint64_t token);
    // A stage put off by other work is tried again after a pause only when the turn ran it, no
    // quit came, the saved jobs were not read again and the library is free now.
    bool advanceRetryFits(uint64_t generation, bool deferredBeforeRun) const;
    // Whether a step under `reservation` finds the library taken: its attempt found it busy as it
    // began, or other work holds it now.
    bool libraryBusyFor(const std::optional<FileImportReservation>& reservation) const;
    // A turn that ended paused, put off or waiting for drives holds its stage with the reason.
    void endTurnWaiting(const std::shared_ptr<FileImportCarryOn>& job, FileImportStage stage, uint64_t generation,
                        const ProcessingResult& result);
    // Looks every second whether the library was let go, then carries on the stages that waited.
    void startReleaseWatch();
    // A number for each root's mount now (0: not mounted); a change means the drive came back.
    std::map<std::string, uint64_t> reconnectStamps(const std::set<std::string>& roots) const;
    // A stage waiting for drives goes on once one of them was mounted again.
    void watchProcessingRoots(const std::shared_ptr<FileImportCarryOn>& job);
    // A stage waiting for its drives goes on when access to one of them was granted again.
    void wakeProcessingOnReconnect(const std::shared_ptr<FileImportCarryOn>& job);
    QCoro::Task<bool> saveControlText(std::string text, coreapi::CarryOnJob job);
    // Forgets the path at `position` of a job still saved in the version 1 form, in that form;
    // nothing when the job is saved in the current form.
    QCoro::Task<std::optional<bool>> forgetVersionOnePath(std::shared_ptr<FileImportCarryOn> job, int64_t position,
                                                          std::string path);
    // After a whole-library hand-off: each version 1 job's coverage is recorded when its run's
    // count has not moved since it was read, and the job closes once it is finished.
    QCoro::Task<void> settleLegacyCoverage(std::vector<int64_t> runIDs);
    QCoro::Task<bool> recordLegacyCoverage(std::shared_ptr<FileImportCarryOn> job, uint64_t count);
    void startItemCheck(std::shared_ptr<FileImportCarryOn> job, FileImportCarryOn::Item& item);
    QCoro::Task<void> pause(std::chrono::milliseconds wait);
    // The newest access grant handled for the place the item's pick lies in; none: no grant yet.
    std::optional<uint64_t> reconnectStamp(const FileImportCarryOn::Item& item) const;
    // A held item whose place came back since it was last tried is tried again, with pauses
    // doubling from 1 s up to a minute while Try Again cannot save; one retry an item.
    void scheduleHeldItemRetry(const std::shared_ptr<FileImportCarryOn>& job, FileImportCarryOn::Item& item);
    QCoro::Task<void> retryHeldItemOnReconnect(std::shared_ptr<FileImportCarryOn> job, QUuid itemID,
                                               FileImportPick pick, uint64_t token);
    // An item on a removable volume went missing: its volume is looked at again after 5 s,
    // doubling up to a minute, at most six times while it stays away.
    void noteMissingItem(const FileImportCarryOn::Item& item);
    QCoro::Task<void> recheckMissingItems(std::string root, std::chrono::seconds after);
    QCoro::Task<void> checkItem(std::shared_ptr<FileImportCarryOn> job, QUuid itemID, uint64_t ticket,
                                FileImportPick pick);
    // The item's check stops waiting: its probe, if still queued in its lane, leaves it; one that
    // runs is left to end.
    void withdrawProbe(int64_t runId, QUuid itemID);
    // The options of this object's probes, waiting at most `wait`: the installed probe, ended
    // by `cancellation` or when this object goes.
    FileImportProbes::RunOptions probeOptions(std::chrono::milliseconds wait,
                                              std::shared_ptr<FileImportProbes::Cancellation> cancellation = {});
    // The item's re-acquisition of its drive, if it ran one, is over.
    void endReacquisition(FileImportCarryOn::Item& item);
    // A check the user asked for that has not answered in time leaves its item missing.
    void startUserCheckDeadline(std::shared_ptr<FileImportCarryOn> job, QUuid itemID, uint64_t ticket);
    void startHeartbeat(FileImportAttempt attempt, FileImportStage stage);
    void stopHeartbeat();
    QCoro::Task<void> beat(FileImportAttempt attempt, FileImportStage stage, uint64_t generation);
    // Moves the running try of `stage` on to `now`; false, leaving `control` as it is, when the job
    // has moved to another stage or has no running try there.
    static bool touchStageTry(FileImportJobControl& control, FileImportStage stage, double now);
    std::optional<FileImportReservation> reserveLibrary();
    // The receipts the last opening left: an accepted quit's, then an unconfirmed heartbeat's.
    std::vector<QuitReceipt> takeQuitReceipts();
    bool heartbeatMayBeat(const FileImportAttempt& attempt) const;
    void noteHeartbeat(bool confirmed, const QuitReceipt& receipt);

    Services m_services;
    FileImportCarryOnStatus m_status;
    ControlAccessGate m_gate;
    std::function<bool(const std::optional<FileImportReservation>&)> m_isLibraryBusy{};
    ItemReader m_itemReader{};
    ProcessingRunner m_processingRunner{};
    LibraryFollowUps m_followUps{};
    std::function<std::set<std::string>()> m_grantedFolders{};
    FileImportThumbnailHandoff* m_handoff = nullptr;  // a child

    std::vector<std::shared_ptr<FileImportCarryOn>> m_carryOns;
    std::map<int64_t, std::shared_ptr<FileImportCarryOn>> m_carryOnsByRun;
    std::set<int64_t> m_attemptRunIDs;
    std::set<int64_t> m_releasedRunIDs;
    std::map<std::string, uint64_t> m_accessStamps;  // the last grant handled, by root
    struct MissingRootRetry {
        bool pending = false;
        int waits = 0;
    };
    std::map<std::string, MissingRootRetry> m_missingRootRetries;  // by volume root
    std::set<int64_t> m_unconfirmedRunIDs;  // read, but their recovery could not be saved yet
    std::set<QUuid> m_requestedJobIDs;      // jobs to read again by their job id
    // The states a menu pass gave the items it did not settle, by run: the read that takes its job
    // over gives them these in place of a check.
    std::map<int64_t, std::map<QUuid, FileImportCarryOn::State>> m_passStates;
    std::map<std::pair<int64_t, QUuid>, std::shared_ptr<FileImportScopedPick>> m_readyScopes;
    // The items whose check waits for its probe; true: checked again meanwhile.
    std::map<std::pair<int64_t, QUuid>, bool> m_probesInFlight;
    std::map<std::pair<int64_t, QUuid>, std::shared_ptr<FileImportProbes::Cancellation>> m_probeCalls;
    // The drives whose access is being obtained again for a ready item whose opened pick its
    // lane had no room to keep, with the lane: one re-acquisition a drive.
    std::map<FileImportProbeRoot, FileImportProbes::Lane> m_reacquisitionByRoot;
    std::set<int64_t> m_carriedRunIDs;  // runs the processing pass took in this process
    // Culling requests a thumbnail stage finished in this process already handed over: a hand-over
    // stage of the same request ends without running again. An item that comes back takes the job
    // back to intake with a new request, which this set does not hold.
    std::set<QUuid> m_cullingHandedOverRequests;
    bool m_followUpRequested = false;   // the launch asked File Import about the owed passes
    std::map<QUuid, QUuid> m_revisions;  // the last revision each attempt saved, by attempt id
    std::optional<FileImportReservation> m_reservation;
    std::optional<FileImportReservation> m_thumbnailStageOwner;
    // A reservation whose attempt found the library busy as it began: a step holding it waits
    // for the library instead of failing. Cleared when the library is released.
    std::optional<FileImportReservation> m_libraryBusyReservation;
    std::optional<IntakeRequest> m_intakeRequest;
    std::vector<QuitReceipt> m_lastOpeningReceipts;  // read at launch, used by the launch read only
    std::optional<QuitReceipt> m_quitReceipt;   // what runs now
    std::unique_ptr<QTimer> m_heartbeat;
    bool m_releaseWatchPending = false;
    uint64_t m_openingGeneration = 0;  // raised each time the saved jobs are read
    uint64_t m_carryOnGeneration = 0;  // raised each time deferred items are woken
    uint64_t m_volumeChanges = 0;      // raised each time the mounted volumes change
    bool m_heartbeatReceiptWritten = false;
    bool m_heartbeatRemoveWhenConfirmed = false;
    uint64_t m_heartbeatGeneration = 0;  // raised when a heartbeat stops
    uint64_t m_nextTicket = 1;  // also the tokens of advance retries
    bool m_quitAccepted = false;
    bool m_carryOnAllowed = false;
    bool m_savedJobsRead = false;  // the launch read has read the saved jobs
    bool m_checkingGracePending = false;
    bool m_checkingGraceElapsed = false;
    uint64_t m_checkingGraceGeneration = 0;  // raised by every item read, which cancels a pending grace
    bool m_passRunning = false;
    uint64_t m_passSteps = 0;  // steps the pass started
    bool m_launchResumeCalled = false;
    bool m_launchSettled = false;
    bool m_resumeScheduled = false;
    bool m_prunePending = false;
    bool m_otherWorkWait = false;
    int m_readRetrySeconds = 1;
    bool m_readRetryPending = false;
};

}  // namespace ovelmere
