#include "app/wholemachine/ingest/WholeMachineSavedIngestRun.h"

#include <algorithm>
#include <map>
#include <set>

#include <QPointer>

#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/savedscan/SavedScanQueue.h"
#include "app/savedscan/ScanDirectoryStream.h"
#include "app/savedscan/ScanWorklistWakeups.h"
#include "app/wholemachine/ingest/WholeMachineGeneralIngest.h"
#include "app/wholemachine/ingest/WholeMachineThumbnailRepair.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryJson.h"
#include "app/wholemachine/walk/WholeMachineTimeMachineEvidence.h"

namespace ovelmere {

namespace {

using Failure = ScanWorklistStore::Failure;
using Operation = coreapi::ScanWorklistOperation;
using Tally = WholeMachineIngestDriveTally;

constexpr int64_t kBatchLimit = ScanWorklistStore::kStepBound;
constexpr int64_t kLargestGroupFolders = 256;
constexpr const char* kCensusProgress = "Scanning selected drives and cataloging completed folders.";
constexpr const char* kStoppedText =
    "Stopped. Everything confirmed so far is kept. The Scan Everything window shows the reason.";
constexpr const char* kWalkEnded = "The look through your folders ended before every photo it found was added.";
constexpr const char* kForeignDrive =
    "Some saved photos belong to a drive that is not part of this scan, so the scan stopped.";
constexpr const char* kNotConfirmed =
    "Ovelmere could not confirm that the last photos it read were added to your library. They are kept on the list "
    "and will be added when you resume.";

Failure invalid(std::string text)
{
    return Failure{.kind = Failure::Kind::invalid, .message = std::move(text)};
}

std::string failureText(const Failure& failure)
{
    return failure.kind == Failure::Kind::lookupFailed ? ScanWorklistStore::logDescription(failure)
                                                       : failure.description();
}

// Runs one blocking store step on the saved-scan queue.
template <typename T>
QCoro::Task<T> onQueue(std::function<T()> work)
{
    return runOnSavedScanQueue<T>(std::move(work));
}

// The next unsettled files after `cursor`: those of the next folder, and after them those of
// the folders that follow it on the same drive, up to `folders` folders and 2,048 files in all,
// read in one call. Each step of the run pays for its read, its durable receipt and the
// catalogue's questions whatever its size, so steps grow: the first takes one folder, and each
// later one up to twice as many as the one before.
ScanWorklistStore::Result<std::optional<ScanWorklistStore::SavedBatch>> nextGroup(
    const ScanWorklistStore& store, int64_t cursor, const std::vector<std::string>& eligible, int64_t folders)
{
    auto read = store.pendingStep(cursor, kBatchLimit, eligible, folders);
    if (read.failure)
        return {.failure = read.failure};
    if (read.value->empty())
        return {.value = std::optional<ScanWorklistStore::SavedBatch>()};
    ScanWorklistStore::SavedBatch group = std::move(read.value->front());
    for (size_t i = 1; i < read.value->size(); ++i) {
        ScanWorklistStore::SavedBatch& more = (*read.value)[i];
        group.candidateIDs.insert(group.candidateIDs.end(), more.candidateIDs.begin(), more.candidateIDs.end());
        group.files.insert(group.files.end(), std::make_move_iterator(more.files.begin()),
                           std::make_move_iterator(more.files.end()));
        group.previouslyAttemptedIDs.insert(more.previouslyAttemptedIDs.begin(), more.previouslyAttemptedIDs.end());
    }
    return {.value = std::optional<ScanWorklistStore::SavedBatch>(std::move(group))};
}

// A step's files as read ahead of it: the group (none when nothing is pending) and each file's
// revalidation.
struct PreparedStep {
    std::optional<ScanWorklistStore::SavedBatch> batch{};
    std::vector<std::optional<Failure>> verdicts{};
};

using Dispositions = std::map<std::string, std::vector<int64_t>>;

// A step marked attempted, waiting for its reading and its storing.
struct StepToStore {
    std::string root{};
    std::set<int64_t> previouslyAttemptedIDs{};
    std::vector<WholeMachineCandidate> passed{};  // the files that still qualified, with their IDs
    std::vector<int64_t> passedIDs{};
    std::vector<WholeMachineFileFailure> failures{};
    std::optional<std::set<std::string>> newBefore{};
    WholeMachineGeneralIngest::GroupRead read{};
    int64_t nextCursor = 0;  // where the group after it starts
};

// A step up to its storing: marked, asked about and read. `taken`: its group was taken, and
// the cursor moves past it; with nothing to store when its drive was blocked.
struct StepRead {
    std::optional<ScanWorklistStore::Failure> failure{};
    bool taken = false;
    int64_t next = 0;
    std::optional<StepToStore> toStore{};
};

// One run: its per-run state and its steps. Lives on the main thread for the run's length.
class SavedRun {
public:
    SavedRun(WholeMachineGeneralIngest& ingest, ScanWorklistStore store, std::shared_ptr<ScanWorklistWakeups> census,
             std::shared_ptr<WholeMachineDiscoveryCancelToken> token, std::function<bool()> stopOrQuitPending)
        : m_keepAlive(ingest.weak_from_this().lock()), m_ingest(ingest), m_store(std::move(store)), m_census(std::move(census)), m_token(std::move(token)),
          m_stopOrQuitPending(std::move(stopOrQuitPending))
    {
    }

