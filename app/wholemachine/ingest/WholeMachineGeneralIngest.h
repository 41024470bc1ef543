#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <QObject>
#include <QPromise>
#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include "app/cloud/CloudMaterializeEngine.h"
#include "app/infrastructure/files/DiskSpace.h"
#include "app/savedscan/ScanWorklistStore.h"
#include "app/savedscan/ScopedScanThumbnailMaterialization.h"
#include "app/savedscan/WholeMachineDiscoveryCancelToken.h"
#include "app/scan/reading/ScanRecords.h"
#include "app/wholemachine/ingest/WholeMachineIngestPacing.h"
#include "app/wholemachine/ingest/WholeMachineIngestState.h"
#include "app/wholemachine/walk/WholeMachineDirectoryWalker.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryRecords.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryRelay.h"

namespace ovelmere {

class AdmissionCancellationToken;
class OperationLogRecorder;
class ScanService;
class ScanWorklistWakeups;
struct InMemoryRunState;

// What the ingest needs from the rest of the application. Every member may be left empty:
// no log, no admission check (always held), no editor saves, the machine's own sizes.
struct WholeMachineIngestServices {
    ScanService* scanService = nullptr;
    OperationLogRecorder* operationLog = nullptr;
    // Blocking file work: walks, cloud classes.
    QThreadPool* pool = nullptr;
    // The saved scan's hold on catalogue admission: the failure text, none while it holds.
    std::function<QCoro::Task<std::optional<std::string>>()> confirmAdmission{};
    // An editor save is writing to the catalogue now.
    std::function<bool()> catalogueMutationInProgress{};
    // Waits until editor saves and catalogue writers are idle; false when no admission came. A
    // stop makes `stopped` answer true, and the wait then ends soon with false.
    std::function<QCoro::Task<bool>(std::function<bool()> stopped)> waitForWriterAdmission{};
    std::function<uint64_t()> physicalMemory{};
    std::function<int64_t()> processors{};
    // The metadata reader's worker slots: raised to share the reading of several drives read
    // together (16 to 48), 16 again once fewer than two run.
    std::function<void(int)> setMetadataWorkerLimit{};
    // A cloud provider has left a download request unanswered past its allowance; downloads stop.
    std::function<bool()> cloudProviderStalled{};
    // Brings one cloud-only file onto the disk within `maxWaitSeconds`; absent, no file can be
    // brought down and each download the user agreed to fails.
    std::function<QCoro::Task<CloudMaterializeOutcome>(std::string path, double maxWaitSeconds,
                                                       std::function<bool()> cancelled)>
        downloadCloudFile{};
    // The free-space rule asked for a download of `bytes` at `path`; absent: DiskSpace's.
    std::function<RoomAnswer(int64_t bytes, const std::string& path)> hasRoom{};
    // Whether a drive's root lies on a network file system; blocks. Absent: the mount table's answer.
    std::function<bool(const std::string& root)> remoteVolume{};
    // Reads a batch of files, `lanes` at a time; absent: the scan service's whole-machine reading.
    std::function<QCoro::Task<RawBatchResult>(std::vector<std::string> paths, int64_t lanes)> readFiles{};

