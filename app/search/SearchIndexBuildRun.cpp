// The build run and its completion, members of SearchIndexBuilder.

#include <algorithm>
#include <limits>

#include <QMetaObject>
#include <QPointer>
#include <QUuid>

#include "app/infrastructure/notices/ChosenItemNotices.h"
#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/infrastructure/queues/VectorStoreWrites.h"
#include "app/operationlog/ledgers/ProcessingLog.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/search/SearchIndexBuilder.h"
#include "app/search/SearchIndexEmbedding.h"
#include "app/search/SearchIndexSummaryLine.h"
#include "app/search/SearchModelFiles.h"
#include "app/search/SearchModelHolder.h"
#include "app/search/SearchModelIdentity.h"
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere::search {

namespace {

// The most work items read per page. The loop tests for cancellation and for a chain blocker
// between pages, so this also bounds the work passed on between two tests.
constexpr uint32_t kPageLimit = 5000;
// Drafts are saved in batches of exactly this size, except for the last write of a run, which
// takes what is left.
constexpr size_t kBatchSize = 10000;
// The most log events handed to the recorder in one call.
constexpr size_t kEventSlice = 1000;

// A count above the signed maximum becomes that maximum, where a plain cast would turn it negative
// and upset the comparisons and sums made with it.
int64_t clampCount(uint64_t value)
{
    return int64_t(std::min<uint64_t>(value, uint64_t(std::numeric_limits<int64_t>::max())));
}

// Without a named half the text reads "the store could not be opened". `ending` tells the user
// what happens next, which differs before and during indexing.
std::string unreadableText(const std::optional<std::string>& half, const char* ending)
{
    return "The search index’s to-do list could not be read (the " + half.value_or("store") +
           " could not be opened). " + ending;
}

// The return after the switch takes a value outside the enumerators and counts it as failed.
OperationLogOutcome logOutcome(SearchIndexRunOutcome outcome)
{
    switch (outcome) {
    case SearchIndexRunOutcome::clean: return OperationLogOutcome::completed;
    case SearchIndexRunOutcome::cancelled: return OperationLogOutcome::cancelled;
    case SearchIndexRunOutcome::failed: return OperationLogOutcome::failed;
    }
    return OperationLogOutcome::failed;
}

QString outcomeToken(SearchIndexRunOutcome outcome)
{
    switch (outcome) {
    case SearchIndexRunOutcome::clean: return QStringLiteral("clean");
    case SearchIndexRunOutcome::cancelled: return QStringLiteral("cancelled");
    case SearchIndexRunOutcome::failed: return QStringLiteral("failed");
    }
    return QStringLiteral("failed");
}

// Waits for new-job admission, then begins the run's log; none without a recorder or once the
// run is cancelled.
QCoro::Task<std::optional<int64_t>> beginSearchIndexLog(QPointer<OperationLogRecorder> recorder,
                                                        std::shared_ptr<AdmissionCancellationToken> token)
{
    if (!recorder)
        co_return std::nullopt;
    co_return co_await recorder->beginOperationLogRun(OperationLogRunKind::searchIndex, token);
}

}  // namespace

// Sums over all batches of one run. `writeBatch` adds to the store figures only after a successful
// write, so they describe what the store confirmed; `attempted` and `embedded` are raised by the
// page loop.
struct SearchIndexBuilder::RunTotals {
    int64_t attempted = 0;
    int64_t embedded = 0;
    int64_t stored = 0;
    int64_t dropped = 0;
    int64_t rejected = 0;
    int64_t marksSubmitted = 0;
    int64_t marksConsumed = 0;
    // Texts the store returned together with a success; each becomes a warning in the run's log.
    std::vector<std::string> storeRemarks{};
};

// Turns drafts into records and stale marks and stores them in one call. Nothing returned means
// the batch was stored; a StopReason means the run must end, with `totals` left as they were. The
// caller has to check that the builder still exists and the run is still current before it goes
// on.
QCoro::Task<std::optional<SearchIndexBuilder::StopReason>> SearchIndexBuilder::writeBatch(
    std::vector<SearchIndexDraft> drafts, RunTotals& totals)
{
    std::vector<coreapi::ImageEmbeddingRecord> records;
    std::vector<coreapi::ImageVectorStaleMark> marks;
    records.reserve(drafts.size());
    for (SearchIndexDraft& draft : drafts) {
        // A draft without a stale generation adds a record but no mark, so a batch can have fewer
        // marks than records.
        if (draft.staleGeneration)
            marks.push_back({draft.imageID, *draft.staleGeneration});
        records.push_back({.imageId = draft.imageID, .modelName = std::string(kSearchModelName),
                           .modelVersion = std::string(kSearchModelVersion),
                           .preprocessingVersion = std::string(kSearchPreprocessingVersion),
                           .embeddingDimension = uint32_t(kSearchEmbeddingDimension), .vector = std::move(draft.vector)});
    }
    // Both sizes are taken before the vectors are moved into the store call.
    const int64_t batch = int64_t(records.size());
    const int64_t submitted = int64_t(marks.size());
    coreapi::ImageEmbeddingStoreResult result;
    {
        // The scope stays open across the wait, so it covers the whole write and not just its
        // start. It closes before the answer is examined.
        VectorStoreWrites::Scope writing;
        auto storing = m_services.core.upsert(std::move(records), std::move(marks));
        result = co_await storing;
    }
    if (result.status != "stored") {
        std::string message = "The search index could not be saved — the vector store answered “" + result.status + "”";
        if (result.error && !result.error->empty())
            message += " (" + *result.error + ")";
        message += ". What was already saved stays; the rest will be indexed on the next run.";
        co_return StopReason{"search_index_store_failed", message};
    }
    const int64_t stored = clampCount(result.stored);
    const int64_t dropped = clampCount(result.droppedNotCatalogued);
    totals.stored += stored;
    totals.dropped += dropped;
    // Whatever was neither stored nor dropped counts as rejected: of 10000 records with 9990
    // stored and 6 dropped, 4 are rejected. The floor of 0 holds if the store's figures add up to
    // more than the batch.
    totals.rejected += std::max<int64_t>(batch - stored - dropped, 0);
    totals.marksSubmitted += submitted;
    totals.marksConsumed += clampCount(result.marksConsumed);
    // A stored batch can still carry an error text; the run goes on and the text is kept for the
    // log.
    if (result.error && !result.error->empty())
        totals.storeRemarks.push_back(*result.error);
    co_return std::nullopt;
}

// Runs one pass: counts the work, loads the model, creates the analysis job, then reads, embeds
// and stores page by page until the to-do list is empty or something stops it. Every ending goes
// through `finishRun`, except when the builder is gone or `generation` is no longer current; then
// the coroutine returns without touching any state. A stop reason makes the run failed, an end
// reached without cancellation makes it clean, and anything else is cancelled.
QCoro::Task<void> SearchIndexBuilder::runBuild(std::shared_ptr<AdmissionCancellationToken> token, uint64_t generation)
{
    QPointer self(this);
    const auto startedAt = std::chrono::steady_clock::now();
    const auto cancelled = [&token] { return token->isCancelled(); };
    // To be asked after every wait and before any member is used. `self` is tested first, because
    // reading the generation of a destroyed builder would be invalid.
    auto gone = [&] { return !self || m_runGeneration != generation; };
    SearchIndexSummary summary;
    RunTotals totals;
    OperationLogRecorder* recorder = m_services.recorder;
    // The recorder can disappear while the run waits for admission, so it is passed on guarded and
    // not as a plain pointer.
    QPointer recorderGuard(recorder);

    auto counting = m_services.core.workCount();
    const coreapi::SearchIndexWorkCount count = co_await counting;
    if (gone())
        co_return;
    if (!count.storeOk) {
        // An unreadable list is worth a log entry, so the log is begun here, ahead of its usual
        // place after the model load.
        std::optional<int64_t> logRun = co_await beginSearchIndexLog(recorderGuard, token);
        if (gone())
            co_return;
        summary.outcome = SearchIndexRunOutcome::failed;
        summary.failureMessage = unreadableText(count.unreadableHalf, "Nothing was indexed; it will try again.");
        co_await finishRun(summary, logRun, "search_index_work_set_unreadable", true, {}, startedAt);
        co_return;
    }
    int64_t candidates = clampCount(count.remaining);
    // A count of 0 is confirmed by asking for a single item. If the probe is readable and empty,
    // the run ends clean without loading the model, creating a job or writing a log. If it finds
    // an item or cannot be read, the normal path goes on and the page loop deals with it.
    if (candidates == 0) {
        auto probing = m_services.core.workPage(std::numeric_limits<int64_t>::min(), 1);
        const coreapi::SearchIndexWorkPage probe = co_await probing;
        if (gone())
            co_return;
        if (probe.storeOk && probe.items.empty() && !cancelled()) {
            co_await finishRun(summary, std::nullopt, std::nullopt, false, {}, startedAt);
            co_return;
        }
    }
    // Cancelled before the model load: the run ends without a log entry or an analysis job.
    if (cancelled()) {
        summary.outcome = SearchIndexRunOutcome::cancelled;
        summary.candidateCount = candidates;
        co_await finishRun(summary, std::nullopt, std::nullopt, false, {}, startedAt);
        co_return;
    }
    m_state.totalCount = candidates;
    m_state.processedCount = 0;
    m_state.phase = SearchIndexPhase::loadingModel;
    notify();

    ThumbnailLaneScheduler& scheduler = m_services.scheduler ? *m_services.scheduler : ThumbnailLaneScheduler::shared();
    std::shared_ptr<SearchModelHolder> models = m_services.models;
    // The lane's task holds its own share of the model holder, so the holder outlives the load
    // even if the builder does not.
    auto loading = runOnBuildLane([models] { return models->loadVisionModel(); }, scheduler);
    const std::optional<std::string> loadFailure = co_await loading;
    if (gone())
        co_return;
    // The log is begun before the load result is examined, so that a failed load has an entry to
    // be recorded in.
    std::optional<int64_t> logRun = co_await beginSearchIndexLog(recorderGuard, token);
    if (gone())
        co_return;
    if (loadFailure) {
        const VisionModelState state = models->visionModelState();
        // Only a model reported as unusable is stamped with its identity. Other load failures
        // leave the preference as it was.
        if (const auto* unavailable = std::get_if<VisionModelUnavailable>(&state); unavailable && unavailable->unusable)
            m_services.preferences.set(kSearchIndexModelUnavailableStamp, currentModelStamp());
        summary.outcome = SearchIndexRunOutcome::failed;
        summary.candidateCount = candidates;
        // Missing files make the reason say which and where; any other failure gives the loader's
        // reason. A run nobody asked for points at the menu command rather than at a choice never made.
        const bool asked = m_liveRunIsUserInitiated;
        std::string reason =
            searchModelMissingSentence(asked ? "Build Search Index" : "it", models->modelsFolder(),
                                       SearchModelPart::images,
                                       asked ? "choose it again" : "choose File > Build Search Index")
                .value_or(*loadFailure);
        if (reason.ends_with('.'))  // the message closes the sentence itself
            reason.pop_back();
        summary.failureMessage =
            std::string(kSearchUnavailableMessage) + " The search index was not built: " + reason + ".";
        co_await finishRun(summary, logRun, "search_index_model_unavailable", true, {}, startedAt);
        co_return;
    }
    auto creating = m_services.core.createJob(uint64_t(candidates), QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
    const std::optional<coreapi::AnalysisJob> job = co_await creating;
    if (gone())
        co_return;
    // Cancellation is tested first, so a job that is missing after the user cancelled is not
    // reported as a failure. Both endings write a run record.
    if (!job) {
        summary.candidateCount = candidates;
        if (cancelled()) {
            summary.outcome = SearchIndexRunOutcome::cancelled;
            co_await finishRun(summary, logRun, std::nullopt, true, {}, startedAt);
        } else {
            summary.outcome = SearchIndexRunOutcome::failed;
            summary.failureMessage =
                "The search index could not start: its analysis job could not be created in the catalog.";
            co_await finishRun(summary, logRun, "analysis_job_create_failed", true, {}, startedAt);
        }
        co_return;
    }
    // The model has loaded and the job exists, so a stamp from an earlier failure no longer
    // applies.
    m_services.preferences.remove(kSearchIndexModelUnavailableStamp);
    m_state.phase = SearchIndexPhase::indexing;
    m_state.reachedIndexingStep = true;
    notify();
    // Progress is passed to the builder's thread by a queued call. Such a call can arrive after
    // the page loop has set a higher number, so only increases are taken and the displayed count
    // does not jump back.
    auto counter = std::make_shared<SearchIndexProgressCounter>([self](int64_t processed) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, processed] {
                if (self && processed > self->m_state.processedCount) {
                    self->m_state.processedCount = processed;
                    self->notify();
                }
            },
            Qt::QueuedConnection);
    });

    // Starting at the lowest value leaves no image ID out.
    int64_t cursor = std::numeric_limits<int64_t>::min();
    // Drafts carry over from page to page until a full batch is ready.
    std::vector<SearchIndexDraft> pending;
    std::vector<std::string> missing, unreadable;
    std::vector<std::pair<std::string, std::string>> failures;
    // Lives outside the loop, so a row of failures is counted across page borders.
    PredictionFailureStreak streak;
    bool reachedEnd = false;
    bool storeFailed = false;
    std::optional<StopReason> stop;
    while (!cancelled()) {
        // Waiting between pages means that no page is half done. If the wait ends with false, the
        // loop is left without a stop reason and without reaching the end, which counts as
        // cancelled.
        if (chainBlocker()) {
            const bool goOn = co_await waitWhileChainBlocked(token, generation);
            if (gone())
                co_return;
            if (!goOn)
                break;
        }
        auto reading = m_services.core.workPage(cursor, kPageLimit);
        const coreapi::SearchIndexWorkPage page = co_await reading;
        if (gone())
            co_return;
        if (!page.storeOk) {
            // Stopping here does not lose finished work: drafts in `pending` are still written
            // after the loop.
            stop = StopReason{"search_index_work_set_unreadable",
                              unreadableText(page.unreadableHalf, "What was already saved stays; it will try again.")};
            break;
        }
        // Only an empty page marks the end. A short page of, say, 120 items is followed by another
        // read.
        if (page.items.empty()) {
            reachedEnd = true;
            break;
        }
        // The next page is read from the last ID on, so photos skipped in this run are not met
        // again by it, although they stay on the to-do list.
        cursor = page.items.back().imageId;
        std::vector<SearchIndexWorkSnapshot> snapshots;
        for (const coreapi::SearchIndexWorkItem& item : page.items)
            snapshots.push_back({item.imageId, item.filePath, item.staleGeneration});
        auto processing = processPage(std::move(snapshots), counter, token, models, &scheduler);
        SearchIndexPageOutcome outcome = co_await processing;
        if (gone())
            co_return;
        totals.attempted += outcome.attempted;
        totals.embedded += int64_t(outcome.drafts.size());
        const int64_t pageDrafts = int64_t(outcome.drafts.size());
        std::move(outcome.drafts.begin(), outcome.drafts.end(), std::back_inserter(pending));
        missing.insert(missing.end(), outcome.missingThumbnailPaths.begin(), outcome.missingThumbnailPaths.end());
        unreadable.insert(unreadable.end(), outcome.unreadableThumbnailPaths.begin(), outcome.unreadableThumbnailPaths.end());
        failures.insert(failures.end(), outcome.embeddingFailures.begin(), outcome.embeddingFailures.end());
        // Brings the count up to date at once, without waiting for the queued progress calls.
        const int64_t processed = counter->publishNow();
        if (processed != m_state.processedCount || m_state.totalCount < processed) {
            m_state.processedCount = processed;
            // More photos can turn up than were counted at the start. The total is raised with
            // them, so progress never exceeds it: a total of 0 with 40 processed becomes 40.
            m_state.totalCount = std::max(m_state.totalCount, processed);
            notify();
        }
        // Both model checks come after the page's drafts were moved to `pending`, so what the
        // model managed before it failed is still saved.
        if (outcome.modelUnavailableReason) {
            stop = StopReason{"search_index_model_unavailable", std::string(kSearchUnavailableMessage) +
                                                                    " The search index stopped: " +
                                                                    *outcome.modelUnavailableReason + "."};
            break;
        }
        if (streak.add(outcome.predictionResults)) {
            stop = StopReason{"search_index_model_failing",
                              "The search model failed on 200 photos in a row, so the search index stopped."};
            break;
        }
        // With three pages of 4800 drafts, nothing is written after the second (9600); after the
        // third, 10000 of the 14400 are written and 4400 remain.
        while (pending.size() >= kBatchSize) {
            std::vector<SearchIndexDraft> batch(std::make_move_iterator(pending.begin()),
                                                std::make_move_iterator(pending.begin() + kBatchSize));
            pending.erase(pending.begin(), pending.begin() + kBatchSize);
            const std::optional<StopReason> failed = co_await writeBatch(std::move(batch), totals);
            if (gone())
                co_return;
            if (failed) {
                stop = failed;
                storeFailed = true;
                // After a refused write the remaining drafts are given up, and `storeFailed`
                // prevents the final write below. Their photos were not stored, so the next run
                // has to embed them again.
                pending.clear();
                break;
            }
        }
        if (storeFailed)
            break;
        const int64_t failedCount = int64_t(outcome.unreadableThumbnailPaths.size() + outcome.embeddingFailures.size());
        // The job receives this page's own figures, not the running totals; only the last argument
        // is the total for the whole run. A page that ended the loop above is not reported here.
        auto recording = m_services.core.updateJob(job->id, uint64_t(outcome.attempted), uint64_t(pageDrafts),
                                                   uint64_t(outcome.missingThumbnailPaths.size()), uint64_t(failedCount),
                                                   uint64_t(std::max<int64_t>(m_state.totalCount, 0)));
        co_await recording;
        if (gone())
            co_return;
    }

    // This also runs after a cancellation or a model failure, so photos already embedded need not
    // be done again.
    if (!storeFailed && !pending.empty()) {
        const std::optional<StopReason> failed = co_await writeBatch(std::move(pending), totals);
        if (gone())
            co_return;
        // The first reason is kept: a failed last write does not hide why the loop stopped.
        if (failed && !stop)
            stop = failed;
    }
    // Read once, so that the job status and the summary agree even if the token is cancelled
    // during the waits that follow.
    const bool wasCancelled = cancelled();
    if (!stop && reachedEnd && !wasCancelled) {
        auto recounting = m_services.core.workCount();
        const coreapi::SearchIndexWorkCount after = co_await recounting;
        if (gone())
            co_return;
        // What the list should still hold. With 3 missing, 1 unreadable, 4 rejected, 2 dropped, 20
        // marks submitted and 12 consumed, 20 - 12 - 4 - 2 leaves 2 marks otherwise unexplained,
        // so 3 + 1 + 4 + 2 = 10 are expected.
        const int64_t expectedOwed =
            int64_t(missing.size() + unreadable.size() + failures.size()) + totals.rejected +
            std::max<int64_t>(totals.marksSubmitted - totals.marksConsumed - totals.rejected - totals.dropped, 0);
        // More than expected means there is work this run did not account for, so another pass is
        // queued. A pass that is itself such a recheck does not queue one, or a count that never
        // settles would repeat passes without end.
        if (after.storeOk && !m_liveRunIsRecheckFollowUp && clampCount(after.remaining) > expectedOwed &&
            !m_followUpPassQueued) {
            m_followUpPassQueued = true;
            m_followUpIsRecheckOnly = true;
        }
    }
    const std::string status = stop ? "failed" : (reachedEnd && !wasCancelled) ? "completed" : "cancelled";
    auto finishing = m_services.core.finishJob(job->id, status, stop ? std::optional(stop->message) : std::nullopt);
    const std::optional<coreapi::AnalysisJob> finished = co_await finishing;
    if (gone())
        co_return;
    // The index itself is already saved, so a job that cannot be closed is only reported and does
    // not change the outcome.
    if (!finished)
        printLine("[WARN searchIndex] could not finalize analysis job " + std::to_string(job->id));

    std::vector<OperationLogEvent> events;
    for (const std::string& path : missing)
        events.push_back({OperationLogSeverity::warning, path, "search_index_thumbnail_missing",
                          "No cached thumbnail — skipped this run; it stays on the to-do list.", true});
    for (const std::string& path : unreadable)
        events.push_back({OperationLogSeverity::warning, path, "search_index_thumbnail_unreadable",
                          "The cached thumbnail could not be decoded — skipped this run.", true});
    for (const auto& [path, reason] : failures)
        events.push_back({OperationLogSeverity::error, path, "search_index_embedding_failed",
                          "The search model could not embed this photo: " + reason + ".", true});
    for (const std::string& remark : totals.storeRemarks)
        events.push_back({OperationLogSeverity::warning, std::nullopt, "search_index_records_rejected", remark, true});

    // Follows the same rule as the job status above; the two must be changed together.
    summary.outcome = stop ? SearchIndexRunOutcome::failed
                           : (!reachedEnd || wasCancelled) ? SearchIndexRunOutcome::cancelled
                                                           : SearchIndexRunOutcome::clean;
    // The total as raised during the run, not the first count.
    summary.candidateCount = m_state.totalCount;
    summary.attemptedCount = totals.attempted;
    summary.storedCount = totals.stored;
    summary.missingThumbnailCount = int64_t(missing.size());
    summary.unreadableThumbnailCount = int64_t(unreadable.size());
    summary.embeddingFailedCount = int64_t(failures.size());
    summary.droppedRemovedCount = totals.dropped;
    if (stop)
        summary.failureMessage = stop->message;
    // Named before the await: a conditional temporary inside a co_await argument is destroyed twice by GCC 12.
    std::optional<std::string> reasonCode;
    if (stop)
        reasonCode = stop->code;
    co_await finishRun(summary, logRun, std::move(reasonCode), true, std::move(events), startedAt);
}