    QCoro::Task<std::optional<Failure>> run(int64_t expectedCandidates,
                                            std::optional<WholeMachineCloudDownloadPlan> cloudPlan, bool materialize)
    {
        WholeMachineIngestState& state = m_ingest.mutableState();
        if (state.isRunning) {
            if (!m_census)
                co_return std::nullopt;
            m_token->cancel();
            m_census->finish();
            co_return invalid(WholeMachineGeneralIngest::kAlreadyRunning);
        }
        m_ingest.resetForNewRun();
        if ((m_stopOrQuitPending && m_stopOrQuitPending()) || m_token->isCancelled()) {
            state.isStopRequested = true;
            m_token->cancel();
            if (m_census)
                m_census->finish();
            m_ingest.notifyChanged();
            co_return std::nullopt;
        }
        m_ingest.setRunning(true);
        state.expectedCandidates = expectedCandidates;
        m_ingest.setCloudPlan(cloudPlan);
        state.materializeForMissingThumbnails = materialize;
        state.downloadExpectedFiles = cloudPlan ? cloudPlan->expectedFiles : 0;
        state.downloadExpectedBytes = cloudPlan ? cloudPlan->expectedBytes : 0;
        m_ingest.setActive(m_token, m_census);
        m_ingest.setBulkScanStore(m_store);
        m_waitsForWakeups = m_census != nullptr;

        if (m_census) {
            state.expectedCandidates = 0;
            state.progressText = kCensusProgress;
            m_ingest.notifyChanged();
        } else {
            const ScanWorklistStore store = m_store;
            auto counting = onQueue<ScanWorklistStore::Result<ScanWorklistStore::Counts>>([store] { return store.counts(); });
            const auto counts = co_await std::move(counting);
            if (!counts.value) {
                end();
                co_return counts.failure;
            }
            state.expectedCandidates = counts.value->pending;
            m_ingest.notifyChanged();
        }

        for (const WholeMachineDiscoveryRoot& root : m_store.header().roots) {
            if (root.notWalkableReason)
                continue;
            m_order.push_back(root.rootPath);
            m_byRoot[root.rootPath] = Tally{.rootPath = root.rootPath, .displayName = root.displayName};
            m_rootSet.insert(root.rootPath);
        }

        auto opening = m_ingest.openRunLogs();
        m_logRun = co_await std::move(opening);

        auto looping = loop();
        std::optional<Failure> failure = co_await std::move(looping);
        // A failure stops the walk at once, before the step read ahead is waited for.
        if (failure)
            stopCensus();
        auto settling = settleReceipts();
        if (std::optional<Failure> unsettled = co_await std::move(settling); unsettled && !failure)
            failure = std::move(unsettled);
        if (failure) {
            auto stopping = stopOnFailure(*failure);
            co_await std::move(stopping);
            co_return failure;
        }
        auto finishing = finishNormally();
        co_await std::move(finishing);
        co_return std::nullopt;
    }

private:
    QCoro::Task<std::optional<std::string>> rootProblem(std::string root, bool checksTimeMachine)
    {
        const ScanWorklistStore store = m_store;
        return onQueue<std::optional<std::string>>(
            [store, root, checksTimeMachine] { return wholeMachineSavedRootProblem(store, root, checksTimeMachine); });
    }

