/*
 * Takes groups of found files through three stages: checkGroup drops what the catalogue already
 * holds, readChecked gets the rest, and storeGroup stores the records and deals with unreadable
 * and cloud files. Runs from a saved worklist and runs in memory both start here and work on this
 * object by reference. Counts go into the drive tally passed along, while m_state holds what is
 * shown and reported, with changed emitted for its readers. This object may go away during an
 * await, so ingestGroup and its stages carry a QPointer to notice that. At the end
 * publishCompletion fills the headline that finishScanLog hands to the log.
 */
#include "app/wholemachine/ingest/WholeMachineGeneralIngest.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <qcoro/qcorofuture.h>

#include "app/cloud/CloudFileClass.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/savedscan/ScanWorklistWakeups.h"
#include "app/scan/reading/OperationLogEvents.h"
#include "app/scan/service/ScanService.h"
#include "app/wholemachine/ingest/WholeMachineInMemoryRun.h"
#include "app/wholemachine/ingest/WholeMachineIngestTexts.h"
#include "app/wholemachine/ingest/WholeMachineSavedIngestRun.h"
#include "platform/log/Logger.h"

namespace ovelmere {

namespace {

// The share of a drive still being read: what the run settled of the photos its walk counted,
// short of the whole (0.9 at most) while the walk of the drive goes on.
double scanningShare(const WholeMachineDiscoveryRelay* relay, const WholeMachineIngestDriveTally* tally)
{
    // A drive whose walk has counted nothing yet has a share of 0, which also keeps the division
    // below from a zero count.
    const WholeMachineDiscoveryLiveSnapshot live = relay ? relay->snapshot() : WholeMachineDiscoveryLiveSnapshot{};
    if (live.mediaCandidates < 1)
        return 0;
    const int64_t done =
        tally ? tally->inserted + tally->skippedAlreadyCatalogued + tally->failed + tally->stagedReturns : 0;
    // The cap scales the share rather than cutting it off: with 1,000 photos counted and 500
    // settled the result is 0.45 during the walk and 0.5 after it. A walk that knows no roots yet
    // counts as still going.
    const double cap = live.rootsTotal < 1 || live.rootsCompleted < live.rootsTotal ? 0.9 : 1.0;
    return std::min(double(done) / double(live.mediaCandidates), 1.0) * cap;
}

struct UnreadableFileState {
    CloudFileClass fileClass = CloudFileClass::local;
    std::optional<std::string> sparseDetail{};  // a sparse file on a local disk, said as such
};

// Blocking: one stat, attribute query and file-system query per path.
std::vector<UnreadableFileState> unreadableFileStates(const std::vector<std::string>& paths)
{
    // States come back in the order of the paths; recordUnreadableFiles pairs the two lists by
    // index.
    std::vector<UnreadableFileState> states;
    states.reserve(paths.size());
    for (const std::string& path : paths)
        states.push_back({.fileClass = classifyCloudFile(path), .sparseDetail = unallocatedLocalFileDetail(path)});
    return states;
}

using Tally = WholeMachineIngestDriveTally;
using Clock = std::chrono::steady_clock;

const platform::Logger& scanLog()
{
    static const platform::Logger logger(std::string(platform::kAppLogSubsystem), "Scan");
    return logger;
}

const platform::Logger& paceLog()
{
    static const platform::Logger logger(std::string(platform::kAppLogSubsystem), "ScanPace");
    return logger;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The key of a drive in a saved scan: [root, share name or source identity] as JSON.
std::optional<std::string> sourceKey(const std::string& root, const ScanWorklistStore::Header& header)
{
    // No identity in the header means no key, and storeConfirmed then stops at the first chunk
    // with an undated photo. A share name, where there is one, replaces the identity: root /mnt/a
    // with identity X and share Y gives ["/mnt/a","Y"].
    const auto identity = header.sourceIdentities.find(root);
    if (identity == header.sourceIdentities.end())
        return std::nullopt;
    std::string second = identity->second;
    if (header.networkShareNames)
        if (const auto share = header.networkShareNames->find(root); share != header.networkShareNames->end())
            second = share->second;
    const QJsonArray pair{QString::fromStdString(root), QString::fromStdString(second)};
    return QJsonDocument(pair).toJson(QJsonDocument::Compact).toStdString();
}

bool isUndatedPhoto(const ImageMetadata& record)
{
    // An unset captureDateWasRead does not count as undated; it must be set and false.
    // storeConfirmed sends these photos by another route than the rest.
    return !record.isVideo && record.captureDateWasRead && !*record.captureDateWasRead;
}

}  // namespace

// Nothing here locks m_held or m_waiting, so acquire and release must be called on one thread. An
// acquire needs one matching release, or the waiters behind it stay suspended.
QCoro::Task<void> InMemoryTurn::acquire()
{
    if (!m_held) {
        m_held = true;
        co_return;
    }
    auto promise = std::make_shared<QPromise<void>>();
    // Started and put in the list before suspending, so that a release finds it. The promise is
    // shared, which keeps it alive for both this frame and the list.
    promise->start();
    QFuture<void> future = promise->future();
    m_waiting.push_back(promise);
    co_await future;
}

void InMemoryTurn::release()
{
    if (m_waiting.empty()) {
        m_held = false;
        return;
    }
    // The turn passes straight to the first waiter: `m_held` stays true.
    const std::shared_ptr<QPromise<void>> next = m_waiting.front();
    // Removed before it is finished, so that a waiter which releases in turn finds its successor
    // at the front.
    m_waiting.erase(m_waiting.begin());
    next->finish();
}

WholeMachineGeneralIngest::WholeMachineGeneralIngest(WholeMachineIngestServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
}

QCoro::Task<std::optional<ScanWorklistStore::Failure>> WholeMachineGeneralIngest::runIngest(
    ScanWorklistStore store, int64_t expectedCandidates, std::optional<WholeMachineCloudDownloadPlan> cloudPlan,
    bool materializeForMissingThumbnails, std::shared_ptr<ScanWorklistWakeups> census,
    std::shared_ptr<WholeMachineDiscoveryCancelToken> cancelToken, std::function<bool()> stopOrQuitPending)
{
    return runSavedWorklistIngest(*this, std::move(store), expectedCandidates, std::move(cloudPlan),
                                  materializeForMissingThumbnails, std::move(census), std::move(cancelToken),
                                  std::move(stopOrQuitPending));
}

QCoro::Task<std::variant<InMemoryRunResult, ScanWorklistStore::Failure>> WholeMachineGeneralIngest::runInMemory(
    ScanWorklistStore store, std::optional<WholeMachineCloudDownloadPlan> cloudPlan, bool materializeForMissingThumbnails,
    std::shared_ptr<WholeMachineDiscoveryCancelToken> cancelToken, std::shared_ptr<WholeMachineDiscoveryRelay> relay,
    std::function<bool()> shouldStop)
{
    return WholeMachineInMemoryRun::run(*this, std::move(store), std::move(cloudPlan), materializeForMissingThumbnails,
                                        std::move(cancelToken), std::move(relay), std::move(shouldStop));
}

// In the failure field lastSavedFailure takes precedence over metadataStopReason; with neither set
// it stays empty.
WholeMachineIngestOutcome WholeMachineGeneralIngest::outcome() const
{
    return {.tallies = m_state.tallies,
            .completionHeadline = m_state.completionHeadline,
            .completionReportText = m_state.completionReportText,
            .technicalReportText = technicalReportText(),
            .outcome = m_lastOutcome,
            .failure = m_state.lastSavedFailure ? m_state.lastSavedFailure : m_state.metadataStopReason,
            .stopRequested = m_state.isStopRequested,
            .savedBlockedRoots = m_state.savedBlockedRoots,
            .foldersDrainedOnStop = m_state.foldersDrainedOnStop};
}

std::string WholeMachineGeneralIngest::technicalReportText() const
{
    return WholeMachineIngestTexts::technicalReport(m_state);
}

std::optional<std::string> WholeMachineGeneralIngest::runFailureText() const
{
    return WholeMachineIngestTexts::runFailureText(m_state);
}

// Whatever must survive has to be taken out before the new state is assigned and put back after
// it; a field added to WholeMachineIngestState is otherwise reset to its default.
void WholeMachineGeneralIngest::resetForNewRun()
{
    const bool waiting = m_state.isWaitingForWriter;
    const std::vector<OperationLogEvent> notStored = m_state.readButNotStoredRows;
    std::optional<std::map<std::string, int64_t>> cloudLimits = std::move(m_state.savedCloudLimits);
    m_state = WholeMachineIngestState{};
    m_inMemoryLive.reset();
    m_endedInMemoryLines.reset();
    // Kept across runs: the writer wait of a group still in flight, the rows a run start
    // empties itself, and the approved sizes of a download still going (its own end clears them).
    m_state.isWaitingForWriter = waiting;
    m_state.readButNotStoredRows = notStored;
    m_state.savedCloudLimits = std::move(cloudLimits);
    // Dropped, not cancelled: a run that still holds its own reference is unaffected. setActive
    // supplies the next pair.
    m_activeCancelToken.reset();
    m_activeCensus.reset();
    // A drive may be mounted from elsewhere by the next run: its volume is measured again.
    m_remoteVolumes.clear();
    // Left set, this flag would make openRunLogs cancel the admission of the next run at once.
    m_endingLogAdmission = false;
    emit changed();
}

std::vector<InMemoryDriveLine> WholeMachineGeneralIngest::inMemoryDriveLines() const
{
    std::vector<InMemoryDriveLine> lines;
    if (!m_inMemoryLive || !m_inMemoryLive->state)
        return lines;
    const InMemoryRunState& run = *m_inMemoryLive->state;
    using Phase = InMemoryDriveLine::Phase;
    // started, ended and notLookedThrough are keyed by position in roots, while the tallies and
    // the unread photos go by root path.
    for (size_t position = 0; position < m_inMemoryLive->roots.size(); ++position) {
        const WholeMachineDiscoveryRoot& root = m_inMemoryLive->roots[position];
        Phase phase = Phase::waiting;
        // The order of the tests matters: a blocked drive is not scanned even if it had started.
        // An ended one counts as finished when it has no unread photos, the run has no failure and
        // the position was looked through; otherwise a requested stop decides between stopped and
        // not finished.
        if (root.notWalkableReason || m_state.savedBlockedRoots.contains(root.rootPath))
            phase = Phase::notScanned;
        else if (run.ended.contains(position))
            phase = run.rootsWithUnreadPhotos.contains(root.rootPath) || run.failure ||
                            run.notLookedThrough.contains(position)
                        ? (m_state.isStopRequested ? Phase::stopped : Phase::notFinished)
                        : Phase::finished;
        else if (run.started.contains(position))
            phase = Phase::scanning;
        const auto found = run.byRoot.find(root.rootPath);
        const WholeMachineIngestDriveTally* tally = found == run.byRoot.end() ? nullptr : &found->second;
        // Waiting gives 0 and scanning is computed below; the other phases, not scanned among
        // them, give 1.
        double share = phase == Phase::waiting ? 0 : 1;
        if (phase == Phase::scanning) {
            // A position without a relay gives a null pointer, which scanningShare accepts.
            const auto& relay = position < m_inMemoryLive->relays.size() ? m_inMemoryLive->relays[position] : nullptr;
            share = scanningShare(relay.get(), tally);
        }
        lines.push_back(
            {.name = root.displayName, .phase = phase, .added = tally ? tally->inserted : 0, .share = share});
    }
    return lines;
}

void WholeMachineGeneralIngest::endInMemoryLive()
{
    // The lines are computed from m_inMemoryLive, so they must be kept before it is reset;
    // liveDriveLines goes on showing them afterwards.
    m_endedInMemoryLines = inMemoryDriveLines();
    m_inMemoryLive.reset();
}

// Clears the kept lines as well, so that liveDriveLines falls through to the streaming run.
void WholeMachineGeneralIngest::takeInMemoryLive()
{
    m_inMemoryLive.reset();
    m_endedInMemoryLines.reset();
}

std::vector<InMemoryDriveLine> WholeMachineGeneralIngest::liveDriveLines() const
{
    // The in-memory run comes first, then its kept lines, even an empty list, and last the
    // streaming run. Kept lines hide a streaming run until takeInMemoryLive or resetForNewRun
    // drops them.
    if (m_inMemoryLive)
        return inMemoryDriveLines();
    if (m_endedInMemoryLines)
        return *m_endedInMemoryLines;
    std::vector<InMemoryDriveLine> lines;
    if (!m_streamingLive)
        return lines;
    using Phase = InMemoryDriveLine::Phase;
    for (size_t position = 0; position < m_streamingLive->roots.size(); ++position) {
        const WholeMachineDiscoveryRoot& root = m_streamingLive->roots[position];
        const auto& relay = position < m_streamingLive->relays.size() ? m_streamingLive->relays[position] : nullptr;
        // A drive counts as reached once its relay reports at least one root; until then it is
        // shown as waiting.
        const bool reached = relay && relay->snapshot().rootsTotal >= 1;
        // A drive is finished once its walk went through and the run took every file listed
        // for it; when both are over, whatever is short of that was stopped or left unfinished.
        Phase phase = Phase::waiting;
        // drainedRoots is asked before ended, so a drive whose files were taken in full stays
        // finished when the run is stopped later.
        if (root.notWalkableReason || m_state.savedBlockedRoots.contains(root.rootPath))
            phase = Phase::notScanned;
        else if (m_state.drainedRoots.contains(root.rootPath))
            phase = Phase::finished;
        else if (m_streamingLive->ended)
            phase = m_state.isStopRequested ? Phase::stopped : Phase::notFinished;
        else if (reached)
            phase = Phase::scanning;
        // The published tallies leave out roots without one, so they are found by path and not by
        // position.
        const auto found = std::find_if(m_state.tallies.begin(), m_state.tallies.end(),
                                        [&root](const WholeMachineIngestDriveTally& t) {
                                            return t.rootPath == root.rootPath;
                                        });
        const WholeMachineIngestDriveTally* tally = found == m_state.tallies.end() ? nullptr : &*found;
        double share = phase == Phase::waiting ? 0 : 1;
        if (phase == Phase::scanning)
            share = scanningShare(relay.get(), tally);
        lines.push_back(
            {.name = root.displayName, .phase = phase, .added = tally ? tally->inserted : 0, .share = share});
    }
    return lines;
}

void WholeMachineGeneralIngest::setStreamingLive(std::optional<StreamingLive> live)
{
    m_streamingLive = std::move(live);
    emit changed();
}

void WholeMachineGeneralIngest::markStreamingEnded()
{
    // The roots and relays stay in place so that liveDriveLines can still report the drives; the
    // ended flag turns those not drained into stopped or not finished.
    if (!m_streamingLive || m_streamingLive->ended)
        return;
    m_streamingLive->ended = true;
    emit changed();
}

std::vector<std::string> WholeMachineGeneralIngest::walkedStreamingRoots() const
{
    std::vector<std::string> walked;
    if (!m_streamingLive)
        return walked;
    for (size_t position = 0; position < m_streamingLive->roots.size(); ++position) {
        const auto& relay = position < m_streamingLive->relays.size() ? m_streamingLive->relays[position] : nullptr;
        if (!relay)
            continue;
        const WholeMachineDiscoveryLiveSnapshot live = relay->snapshot();
        // The first test matters: while no roots are known both counts can be 0, and 0 >= 0 would
        // pass a drive that was not walked.
        if (live.rootsTotal >= 1 && live.rootsCompleted >= live.rootsTotal)
            walked.push_back(m_streamingLive->roots[position].rootPath);
    }
    return walked;
}

void WholeMachineGeneralIngest::markDrained(const std::vector<std::string>& roots)
{
    bool added = false;
    // insert stands before the "or", since with added in front the short circuit would skip the
    // insertions after the first new root.
    for (const std::string& root : roots)
        added = m_state.drainedRoots.insert(root).second || added;
    if (added)
        emit changed();
}

void WholeMachineGeneralIngest::setRunning(bool running)
{
    // Setting the same value again emits nothing, so callers need not compare first.
    if (m_state.isRunning == running)
        return;
    m_state.isRunning = running;
    emit changed();
}

void WholeMachineGeneralIngest::setCloudPlan(std::optional<WholeMachineCloudDownloadPlan> plan)
{
    if (m_state.cloudPlan == plan)
        return;
    m_state.cloudPlan = std::move(plan);
    emit changed();
}

void WholeMachineGeneralIngest::setActive(std::shared_ptr<WholeMachineDiscoveryCancelToken> token,
                                          std::shared_ptr<ScanWorklistWakeups> census)
{
    // Kept so that requestStop can reach the run: it cancels the token and finishes the census.
    m_activeCancelToken = std::move(token);
    m_activeCensus = std::move(census);
}

void WholeMachineGeneralIngest::requestStop()
{
    // Does nothing when no run is going. A repeated call still cancels the token, the writer waits
    // and the log admission again, so a wait that began after the first stop is reached too.
    if (!m_state.isRunning)
        return;
    if (!m_state.isStopRequested) {
        m_state.isStopRequested = true;
        refreshProgressText();
    }
    if (m_activeCancelToken) {
        // checkGroup sets stoppedForWriterAdmission before it calls here, so a stop made by the
        // run itself goes through cancel and not cancelByUser.
        if (m_state.stoppedForWriterAdmission)
            m_activeCancelToken->cancel();
        else
            m_activeCancelToken->cancelByUser();
    }
    if (m_activeCensus)
        m_activeCensus->finish();
    // These flags are read by the condition that checkGroup passed to waitForWriterAdmission;
    // setting one tells that wait to end.
    for (const std::shared_ptr<bool>& stopped : m_writerWaits)
        *stopped = true;
    endLogAdmissionWait();
    emit changed();
}

void WholeMachineGeneralIngest::endLogAdmissionWait()
{
    // The flag covers an admission that has not been created yet, as openRunLogs tests it right
    // after making one; the cancel covers the one in progress.
    m_endingLogAdmission = true;
    if (m_logAdmission)
        m_logAdmission->cancel();
}

void WholeMachineGeneralIngest::refreshProgressText()
{
    // When no fraction can be worked out the last one stays, so the shown value does not fall back
    // to zero.
    const double fraction = WholeMachineIngestTexts::progressFraction(m_state).value_or(m_state.progressFraction);
    std::string text = WholeMachineIngestTexts::progressText(m_state);
    // changed is emitted when the fraction or the text differs, which spares listeners empty
    // updates when groups finish quickly.
    if (fraction == m_state.progressFraction && text == m_state.progressText)
        return;
    m_state.progressFraction = fraction;
    m_state.progressText = std::move(text);
    emit changed();
}

void WholeMachineGeneralIngest::postRefreshIfDue()
{
    // The first call posts at once. A call inside the spacing is dropped, not put off, so the last
    // groups of a run may pass without a signal from here.
    const auto now = Clock::now();
    if (m_lastRefreshPostedAt &&
        std::chrono::duration<double>(now - *m_lastRefreshPostedAt).count() < kRefreshSpacingSeconds)
        return;
    m_lastRefreshPostedAt = now;
    emit scanDidComplete();
}

QCoro::Task<std::vector<std::string>> WholeMachineGeneralIngest::newPaths(const std::vector<std::string>& paths,
                                                                          WholeMachineIngestDriveTally* tally)
{
    std::vector<std::string> fresh;
    // Asked in slices of kMembershipChunk, the last of which may be shorter. If 500 paths go out
    // and 480 come back as unknown, 20 are counted as already catalogued.
    for (size_t start = 0; start < paths.size(); start += kMembershipChunk) {
        std::vector<std::string> slice(paths.begin() + long(start),
                                       paths.begin() + long(std::min(paths.size(), start + kMembershipChunk)));
        const size_t sliceSize = slice.size();
        auto asking = coreapi::filterUncataloguedPaths(slice);
        const coreapi::FilePathsResult answer = co_await std::move(asking);
        if (answer.ok) {
            tally->skippedAlreadyCatalogued += int64_t(sliceSize - answer.paths.size());
            fresh.insert(fresh.end(), answer.paths.begin(), answer.paths.end());
            continue;
        }
        // The question failed: these files are read again rather than skipped.
        fresh.insert(fresh.end(), slice.begin(), slice.end());
        ++tally->membershipChunkFailures;
        // The first failure's text is kept as the sample; later ones raise the count alone. A
        // blank message is replaced, so the sample is not empty.
        if (!tally->membershipFailureSample || tally->membershipFailureSample->empty())
            tally->membershipFailureSample = answer.errorMessage && !answer.errorMessage->empty()
                                                 ? *answer.errorMessage
                                                 : std::string("the catalog could not answer the already-cataloged question");
    }
    co_return fresh;
}

// The tally and the output pointers are used across awaits, so the caller must keep them alive
// until the task ends. notCatalogued may be null.
QCoro::Task<void> WholeMachineGeneralIngest::ingestGroup(Group group, WholeMachineIngestDriveTally* tally,
                                                         std::shared_ptr<WholeMachineDiscoveryCancelToken> token,
                                                         std::vector<WholeMachineFileFailure>* failures,
                                                         std::set<std::string>* cloudOnlyPaths,
                                                         std::set<std::string>* thumbnailDownloads,
                                                         std::optional<std::set<std::string>>* notCatalogued)
{
    QPointer self(this);
    auto checking = checkGroup(std::move(group), tally, token, notCatalogued);
    GroupRead checked = co_await std::move(checking);
    // reads is false when nothing new was found or the run is cancelled; the group then ends
    // without being read.
    if (!self || !checked.reads)
        co_return;
    auto reading = readChecked(std::move(checked), tally, failures);
    GroupRead read = co_await std::move(reading);
    if (!self || !read.stores)
        co_return;
    auto storing = storeGroup(std::move(read), tally, std::move(token), failures, cloudOnlyPaths, thumbnailDownloads);
    co_await std::move(storing);
}

QCoro::Task<WholeMachineGeneralIngest::GroupRead> WholeMachineGeneralIngest::checkGroup(
    Group group, WholeMachineIngestDriveTally* tally, std::shared_ptr<WholeMachineDiscoveryCancelToken> token,
    std::optional<std::set<std::string>>* notCatalogued)
{
    QPointer self(this);
    GroupRead read;
    // Counted before the cancel test, so files of a group that is given up still show among the
    // tally's candidates.
    tally->directories += group.folders;
    tally->candidates += int64_t(group.candidates.size());
    if (isCancelled(token))
        co_return read;

    // Give way to an editor save that writes to the catalogue: wait, never hold the lane.
    if (m_services.catalogueMutationInProgress && m_services.catalogueMutationInProgress()) {
        ++tally->yieldedToEditorSave;
        // A count and not a flag, because several groups can wait at once; the flag in m_state
        // clears when the last of them is done.
        ++m_writerWaiters;
        m_state.isWaitingForWriter = true;
        emit changed();
        // Stays false when no waitForWriterAdmission was supplied, so the group then counts as
        // refused and the run stops.
        bool admitted = false;
        if (m_services.waitForWriterAdmission) {
            // Kept while it goes, so that a stop, or the run's token cancelled by a quit or a
            // failed lane, ends it instead of waiting out the save.
            const auto stopped = std::make_shared<bool>(false);
            // Registered before the wait starts, so that requestStop can find it, and erased once
            // the wait is over.
            m_writerWaits.insert(stopped);
            auto waiting =
                m_services.waitForWriterAdmission([stopped, token] { return *stopped || isCancelled(token); });
            admitted = co_await std::move(waiting);
            if (!self)
                co_return read;
            m_writerWaits.erase(stopped);
        }
        --m_writerWaiters;
        m_state.isWaitingForWriter = m_writerWaiters > 0;
        // A refusal that did not come from a stop or a cancel ends the whole run. The reason is
        // set first because requestStop reads it to choose how the token is cancelled.
        if (!admitted && !m_state.isStopRequested && !isCancelled(token)) {
            m_state.stoppedForWriterAdmission = true;
            requestStop();
        }
        emit changed();
        if (isCancelled(token))
            co_return read;
    }

    std::vector<std::string> paths;
    paths.reserve(group.candidates.size());
    for (const WholeMachineCandidate& candidate : group.candidates)
        paths.push_back(candidate.path);
    const auto checkStarted = Clock::now();
    auto asking = newPaths(paths, tally);
    std::vector<std::string> fresh = co_await std::move(asking);
    if (!self)
        co_return read;
    // Filled after the library was asked, so an unset value tells the caller that the group did
    // not get that far, while an empty set means that nothing was new. Paths whose question failed
    // are in it too, since newPaths returns them as new.
    if (notCatalogued)
        *notCatalogued = std::set<std::string>(fresh.begin(), fresh.end());
    // Raised after the check, unlike the tally's candidates, so a group cancelled on the way in
    // adds nothing here.
    m_state.seenCandidates += int64_t(group.candidates.size());
    // Pace is kept when m_bulkScanStore is set; the checking seconds gather under the root path
    // until notePace, called with that key, resets the entry.
    if (m_bulkScanStore)
        paceEntry(group.rootPath).checking += secondsSince(checkStarted);
    refreshProgressText();
    // Worked out before fresh is moved away; after the move its emptiness would no longer tell
    // anything.
    read.reads = !fresh.empty() && !isCancelled(token);
    read.fresh = std::move(fresh);
    read.group = std::move(group);
    co_return read;
}

QCoro::Task<void> WholeMachineGeneralIngest::storeGroup(GroupRead read, WholeMachineIngestDriveTally* tally,
                                                        std::shared_ptr<WholeMachineDiscoveryCancelToken> token,
                                                        std::vector<WholeMachineFileFailure>* failures,
                                                        std::set<std::string>* cloudOnlyPaths,
                                                        std::set<std::string>* thumbnailDownloads)
{
    QPointer self(this);
    // References into the coroutine's own parameter, which lives as long as the frame, so they
    // hold across the awaits.
    const Group& group = read.group;
    RawBatchResult& raw = read.raw;
    std::vector<ImageMetadata>& factRecords = read.factRecords;
    auto unreadable = recordUnreadableFiles(raw.unreadable, tally);
    co_await std::move(unreadable);
    std::vector<std::string> cloudOnly;
    if (!raw.placeholders.empty()) {
        auto classifying = classifyAllCloudFiles(raw.placeholders, &blockingWholeMachineScanQueue());
        const std::vector<CloudFileClass> classes = co_await std::move(classifying);
        // classes is matched by index, and the shorter list sets the end. A placeholder goes on to
        // the download step; the other classes are counted as skipped and leave the group here.
        for (size_t i = 0; i < raw.placeholders.size() && i < classes.size(); ++i) {
            if (classes[i] == CloudFileClass::placeholder)
                cloudOnly.push_back(raw.placeholders[i]);
            else if (classes[i] == CloudFileClass::damagedOrNeverUploaded)
                ++tally->skippedDamaged;
            else
                ++tally->skippedUnclassifiedCloud;
        }
    }
    if (!self)
        co_return;

    const auto addStarted = Clock::now();
    // Taken before the entries are moved into storeReadFiles, after which the vector no longer has
    // a size to rely on.
    const size_t readCount = raw.entries.size();
    auto storing = storeReadFiles(std::move(raw.entries), tally, token, true);
    const int64_t handed = co_await std::move(storing);
    if (!self)
        co_return;
    // The fact records go the same way as the read ones, but their returned count is not used: the
    // limit for the video notes below concerns raw.entries.
    auto storingFacts = storeReadFiles(std::move(factRecords), tally, token, true);
    co_await std::move(storingFacts);
    if (!self)
        co_return;
    if (m_bulkScanStore)
        paceEntry(group.rootPath).adding += secondsSince(addStarted);
    // When a stop cuts the storing short, handed is the smaller number: 40 entries read and 25
    // handed over limit the notes to 25.
    noteVideoSubstitutions(raw.videoNotes, std::min(handed, int64_t(readCount)));

    bool consented = group.downloadsConsented;
    // The drive is measured when the user agreed and there is something to download; otherwise
    // that wait is spared.
    if (consented && !cloudOnly.empty()) {
        // Files on a remote drive stay in the cloud even when the user agreed to download them.
        auto measuring = liesOnRemoteVolume(group.rootPath);
        const bool remote = co_await std::move(measuring);
        if (!self)
            co_return;
        consented = !remote;
    }
    // Reached with or without consent, which goes along as a flag. The records read earlier have
    // been handed over by now, so a long download does not hold them back.
    auto bringing = bringDownCloudFiles(group.candidates, consented, std::move(cloudOnly), tally, token, failures,
                                        cloudOnlyPaths, thumbnailDownloads);
    co_await std::move(bringing);
    if (!self)
        co_return;
    refreshProgressText();
    postRefreshIfDue();
}

void WholeMachineGeneralIngest::recordMetadataFailures(const std::vector<ImportMetadataFailure>& failures,
                                                       WholeMachineIngestDriveTally& tally)
{
    // The tally takes the full number, while the rows below stop at kRowCap;
    // metadataFailureRowsWithOverflow reports the difference.
    tally.metadataFailures += int64_t(failures.size());
    // The first failure with stopsImport set gives the run its stop reason, and later ones do not
    // replace it. The reason is recorded here, but the run is not stopped from this method.
    if (!m_state.metadataStopReason) {
        const auto stopping = std::find_if(failures.begin(), failures.end(),
                                           [](const ImportMetadataFailure& f) { return f.failure.stopsImport; });
        if (stopping != failures.end()) {
            m_state.metadataStopReason = stopping->failure.message;
            m_state.metadataStopDetail = stopping->failure.detail;
        }
    }
    for (const ImportMetadataFailure& failure : failures) {
        if (m_state.metadataFailureRows.size() >= kRowCap)
            break;
        m_state.metadataFailureRows.push_back(
            {.severity = OperationLogSeverity::error,
             .filePath = failure.path,
             .reasonCode = failure.failure.stopsImport ? "metadata_reader_unavailable" : "metadata_read_failed",
             .message = failure.failure.detail.empty() ? failure.failure.message
                                                       : failure.failure.message + " " + failure.failure.detail,
             .readsFileFacts = true});
    }
}

QCoro::Task<void> WholeMachineGeneralIngest::recordUnreadableFiles(std::vector<std::string> paths,
                                                                   WholeMachineIngestDriveTally* tally)
{
    if (paths.empty())
        co_return;
    QPointer self(this);
    // Named before the await: GCC 12 double-frees a capturing lambda built inside a co_await expression.
    auto classifying = runOnBlockingMetadataQueue([paths] { return unreadableFileStates(paths); });
    const std::vector<UnreadableFileState> states = co_await std::move(classifying);
    if (!self)
        co_return;
    for (size_t i = 0; i < paths.size(); ++i) {
        // A path without a state, should the list be shorter, falls through to the unreadable
        // case.
        const bool damaged = i < states.size() && states[i].fileClass == CloudFileClass::damagedOrNeverUploaded;
        const std::optional<std::string> sparse = i < states.size() ? states[i].sparseDetail : std::nullopt;
        // Damaged comes before sparse, and sparse before the general text. A damaged file is a
        // warning and counts as skipped; the other two are errors and count as failed.
        OperationLogEvent row{.severity = damaged ? OperationLogSeverity::warning : OperationLogSeverity::error,
                              .filePath = paths[i],
                              .reasonCode = damaged ? "damaged_zero_byte" : "unreadable",
                              .message = damaged  ? "Skipped \u2014 the file is 0 bytes on disk. There is nothing "
                                                    "stored in the cloud to download."
                                         : sparse ? *sparse
                                                  : "Could not be read \u2014 may be corrupt, in an unsupported format, "
                                                    "or temporarily inaccessible.",
                              .readsFileFacts = true};
        if (damaged)
            ++tally->skippedDamaged;
        else
            ++tally->failed;
        // Past the cap the row is dropped but counted, so a report can say how many are not
        // listed.
        if (m_state.unreadableFileRows.events.size() < kRowCap)
            m_state.unreadableFileRows.events.push_back(std::move(row));
        else
            ++m_state.unreadableFileRows.unlistedCount;
    }
}

// Returns how many records from the front were handed over, which need not equal the number
// inserted: a photo the library already had is handed over too.
QCoro::Task<int64_t> WholeMachineGeneralIngest::storeReadFiles(std::vector<ImageMetadata> records,
                                                               WholeMachineIngestDriveTally* tally,
                                                               std::shared_ptr<WholeMachineDiscoveryCancelToken> token,
                                                               bool stopsOnCancel)
{
    if (records.empty())
        co_return 0;
    // This route takes neither the token nor stopsOnCancel, so a cancel does not cut it short once
    // it has begun.
    if (m_bulkScanStore) {
        auto confirmed = storeConfirmed(std::move(records), tally);
        co_return co_await std::move(confirmed);
    }
    int64_t handed = 0;
    for (size_t start = 0; start < records.size(); start += kPlainInsertChunk) {
        // Tested between chunks, so a chunk once sent is awaited to its end. A cancel noticed
        // before the third chunk returns the size of the first two.
        if (stopsOnCancel && isCancelled(token))
            co_return handed;
        std::vector<ImageMetadata> chunk(records.begin() + long(start),
                                         records.begin() + long(std::min(records.size(), start + kPlainInsertChunk)));
        handed += int64_t(chunk.size());
        auto inserting = coreapi::ingestMetadata(std::move(chunk));
        const uint32_t inserted = co_await std::move(inserting);
        tally->inserted += inserted;
    }
    co_return int64_t(records.size());
}

// Rows past kRowCap are dropped without a count; the tally's failed total, kept by confirmStored,
// still includes them.
void WholeMachineGeneralIngest::addNotStoredRow(const std::string& path, const char* message)
{
    if (m_state.readButNotStoredRows.size() < kRowCap)
        m_state.readButNotStoredRows.push_back({.severity = OperationLogSeverity::error,
                                                .filePath = path,
                                                .reasonCode = "not_stored",
                                                .message = message,
                                                .readsFileFacts = true});
}

QCoro::Task<void> WholeMachineGeneralIngest::confirmStored(std::vector<std::string> paths, int64_t notStored,
                                                           bool canAsk, WholeMachineIngestDriveTally* tally)
{
    // Used when a whole group failed: the library is not asked again, so notStored is counted as
    // given and the paths are named up to the cap.
    if (!canAsk) {
        tally->failed += notStored;
        for (const std::string& path : paths)
            addNotStoredRow(path, "Storage was not confirmed. Left for the next scan.");
        co_return;
    }
    auto asking = coreapi::filterUncataloguedPaths(paths);
    const coreapi::FilePathsResult answer = co_await std::move(asking);
    // With no answer the count is known but not the files, so no rows are added; the log line
    // carries the number.
    if (!answer.ok) {
        tally->failed += notStored;
        scanLog().error("Scan Everything: " + std::to_string(notStored) + " photo(s) on " + tally->displayName +
                        " were read but may not have been stored in the library, and the library could not say "
                        "which. They are counted as not added.");
        co_return;
    }
    // The library's answer replaces notStored: with 3 reported and 2 paths found missing, failed
    // rises by 2, and with none missing it does not rise. The set also folds repeated paths into
    // one.
    const std::set<std::string> missing(answer.paths.begin(), answer.paths.end());
    if (missing.empty())
        co_return;
    tally->failed += int64_t(missing.size());
    scanLog().error("Scan Everything: " + std::to_string(missing.size()) + " photo(s) on " + tally->displayName +
                    " were read but could not be stored in the library. They are counted as not added and named in "
                    "View > Logging.");
    for (const std::string& path : missing)
        addNotStoredRow(path, "Was read, but could not be stored in the library.");
}

// Stores in chunks and returns the index where the failing chunk begins, or the full count. Within
// a chunk the undated photos go first, through ingestScanBatch with the drive's key, then the rest
// through ingestMetadataBulk; a failure in either ends the loop.
QCoro::Task<int64_t> WholeMachineGeneralIngest::storeConfirmed(std::vector<ImageMetadata> records,
                                                               WholeMachineIngestDriveTally* tally)
{
    QPointer self(this);
    // Taken once before the loop, so the awaits below do not depend on m_bulkScanStore still being
    // set. The caller must have tested that it is.
    const ScanWorklistStore::Header header = m_bulkScanStore->header();
    const std::optional<std::string> key = sourceKey(tally->rootPath, header);
    for (size_t first = 0; first < records.size(); first += kConfirmedInsertChunk) {
        const size_t end = std::min(records.size(), first + kConfirmedInsertChunk);
        std::vector<ImageMetadata> undated;
        std::vector<ImageMetadata> plain;
        for (size_t i = first; i < end; ++i)
            (isUndatedPhoto(records[i]) ? undated : plain).push_back(records[i]);
        if (!undated.empty()) {
            // Without a key the undated photos cannot be sent, and this chunk and the later ones
            // stay unproved, dated photos included: of 1,000 records with the chunk starting at
            // 200, 800 are counted and 200 is returned.
            if (!key) {
                tally->unprovedInputs += int64_t(records.size() - first);
                co_return int64_t(first);
            }
            const size_t undatedCount = undated.size();
            auto naming = coreapi::ingestScanBatch(header.incarnation + ":" + header.fileIdentity, header.jobID, *key,
                                                   std::move(undated));
            const coreapi::ScanNameBatchResult named = co_await std::move(naming);
            if (!self)
                co_return int64_t(first);
            // The four counts are added before ok is tested, so a batch that failed part of the
            // way keeps what it reports as done.
            tally->inserted += named.insertedCount;
            tally->skippedAlreadyCatalogued += named.alreadyPresentCount;
            tally->stagedReturns += named.stagedCount;
            tally->unprovedInputs += named.unprovedCount;
            if (!named.ok) {
                // The batch's own unproved photos were added above; this adds the records that
                // were not sent. With 1,000 records, a chunk starting at 200 and 30 undated photos
                // in it, that is 770.
                tally->unprovedInputs += int64_t(records.size() - first - undatedCount);
                scanLog().error("Scan Everything could not confirm the names on " + tally->displayName + ". " +
                                named.errorMessage.value_or("Their drive is left for another pass."));
                co_return int64_t(first);
            }
            if (plain.empty())
                continue;
        }
        // Paths are copied before the records are moved into the call, since both the shortfall
        // check and the failure path name files afterwards.
        std::vector<std::string> sentPaths;
        for (const ImageMetadata& record : plain)
            sentPaths.push_back(record.filePath);
        const size_t sentCount = plain.size();
        auto storing = coreapi::ingestMetadataBulk(std::move(plain));
        const coreapi::IngestBulkResult stored = co_await std::move(storing);
        if (!self)
            co_return int64_t(first);
        if (stored.ok) {
            tally->inserted += stored.insertedCount;
            tally->skippedAlreadyCatalogued += stored.alreadyPresentCount;
            // The call succeeded but some records were not inserted, so confirmStored asks the
            // library which of the sent paths are absent.
            if (stored.notInsertedCount > 0) {
                auto confirming = confirmStored(std::move(sentPaths), stored.notInsertedCount, true, tally);
                co_await std::move(confirming);
            }
            continue;
        }
        // The group failed as a whole: it and every later plain record are left for the next pass.
        std::vector<std::string> left = sentPaths;
        // Later undated photos are left out of the named paths, but the unproved count below takes
        // in all that remain. With 1,000 records, a chunk ending at 400 and 180 plain ones sent,
        // it rises by 780.
        for (size_t i = end; i < records.size(); ++i)
            if (!isUndatedPhoto(records[i]))
                left.push_back(records[i].filePath);
        tally->unprovedInputs += int64_t(sentCount + (records.size() - end));
        scanLog().error("Scan Everything: the library could not confirm a group of " + std::to_string(sentCount) +
                        " photo(s) on " + tally->displayName + " (" + stored.errorMessage.value_or("no reason given") +
                        "). " + std::to_string(left.size()) + " photo(s) are left for the next pass.");
        // Read in a statement of its own, because in the call below the order of evaluating the
        // arguments could let the move come before the size.
        const int64_t leftCount = int64_t(left.size());
        auto confirming = confirmStored(std::move(left), leftCount, false, tally);
        co_await std::move(confirming);
        co_return int64_t(first);
    }
    co_return int64_t(records.size());
}

std::vector<OperationLogEvent> WholeMachineGeneralIngest::metadataFailureRowsWithOverflow() const
{
    std::vector<OperationLogEvent> rows = m_state.metadataFailureRows;
    // If 620 failures are counted and 500 rows are held, one further row speaks of 120. With no
    // difference the rows are returned as they are.
    const int64_t left = m_state.sum(&Tally::metadataFailures) - int64_t(rows.size());
    if (left >= 1)
        rows.push_back({.severity = OperationLogSeverity::warning,
                        .reasonCode = "metadata_read_failure_overflow",
                        .message = std::to_string(left) + " more metadata read failures are included in the totals.",
                        .readsFileFacts = true});
    return rows;
}

// Reads the published tallies, so publishTallies must have run. It also writes a log line for a
// drive with failures, and a second call would log it again.
std::vector<OperationLogEvent> WholeMachineGeneralIngest::membershipFailureRows() const
{
    std::vector<OperationLogEvent> rows;
    for (const Tally& tally : m_state.tallies) {
        const int64_t n = tally.membershipChunkFailures;
        if (n < 1)
            continue;
        scanLog().notice(scanLookupFailedLine(tally.displayName, n, tally.membershipFailureSample));
        rows.push_back({.severity = OperationLogSeverity::warning,
                        .reasonCode = "membership_filter_failed",
                        .message = tally.displayName + ": the already-cataloged check failed for " + std::to_string(n) +
                                   " batch(es), so those files were re-read rather than skipped: lost time, never lost "
                                   "photos. " +
                                   tally.membershipFailureSample.value_or(""),
                        .readsFileFacts = true});
    }
    return rows;
}

void WholeMachineGeneralIngest::publishTallies(const std::vector<std::string>& order,
                                               const std::map<std::string, WholeMachineIngestDriveTally>& byRoot)
{
    // Follows the given order, not the map's sorting by path, and skips roots without a tally. An
    // unchanged list emits nothing, so repeated calls do not disturb the listeners.
    std::vector<Tally> tallies;
    for (const std::string& root : order)
        if (const auto found = byRoot.find(root); found != byRoot.end())
            tallies.push_back(found->second);
    if (tallies == m_state.tallies)
        return;
    m_state.tallies = std::move(tallies);
    emit changed();
}

void WholeMachineGeneralIngest::publishCompletion(const std::vector<std::string>& order,
                                                  const std::map<std::string, WholeMachineIngestDriveTally>& byRoot,
                                                  const SavedThumbnailRepairReport& repairs,
                                                  std::optional<std::string> lastSavedFailure)
{
    // The texts are built from m_state, so the tallies and the failure have to be in place before
    // completion is called.
    publishTallies(order, byRoot);
    m_state.lastSavedFailure = std::move(lastSavedFailure);
    const WholeMachineIngestTexts::CompletionTexts texts = WholeMachineIngestTexts::completion(m_state, repairs, order);
    m_state.completionHeadline = texts.headline;
    m_state.completionReportText = texts.report;
    emit changed();
}

QCoro::Task<void> WholeMachineGeneralIngest::finishScanLog(std::optional<int64_t> runId, OperationLogOutcome outcome,
                                                           int64_t repairCount, std::vector<OperationLogEvent> rows)
{
    // Set before the log is looked at, so outcome() has it even when there is no recorder or run
    // id.
    m_lastOutcome = outcome;
    OperationLogRecorder* log = m_services.operationLog;
    if (!log || !runId)
        co_return;
    QPointer self(this);
    auto appending = log->appendOperationLogEvents(runId, std::move(rows));
    co_await std::move(appending);
    if (!self)
        co_return;
    // The totals and the headline are read here, after the rows were appended, so
    // publishCompletion must have run and m_state must not have been reset in the meantime.
    auto finishing = log->finishOperationLogRun(runId, outcome, m_state.sum(&Tally::candidates),
                                                m_state.sum(&Tally::inserted), m_state.totalSkipped(),
                                                repairCount + m_state.totalFailures(), m_state.completionHeadline);
    co_await std::move(finishing);
}

QCoro::Task<std::optional<int64_t>> WholeMachineGeneralIngest::openRunLogs()
{
    OperationLogRecorder* log = m_services.operationLog;
    if (!log)
        co_return std::nullopt;
    QPointer self(this);
    // Shared with m_logAdmission so that endLogAdmissionWait can cancel it from outside. A stop
    // that came earlier found no admission to cancel, hence the test just below.
    const auto admission = std::make_shared<AdmissionCancellationToken>();
    m_logAdmission = admission;
    if (m_state.isStopRequested || m_endingLogAdmission)
        admission->cancel();
    auto beginning = log->beginOperationLogRun(OperationLogRunKind::scan, admission);
    const std::optional<int64_t> runId = co_await std::move(beginning);
    // The download run is begun under the same admission, so one cancel applies to both. Its id
    // goes to m_state for flushDownloadLog, while the scan's id is returned.
    if (self && m_state.downloadsArePart()) {
        auto materializing = log->beginOperationLogRun(OperationLogRunKind::materialize, admission);
        const std::optional<int64_t> downloads = co_await std::move(materializing);
        if (self)
            m_state.materializeLogRunId = downloads;
    }
    // Compared first, because another call may have put its own admission there during the awaits,
    // and that one must stay within reach of a stop.
    if (self && m_logAdmission == admission)
        m_logAdmission.reset();
    co_return runId;
}

QCoro::Task<void> WholeMachineGeneralIngest::flushDownloadLog()
{
    // With no open download run there is nothing to write. The id is cleared at the end, so a
    // second flush returns here.
    if (!m_state.materializeLogRunId)
        co_return;
    QPointer self(this);
    const std::optional<int64_t> runId = m_state.materializeLogRunId;
    // The detail is preferred, and the plain reason stands in when there is none; with neither, no
    // row is added.
    if (const auto halted = m_state.downloadHaltedDetail ? m_state.downloadHaltedDetail : m_state.downloadHaltedReason)
        m_state.materializeLogEvents.push_back({.severity = OperationLogSeverity::warning,
                                                .reasonCode = "materialize_disk_gate",
                                                .message = *halted,
                                                .readsFileFacts = true});
    if (m_state.materializeFailureRowsSuppressed > 0)
        m_state.materializeLogEvents.push_back(
            {.severity = OperationLogSeverity::warning,
             .reasonCode = "materialize_failed_overflow",
             .message = std::to_string(m_state.materializeFailureRowsSuppressed) +
                        " further file(s) also failed to download and are not listed individually \u2014 only the "
                        "first 500 are, so this log stays readable. The completion report carries the full counts per "
                        "drive.",
             .readsFileFacts = true});
    // Counts of zero are left out of the summary, apart from this first part. Ten attempts with 8
    // healed, 1 failed and 1 timed out read: Downloaded 8 of 10 · 1 failed · 1 timed out.
    std::vector<std::string> parts{"Downloaded " + std::to_string(m_state.sum(&Tally::downloadHealed)) + " of " +
                                   std::to_string(m_state.sum(&Tally::downloadAttempted))};
    const auto part = [&](int64_t Tally::*field, const char* words) {
        if (const int64_t n = m_state.sum(field); n > 0)
            parts.push_back(std::to_string(n) + words);
    };
    part(&Tally::downloadFailed, " failed");
    part(&Tally::downloadTimedOut, " timed out");
    part(&Tally::downloadCancelled, " stopped");
    part(&Tally::downloadStillPlaceholder, " still in the cloud afterwards");
    if (m_state.metadataStopReason)
        parts.push_back("Scan stopped. " + *m_state.metadataStopReason);
    std::string summary;
    for (const std::string& text : parts)
        summary += (summary.empty() ? "" : " \u00b7 ") + text;
    // A metadata stop outweighs a stop request, so a run with both is logged as failed.
    const OperationLogOutcome outcome = m_state.metadataStopReason ? OperationLogOutcome::failed
                                        : m_state.isStopRequested  ? OperationLogOutcome::cancelled
                                                                   : OperationLogOutcome::completed;
    if (OperationLogRecorder* log = m_services.operationLog) {
        // The rows in m_state are passed without a move and cleared after both calls; if this
        // object goes away in between, that step is skipped.
        auto appending = log->appendOperationLogEvents(runId, m_state.materializeLogEvents);
        co_await std::move(appending);
        if (!self)
            co_return;
        // Files still in the cloud after a download count as failures here; cancelled downloads do
        // not, though the summary names them.
        auto finishing = log->finishOperationLogRun(
            runId, outcome, m_state.sum(&Tally::downloadAttempted), m_state.sum(&Tally::downloadHealed),
            m_state.sum(&Tally::skippedCloudOnly),
            m_state.sum(&Tally::downloadFailed) + m_state.sum(&Tally::downloadTimedOut) +
                m_state.sum(&Tally::downloadStillPlaceholder),
            summary);
        co_await std::move(finishing);
        if (!self)
            co_return;
    }
    // Reached without a recorder as well, so the rows do not carry over to a later flush.
    m_state.materializeLogEvents.clear();
    m_state.materializeLogRunId.reset();
}

InMemoryPace& WholeMachineGeneralIngest::paceEntry(const std::string& key)
{
    // try_emplace leaves an existing entry as it is, so this time takes effect for a new key
    // alone, and since marks the start of the current window.
    const double now = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    return m_pace.try_emplace(key, InMemoryPace{.since = now}).first->second;
}

void WholeMachineGeneralIngest::notePace(const std::string& name, const std::string& key, int64_t photosRead,
                                         int64_t drivesRunning, double lastGroupSeconds, double waitedSeconds)
{
    const double now = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    InMemoryPace& pace = paceEntry(key);
    // Sums gather until the window is full; lastGroupSeconds and drivesRunning are not summed and
    // describe the call that prints the line.
    pace.photosRead += photosRead;
    pace.waitingForFinder += waitedSeconds;
    const double elapsed = now - pace.since;
    if (elapsed < WholeMachineIngestPacing::kPaceWindowSeconds)
        return;
    paceLog().notice(WholeMachineIngestPacing::paceLine(name, pace, elapsed, drivesRunning, m_laneLimit, lastGroupSeconds));
    // Starting the window anew also clears the checking and adding seconds that checkGroup and
    // storeGroup put under this key.
    pace = InMemoryPace{.since = now};
}

}  // namespace ovelmere