    // The thumbnail cache as the repair of missing thumbnails sees it; absent, no thumbnail is
    // made again.
    std::optional<ScanThumbnailServices> thumbnails{};
    // The walk's facts of this computer; taken afresh when absent.
    std::optional<WholeMachineWalkContext> walkContext{};
};

// One found file that the group ingest could not bring into the catalogue, with its reason;
// `keepsPending` leaves it unacknowledged in a saved worklist.
struct WholeMachineFileFailure {
    std::string path{};
    std::string reason{};
    bool keepsPending = false;
};

// The answer of the in-memory run: the walk of its drives and the error that ended it.
struct InMemoryRunResult {
    WholeMachineDiscoveryResult discovery{};
    std::optional<ScanWorklistStore::Failure> failure{};
};

// The in-memory run while it goes on: its drives, their walks' relays (same order) and its
// bookkeeping, owned by the run.
struct InMemoryLive {
    std::vector<WholeMachineDiscoveryRoot> roots{};
    std::vector<std::shared_ptr<WholeMachineDiscoveryRelay>> relays{};
    const InMemoryRunState* state = nullptr;
};

// The saved scan's walk while it feeds a run over the worklist: its drives and one relay per
// drive (same order), set by whoever streams the walk and taken out by its owner.
struct StreamingLive {
    std::vector<WholeMachineDiscoveryRoot> roots{};
    std::vector<std::shared_ptr<WholeMachineDiscoveryRelay>> relays{};
    bool ended = false;  // the walk and the run are both over
};

// A first-come, first-served lock of the main thread, shared by drive lanes.
class InMemoryTurn {
public:
    QCoro::Task<void> acquire();
    void release();
    bool held() const { return m_held; }
    size_t waiting() const { return m_waiting.size(); }

private:
    bool m_held = false;
    std::vector<std::shared_ptr<QPromise<void>>> m_waiting;
};

// Adds the photos and videos that "Scan Everything" finds to the catalogue, drive by drive,
// and keeps per-drive tallies, the progress text and the completion texts. Two runs: over the
// saved worklist (`runIngest`, with or without a walk feeding it) and in memory
// (`runInMemory`, one lane per drive). Main thread; blocking work goes to the pool and the
// saved-scan queue. One run at a time. Held by a shared pointer, a running run keeps the
// service alive until it has finished its bookkeeping, even when its owner went first.
class WholeMachineGeneralIngest : public QObject, public std::enable_shared_from_this<WholeMachineGeneralIngest> {
    Q_OBJECT
public:
    static constexpr const char* kAlreadyRunning = "A scan is already adding photos to your library.";
    static constexpr size_t kMembershipChunk = 1000;
    static constexpr size_t kPlainInsertChunk = 50;
    static constexpr size_t kConfirmedInsertChunk = 1000;
    static constexpr size_t kRowCap = 500;
    static constexpr double kRefreshSpacingSeconds = 2.0;
    // Files read at once after they were brought down from the cloud, unless the lane limit is lower.
    static constexpr int64_t kDownloadedReadingLanes = 3;

    using Failure = ScanWorklistStore::Failure;

    explicit WholeMachineGeneralIngest(WholeMachineIngestServices services, QObject* parent = nullptr);

    const WholeMachineIngestState& state() const { return m_state; }
    WholeMachineIngestServices& services() { return m_services; }
    // The ended run's record for the report and the run summary.
    WholeMachineIngestOutcome outcome() const;
    std::string technicalReportText() const;
    std::optional<std::string> runFailureText() const;
    OperationLogOutcome lastOutcome() const { return m_lastOutcome; }

    void resetForNewRun();
    // One line per drive of the running in-memory run; empty when none runs.
    std::vector<InMemoryDriveLine> inMemoryDriveLines() const;
    void setInMemoryLive(std::optional<InMemoryLive> live) { m_inMemoryLive = std::move(live); }
    // The in-memory run's end: its drives' last lines stay shown until its owner takes them out.
    void endInMemoryLive();
    void takeInMemoryLive();
    // One line per drive of the run going on: the in-memory run's (its last ones once it ended,
    // until they are taken out), else those of the saved scan's walk and the run it feeds;
    // empty when neither is live.
    std::vector<InMemoryDriveLine> liveDriveLines() const;
    // A new run's reset leaves the streaming walk alone: it is set before the run starts.
    void setStreamingLive(std::optional<StreamingLive> live);
    void markStreamingEnded();
    // The drives of the streaming walk that it has walked through, as the walk says now.
    std::vector<std::string> walkedStreamingRoots() const;
    // Every file listed for these drives has been taken by the run.
    void markDrained(const std::vector<std::string>& roots);
    // The user's stop (or a stop for writer admission): the walk ends at its next folder.
    void requestStop();
    // The program's end: a wait for the operation log to admit the run's log runs ends, and none
    // is opened after it. The run itself ends through its cancellation token.
    void endLogAdmissionWait();