    void block(const std::string& root, const std::string& reason)
    {
        m_rootSet.erase(root);
        m_ingest.mutableState().savedBlockedRoots[root] = reason;
        m_ingest.notifyChanged();
    }

    QCoro::Task<std::optional<std::string>> confirmAdmission()
    {
        if (!m_ingest.services().confirmAdmission)
            co_return std::nullopt;
        auto confirming = m_ingest.services().confirmAdmission();
        co_return co_await std::move(confirming);
    }

    QCoro::Task<std::optional<Failure>> perform(Operation operation)
    {
        const ScanWorklistStore store = m_store;
        return onQueue<std::optional<Failure>>([store, operation] { return store.performExpectingDone(operation); });
    }

    // Reads the next group and checks its files, while the step before is catalogued: a read
    // that writes nothing.
    QCoro::Task<ScanWorklistStore::Result<PreparedStep>> prepare(int64_t cursor, std::vector<std::string> eligible,
                                                                 int64_t folders)
    {
        const ScanWorklistStore store = m_store;
        auto asking = onQueue<ScanWorklistStore::Result<std::optional<ScanWorklistStore::SavedBatch>>>(
            [store, cursor, eligible, folders] { return nextGroup(store, cursor, eligible, folders); });
        auto batch = co_await std::move(asking);
        if (batch.failure)
            co_return {.failure = batch.failure};
        PreparedStep step{.batch = std::move(*batch.value)};
        if (!step.batch)
            co_return {.value = std::move(step)};
        // Revalidation: a file that no longer qualifies is given back as retryable.
        const std::vector<WholeMachineCandidate> files = step.batch->files;
        const std::string root = step.batch->root;
        auto revalidating = onQueue<std::vector<std::optional<Failure>>>([store, files, root] {
            std::vector<std::optional<Failure>> verdicts;
            for (const WholeMachineCandidate& file : files)
                verdicts.push_back(store.confirmSavedFileEligible(file, root));
            return verdicts;
        });
        step.verdicts = co_await std::move(revalidating);
        co_return {.value = std::move(step)};
    }

    // Adds receipts to those owed; a step's receipts can fall due while earlier ones are
    // still owed.
    void owe(Dispositions dispositions)
    {
        for (auto& [disposition, ids] : dispositions) {
            std::vector<int64_t>& owed = m_owed[disposition];
            owed.insert(owed.end(), ids.begin(), ids.end());
        }
    }

    // The acknowledgements owed, taken to be sent. Cloud files passed over stay unacknowledged once
    // the walk is stopped, also those of a step built before the stop.
    Dispositions takeOwed()
    {
        Dispositions sending = std::move(m_owed);
        m_owed.clear();
        if (m_token->isCancelled())
            sending.erase("skipped:cloud");
        return sending;
    }

    // Writes a step's dispositions in one transaction.
    QCoro::Task<std::optional<Failure>> acknowledgeAll(Dispositions dispositions)
    {
        return perform(Operation{.value = Operation::AcknowledgeAndMark{.receipts = wholeMachineReceipts(dispositions)}});
    }

    // Finishes the step read ahead, drops a group read ahead and writes every acknowledgement
    // still owed.
    QCoro::Task<std::optional<Failure>> settleReceipts()
    {
        if (m_ahead) {
            QCoro::Task<StepRead> ahead = std::move(*m_ahead);
            m_ahead.reset();
            (void)co_await std::move(ahead);
        }
        if (m_prefetch) {
            QCoro::Task<ScanWorklistStore::Result<PreparedStep>> prefetch = std::move(*m_prefetch);
            m_prefetch.reset();
            (void)co_await std::move(prefetch);
        }
        Dispositions sending = takeOwed();
        if (sending.empty())
            co_return std::nullopt;
        auto acknowledging = acknowledgeAll(std::move(sending));
        co_return co_await std::move(acknowledging);
    }

