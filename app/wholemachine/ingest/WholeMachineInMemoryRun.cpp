/*
 * Walks the drives of a saved scan and adds what they hold to the catalogue in the same run, with
 * one lane per walkable drive. `run` checks the drives, starts the lanes, waits for them, merges
 * their walks, records the finished drives and closes the logs. In a lane, a pool thread walks the
 * drive and fills a queue, while the main thread takes groups out of it and hands them to
 * `ingestGroup`. The lanes share one `InMemoryRunState` in `run`'s frame, so `run` must await each
 * lane before it returns. They also share one cancel token, through which a fatal failure in one
 * lane stops the others.
 */
#include "app/wholemachine/ingest/WholeMachineInMemoryRun.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <chrono>

#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/savedscan/SavedScanQueue.h"
#include "app/wholemachine/ingest/WholeMachineFoundPhotoQueue.h"
#include "app/wholemachine/ingest/WholeMachineSavedIngestRun.h"
#include "app/wholemachine/ingest/WholeMachineThumbnailRepair.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryRun.h"
#include "platform/log/Logger.h"

namespace ovelmere::WholeMachineInMemoryRun {

namespace {

using Failure = ScanWorklistStore::Failure;
using Tally = WholeMachineIngestDriveTally;
using Clock = std::chrono::steady_clock;

// Also the lower bound of the limit set in `setDrivesRunning`, so sharing between drives does not
// push the reader below it.
constexpr int64_t kDefaultMetadataWorkers = 16;
constexpr int64_t kMostMetadataWorkers = 48;
constexpr const char* kUnmatchedName = "Folders not matched to a drive";
constexpr const char* kUnmatchedReason =
    "These folders could not be matched to any drive you chose. Their photos were still added to your library. "
    "Please report this.";
constexpr const char* kFoldersNotOpened = "Some folders on this drive could not be opened, so it is not finished.";
constexpr const char* kItemsNotIdentified =
    "Some items on this drive could not be identified, so it is not finished.";

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

uint64_t machineMemory(const WholeMachineIngestServices& services)
{
    if (services.physicalMemory)
        return services.physicalMemory();
    // `totalram` counts units of `mem_unit` bytes: 4,194,304 units of 4,096 bytes are
    // 17,179,869,184 bytes. A failed call answers 0.
    struct sysinfo facts {};
    return ::sysinfo(&facts) == 0 ? uint64_t(facts.totalram) * facts.mem_unit : 0;
}

const platform::Logger& scanLog()
{
    // Built at the first call and kept for the rest of the program.
    static const platform::Logger logger(std::string(platform::kAppLogSubsystem), "Scan");
    return logger;
}

bool isComplete(const WholeMachineRootDiscovery& drive)
{
    // The unreadable counts are tested directly because `run` turns them into an incomplete reason
    // only after the lanes have ended.
    return drive.walked && !drive.cancelled && !drive.becameUnreachableDuringWalk && !drive.checkpointIncompleteReason &&
           drive.directoriesUnreadable == 0 && drive.entriesUnreadable == 0;
}

// At most N holders at once, first come first served.
class LaneSlots {
public:
    // The counter and the list have no lock of their own; the lanes use them from the main thread
    // alone.
    explicit LaneSlots(size_t count) : m_free(count) {}
    QCoro::Task<void> acquire()
    {
        if (m_free > 0) {
            --m_free;
            co_return;
        }
        // The promise is shared between this frame and the waiting list, and the lane sleeps until
        // `release` finishes it. On waking it already owns the slot, so `m_free` is not touched
        // again.
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        QFuture<void> future = promise->future();
        m_waiting.push_back(promise);
        co_await future;
    }
    // Hands the slot straight to the first waiter, if any.
    void release()
    {
        // With a waiter present `m_free` stays at 0, so a newcomer cannot overtake it. With 16
        // slots and 17 lanes, the first lane to end passes its slot to the 17th.
        if (m_waiting.empty()) {
            ++m_free;
            return;
        }
        const std::shared_ptr<QPromise<void>> next = m_waiting.front();
        // Taken off the list before it is finished, so the list is already right whenever the
        // waiter goes on.
        m_waiting.erase(m_waiting.begin());
        next->finish();
    }

private:
    // Slots that nobody holds; above 0 only while nobody waits.
    size_t m_free;
    std::vector<std::shared_ptr<QPromise<void>>> m_waiting;
};

// The inputs every lane shares.
struct LaneContext {
    // The pointers are borrowed: the state and the store live in `run`'s frame, which outlasts the
    // lanes. The context itself is copied into each lane.
    WholeMachineGeneralIngest* ingest = nullptr;
    InMemoryRunState* state = nullptr;
    ScanWorklistStore* store = nullptr;
    // None when the run has no download plan; then only `materialize` gives consent.
    std::optional<std::set<std::string>> consentedRoots{};
    bool materialize = false;
    std::shared_ptr<WholeMachineDiscoveryCancelToken> token{};
    std::function<std::string(const std::string&)> rootOf{};
    std::optional<WholeMachineWalkContext> walkContext{};
};

void setDrivesRunning(LaneContext& lane, int64_t running)
{
    // Called whenever a lane starts or ends, so the lanes still running get a new share. A reading
    // already under way keeps the lane count it was given.
    InMemoryRunState& state = *lane.state;
    state.drivesRunning = running;
    int64_t workers = kDefaultMetadataWorkers;
    if (state.drivesAtOnce && running > 1) {
        const int64_t budget = WholeMachineIngestPacing::readBudget(running, machineMemory(lane.ingest->services()));
        // With a budget of 30 and 4 drives, each gets 7 lanes and the reader is asked for 28
        // workers. A budget smaller than the number of drives still leaves each drive one lane.
        const int64_t perLane = std::max<int64_t>(1, budget / running);
        lane.ingest->setLaneLimit(perLane);
        workers = running * perLane;
    } else {
        // A drive running alone has no share to keep to.
        lane.ingest->setLaneLimit(std::nullopt);
    }
    if (const auto& setLimit = lane.ingest->services().setMetadataWorkerLimit)
        setLimit(int(std::clamp<int64_t>(workers, kDefaultMetadataWorkers, kMostMetadataWorkers)));
}

QCoro::Task<std::optional<std::string>> driveProblem(ScanWorklistStore store, std::string root, bool checksTimeMachine)
{
    // The store and the root are captured by value because the check runs on another queue while
    // the lane is suspended.
    return runOnSavedScanQueue<std::optional<std::string>>(
        [store, root, checksTimeMachine] { return wholeMachineSavedRootProblem(store, root, checksTimeMachine); });
}

// Ends the lane on a failure that stops the whole run.
void failRun(LaneContext& lane, WholeMachineFoundPhotoQueue& queue, Failure failure)
{
    lane.state->recordFailure(std::move(failure));
    // The token belongs to the whole run, so the other lanes and their walks see the stop as well.
    lane.token->cancel();
    // The caller leaves its loop right after this, so nobody will take another group from the
    // queue.
    queue.close();
}

// The files a group brought down for missing thumbnails that are catalogued now get their
// thumbnails made again; the failures go to the run's repair report. A catalogue that cannot
// answer which are catalogued leaves them all alone.
QCoro::Task<void> repairDownloadedThumbnails(LaneContext lane, std::string root, std::set<std::string> downloaded)
{
    auto asking = coreapi::filterUncataloguedPaths(std::vector<std::string>(downloaded.begin(), downloaded.end()));
    const coreapi::FilePathsResult notCatalogued = co_await std::move(asking);
    if (!notCatalogued.ok)
        co_return;
    // What remains is the catalogued part: of 3 files brought down with 1 not catalogued, 2 go to
    // the repair.
    for (const std::string& path : notCatalogued.paths)
        downloaded.erase(path);
    const WholeMachineIngestServices& services = lane.ingest->services();
    auto repairing = WholeMachineThumbnailRepair::repairIntoReport(std::move(downloaded), std::move(root), *lane.store,
                                                                   lane.token, services.thumbnails, services.pool,
                                                                   &lane.state->thumbnailRepairs);
    co_await std::move(repairing);
}

QCoro::Task<WholeMachineDiscoveryResult> runDriveLane(LaneContext lane, WholeMachineDiscoveryRoot root,
                                                      std::shared_ptr<WholeMachineDiscoveryRelay> relay)
{
    WholeMachineGeneralIngest& ingest = *lane.ingest;
    InMemoryRunState& state = *lane.state;
    WholeMachineFoundPhotoQueue queue(lane.token, lane.rootOf);
    // The request names this one drive, so the lane's result speaks for no other.
    WholeMachineDiscoveryRequest request{.roots = {root},
                                         .cancelToken = lane.token,
                                         .relay = relay,
                                         .sink = [queue = &queue](const std::string& folder,
                                                                  std::vector<WholeMachineCandidate> files) {
                                             return queue->enqueue(folder, std::move(files));
                                         },
                                         .context = lane.walkContext};
    // A walk holds one thread of this pool until it ends.
    QThreadPool* pool = ingest.services().pool ? ingest.services().pool : QThreadPool::globalInstance();
    // The walk finishes the queue when it returns; the lane awaits it before the queue goes.
    auto walking = QtConcurrent::run(pool, [request, queue = &queue] {
        WholeMachineDiscoveryResult result = WholeMachineDiscovery::discover(request);
        queue->finish();
        return result;
    });

    int64_t groupSize = WholeMachineIngestPacing::kFirstGroupSize;
    auto waitStart = Clock::now();
    // Each way out of this loop is a `break`, so the lane reaches the await of the walk below.
    // Returning from inside would destroy the queue while the walk still writes to it through a
    // plain pointer.
    while (true) {
        auto taking = queue.nextGroup(groupSize);
        std::optional<WholeMachineFoundPhotoQueue::Group> group = co_await std::move(taking);
        if (!group)
            break;
        const double waited = secondsSince(waitStart);
        // The drive is taken from the group, not from the lane: `rootOf` may assign a folder to
        // another, more deeply nested drive, or to none.
        const std::string key = group->root;
        // After a stop the lane keeps emptying the queue without reading. The folders left are
        // counted, and the mark keeps their drive from being recorded as finished.
        if (lane.token->isCancelled()) {
            state.foldersLeftAfterStop += group->batchesFinished;
            state.rootsWithUnreadPhotos.insert(key);
            waitStart = Clock::now();
            continue;
        }
        // Once a drive has been refused, its later groups are dropped without asking again,
        // whichever lane they arrive in.
        if (state.rootsBlockedDuringScan.contains(key)) {
            state.rootsWithUnreadPhotos.insert(key);
            waitStart = Clock::now();
            continue;
        }
        // Asked again for each group because the drive can change while the walk goes on. The Time
        // Machine check was made before the lanes started and is not repeated. Unmatched folders
        // have no root to ask about.
        if (key != kUnmatched) {
            auto checking = driveProblem(*lane.store, key, false);
            if (const std::optional<std::string> problem = co_await std::move(checking)) {
                ingest.mutableState().savedBlockedRoots[key] = *problem;
                state.rootsBlockedDuringScan.insert(key);
                state.rootsWithUnreadPhotos.insert(key);
                ingest.notifyChanged();
                waitStart = Clock::now();
                continue;
            }
        }
        // Also asked per group, since admission can be lost while the previous group was being
        // handled. A refusal ends the whole run, unlike a drive problem, which ends only that
        // drive's part.
        if (ingest.services().confirmAdmission) {
            auto admitting = ingest.services().confirmAdmission();
            if (const std::optional<std::string> refused = co_await std::move(admitting)) {
                failRun(lane, queue, Failure{.message = *refused});
                break;
            }
        }
        // The mark must be in the saved scan before the first group can change the catalogue, so a
        // failed write ends the run. The flag turns true only after the answer, so two lanes
        // arriving together may both write the same value.
        if (!state.followUpDebtSaved) {
            const ScanWorklistStore store = *lane.store;
            auto recording = runOnSavedScanQueue<std::optional<Failure>>([store] {
                return store.performExpectingDone(
                    {.value = coreapi::ScanWorklistOperation::WriteState{.key = "followUpOwed", .value = "true"}});
            });
            if (const std::optional<Failure> failure = co_await std::move(recording)) {
                failRun(lane, queue, *failure);
                break;
            }
            state.followUpDebtSaved = true;
        }
        // Unmatched folders belong to no drive the user could have agreed to, so their cloud files
        // are not brought down even with `materialize`.
        const bool consented =
            key != kUnmatched && (lane.materialize || (lane.consentedRoots && lane.consentedRoots->contains(key)));
        std::shared_ptr<InMemoryTurn> countsTurn;
        // Two lanes can hold groups of the same drive, and the tally below is copied, changed
        // across awaits and written back. If both copied a count of 100 and added 5 and 7, the
        // later write would leave 107 instead of 112. The turn makes the second lane wait. A
        // single lane handles its groups one after another and needs none.
        if (state.drivesAtOnce) {
            auto& turn = state.countsTurns[key];
            if (!turn)
                turn = std::make_shared<InMemoryTurn>();
            // A shared pointer of the lane's own is kept, so the turn does not depend on the map
            // during the wait.
            countsTurn = turn;
            auto acquiring = countsTurn->acquire();
            co_await std::move(acquiring);
        }
        // The walkable drives got their tallies before the lanes started, so this creates the
        // entry for unmatched folders, at their first group. A run without such folders shows no
        // line for them.
        if (!state.byRoot.contains(key)) {
            state.order.push_back(key);
            state.byRoot[key] = Tally{.rootPath = key, .displayName = kUnmatchedName, .incompleteReason = kUnmatchedReason};
        }
        Tally tally = state.byRoot[key];
        const int64_t alreadyBefore = tally.skippedAlreadyCatalogued;
        std::string drivePath = key;
        // Reading needs a real folder, so the parent of the first file stands in for the drive:
        // "/data/a/x.jpg" gives "/data/a". A file directly under "/" and a group without files
        // both give "/".
        if (key == kUnmatched) {
            const std::string& first = group->files.empty() ? std::string("/") : group->files.front().path;
            const size_t slash = first.find_last_of('/');
            drivePath = group->files.empty() || slash == 0 || slash == std::string::npos ? "/" : first.substr(0, slash);
        }
        // Taken before the files are moved into the group below.
        const int64_t fileCount = int64_t(group->files.size());
        const auto groupStart = Clock::now();
        std::vector<WholeMachineFileFailure> failures;
        std::set<std::string> cloudOnly;
        std::set<std::string> thumbnailDownloads;
        auto ingesting = ingest.ingestGroup({.rootPath = drivePath,
                                             .candidates = std::move(group->files),
                                             .downloadsConsented = consented,
                                             .folders = group->batchesFinished},
                                            &tally, lane.token, &failures, &cloudOnly, &thumbnailDownloads);
        co_await std::move(ingesting);
        state.byRoot[key] = tally;
        // A file whose storing could not be confirmed keeps its drive from being recorded as
        // finished, so the drive stays to be scanned.
        if (tally.unprovedInputs >= 1)
            state.rootsWithUnreadPhotos.insert(key);
        ingest.publishTallies(state.order, state.byRoot);
        // Comes after the group has been stored, because only catalogued files get their
        // thumbnails made again.
        if (lane.materialize && !thumbnailDownloads.empty()) {
            auto repairing = repairDownloadedThumbnails(lane, key, std::move(thumbnailDownloads));
            co_await std::move(repairing);
        }
        if (ingest.state().metadataStopReason) {
            // The turn has to be given back on this way out too; otherwise a lane waiting for the
            // same drive would never wake, and `run` would wait for that lane for good.
            if (countsTurn)
                countsTurn->release();
            failRun(lane, queue, Failure{.message = *ingest.state().metadataStopReason});
            break;
        }
        // A stop during the group may have left some of its files unhandled.
        if (lane.token->isCancelled())
            state.rootsWithUnreadPhotos.insert(key);
        // Only files that were new count for the pace. With 500 files and the already-catalogued
        // count going from 1,000 to 1,120, the answer is 380.
        const int64_t read = std::max<int64_t>(0, fileCount - (tally.skippedAlreadyCatalogued - alreadyBefore));
        const double seconds = secondsSince(groupStart);
        groupSize = WholeMachineIngestPacing::nextGroupSize(read, groupSize, seconds);
        ingest.notePace(tally.displayName, drivePath, read, state.drivesRunning, seconds, waited);
        ingest.refreshProgressText();
        if (countsTurn)
            countsTurn->release();
        // Restarted at the end of each pass, so `waited` measures the wait for the walk and not
        // the work on a group.
        waitStart = Clock::now();
    }
    // Reached after a failure as well; the cancelled token is what lets the walk end early then.
    WholeMachineDiscoveryResult result = co_await walking;
    co_return result;
}

}  // namespace

std::function<std::string(const std::string&)> driveKeyFunction(const std::vector<std::string>& roots)
{
    // The longest root is tried first so that a nested drive wins: with "/" and "/mnt/a", the
    // folder "/mnt/a/x" belongs to "/mnt/a". The returned function keeps its own copy of the list.
    std::vector<std::string> longestFirst = roots;
    std::stable_sort(longestFirst.begin(), longestFirst.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return [longestFirst](const std::string& folder) {
        for (const std::string& root : longestFirst)
            if (folder == root || folder.starts_with(root == "/" ? "/" : root + "/"))
                return root;
        return std::string(kUnmatched);
    };
}

WholeMachineDiscoveryResult mergeDiscoveryResults(const std::vector<WholeMachineDiscoveryResult>& results,
                                                  double elapsedSeconds)
{
    // A single result goes back unchanged, with its own elapsed time instead of `elapsedSeconds`.
    // No results at all give an empty merge that carries only that time.
    if (results.size() == 1)
        return results.front();
    WholeMachineDiscoveryResult merged{.overallElapsedSeconds = elapsedSeconds};
    for (const WholeMachineDiscoveryResult& result : results) {
        merged.roots.insert(merged.roots.end(), result.roots.begin(), result.roots.end());
        // The first error with a text is kept; later ones are dropped.
        if (!merged.checkpointError && result.checkpointError && !result.checkpointError->empty())
            merged.checkpointError = result.checkpointError;
        merged.cancelled = merged.cancelled || result.cancelled;
        merged.batchesEmitted = saturatingAdd(merged.batchesEmitted, result.batchesEmitted);
        merged.batchesReceived = saturatingAdd(merged.batchesReceived, result.batchesReceived);
        merged.batchesDropped = saturatingAdd(merged.batchesDropped, result.batchesDropped);
        // A maximum, not a sum: 40 and 25 files give 40.
        merged.largestBatchFiles = std::max(merged.largestBatchFiles, result.largestBatchFiles);
    }
    return merged;
}

QCoro::Task<std::variant<InMemoryRunResult, Failure>> run(WholeMachineGeneralIngest& ingest, ScanWorklistStore store,
                                                          std::optional<WholeMachineCloudDownloadPlan> cloudPlan,
                                                          bool materialize,
                                                          std::shared_ptr<WholeMachineDiscoveryCancelToken> token,
                                                          std::shared_ptr<WholeMachineDiscoveryRelay> relay,
                                                          std::function<bool()> shouldStop)
{
    // Empty when no shared pointer owns the service; `weak_from_this` allows that where
    // `shared_from_this` would throw.
    const std::shared_ptr<WholeMachineGeneralIngest> keepAlive = ingest.weak_from_this().lock();
    // On the normal path nothing is awaited between this test and `setRunning(true)`, so two runs
    // started on the main thread cannot both pass. The refused run cancels only its own token.
    if (ingest.state().isRunning) {
        token->cancel();
        co_return Failure{.message = WholeMachineGeneralIngest::kAlreadyRunning};
    }
    ingest.resetForNewRun();
    WholeMachineIngestState& published = ingest.mutableState();
    QThreadPool* pool = ingest.services().pool ? ingest.services().pool : QThreadPool::globalInstance();
    const std::optional<WholeMachineWalkContext> walkContext = ingest.services().walkContext;
    // A copy: the reasons added to it further down stay within this run and do not change the
    // store's header.
    std::vector<WholeMachineDiscoveryRoot> roots = store.header().roots;

    // A stop that came before the start still goes through the walk, with its token cancelled, so
    // the caller gets a discovery result as usual. Nothing is ingested, no log is opened, and the
    // service does not report itself as running.
    if ((shouldStop && shouldStop()) || token->isCancelled()) {
        published.isStopRequested = true;
        token->cancel();
        ingest.notifyChanged();
        auto walking = QtConcurrent::run(pool, [roots, token, relay, walkContext] {
            return WholeMachineDiscovery::discover({.roots = roots, .cancelToken = token, .relay = relay,
                                                    .context = walkContext});
        });
        WholeMachineDiscoveryResult walked = co_await walking;
        co_return InMemoryRunResult{.discovery = std::move(walked)};
    }

    ingest.setRunning(true);
    ingest.setCloudPlan(cloudPlan);
    published.materializeForMissingThumbnails = materialize;
    published.downloadExpectedFiles = cloudPlan ? cloudPlan->expectedFiles : 0;
    published.downloadExpectedBytes = cloudPlan ? cloudPlan->expectedBytes : 0;
    published.readButNotStoredRows.clear();
    ingest.setActive(token, nullptr);
    // With the store set, records are stored in the larger calls that confirm each shortfall, and
    // `readChecked` keeps its reading times.
    ingest.setBulkScanStore(store);
    ingest.refreshProgressText();

    std::vector<std::string> walkable;
    for (const WholeMachineDiscoveryRoot& root : roots)
        if (!root.notWalkableReason)
            walkable.push_back(root.rootPath);
    // Lives in this coroutine's frame. The lanes and the live lines point to it, so both must be
    // finished with it before `run` returns.
    InMemoryRunState state(walkable);
    for (const WholeMachineDiscoveryRoot& root : roots)
        if (!root.notWalkableReason)
            state.byRoot[root.rootPath] = Tally{.rootPath = root.rootPath, .displayName = root.displayName};
    ingest.publishTallies(state.order, state.byRoot);

    // A drive that fails the check gets a reason and therefore no lane, but it stays in `roots` so
    // that the positions still match. A stop ends the checking early; the drives not yet checked
    // still get lanes, whose walks find the token cancelled.
    for (WholeMachineDiscoveryRoot& root : roots) {
        if (root.notWalkableReason)
            continue;
        if (token->isCancelled())
            break;
        auto checking = driveProblem(store, root.rootPath, true);
        if (const std::optional<std::string> problem = co_await std::move(checking)) {
            published.savedBlockedRoots[root.rootPath] = *problem;
            root.notWalkableReason = *problem;
            ingest.notifyChanged();
        }
    }

    auto opening = ingest.openRunLogs();
    const std::optional<int64_t> logRun = co_await std::move(opening);

    // Started after the drive checks and the wait for the log, so neither counts in the elapsed
    // time.
    const auto started = Clock::now();
    // Positions are those of the saved scan's drives: every drive has a line and a relay, and
    // only the walkable ones get a lane. The given relay merges the lanes' relays alone, so a
    // drive left out never reads as a walk still going.
    const auto lanes = std::count_if(roots.begin(), roots.end(),
                                     [](const WholeMachineDiscoveryRoot& root) { return !root.notWalkableReason; });
    // Fixed for the whole run before any lane starts, so the turns stay in use even when only one
    // lane is left.
    state.drivesAtOnce = lanes >= 2;
    std::vector<std::shared_ptr<WholeMachineDiscoveryRelay>> relays;
    // A lone drive reports straight to the caller's relay; there is nothing to merge.
    if (roots.size() < 2) {
        relays.push_back(relay);
    } else {
        std::vector<std::shared_ptr<WholeMachineDiscoveryRelay>> walked;
        for (const WholeMachineDiscoveryRoot& root : roots) {
            relays.push_back(std::make_shared<WholeMachineDiscoveryRelay>());
            if (!root.notWalkableReason)
                walked.push_back(relays.back());
        }
        if (relay)
            relay->setDrives(std::move(walked));
    }
    ingest.setInMemoryLive(InMemoryLive{.roots = roots, .relays = relays, .state = &state});
    LaneContext context{.ingest = &ingest,
                        .state = &state,
                        .store = &store,
                        .consentedRoots = cloudPlan ? std::optional(cloudPlan->consentedRoots) : std::nullopt,
                        .materialize = materialize,
                        .token = token,
                        .rootOf = driveKeyFunction(state.order),
                        .walkContext = walkContext};

    // Lanes start in order, at most 16 at once; each waits for a free slot.
    LaneSlots laneSlots(kMostDrivesAtOnce);
    // Sized once and not resized afterwards, because each lane writes through a pointer to its own
    // element.
    std::vector<std::optional<WholeMachineDiscoveryResult>> results(roots.size());
    // The lambda captures nothing; what a lane needs arrives as parameters, which its own
    // coroutine frame keeps across suspensions.
    auto runLane = [](LaneContext lane, LaneSlots* gate, size_t index, WholeMachineDiscoveryRoot root,
                      std::shared_ptr<WholeMachineDiscoveryRelay> relay,
                      std::optional<WholeMachineDiscoveryResult>* slot) -> QCoro::Task<void> {
        auto acquiring = gate->acquire();
        co_await std::move(acquiring);
        // Marked only after the slot was granted, so a lane still waiting does not count as
        // started.
        lane.state->started.insert(index);
        setDrivesRunning(lane, lane.state->drivesRunning + 1);
        auto running = runDriveLane(lane, root, relay);
        WholeMachineDiscoveryResult result = co_await std::move(running);
        setDrivesRunning(lane, lane.state->drivesRunning - 1);
        lane.state->ended.insert(index);
        // A result without any drive passes this test, as `all_of` is true for an empty range.
        if (!std::all_of(result.roots.begin(), result.roots.end(), isComplete))
            lane.state->notLookedThrough.insert(index);
        *slot = std::move(result);
        // Comes after the count went down, so a lane woken by it does not push the number of
        // running drives above the slots.
        gate->release();
    };
    // A QCoro task begins to run when it is created, so the calls below already start the lanes,
    // and the awaits only collect their ends.
    std::vector<QCoro::Task<void>> running;
    for (size_t i = 0; i < roots.size(); ++i)
        if (!roots[i].notWalkableReason)
            running.push_back(
                runLane(context, &laneSlots, i, roots[i], relays[std::min(i, relays.size() - 1)], &results[i]));
    // Each lane is awaited even after a failure, since it points into this frame.
    for (QCoro::Task<void>& lane : running)
        co_await std::move(lane);

    // Lifts the lane limit and sets the reader back to 16 workers, also when no drive got a lane.
    setDrivesRunning(context, 0);
    ingest.publishTallies(state.order, state.byRoot);
    std::vector<WholeMachineDiscoveryResult> filled;
    // Elements without a value belong to drives that had no lane.
    for (std::optional<WholeMachineDiscoveryResult>& result : results)
        if (result)
            filled.push_back(std::move(*result));
    WholeMachineDiscoveryResult discovery = mergeDiscoveryResults(filled, secondsSince(started));
    published.foldersDrainedOnStop = state.foldersLeftAfterStop;
    // Unreadable folders or items do not stop a walk, so they are turned into a reason here,
    // before the recording below looks at it. With both present, the folders' text is used. Drives
    // that ended early are left as they are.
    for (WholeMachineRootDiscovery& drive : discovery.roots) {
        if (!drive.walked || drive.cancelled || drive.becameUnreachableDuringWalk || drive.checkpointIncompleteReason)
            continue;
        if (drive.directoriesUnreadable > 0)
            drive.checkpointIncompleteReason = kFoldersNotOpened;
        else if (drive.entriesUnreadable > 0)
            drive.checkpointIncompleteReason = kItemsNotIdentified;
    }

    // Drives read to their end are recorded in the saved scan, each still the drive it began with.
    if (!state.failure)
        for (const WholeMachineRootDiscovery& drive : discovery.roots) {
            if (!drive.walked || drive.cancelled || drive.becameUnreachableDuringWalk || drive.checkpointIncompleteReason ||
                drive.notWalkedReason || !state.byRoot.contains(drive.rootPath) ||
                state.rootsWithUnreadPhotos.contains(drive.rootPath))
                continue;
            // Time has passed since the drive's last group, so it is checked once more before
            // anything is written about it. A problem leaves out this drive only.
            auto checking = driveProblem(store, drive.rootPath, false);
            if (const std::optional<std::string> problem = co_await std::move(checking)) {
                published.savedBlockedRoots[drive.rootPath] = *problem;
                ingest.notifyChanged();
                continue;
            }
            auto recording = runOnSavedScanQueue<std::optional<Failure>>(
                [store, drive] { return wholeMachineRecordDriveWalked(drive, store); });
            // A failed recording is logged and does not fail the run: the photos are in the
            // catalogue, and the drive merely stays unrecorded.
            if (const std::optional<Failure> notRecorded = co_await std::move(recording))
                scanLog().error("Scan Everything: " + drive.displayName +
                                " was read to its end, but that could not be recorded in the saved scan (" +
                                notRecorded->description() +
                                "). It will be looked through again the next time the scan runs.");
        }

    std::optional<Failure> failure = state.failure;
    // Summed over the drives. A failure that already ended the run takes precedence over this one,
    // whose drives were left unrecorded above.
    const int64_t unproved = published.sum(&Tally::unprovedInputs);
    if (!failure && unproved >= 1)
        failure = Failure{.message = "The library could not confirm storage for " + std::to_string(unproved) +
                                     " input(s). Their drives are still to be scanned."};
    OperationLogOutcome outcome = OperationLogOutcome::failed;
    if (failure) {
        ingest.publishCompletion(state.order, state.byRoot, state.thumbnailRepairs, failure->description());
    } else {
        // Looked at only without a failure, because `failRun` cancels the same token and a failed
        // run would otherwise pass for a stopped one.
        if (token->isCancelled())
            published.isStopRequested = true;
        ingest.publishCompletion(state.order, state.byRoot, state.thumbnailRepairs, std::nullopt);
        // Thumbnail repairs in the report or a blocked drive make the logged outcome a failure,
        // although the run returns none.
        outcome = published.stoppedForWriterAdmission || state.thumbnailRepairs.count > 0 ||
                          !published.savedBlockedRoots.empty()
                      ? OperationLogOutcome::failed
                      : OperationLogOutcome::completed;
        // A stop overrides that, so a stopped run with a blocked drive is logged as cancelled. A
        // stop for writer admission stays a failure.
        if (published.isStopRequested && !published.stoppedForWriterAdmission)
            outcome = OperationLogOutcome::cancelled;
    }
    // The same rows, in the same order, as the saved-worklist run logs.
    std::vector<OperationLogEvent> rows = ingest.metadataFailureRowsWithOverflow();
    rows.insert(rows.end(), published.unreadableFileRows.events.begin(), published.unreadableFileRows.events.end());
    for (OperationLogEvent& row : ingest.membershipFailureRows())
        rows.push_back(std::move(row));
    rows.insert(rows.end(), published.readButNotStoredRows.begin(), published.readButNotStoredRows.end());
    rows.insert(rows.end(), published.videoSubstitutionWarnings.events.begin(),
                published.videoSubstitutionWarnings.events.end());
    auto logging = ingest.finishScanLog(logRun, outcome, state.thumbnailRepairs.count, std::move(rows));
    co_await std::move(logging);
    auto flushing = ingest.flushDownloadLog();
    co_await std::move(flushing);
    // The logs are closed before this point, and nothing is awaited from here on, so no other
    // main-thread work sees a half-ended run. `endInMemoryLive` must come before `state` goes,
    // since the live record points to it. The running flag drops last, as it is what lets the next
    // run in.
    ingest.setActive(nullptr, nullptr);
    ingest.setBulkScanStore(std::nullopt);
    ingest.setLaneLimit(std::nullopt);
    ingest.pace().clear();
    ingest.endInMemoryLive();
    ingest.setRunning(false);
    // A stop is not a failure here; the caller learns of it from the discovery result and the
    // published state.
    co_return InMemoryRunResult{.discovery = std::move(discovery), .failure = std::move(failure)};
}

}  // namespace ovelmere::WholeMachineInMemoryRun
