#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QUuid>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/scan/picks/FileImportProbes.h"
#include "app/scan/records/FileImportProcessingResult.h"
#include "app/thumbnails/builder/FileImportThumbnailRequest.h"
#include "app/thumbnails/builder/SilentFolderCheck.h"
#include "app/thumbnails/builder/ThumbnailCompletionObserver.h"
#include "app/thumbnails/builder/ThumbnailFailureNotice.h"
#include "app/thumbnails/builder/ThumbnailPreparedScopes.h"
#include "app/thumbnails/cache/ThumbnailCacheVolume.h"
#include "app/thumbnails/lanes/ThumbnailLaneProgress.h"
#include "app/thumbnails/photo/FileImportThumbnailProof.h"
#include "app/thumbnails/photo/ThumbnailBuildOutcome.h"
#include "platform/threading/BootClock.h"

namespace ovelmere {

namespace platform {
class Preferences;
}
class CatalogueBindingRegistry;
class OperationLogRecorder;
class ThumbnailCatalogue;
class ThumbnailFileFailureLedger;
class ThumbnailLaneScheduler;
class ThumbnailTimingLog;

// The one thumbnail builder: admits builds one at a time (requests during a build become its
// follow-up), prepares the records of a follow-up, divides a run's records between the wide
// lane and the lane of three, builds them, and ends the run cleanly, stopped, paused or halted
// by a full disk, with the notice the user sees. The preference "thumbnailBuildInProgress" is
// true while a build is owed. Main thread.
class PhotosThumbnailBuilder : public QObject {
    Q_OBJECT
public:
    // Counts the time the machine sleeps: a wait limit ends on time across a suspend.
    using Clock = platform::BootClock;
    static constexpr const char* kInProgressKey = "thumbnailBuildInProgress";
    // The room a thumbnail still to build is expected to take while the cache holds none to
    // measure; once it holds some, their mean size is expected instead.
    static constexpr uint64_t kRoomPerThumbnail = 500'000;
    static constexpr std::chrono::seconds kWriterAdmissionWait{200};

    using FailureNotice = ThumbnailFailureNotice;

    // The last result of the thumbnails step that the processing status panel shows.
    struct StatusResult {
        enum class Ending { none, finished, stopped, problem };
        Ending ending = Ending::none;
        int64_t endedSeconds = 0;  // since 1970, whole seconds
        int64_t total = 0;
        int64_t done = 0;
        int64_t skipped = 0;
        int64_t alreadyThere = 0;  // files whose thumbnail was there before this run reached them
        bool operator==(const StatusResult&) const = default;
    };

    using ProcessingResult = FileImportProcessingResult;

    // What the File Import hand-over needs beyond the catalogue. Main thread.
    struct FileImportServices {
        // The catalogue binding a hand-over must match; none: every hand-over is put off.
        const CatalogueBindingRegistry* bindings = nullptr;
        // Admission of work bound to `binding`: a reservation, or why it was refused. Empty:
        // admitted at once without a reservation.
        std::function<QCoro::Task<std::pair<std::optional<QUuid>, std::string>>(ScanCatalogueBindingValue)> admit{};
        std::function<void(QUuid reservation)> release{};
        // The job's control read, or changed, under the run's control access; nothing when the
        // job is gone or no longer the attempt's.
        std::function<QCoro::Task<std::optional<FileImportJobControl>>(FileImportAttempt)> currentControl{};
        std::function<QCoro::Task<std::optional<FileImportJobControl>>(FileImportAttempt,
                                                                        std::function<void(FileImportJobControl&)>)>
            updateControl{};
        // Culling takes over the import's culling request: 0 taken, 1 not taken, 2 refused.
        std::function<int(const FileImportAttempt&)> acceptCulling{};
        // The one-photo check of a silent folder; blocks. Empty: the folder is opened through its
        // pick and the photo below it.
        std::function<OnePhotoAnswer(FileImportPick, std::string)> probe{};
        // The File Import folder access asked for a silent folder before its photo is probed.
        // Empty: `FileImportProbes::run`.
        FileImportProbe folderAccess{};
        SilentPhotoSlots* probeSlots = nullptr;  // empty: the shared four
        std::chrono::milliseconds probeLimit{5000};
        std::chrono::seconds writerWaitLimit{300};
    };