    QCoro::Task<std::optional<Failure>> loop()
    {
        for (const std::string& root : m_order) {
            if (m_token->isCancelled())
                co_return std::nullopt;
            auto checking = rootProblem(root, true);
            if (const std::optional<std::string> problem = co_await std::move(checking))
                block(root, *problem);
        }
        int64_t cursor = 0;
        while (true) {
            if (m_token->isCancelled())
                co_return std::nullopt;
            if (m_ahead) {
                // The step marked and read while the one before was stored: stored now, unless
                // its drive was blocked meanwhile (its files stay listed). Untaken, the loop asks
                // again.
                QCoro::Task<StepRead> ahead = std::move(*m_ahead);
                m_ahead.reset();
                StepRead read = co_await std::move(ahead);
                if (read.failure)
                    co_return read.failure;
                if (read.taken) {
                    cursor = read.next;
                    if (read.toStore && m_rootSet.contains(read.toStore->root)) {
                        auto finishing = finishStep(std::move(*read.toStore));
                        if (const std::optional<Failure> failure = co_await std::move(finishing))
                            co_return failure;
                    }
                }
                continue;
            }
            auto admitting = confirmAdmission();
            if (const std::optional<std::string> refused = co_await std::move(admitting))
                co_return invalid(*refused);
            const ScanWorklistStore store = m_store;
            const std::vector<std::string> eligible(m_rootSet.begin(), m_rootSet.end());
            const int64_t folders = m_groupFolders;
            // A drive the walk went through before this question has all its files listed by
            // now: when nothing is pending, the run has taken every one of them.
            const std::vector<std::string> walked =
                m_census ? m_ingest.walkedStreamingRoots() : std::vector<std::string>{};
            std::optional<PreparedStep> step;
            if (m_prefetch) {
                // A group read ahead stands unless it found nothing (the walk may have stored
                // files since) or its drive was blocked meanwhile.
                QCoro::Task<ScanWorklistStore::Result<PreparedStep>> prefetch = std::move(*m_prefetch);
                m_prefetch.reset();
                auto read = co_await std::move(prefetch);
                if (read.failure)
                    co_return read.failure;
                if (read.value->batch && m_rootSet.contains(read.value->batch->root))
                    step = std::move(*read.value);
            }
            if (!step) {
                auto preparing = prepare(cursor, eligible, folders);
                auto read = co_await std::move(preparing);
                if (read.failure)
                    co_return read.failure;
                step = std::move(*read.value);
            }
            if (!step->batch) {
                m_ingest.markDrained(walked);
                if (!m_waitsForWakeups)
                    co_return std::nullopt;
                auto settling = settleReceipts();
                if (const std::optional<Failure> failure = co_await std::move(settling))
                    co_return failure;
                auto waiting = m_census->wait();
                const bool woken = co_await std::move(waiting);
                if (m_token->isCancelled())
                    co_return std::nullopt;
                if (woken)
                    continue;
                m_censusEnded = true;
                // The walk has ended: count again and drain from the start once more, so that
                // files listed behind the cursor meanwhile are taken too.
                auto counting = onQueue<ScanWorklistStore::Result<ScanWorklistStore::Counts>>(
                    [store] { return store.counts(); });
                const auto counts = co_await std::move(counting);
                if (!counts.value)
                    co_return counts.failure;
                WholeMachineIngestState& state = m_ingest.mutableState();
                state.expectedCandidates = counts.value->pending + state.seenCandidates;
                m_ingest.refreshProgressText();
                m_waitsForWakeups = false;
                cursor = 0;
                continue;
            }
            if (!takes(*step->batch))
                co_return invalid(kForeignDrive);
            const int64_t next = nextAfter(*step->batch, cursor);
            auto marking = markStep(std::move(*step), next);
            StepRead marked = co_await std::move(marking);
            auto reading = readMarked(std::move(marked));
            StepRead read = co_await std::move(reading);
            if (read.failure)
                co_return read.failure;
            cursor = next;
            if (read.toStore) {
                auto finishing = finishStep(std::move(*read.toStore));
                if (const std::optional<Failure> failure = co_await std::move(finishing))
                    co_return failure;
            }
        }
    }

    // A group of a drive this run scans; each one taken lets the next grow.
    bool takes(const ScanWorklistStore::SavedBatch& saved)
    {
        if (!m_rootSet.contains(saved.root) || !m_byRoot.contains(saved.root))
            return false;
        m_groupFolders = std::min(m_groupFolders * 2, kLargestGroupFolders);
        return true;
    }