    // The run over the saved worklist. With `census` the walk is still filling the worklist
    // and wakes the run per finished folder; without, the run drains what is listed. Answers
    // the failure that stopped the run; none for a finish, a stop, or a run refused because
    // another run without a census was going.
    QCoro::Task<std::optional<Failure>> runIngest(ScanWorklistStore store, int64_t expectedCandidates,
                                                  std::optional<WholeMachineCloudDownloadPlan> cloudPlan,
                                                  bool materializeForMissingThumbnails,
                                                  std::shared_ptr<ScanWorklistWakeups> census,
                                                  std::shared_ptr<WholeMachineDiscoveryCancelToken> cancelToken,
                                                  std::function<bool()> stopOrQuitPending);

    // The in-memory run: every walkable drive of the store's header walked into its own
    // found-photo queue and ingested group by group, at most 16 drives at once. Fails only
    // with "A scan is already adding photos to your library.".
    QCoro::Task<std::variant<InMemoryRunResult, Failure>> runInMemory(
        ScanWorklistStore store, std::optional<WholeMachineCloudDownloadPlan> cloudPlan,
        bool materializeForMissingThumbnails, std::shared_ptr<WholeMachineDiscoveryCancelToken> cancelToken,
        std::shared_ptr<WholeMachineDiscoveryRelay> relay, std::function<bool()> shouldStop);

    // One group of one drive's found files, taken to its end: the already-catalogued question
    // in chunks of 1000, reading (or records from the walk's facts), unreadable and cloud-only
    // files, storing. Never fails; results go to `tally`, `failures`, `thumbnailDownloads` (the
    // files brought down for missing thumbnails) and the state, and, once the question is asked,
    // its answer to `notCatalogued` (a chunk it could not ask counts as not catalogued).
    struct Group {
        std::string rootPath{};
        std::vector<WholeMachineCandidate> candidates{};
        bool downloadsConsented = false;
        int64_t folders = 0;
    };
    QCoro::Task<void> ingestGroup(Group group, WholeMachineIngestDriveTally* tally,
                                  std::shared_ptr<WholeMachineDiscoveryCancelToken> token,
                                  std::vector<WholeMachineFileFailure>* failures,
                                  std::set<std::string>* cloudOnlyPaths, std::set<std::string>* thumbnailDownloads,
                                  std::optional<std::set<std::string>>* notCatalogued = nullptr);

    // `ingestGroup` in parts, so that a run can read one group while it stores the one before:
    // the files not yet catalogued (`reads`: some are left to read once the question is asked),
    // then what the reading found (`stores`: something is left to store).
    struct GroupRead {
        Group group{};
        std::vector<std::string> fresh{};
        RawBatchResult raw{};
        std::vector<ImageMetadata> factRecords{};
        bool reads = false;
        bool stores = false;
    };
    // The already-catalogued question, then the reading of what it left (failures to
    // `failures`); neither stores anything.
    QCoro::Task<GroupRead> checkGroup(Group group, WholeMachineIngestDriveTally* tally,
                                      std::shared_ptr<WholeMachineDiscoveryCancelToken> token,
                                      std::optional<std::set<std::string>>* notCatalogued = nullptr);
    QCoro::Task<GroupRead> readChecked(GroupRead checked, WholeMachineIngestDriveTally* tally,
                                       std::vector<WholeMachineFileFailure>* failures);
    // The cloud-only files brought down for one drive: those now local, in order, and how many
    // were skipped as 0-byte files.
    struct CloudDownloads {
        std::vector<std::string> local{};
        int64_t zeroBytes = 0;
    };
    // The cloud-only files of a group: when `consented` (the user agreed to download this drive's),
    // those files (for missing thumbnails, only those without a usable thumbnail) are brought
    // down, one drive at a time, then read and stored, their read failures joining `failures`;
    // those not brought down count as skipped. Only the files left in the cloud on purpose join
    // `cloudOnlyPaths`: all of them without consent, and for missing thumbnails those whose
    // thumbnail is usable. A file whose download failed, was cut short or was never started
    // because downloading stopped is not among them, so a saved run tries it again. For missing
    // thumbnails, the files brought down join `thumbnailDownloads` (may be null).
    QCoro::Task<void> bringDownCloudFiles(std::vector<WholeMachineCandidate> candidates, bool consented,
                                          std::vector<std::string> cloudOnly,
                                          WholeMachineIngestDriveTally* tally,
                                          std::shared_ptr<WholeMachineDiscoveryCancelToken> token,
                                          std::vector<WholeMachineFileFailure>* failures,
                                          std::set<std::string>* cloudOnlyPaths,
                                          std::set<std::string>* thumbnailDownloads);
    // Downloads `paths` one at a time, in order, within the saved limits and the disk's room; a
    // stop reason ends the step and every later download of the run. Main thread.
    QCoro::Task<CloudDownloads> downloadCloudFiles(std::vector<std::string> paths, WholeMachineIngestDriveTally* tally,
                                                   std::shared_ptr<WholeMachineDiscoveryCancelToken> token);
    // The paths, in order, whose cached thumbnail does not decode (a missing one included). Blocks.
    static std::vector<std::string> pathsWithoutThumbnail(const std::vector<std::string>& paths,
                                                          const std::optional<ScanThumbnailServices>& thumbnails);
    // Before each download of a saved scan: the file's drive (`driveRoot`, the drive its group came
    // from; when that is none of the scan's drives, the deepest one holding the path) is still the
    // one the scan began with, and the file's path still lies under its root behind no link. The
    // failure's text, none while it holds. On the saved-scan queue.
    static std::optional<std::string> savedSourceProblem(const ScanWorklistStore& store, const std::string& driveRoot,
                                                         const std::string& path);
    // One capped failure row of the download log run; nothing without an open run.
    void recordMaterializeFailure(const std::string& path, const std::string& message);
    // Unreadable and cloud-only files, then the storing of what was read; the failures of files
    // brought down and read join `failures`. `thumbnailDownloads` may be null.
    QCoro::Task<void> storeGroup(GroupRead read, WholeMachineIngestDriveTally* tally,
                                 std::shared_ptr<WholeMachineDiscoveryCancelToken> token,
                                 std::vector<WholeMachineFileFailure>* failures, std::set<std::string>* cloudOnlyPaths,
                                 std::set<std::string>* thumbnailDownloads);