    struct StatusSnapshot {
        std::optional<std::string> jobIdentity{};
        bool active = false;
    };

    struct Services {
        ThumbnailCatalogue& catalogue;
        platform::Preferences& preferences;
        OperationLogRecorder& operationLog;
        // Whether the date-stamp backfill has come to an id; any thread.
        std::function<bool(int64_t imageID)> stampCovers{};
        // A stale cached thumbnail is being replaced (before and after the write); any thread.
        std::function<void(int64_t imageID)> markVectorStale{};
        // Room on the volume of the cache folder for `bytes`; nothing when it cannot be measured.
        // Any thread.
        std::function<std::optional<bool>(uint64_t bytes)> hasRoom{};
        // What the thumbnail cache folder holds, listed as far as `reach`; blocks on disk.
        std::function<ThumbnailCacheSurvey(const std::shared_ptr<std::atomic<bool>>& cancelled, ThumbnailCacheReach reach)>
            surveyCache = surveyThumbnailCache;
        // Culling and the analysis passes of the whole catalogue, after a build that owes them.
        std::function<void()> startCulling{};
        // The processing status store: the stored result's ending, and the writer of a new one.
        // Left empty, no result is kept.
        std::function<StatusResult::Ending()> storedStatusEnding{};
        std::function<void(const StatusResult&)> saveStatusResult{};
        // Another writer holds the catalogue (an editor save, an import). Empty: never.
        std::function<bool()> writerBusy{};
        // Someone holds the deferred writer admission: a File Import build waits for it as well.
        std::function<bool()> writerAdmissionHeld{};
        // The deferred writer admission: its owner once granted, nothing when refused or, holding
        // nothing, once `cancelled` answers true (the request was given up or the builder is gone).
        // Empty: granted at once.
        std::function<QCoro::Task<std::optional<QUuid>>(std::function<bool()> cancelled)> acquireWriterAdmission{};
        std::function<void(QUuid owner)> releaseWriterAdmission{};
        // The saved scan's current ticket for a status job, when it waits for thumbnails.
        std::function<std::shared_ptr<ThumbnailCompletionTicket>(const std::string& jobID)> ticketFor{};
        ThumbnailLaneScheduler* scheduler = nullptr;
        ThumbnailTimingLog* timing = nullptr;
        int activeProcessors = 0;                   // 0: the machine's
        std::function<Clock::time_point()> now{};   // empty: the boot clock
        std::chrono::milliseconds writerPoll{100};  // how often a waiting preparation looks again
        // A saved scan's returning photos: admission of its binding (a reservation, or why it was
        // refused), its release, and the road that opens the scan's worklist and brings the photos
        // back (the failure's description, or nothing). Empty admission: none is asked.
        std::function<QCoro::Task<std::pair<std::optional<QUuid>, std::string>>(ScanCatalogueBindingValue)>
            admitSavedScan{};
        std::function<void(QUuid reservation)> releaseSavedScan{};
        std::function<QCoro::Task<std::optional<std::string>>(std::string jobID, ScanCatalogueBindingValue binding,
                                                              std::function<bool()> cancelled)>
            bringBackReturningPhotos{};
        // The catalogue binding a saved scan's returns are brought back under: the shared
        // binding's baseline, nothing while it invalidates or when there is none.
        std::function<std::optional<ScanCatalogueBindingValue>()> savedScanBaseline{};
        // A build cleared the owed mark: a saved scan whose search step waited for thumbnails
        // goes on. Main thread.
        std::function<void()> resumeSavedScanAfterThumbnails{};
        FileImportServices fileImport{};
    };

    explicit PhotosThumbnailBuilder(Services services, QObject* parent = nullptr);
    ~PhotosThumbnailBuilder() override;