    static int64_t nextAfter(const ScanWorklistStore::SavedBatch& saved, int64_t cursor)
    {
        return saved.candidateIDs.empty() ? cursor : saved.candidateIDs.back();
    }

    // The next step, marked before the one before is stored: the group read ahead, marked.
    // Leaves it untaken when that group found nothing or belongs to no drive of this run (the
    // loop asks again), or when the run stopped; fails when admission is no longer held.
    QCoro::Task<StepRead> markAhead(int64_t cursor)
    {
        QCoro::Task<ScanWorklistStore::Result<PreparedStep>> prefetch = std::move(*m_prefetch);
        m_prefetch.reset();
        auto prepared = co_await std::move(prefetch);
        if (prepared.failure)
            co_return StepRead{.failure = prepared.failure};
        if (!prepared.value->batch || m_token->isCancelled() || !takes(*prepared.value->batch))
            co_return StepRead{};
        auto admitting = confirmAdmission();
        if (const std::optional<std::string> refused = co_await std::move(admitting))
            co_return StepRead{.failure = invalid(*refused)};
        const int64_t next = nextAfter(*prepared.value->batch, cursor);
        auto marking = markStep(std::move(*prepared.value), next);
        co_return co_await std::move(marking);
    }

    // The start of a step: the drive check, the revalidated files given back, the mark and the
    // ingest's own already-catalogued question, which, asked after the mark and before any file
    // is read, tells a newly catalogued file from one that was present. Starts the read of the
    // group after it.
    QCoro::Task<StepRead> markStep(PreparedStep step, int64_t next)
    {
        StepRead out{.taken = true, .next = next};
        const ScanWorklistStore::SavedBatch& batch = *step.batch;
        const std::string root = batch.root;
        auto checking = rootProblem(root, false);
        if (const std::optional<std::string> problem = co_await std::move(checking)) {
            block(root, *problem);
            co_return out;
        }

        const std::vector<std::optional<Failure>>& verdicts = step.verdicts;
        Tally& tally = m_byRoot[root];
        StepToStore stored{.root = root, .previouslyAttemptedIDs = batch.previouslyAttemptedIDs, .nextCursor = next};
        bool anyFailed = false;
        for (size_t i = 0; i < batch.files.size(); ++i) {
            if (!verdicts[i]) {
                stored.passed.push_back(batch.files[i]);
                stored.passedIDs.push_back(batch.candidateIDs[i]);
            } else {
                anyFailed = true;
            }
        }
        if (anyFailed) {
            auto checkingAgain = rootProblem(root, true);
            if (const std::optional<std::string> problem = co_await std::move(checkingAgain)) {
                block(root, *problem);
                co_return out;
            }
            for (size_t i = 0; i < batch.files.size(); ++i) {
                if (!verdicts[i])
                    continue;
                auto acknowledging = perform(Operation{.value = Operation::Acknowledge{
                                                         .candidateIds = {batch.candidateIDs[i]},
                                                         .disposition = "retryable: " + failureText(*verdicts[i]),
                                                         .followUpOwed = false}});
                if (std::optional<Failure> failure = co_await std::move(acknowledging)) {
                    out.failure = std::move(failure);
                    co_return out;
                }
                ++tally.candidates;
                ++tally.failed;
                ++m_ingest.mutableState().seenCandidates;
            }
        }

        // The follow-up is owed from the first attempt on; the mark stays for the whole run.
        if (!m_followUpOwedWritten) {
            auto owing = perform(Operation{.value = Operation::WriteState{.key = "followUpOwed", .value = "true"}});
            if (std::optional<Failure> failure = co_await std::move(owing)) {
                out.failure = std::move(failure);
                co_return out;
            }
            m_followUpOwedWritten = true;
        }
        // The acknowledgements owed so far, confirmed catalogued, are written with this step's
        // mark: one durable call. Those of a failed call stay owed: the run's end tries them
        // alone.
        Dispositions sending = takeOwed();
        if (!stored.passedIDs.empty() || !sending.empty()) {
            auto marking = perform(Operation{.value = Operation::AcknowledgeAndMark{.receipts = wholeMachineReceipts(sending),
                                                                                   .markIds = stored.passedIDs}});
            if (std::optional<Failure> failure = co_await std::move(marking)) {
                owe(std::move(sending));
                out.failure = std::move(failure);
                co_return out;
            }
        }
        m_prefetch.emplace(prepare(next, std::vector<std::string>(m_rootSet.begin(), m_rootSet.end()),
                                   m_groupFolders));

        const WholeMachineIngestState& state = m_ingest.state();
        const bool downloads = state.materializeForMissingThumbnails ||
                               (state.cloudPlan && state.cloudPlan->consentedRoots.contains(root));
        auto asking = m_ingest.checkGroup(
            {.rootPath = root, .candidates = stored.passed, .downloadsConsented = downloads}, &tally, m_token,
            &stored.newBefore);
        stored.read = co_await std::move(asking);
        out.toStore = std::move(stored);
        co_return out;
    }