    // Records the metadata failures of one reading into the tally, the stop reason and the
    // capped rows.
    void recordMetadataFailures(const std::vector<ImportMetadataFailure>& failures, WholeMachineIngestDriveTally& tally);
    // Classifies the unreadable files (damaged or not) into the tally and the capped rows.
    QCoro::Task<void> recordUnreadableFiles(std::vector<std::string> paths, WholeMachineIngestDriveTally* tally);
    // Stores read records: 50 a call without a saved scan; 1000 a call with one, confirming
    // every shortfall. Answers how many records were handed to the catalogue.
    QCoro::Task<int64_t> storeReadFiles(std::vector<ImageMetadata> records, WholeMachineIngestDriveTally* tally,
                                        std::shared_ptr<WholeMachineDiscoveryCancelToken> token, bool stopsOnCancel);

    std::vector<OperationLogEvent> metadataFailureRowsWithOverflow() const;
    std::vector<OperationLogEvent> membershipFailureRows() const;

    // Publishes `tallies` in `order`, then the completion headline and report.
    void publishCompletion(const std::vector<std::string>& order,
                           const std::map<std::string, WholeMachineIngestDriveTally>& byRoot,
                           const SavedThumbnailRepairReport& repairs, std::optional<std::string> lastSavedFailure);
    void publishTallies(const std::vector<std::string>& order,
                        const std::map<std::string, WholeMachineIngestDriveTally>& byRoot);
    // Recomputes `progressFraction` and `progressText`; observers hear of it only when one changed.
    void refreshProgressText();
    // Posts scanDidComplete at most every 2.0 s.
    void postRefreshIfDue();