    // Asks for thumbnails of `records`; a whole-catalogue request reads the catalogue itself. A
    // saved scan's job identity on a whole-catalogue request that needs a verified pass has the
    // run bring back that scan's returning photos first, under the binding seen now.
    // During a build the request joins the follow-up. While another writer holds the catalogue
    // nothing starts until the writer admission comes; a request that waits longer than
    // `waitingAtMost` gives up with the writer-wait notice, and its thumbnails stay owed.
    void start(std::vector<coreapi::ImageRecord> records, bool culling, bool coversWholeCatalogue,
               std::function<void()> completion = {}, bool requiresVerifiedPass = false,
               std::optional<std::string> statusJobIdentity = std::nullopt, double side = 200,
               std::chrono::seconds waitingAtMost = kWriterAdmissionWait);
    // Photos an import has just inserted. The ids are trusted only when the import's written-row
    // count is given, equals their number and they are distinct; otherwise the build stops with
    // the record-lookup notice and stays owed.
    void startInsertedImages(std::vector<int64_t> ids, std::optional<uint32_t> rowsWritten);
    // The "scanDidComplete" notice: true when it was taken care of here (a job's own completion,
    // or inserted ids), false when it carries neither.
    bool handleScanDidComplete(const QString& name, const QVariantMap& userInfo);

    // A File Import job's hand-over: its photos are prepared, built and proven, its thumbnail
    // stage is closed and its culling request handed on; resumes with the one answer. A caller
    // whose `callerCancel` is cancelled is answered `deferred` while queued, or ends the
    // preparation that serves it. Never fails.
    QCoro::Task<ProcessingResult> startImportedRecords(std::vector<int64_t> imageIds,
                                                       std::optional<uint32_t> expectedInsertedCount,
                                                       FileImportAttempt importAttempt, bool requiresWholeLibraryPass,
                                                       std::shared_ptr<AdmissionCancellationToken> callerCancel = {});
    // The application installs the File Import services once its parts exist.
    void setFileImportServices(FileImportServices services) { m_services.fileImport = std::move(services); }
    size_t queuedFileImportCount() const { return m_queuedFileImports.size(); }
    bool hasActiveFileImport() const { return m_activeFileImport != nullptr; }
    bool fileImportCullingOwed() const { return m_fileImportCullingOwed; }

    // Prepared scopes, for an importer that lifts its own thumbnails: the build stays open
    // (its preparation waits) until every scope is finished or one passes its deadline.
    QUuid beginPreparedScope(int64_t total);
    bool isPreparedScopeLive(const QUuid& id);
    void notePreparedScopeProgress(const QUuid& id, int64_t completed);
    // Hands the scope's records to the follow-up; false when the scope was no longer live.
    bool finishPreparedScope(const QUuid& id, std::vector<coreapi::ImageRecord> records);
    bool hasExpiredPreparedScope() const;
    // An importer could not resolve its records: the prepared scopes are dropped, the build stays
    // owed and `message` becomes the record-lookup notice.
    void failImportedRecordResolution(std::string message);

    // A settlement of a saved scan's returning photos asked for one more pass over the whole
    // library once the running build ends.
    void requestWholeLibraryFollowUp();
    // One restored photo's thumbnail, made on the build lane under the slot its walk holds.
    using RestoredRepair = std::function<ThumbnailBuildOutcome(
        const coreapi::ImageRecord& record, const std::string& sourceRoot, const std::function<bool()>& cancelled)>;
    // The thumbnails of photos a saved scan brought back into the catalogue, one admitted build
    // after another: how many are still to make (photos the catalogue no longer returns, failed
    // ones, all of them when the cache volume has no room); nothing when cancelled.
    QCoro::Task<std::optional<int64_t>> buildRestoredThumbnails(std::map<int64_t, std::string> restored,
                                                                RestoredRepair repair, std::function<bool()> cancelled);

    // Ends the running build after the photos in work; it stays owed.
    void stop();
    // The same, remembered as a pause of the pass.
    void pauseForPass();