    // The reading of a marked step's files not yet catalogued.
    QCoro::Task<StepRead> readMarked(StepRead marked)
    {
        if (marked.failure || !marked.toStore || !marked.toStore->read.reads)
            co_return marked;
        StepToStore& step = *marked.toStore;
        auto reading = m_ingest.readChecked(std::move(step.read), &m_byRoot[step.root], &step.failures);
        step.read = co_await std::move(reading);
        co_return marked;
    }

    // The end of a step: the storing, then the dispositions, owed until a later mark or the
    // run's end writes them. The next step is marked and asked about before the storing takes
    // the catalogue, and read while it goes on.
    QCoro::Task<std::optional<Failure>> finishStep(StepToStore step)
    {
        if (m_prefetch) {
            auto marking = markAhead(step.nextCursor);
            StepRead marked = co_await std::move(marking);
            m_ahead.emplace(readMarked(std::move(marked)));
        }
        const std::string& root = step.root;
        Tally& tally = m_byRoot[root];
        std::set<std::string> cloudOnly;
        std::set<std::string> downloaded;
        if (step.read.stores) {
            auto storing = m_ingest.storeGroup(std::move(step.read), &tally, m_token, &step.failures, &cloudOnly,
                                               &downloaded);
            co_await std::move(storing);
        }
        m_ingest.publishTallies(m_order, m_byRoot);

        auto admitting = confirmAdmission();
        if (const std::optional<std::string> refused = co_await std::move(admitting))
            co_return invalid(*refused);
        WholeMachineIngestState& state = m_ingest.mutableState();
        auto checkingAfter = rootProblem(root, false);
        if (const std::optional<std::string> problem = co_await std::move(checkingAfter)) {
            // The batch keeps no disposition: its files stay listed.
            block(root, *problem);
            if (state.metadataStopReason)
                co_return invalid(*state.metadataStopReason);
            co_return std::nullopt;
        }
        std::vector<std::string> paths;
        paths.reserve(step.passed.size());
        for (const WholeMachineCandidate& file : step.passed)
            paths.push_back(file.path);
        auto after = coreapi::filterUncataloguedPaths(paths);
        const coreapi::FilePathsResult notAfter = co_await std::move(after);
        if (!notAfter.ok)
            co_return invalid(kNotConfirmed);
        const std::set<std::string> stillMissing(notAfter.paths.begin(), notAfter.paths.end());

        // In the missing-thumbnail mode, the thumbnails of photos catalogued now that this step
        // brought down, or that an earlier run attempted, are made again.
        std::set<std::string> toRepair;
        if (state.materializeForMissingThumbnails && m_ingest.services().thumbnails)
            for (size_t i = 0; i < step.passed.size(); ++i) {
                const std::string& path = step.passed[i].path;
                if (!stillMissing.contains(path) &&
                    (downloaded.contains(path) || step.previouslyAttemptedIDs.contains(step.passedIDs[i])))
                    toRepair.insert(path);
            }
        auto repairing = WholeMachineThumbnailRepair::repairIntoReport(
            toRepair, root, m_store, m_token, m_ingest.services().thumbnails, m_ingest.services().pool, &m_repairs);
        const std::map<std::string, std::string> repairFailures = co_await std::move(repairing);

        std::map<std::string, WholeMachineFileFailure> failureOf;
        for (WholeMachineFileFailure& failure : step.failures)
            failureOf.emplace(failure.path, std::move(failure));
        Dispositions dispositions;
        const bool cancelled = m_token->isCancelled();
        for (size_t i = 0; i < step.passed.size(); ++i) {
            const std::string& path = step.passed[i].path;
            const int64_t id = step.passedIDs[i];
            std::optional<std::string> disposition;
            if (stillMissing.contains(path)) {
                if (const auto found = failureOf.find(path); found != failureOf.end()) {
                    if (!found->second.keepsPending)
                        disposition = "retryable: " + found->second.reason;
                } else if (cancelled) {
                } else if (cloudOnly.contains(path)) {
                    disposition = "skipped:cloud";
                } else if (!state.metadataStopReason) {
                    disposition = "retryable: not cataloged after this attempt";
                }
            } else if (const auto repair = repairFailures.find(path); repair != repairFailures.end()) {
                disposition = "retryable: " + repair->second;
            } else if (toRepair.contains(path) && cancelled) {
                // Its repair was cut short: it stays listed.
            } else if (step.previouslyAttemptedIDs.contains(id)) {
                disposition = "reconciled";
            } else {
                // Not asked: the ingest stopped before storing anything.
                disposition = step.newBefore && step.newBefore->contains(path) ? "cataloged" : "present";
            }
            if (disposition)
                dispositions[*disposition].push_back(id);
        }
        owe(std::move(dispositions));
        m_ingest.refreshProgressText();
        if (state.metadataStopReason)
            co_return invalid(*state.metadataStopReason);
        co_return std::nullopt;
    }