// Ends a run in a fixed order: release the model, write the log, settle the saved scan's search
// step, publish the summary, reset the run's state, then announce completion or start the queued
// follow-up. The arguments are held by value because they must outlast the waits.
// `writesRunRecord` is false for runs that ended before any work was done; they skip the log but
// take all the other steps.
QCoro::Task<void> SearchIndexBuilder::finishRun(SearchIndexSummary summary, std::optional<int64_t> logRunID,
                                                std::optional<std::string> reasonCode, bool writesRunRecord,
                                                std::vector<OperationLogEvent> events,
                                                std::chrono::steady_clock::time_point startedAt)
{
    QPointer self(this);
    // Done first and on every path, so the model is not held while the log is written.
    if (m_services.models)
        m_services.models->releaseVisionModel();
    OperationLogRecorder* recorder = m_services.recorder;
    QPointer recorderGuard(recorder);
    if (writesRunRecord) {
        // The failure is appended after the events for single photos, so it closes the list. It
        // needs both a message and a code.
        if (summary.failureMessage && reasonCode)
            events.push_back({OperationLogSeverity::error, std::nullopt, *reasonCode, *summary.failureMessage, true});
        if (logRunID && recorderGuard) {
            // 2500 events go out as 1000, 1000 and 500. Each slice is awaited before the next one
            // is sent, which keeps their order.
            for (size_t first = 0; first < events.size(); first += kEventSlice) {
                std::vector<OperationLogEvent> slice(events.begin() + first,
                                                     events.begin() + std::min(events.size(), first + kEventSlice));
                co_await recorderGuard->appendOperationLogEvents(logRunID, std::move(slice));
                if (!self || !recorderGuard)
                    co_return;
            }
            auto counting = m_services.core.vectorCount();
            const coreapi::ImageEmbeddingCount stored = co_await counting;
            // Measuring the store reads the disk, so it runs on the blocking queue and not on this
            // thread.
            auto measuring = runOnBlockingMetadataQueue([] { return imageEmbeddingsOnDiskBytes(vectorStoreFolder()); });
            const std::optional<int64_t> bytes = co_await measuring;
            if (!self || !recorderGuard)
                co_return;
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
            // If the vector count cannot be read, it is passed as absent and not as 0.
            const std::string line = searchIndexSummaryLine(
                summary, stored.storeOk ? std::optional(stored.count) : std::nullopt, bytes, elapsed);
            co_await recorderGuard->finishOperationLogRun(
                logRunID, logOutcome(summary.outcome), summary.attemptedCount, summary.storedCount,
                summary.missingThumbnailCount, summary.unreadableThumbnailCount + summary.embeddingFailedCount, line);
            if (!self)
                co_return;
        }
    }

    const bool clean = summary.outcome == SearchIndexRunOutcome::clean;
    // A queued pass follows only a clean run. If the user paused in this session, it also needs a
    // request made by the user or a saved scan that allows resuming. `queued` is a parameter
    // because the second call comes after the member has been cleared.
    auto followUpWillRun = [&](bool queued) {
        return clean && queued &&
               (!m_pausedByUserThisSession || m_pendingRequestIsUserInitiated ||
                (m_services.savedScanAllowsExplicitResume && m_services.savedScanAllowsExplicitResume()));
    };
    // The saved scan waiting on this pass: a clean pass confirms its search step; otherwise the
    // step ends unfinished, unless the queued follow-up pass will settle it.
    if (clean && !m_followUpPassQueued && m_liveRunCanFinishSavedScan && !m_pausedByUserThisSession) {
        if (m_services.completeSearchStep) {
            const std::string message =
                "Search indexing finished. " + formattedCount(summary.storedCount) + " added to the index, " +
                formattedCount(summary.missingThumbnailCount + summary.unreadableThumbnailCount) +
                " with missing or unreadable thumbnails, " + formattedCount(summary.embeddingFailedCount) +
                " indexing failures.";
            co_await m_services.completeSearchStep(m_savedScanCompletionTicket, message);
            if (!self)
                co_return;
        }
    } else if (!followUpWillRun(m_followUpPassQueued)) {
        // The ticket of the queued request goes before the one this run was started with.
        const std::optional<SavedScanTicket> ticket =
            m_queuedSavedScanTicket ? m_queuedSavedScanTicket : m_savedScanCompletionTicket;
        if (ticket && m_services.endSearchStepOf)
            m_services.endSearchStepOf(*ticket, summary.outcome == SearchIndexRunOutcome::failed
                                                    ? summary.failureMessage.value_or(
                                                          "Search indexing stopped before finishing.")
                                                    : "Search indexing was paused.");
    }
    // Read only after the waits above, so a pass requested while the log was being written still
    // counts.
    const bool wasQueued = m_followUpPassQueued;
    m_followUpPassQueued = false;
    m_queuedSavedScanTicket.reset();
    const bool followUpRuns = followUpWillRun(wasQueued);
    // If a follow-up is to run, the hand-over waits for it; the branch below makes up for it when
    // that pass does not start.
    if (!followUpRuns && m_services.negativeDetectionHandOver)
        m_services.negativeDetectionHandOver();
    m_state.lastSummary = summary;
    logSearchIndexRunEnded(summary);
    if (m_services.recordProcessingResult)
        m_services.recordProcessingResult(summary);

    // A clean run without embedding failures leaves an earlier notice in place.
    if (summary.outcome == SearchIndexRunOutcome::failed && summary.failureMessage) {
        m_state.lastFailureNotice = summary.failureMessage;
    } else if (clean && summary.embeddingFailedCount >= 1) {
        m_state.lastFailureNotice = "The search index is built, but " + std::to_string(summary.embeddingFailedCount) +
                                    " photo" + (summary.embeddingFailedCount == 1 ? "" : "s") + " could not be indexed";
    }
    m_liveRunIsRecheckFollowUp = false;
    m_liveRunIsUserInitiated = false;
    m_state.isCancelling = false;
    m_state.pausedFor.reset();
    m_state.phase = SearchIndexPhase::idle;
    m_cancellationToken.reset();
    m_liveRunCanFinishSavedScan = false;
    m_savedScanCompletionTicket.reset();
    // From here on `gone()` is true for this run, so none of its coroutines can change the state
    // of a later one.
    ++m_runGeneration;
    // The builder must be idle before `start` is called below.
    setBuilding(false);
    notify();

    const QString outcome = outcomeToken(summary.outcome);
    // Only a clean run with nothing queued settles the owed pass and records the walked version.
    // The pass stays owed if a saved scan still awaits its search step.
    if (clean && !wasQueued) {
        m_pendingRequestIsUserInitiated = false;
        m_services.preferences.setBool(kSearchIndexPassPending,
                                       m_services.savedScanAwaitsSearch && m_services.savedScanAwaitsSearch());
        m_services.preferences.set(kSearchIndexWalkedVersion, std::string(kSearchWalkedVersion));
        refreshIndexOwed();
        emit searchIndexDidComplete(outcome);
    } else if (clean && !followUpRuns) {
        m_pendingRequestIsUserInitiated = false;
        m_followUpIsRecheckOnly = false;
        emit searchIndexDidComplete(outcome);
    } else if (clean) {
        // Copied before the reset, because `start` and the test after it still need to know who
        // asked.
        const bool requestWasUser = m_pendingRequestIsUserInitiated;
        m_pendingRequestIsUserInitiated = false;
        start(requestWasUser);
        // The follow-up is running or waiting for its turn, so completion is left to it and not
        // announced twice.
        if (m_state.isBuilding || m_state.isWaitingForChain || m_awaitingEditorAdmission || m_state.isRebuilding)
            co_return;
        if (requestWasUser || !m_services.holdsAutomaticSearch || !m_services.holdsAutomaticSearch()) {
            if (m_services.negativeDetectionHandOver)
                m_services.negativeDetectionHandOver();
            emit searchIndexDidComplete(outcome);
        }
    } else {
        // After a failed or cancelled run the owed-pass preference and the walked version stay as
        // they were, and the queued request is dropped.
        m_pendingRequestIsUserInitiated = false;
        m_followUpIsRecheckOnly = false;
        emit searchIndexDidComplete(outcome);
    }
}

}  // namespace ovelmere::search