    // Run bookkeeping shared with the run units.
    WholeMachineIngestState& mutableState() { return m_state; }
    void notifyChanged() { emit changed(); }
    void setRunning(bool running);
    // Holds the run's download plan; observers hear of it only when it differs from the one held.
    void setCloudPlan(std::optional<WholeMachineCloudDownloadPlan> plan);
    void setActive(std::shared_ptr<WholeMachineDiscoveryCancelToken> token, std::shared_ptr<ScanWorklistWakeups> census);
    // A run's closing step: when `cancelsWalk`, stops the walk (the token, never its user flag)
    // and ends the wake-ups; then holds no token or census and reports not running. Twice is once.
    void markRunEnded(bool cancelsWalk, const std::shared_ptr<WholeMachineDiscoveryCancelToken>& token,
                      const std::shared_ptr<ScanWorklistWakeups>& census);
    void setBulkScanStore(std::optional<ScanWorklistStore> store) { m_bulkScanStore = std::move(store); }
    void setLaneLimit(std::optional<int64_t> limit) { m_laneLimit = limit; }
    void setLastOutcome(OperationLogOutcome outcome) { m_lastOutcome = outcome; }
    // Finishes the "scan" log run with the state's counts and the headline.
    QCoro::Task<void> finishScanLog(std::optional<int64_t> runId, OperationLogOutcome outcome, int64_t repairCount,
                                    std::vector<OperationLogEvent> rows);
    // Closes the "materialize" log run when one was opened.
    QCoro::Task<void> flushDownloadLog();
    // Opens the run's "scan" log run, and its "materialize" one into the state when downloads
    // are part of the run, each once the operation log admits new jobs. A stop ends the wait,
    // and nothing is opened after it. The "scan" run's id; none without one.
    QCoro::Task<std::optional<int64_t>> openRunLogs();
    std::map<std::string, InMemoryPace>& pace() { return m_pace; }
    void notePace(const std::string& name, const std::string& key, int64_t photosRead, int64_t drivesRunning,
                  double lastGroupSeconds, double waitedSeconds);

signals:
    void changed();
    // New photos were added; views that show the catalogue reload.
    void scanDidComplete();

private:
    QCoro::Task<std::vector<std::string>> newPaths(const std::vector<std::string>& paths,
                                                   WholeMachineIngestDriveTally* tally);
    QCoro::Task<int64_t> storeConfirmed(std::vector<ImageMetadata> records, WholeMachineIngestDriveTally* tally);
    QCoro::Task<void> confirmStored(std::vector<std::string> paths, int64_t notStored, bool canAsk,
                                    WholeMachineIngestDriveTally* tally);
    InMemoryPace& paceEntry(const std::string& key);
    void addNotStoredRow(const std::string& path, const char* message);
    int64_t readingLanes(bool remoteVolume) const;
    // Whether the drive's root lies on a remote volume: measured off the main thread once per
    // root and run, then remembered.
    QCoro::Task<bool> liesOnRemoteVolume(std::string root);
    QCoro::Task<RawBatchResult> readBatch(std::vector<std::string> paths, int64_t lanes);
    // The warning rows of the videos among the first `storedCount` records of one reading.
    void noteVideoSubstitutions(const std::vector<VideoNote>& notes, int64_t storedCount);
    // The metadata failures and unreadable files of one reading, as the run's failures.
    static void noteReadFailures(const RawBatchResult& raw, std::vector<WholeMachineFileFailure>* failures);

    WholeMachineIngestServices m_services;
    WholeMachineIngestState m_state;
    std::shared_ptr<InMemoryTurn> m_downloadTurn = std::make_shared<InMemoryTurn>();
    std::shared_ptr<WholeMachineDiscoveryCancelToken> m_activeCancelToken;
    std::shared_ptr<ScanWorklistWakeups> m_activeCensus;
    std::optional<ScanWorklistStore> m_bulkScanStore;
    std::optional<int64_t> m_laneLimit;
    std::map<std::string, bool> m_remoteVolumes;  // by drive root, for the run going on
    std::map<std::string, InMemoryPace> m_pace;
    std::optional<InMemoryLive> m_inMemoryLive;
    std::optional<std::vector<InMemoryDriveLine>> m_endedInMemoryLines;
    std::optional<StreamingLive> m_streamingLive;
    std::optional<std::chrono::steady_clock::time_point> m_lastRefreshPostedAt;  // none: the distant past
    int64_t m_writerWaiters = 0;
    // One flag per wait for writer admission still going; a stop sets them all.
    std::set<std::shared_ptr<bool>> m_writerWaits;
    // The wait of `openRunLogs` for new-job admission while it goes on; a stop withdraws it.
    std::shared_ptr<AdmissionCancellationToken> m_logAdmission;
    bool m_endingLogAdmission = false;
    OperationLogOutcome m_lastOutcome = OperationLogOutcome::completed;
};

}  // namespace ovelmere