    std::vector<OperationLogEvent> rows() const
    {
        std::vector<OperationLogEvent> events = m_ingest.metadataFailureRowsWithOverflow();
        const WholeMachineIngestState& state = m_ingest.state();
        events.insert(events.end(), state.unreadableFileRows.events.begin(), state.unreadableFileRows.events.end());
        for (OperationLogEvent& row : m_ingest.membershipFailureRows())
            events.push_back(std::move(row));
        events.insert(events.end(), state.readButNotStoredRows.begin(), state.readButNotStoredRows.end());
        events.insert(events.end(), state.videoSubstitutionWarnings.events.begin(),
                      state.videoSubstitutionWarnings.events.end());
        return events;
    }

    QCoro::Task<void> finishNormally()
    {
        WholeMachineIngestState& state = m_ingest.mutableState();
        std::optional<std::string> stopText;
        if (m_census && m_token->isCancelled() && !state.isStopRequested &&
            !(m_stopOrQuitPending && m_stopOrQuitPending()))
            stopText = kWalkEnded;
        else if (m_token->isCancelled())
            state.isStopRequested = true;
        m_ingest.publishCompletion(m_order, m_byRoot, m_repairs, stopText);
        OperationLogOutcome outcome = OperationLogOutcome::completed;
        if (stopText || state.stoppedForWriterAdmission || m_repairs.count > 0 || !state.savedBlockedRoots.empty())
            outcome = OperationLogOutcome::failed;
        if (state.isStopRequested && !state.stoppedForWriterAdmission)
            outcome = OperationLogOutcome::cancelled;
        auto logging = m_ingest.finishScanLog(m_logRun, outcome, m_repairs.count, rows());
        co_await std::move(logging);
        auto flushing = m_ingest.flushDownloadLog();
        co_await std::move(flushing);
        end();
    }

    // Cancels the walk's token, not as the user's stop, and ends its wake-ups.
    void stopCensus()
    {
        if (m_census) {
            m_token->cancel();
            m_census->finish();
        }
    }

    QCoro::Task<void> stopOnFailure(Failure failure)
    {
        stopCensus();
        m_ingest.mutableState().progressText = kStoppedText;
        m_ingest.publishCompletion(m_order, m_byRoot, m_repairs, failureText(failure));
        auto logging = m_ingest.finishScanLog(m_logRun, OperationLogOutcome::failed, m_repairs.count, rows());
        co_await std::move(logging);
        auto flushing = m_ingest.flushDownloadLog();
        co_await std::move(flushing);
        end();
    }

    void end()
    {
        m_ingest.setBulkScanStore(std::nullopt);
        m_ingest.pace().clear();
        // A walk whose wake-ups ended by themselves has finished: its token is left as it is.
        m_ingest.markRunEnded(m_census != nullptr && !m_censusEnded, m_token, m_census);
    }