    bool isBuilding() const { return m_isBuilding; }
    bool isPreparingRecords() const { return m_isPreparingRecords; }
    bool isResolvingRecords() const { return m_isResolvingRecords; }
    bool preparationWaitingForWriter() const { return m_preparationWaitingForWriter; }
    int64_t preparationCompleted() const { return m_preparationCompleted; }
    int64_t preparationTotal() const { return m_preparationTotal; }
    int64_t total() const { return m_total; }
    int64_t recordsTotal() const { return m_recordsTotal; }
    int64_t completed() const { return m_completed; }
    int64_t built() const { return m_built; }
    // Files of the run whose current thumbnail was already in the cache (another view made it).
    int64_t alreadyThere() const { return m_alreadyThere; }
    int64_t writeFailures() const { return m_writeFailures; }
    bool diskGateTripped() const { return m_diskGateTripped; }
    bool followUpRequested() const { return m_followUpRequested; }
    bool importedRecordResolutionFailed() const { return m_importedRecordResolutionFailed; }
    const std::optional<std::string>& statusJobIdentity() const { return m_statusJobIdentity; }
    StatusSnapshot statusSnapshot() const;
    const std::optional<FailureNotice>& lastFailureNotice() const { return m_lastFailureNotice; }
    // The person read the last failure notice: it goes until a run leaves another.
    void dismissFailureNotice();
    double buildFraction() const;
    double recordsFraction() const;

    // Resumes when the running build (and its follow-ups) have ended; at once when idle.
    QCoro::Task<void> waitUntilIdle();

signals:
    void stateChanged();
    void thumbnailCacheDidChange();
    void buildEnded();
    // A run wrote capture details to the catalogue.
    void catalogueDidChange();

private:
    struct Run;
    struct Preparation;
    using Observers = std::vector<ThumbnailCompletionObserver>;
    using Request = std::shared_ptr<FileImportThumbnailRequest>;
    using Proof = std::shared_ptr<FileImportThumbnailProof>;
    struct PreparationEnd;

    Clock::time_point now() const;
    void startObserved(std::vector<coreapi::ImageRecord> records, bool culling, bool coversWholeCatalogue,
                       std::optional<ThumbnailCompletionObserver> observer,
                       std::optional<std::string> statusJobIdentity, double side, std::chrono::seconds waitingAtMost);
    QCoro::Task<void> startAfterWriterAdmission(std::vector<coreapi::ImageRecord> records, bool culling,
                                                bool coversWholeCatalogue, std::optional<ThumbnailCompletionObserver> observer,
                                                std::optional<std::string> statusJobIdentity,
                                                double side, std::chrono::seconds waitingAtMost);
    QCoro::Task<std::optional<QUuid>> writerAdmissionWithin(std::chrono::seconds limit);
    void beginRun(std::vector<coreapi::ImageRecord> records, bool culling, bool coversWholeCatalogue,
                  bool mayClearInProgressFlag, Observers completions, double side, Proof fileImportProof = {});
    void beginPreparation(bool culling, Observers completions, bool mayClearInProgressFlag, double side);
    QCoro::Task<void> runPreparation(std::shared_ptr<Preparation> preparation);
    QCoro::Task<bool> collectFollowUp(std::shared_ptr<Preparation> preparation);
    QCoro::Task<bool> waitForWriter(std::shared_ptr<Preparation> preparation);
    bool preparationGoesOn(const std::shared_ptr<Preparation>& preparation) const;
    void stopPreparation(Observers completions);
    void endPreparationState();
    void stopPreparationForTimeOut();
    void stopForUnreadableImportedRecords();
    void clearFollowUp();
    void newStatusJob();

    QCoro::Task<void> runBody(std::shared_ptr<Run> run);
    void publishLaneProgress(const std::shared_ptr<Run>& run, ThumbnailLaneProgress::Counts counts, bool cacheChanged);
    void stopForFullDisk();
    void finish(std::shared_ptr<Run> run, Request served);
    void saveStatusResult(const Run& run, bool stopped, bool clean, bool returnsConfirmed);
    void publishFailureNotice(bool afterStop, const ThumbnailFileFailureLedger* files);
    void tellTickets(const Observers& observers, const std::string& message);
    void runFollowUps(bool cullingAfterwards, Observers completions, bool mayClearInProgressFlag, double side);
    // The unthrottled announcement that ends a chain of runs.
    void announceCacheChange()
    {
        m_cacheChangeUnannounced = false;
        emit thumbnailCacheDidChange();
    }

    // Stores a value; announces a change only when it differs.
    template <typename T>
    void assign(T& field, T value)
    {
        if (field == value)
            return;
        field = std::move(value);
        emit stateChanged();
    }