    std::shared_ptr<WholeMachineGeneralIngest> m_keepAlive;  // none for a service not held by a shared pointer
    WholeMachineGeneralIngest& m_ingest;
    ScanWorklistStore m_store;
    std::shared_ptr<ScanWorklistWakeups> m_census;
    std::shared_ptr<WholeMachineDiscoveryCancelToken> m_token;
    std::function<bool()> m_stopOrQuitPending;
    std::vector<std::string> m_order;
    std::map<std::string, Tally> m_byRoot;
    std::set<std::string> m_rootSet;
    SavedThumbnailRepairReport m_repairs;
    std::optional<int64_t> m_logRun;
    bool m_waitsForWakeups = false;
    bool m_censusEnded = false;
    bool m_followUpOwedWritten = false;
    int64_t m_groupFolders = 1;
    Dispositions m_owed;  // confirmed catalogued, acknowledgements not yet sent
    std::optional<QCoro::Task<StepRead>> m_ahead;  // the next step, marked and read while this one is stored
    std::optional<QCoro::Task<ScanWorklistStore::Result<PreparedStep>>> m_prefetch;
};

}  // namespace

std::vector<coreapi::ScanWorklistReceipt> wholeMachineReceipts(
    const std::map<std::string, std::vector<int64_t>>& dispositions)
{
    std::vector<coreapi::ScanWorklistReceipt> receipts;
    for (const auto& [disposition, ids] : dispositions)
        for (size_t first = 0; first < ids.size(); first += ScanWorklistStore::kStepBound) {
            const size_t end = std::min(ids.size(), first + ScanWorklistStore::kStepBound);
            receipts.push_back({.candidateIds = std::vector<int64_t>(ids.begin() + long(first), ids.begin() + long(end)),
                                .disposition = disposition});
        }
    return receipts;
}

std::optional<std::string> wholeMachineSavedRootProblem(const ScanWorklistStore& store, const std::string& root,
                                                        bool checksTimeMachine)
{
    if (const auto failure = store.confirmSameDrive(root))
        return failureText(*failure);
    if (!checksTimeMachine)
        return std::nullopt;
    if (const WholeMachineTimeMachineEvidence backup = timeMachineEvidence(root); backup.isBackup)
        return "This is a Time Machine backup drive, and Time Machine backups are never scanned. How it was "
               "recognized: " +
               backup.evidence + ".";
    int openError = 0;
    if (!ScanDirectoryStream::open(root, ScanDirectoryStream::Selection::all(), openError))
        return "Could not open the directory: " + wholeMachineErrorText(openError);
    return std::nullopt;
}

std::optional<ScanWorklistStore::Failure> wholeMachineRecordDriveWalked(const WholeMachineRootDiscovery& drive,
                                                                        const ScanWorklistStore& store)
{
    return store.performExpectingDone({.value = coreapi::ScanWorklistOperation::RecordDriveWalked{
                                           .root = drive.rootPath, .metrics = encodeRootDiscovery(drive)}});
}

void WholeMachineGeneralIngest::markRunEnded(bool cancelsWalk,
                                             const std::shared_ptr<WholeMachineDiscoveryCancelToken>& token,
                                             const std::shared_ptr<ScanWorklistWakeups>& census)
{
    if (cancelsWalk) {
        if (token)
            token->cancel();
        if (census)
            census->finish();
    }
    setActive(nullptr, nullptr);
    setRunning(false);
}

QCoro::Task<std::optional<ScanWorklistStore::Failure>> runSavedWorklistIngest(
    WholeMachineGeneralIngest& ingest, ScanWorklistStore store, int64_t expectedCandidates,
    std::optional<WholeMachineCloudDownloadPlan> cloudPlan, bool materializeForMissingThumbnails,
    std::shared_ptr<ScanWorklistWakeups> census, std::shared_ptr<WholeMachineDiscoveryCancelToken> cancelToken,
    std::function<bool()> stopOrQuitPending)
{
    // The walk's own token beside a walk; else the one given; else one of the run's own.
    if (census && census->cancelToken())
        cancelToken = census->cancelToken();
    if (!cancelToken)
        cancelToken = std::make_shared<WholeMachineDiscoveryCancelToken>();
    SavedRun run(ingest, std::move(store), std::move(census), std::move(cancelToken), std::move(stopOrQuitPending));
    auto running = run.run(expectedCandidates, std::move(cloudPlan), materializeForMissingThumbnails);
    co_return co_await std::move(running);
}

}  // namespace ovelmere