    // The File Import hand-over (PhotosThumbnailBuilderFileImport.cpp).
    void reply(const Request& request, ProcessingResult result);
    void withdraw(Request request);
    void answerFileImportsOnStop();
    void answerActiveFileImport(std::optional<ProcessingResult> result);
    ProcessingResult::Kind stoppedKind() const;
    bool bindingMatches(const ScanCatalogueBindingValue& binding) const;
    QCoro::Task<void> prepareFileImport(Request request, std::shared_ptr<Preparation> preparation);
    void endFileImportRequest(const Request& request, const std::shared_ptr<Preparation>& preparation,
                              const PreparationEnd& end);
    void endClosedFileImportRequest(const Request& request, const std::shared_ptr<Preparation>& preparation,
                                    ProcessingResult result);
    QCoro::Task<ProcessingResult> closeFileImportStage(Request request, FileImportTries::Progress progress,
                                                       bool handOffCulling, std::function<bool()> taskCancelled);
    // `stop` is the run's stop, `taskCancelled` answers whether it came; a stop during the
    // silent-folder checks ends them at once.
    QCoro::Task<std::optional<ProcessingResult>> closingVerdict(Request request, Proof proof,
                                                                std::shared_ptr<AdmissionCancellationToken> stop,
                                                                std::function<bool()> taskCancelled);
    QCoro::Task<std::vector<std::pair<FileImportPick, SilentFolderVerdict>>> checkSilentFolders(
        std::vector<FileImportThumbnailProof::SilentFolder> folders, std::shared_ptr<AdmissionCancellationToken> stop,
        std::function<bool()> taskCancelled);
    void endPreparation(bool culling, Observers completions, bool mayClearInProgressFlag, double side);
    QCoro::Task<void> collectSavedScanReturns(std::function<bool()> taskCancelled);

    Services m_services;
    bool m_isBuilding = false;
    bool m_holdsWriterAdmission = false;  // a deferred start runs while it holds the admission
    std::optional<std::string> m_statusJobIdentity{};
    int64_t m_total = 0;
    int64_t m_completed = 0;
    int64_t m_built = 0;
    int64_t m_alreadyThere = 0;
    int64_t m_writeFailures = 0;
    std::string m_cacheFolderProblem;  // why no thumbnail can be saved this run; empty when none is known
    std::string m_cacheFolderCause;    // the same for the person, with what would help
    // Measured when each run begins: what one more thumbnail is expected to take, the thumbnails
    // the cache already held (at least those of the sample for a run of some photos), and how
    // many there can be (a whole-catalogue run: its photos).
    uint64_t m_roomPerThumbnail = kRoomPerThumbnail;
    int64_t m_thumbnailsBeforeRun = 0;
    int64_t m_thumbnailsAtMost = INT64_MAX;
    int64_t m_recordsTotal = 0;
    bool m_isPreparingRecords = false;
    bool m_isResolvingRecords = false;
    bool m_preparationWaitingForWriter = false;
    int64_t m_preparationCompleted = 0;
    int64_t m_preparationTotal = 0;
    bool m_diskGateTripped = false;
    bool m_pauseRequestedForPass = false;
    bool m_currentRunHadFileFailure = false;
    bool m_importedRecordResolutionFailed = false;
    std::optional<FailureNotice> m_lastFailureNotice{};
    bool m_followUpRequested = false;
    std::map<int64_t, coreapi::ImageRecord> m_followUpRecords{};
    std::set<int64_t> m_followUpImageIDs{};
    bool m_cacheChangeUnannounced = false;  // a run ended and no announcement has followed it yet
    bool m_currentRunMayClearInProgressFlag = false;
    bool m_followUpCoversWholeCatalogue = false;
    bool m_followUpCulling = false;
    Observers m_currentRunCleanCompletions{};
    Observers m_followUpCleanCompletions{};
    ThumbnailPreparedScopes m_preparedScopes;
    std::optional<Clock::time_point> m_lastCacheNotificationAt{};
    std::shared_ptr<Run> m_run;
    std::shared_ptr<Preparation> m_preparation;
    std::deque<Request> m_queuedFileImports;
    Request m_activeFileImport;
    bool m_fileImportCullingOwed = false;
};

}  // namespace ovelmere
