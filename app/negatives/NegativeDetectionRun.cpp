/*
 * Runs one detection pass over the photos that have a search vector. execute() counts the queue,
 * starts a single writer task, then walks the catalogue page by page behind an id cursor;
 * scorePage() turns a page into scored inputs and runLanes() analyses them while the writer takes
 * results from a stream. Lanes, writer and run share a locked channel that carries totals, cancel
 * and stop flags and pause requests. Between pages, and when the lanes ask for it, the run waits
 * until other passes are out of the way. Once the writer has started, the walk leaves through
 * end(), which closes the stream, finishes the job and writes the tally.
 */
#include "app/negatives/NegativeDetectionRun.h"

#include <algorithm>
#include <limits>
#include <variant>

#include "app/negatives/NegativeCancellableSleep.h"
#include "app/negatives/NegativeEngine.h"
#include "app/negatives/NegativeRunFinalization.h"
#include "app/negatives/NegativeVerdictWriter.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"

namespace ovelmere::negatives {
namespace {

// The queue count, the page query and the writer all take this one value, so they agree on which
// detector version the pass is for.
const std::string kDetectorVersion(editing::NegativeDetector::currentVersion);

double secondsSince(uint64_t start) { return millisecondsSince(start) / 1000.0; }

NegativeDetectionInput inputOf(const coreapi::NegativeDetectionCandidate& candidate, double score)
{
    return {.id = candidate.id,
            .filePath = candidate.filePath,
            .cameraMake = candidate.cameraMake,
            .cameraModel = candidate.cameraModel,
            .probeScore = score};
}

// How a page, or a pause, ended the walk.
enum class Next { goOn, cancelled, stopped };

// One run of one pass. Lives in runDetection's frame; main thread.
class DetectionRun {
public:
    DetectionRun(coreapi::AnalysisJob job, std::optional<std::vector<int64_t>> ids,
                 std::optional<int64_t> operationLogRunID, bool userInitiated, NegativeRunHooks hooks,
                 NegativeRunSettings settings, std::shared_ptr<AdmissionCancellationToken> task)
        : m_job(std::move(job)), m_ids(std::move(ids)), m_logRun(operationLogRunID), m_userInitiated(userInitiated),
          m_hooks(std::move(hooks)), m_settings(std::move(settings)), m_task(std::move(task))
    {
        // Loader and detector can be replaced through the settings; the built-in ones fill in
        // where none was given. runLanes() copies both into its lane group.
        if (!m_settings.loadThumbnail)
            m_settings.loadThumbnail = [](const std::string& path) {
                return ThumbnailCacheBuilder::loadCachedThumbnail(path);
            };
        if (!m_settings.detect)
            m_settings.detect = [](const platform::RgbImageView& image, const editing::NegativeDetectionMetadata& m) {
                return editing::NegativeDetector::detect(image, m);
            };
    }

    QCoro::Task<NegativeDetectionRunnerCompletion> execute();

private:
    // A run without a token counts as not cancelled. The job's own cancel request is a separate
    // signal, asked for through jobCancelRequested().
    bool taskCancelled() const { return m_task && m_task->isCancelled(); }
    BlockingPassMode mode() const { return m_userInitiated ? BlockingPassMode::userRun : BlockingPassMode::automatic; }
    std::optional<std::string> wording() const
    {
        // Without a hook nothing counts as being in the way, so the run doesn't pause between
        // pages and a pause that has begun ends at its first check.
        return m_hooks.blockingPassWording ? m_hooks.blockingPassWording(mode()) : std::nullopt;
    }
    // The progress is taken by value, so setting pausedFor leaves the caller's snapshot untouched.
    // Leaving out the second argument clears the paused state in what is published.
    void publish(NegativeDetectionRunnerProgress progress, std::optional<std::string> pausedFor = std::nullopt)
    {
        progress.pausedFor = std::move(pausedFor);
        if (m_hooks.progress)
            m_hooks.progress(progress);
    }
    void print(const std::string& line) const
    {
        if (m_hooks.print)
            m_hooks.print(line);
    }
    // Needs m_channel, which execute() creates after the first count.
    void stampIdle()
    {
        std::lock_guard guard(m_channel->lock);
        m_channel->idleCheck = uptimeNanoseconds();
    }
    QCoro::Task<NegativeDetectionQueueSize> count();
    void refreshTotal(const NegativeDetectionQueueSize& size);
    QCoro::Task<Next> pause(std::string wording, bool betweenPages);
    using Scored = std::variant<NegativeDetectionRunFailure, std::vector<NegativeDetectionInput>>;
    // Holds either a failure that ends the run or the inputs to analyse. An empty input list is
    // not a failure: it means no photo on the page could be scored, and the walk goes on.
    QCoro::Task<Scored> scorePage(std::vector<coreapi::NegativeDetectionCandidate> candidates);
    QCoro::Task<std::optional<NegativeDetectionRunFailure>> rescoreRemaining(std::shared_ptr<NegativeLaneGroup> group);
    QCoro::Task<Next> runLanes(std::vector<NegativeDetectionInput> inputs);
    QCoro::Task<NegativeDetectionRunnerCompletion> end();

    coreapi::AnalysisJob m_job;
    std::optional<std::vector<int64_t>> m_ids;
    std::optional<int64_t> m_logRun;
    bool m_userInitiated = false;
    NegativeRunHooks m_hooks;
    NegativeRunSettings m_settings;
    std::shared_ptr<AdmissionCancellationToken> m_task;

    // Taken at construction, so the wall time in the tally also covers the first queue count and
    // every pause.
    uint64_t m_runStart = uptimeNanoseconds();
    NegativeDetectionTimings m_timings{};
    NegativeDetectionContention m_contention{};
    // One probe serves all lane groups, which makes the reported peak that of the whole run and
    // not of a single page.
    std::shared_ptr<NegativeDetectionConcurrencyProbe> m_probe = std::make_shared<NegativeDetectionConcurrencyProbe>();
    std::shared_ptr<NegativeWritebackChannel> m_channel{};
    // The writer and the lane groups hold plain pointers to this stream, so it has to stay alive
    // until end() has awaited the writer.
    std::unique_ptr<NegativeWriterStream> m_stream = std::make_unique<NegativeWriterStream>();
    // Empty until execute() starts the writer. end() dereferences it unchecked and must not be
    // called before that.
    std::optional<QCoro::Task<NegativeWriterOutcome>> m_writer{};

    // Starts at the lowest 64-bit value so that no id is skipped on the first page.
    int64_t m_cursor = std::numeric_limits<int64_t>::min();
    uint64_t m_droppedSoFar = 0;
    uint64_t m_lastCountTime = 0;
    int m_probeWarnings = 0;
    // Photos whose vector gave no usable score, split by whether queueForReindex() accepted them.
    // A batch goes to one counter as a whole.
    uint64_t m_queued = 0;
    uint64_t m_notQueued = 0;
    int m_lanesUsed = 0;
    double m_longestAdmissionWait = 0;
    double m_writerWaitSeconds = 0;
    // Set when a page can't be fetched or scored. A failure of the writer arrives separately in
    // its outcome, and end() prefers this one.
    std::optional<NegativeDetectionRunFailure> m_failure{};
    bool m_cancelledOutright = false;  // by the job's cancel request or while paused
};

QCoro::Task<NegativeDetectionQueueSize> DetectionRun::count()
{
    const uint64_t start = uptimeNanoseconds();
    NegativeDetectionQueueSize size = co_await negativeQueueSize(m_job.analysisRunId, m_ids, m_hooks.print);
    m_timings.countQuery.add(millisecondsSince(start));
    co_return size;
}

// The total is what has been processed plus what still waits, less the rows dropped so far, which
// the walk has already passed. With 40 processed, 100 counted and 3 dropped it becomes 40 + 97 =
// 137. The subtraction stops at zero and the addition at the largest signed value, so neither can
// wrap.
void DetectionRun::refreshTotal(const NegativeDetectionQueueSize& size)
{
    const int64_t processed = m_channel->processedNow();
    const uint64_t remaining = size.withVector > m_droppedSoFar ? size.withVector - m_droppedSoFar : 0;
    const int64_t rest = clampedCount(remaining);
    const int64_t total = processed > std::numeric_limits<int64_t>::max() - rest
                              ? std::numeric_limits<int64_t>::max()
                              : processed + rest;
    std::lock_guard guard(m_channel->lock);
    m_channel->total = total;
}

QCoro::Task<Next> DetectionRun::pause(std::string wording, bool betweenPages)
{
    // This block counts the pause and notes its reason for pauses between pages. runLanes() passes
    // false, so those two fields stay as they are here, while the waiting time below is added in
    // both cases.
    if (betweenPages) {
        ++m_contention.pauseCount;
        m_contention.pausedFor.insert(wording);
    }
    const NegativeDetectionRunnerProgress snapshot = m_channel->progressSnapshot();
    const std::string job = std::to_string(m_job.id);
    print("[negative pause] paused while " + wording + " runs (job " + job + ")");
    publish(snapshot, wording);
    const uint64_t start = uptimeNanoseconds();
    std::string current = wording;
    Next next = Next::goOn;
    // The first round skips the sleep, so a blocker that has already gone costs no poll interval.
    // Later rounds sleep first, and an interrupted sleep counts as a cancel. Cancellation is
    // tested before the blocker, so a cancelled run doesn't resume just because the way became
    // free.
    for (bool first = true;; first = false) {
        if (!first && !co_await sleepUnlessCancelled(m_settings.pausePoll, m_task)) {
            next = Next::cancelled;
            break;
        }
        if (taskCancelled() || co_await jobCancelRequested(m_job.id)) {
            next = Next::cancelled;
            break;
        }
        const std::optional<std::string> now = this->wording();
        if (!now)
            break;
        // Another pass may take over while the run waits. The new reason is published once, and
        // the pause goes on without a "resumed" line in between.
        if (*now != current) {
            current = *now;
            publish(snapshot, current);
        }
    }
    const double waited = secondsSince(start);
    m_contention.chainWaitSeconds += waited;
    print(std::string("[negative pause] ") + (next == Next::goOn ? "resumed" : "stopped while paused") + " after " +
          oneDecimal(waited) + "s (job " + job + ")");
    // Publishing without a reason clears the paused state even after a cancel; otherwise the last
    // progress sent from here would still say paused.
    publish(snapshot, std::nullopt);
    // The job's cancel request leaves no trace in the token, so it is remembered here for end() to
    // report the run as cancelled.
    if (next == Next::cancelled)
        m_cancelledOutright = true;
    co_return next;
}

// Fetches the probe scores for one page and sorts the photos into those to analyse and those to
// reindex. The page must not be empty, because the failure path reads its first candidate.
QCoro::Task<DetectionRun::Scored> DetectionRun::scorePage(std::vector<coreapi::NegativeDetectionCandidate> candidates)
{
    std::vector<int64_t> ids;
    for (const auto& candidate : candidates)
        ids.push_back(candidate.id);
    const uint64_t start = uptimeNanoseconds();
    const coreapi::ImageEmbeddingProbeScores answer = co_await fetchProbeScores(ids, m_settings.probeWeights);
    m_timings.probeFetch.add(millisecondsSince(start));
    const std::optional<SplitProbeScores> split = splitProbeScores(answer.storeOk, candidates.size(), answer.scores);
    // No split means the answer as a whole can't be used, and the run ends. Single photos without
    // a score are handled further down and don't stop it.
    if (!split) {
        const std::string d = answer.error.value_or("the probe returned " + std::to_string(answer.scores.size()) +
                                                    " score(s) for " + std::to_string(candidates.size()) + " photo(s)");
        co_return NegativeDetectionRunFailure{
            .stage = "probe",
            .reasonCode = "negative_detection_vectors_unreadable",
            .diagnostic = "The search index could not be read for the photos to check (" + d +
                          "). Nothing was written for them.",
            .sourceFilePath = candidates.front().filePath};
    }
    // The answer was usable but came with an error. At most five such warnings are printed and
    // logged per run, so a damaged index doesn't flood the log; the photos are still queued beyond
    // that.
    if (answer.error && m_probeWarnings < 5) {
        print("[negative probe] " + *answer.error);
        if (m_hooks.appendEvents) {
            std::vector<OperationLogEvent> events{{.severity = OperationLogSeverity::warning,
                                                   .reasonCode = std::string("negative_detection_vector_unscorable"),
                                                   .message = *answer.error +
                                                              ". Those photos kept their earlier film-negative verdict.",
                                                   .readsFileFacts = true}};
            co_await m_hooks.appendEvents(m_logRun, std::move(events));
        }
        ++m_probeWarnings;
    }
    // The split returns positions in the page, not ids, so they are mapped back through the
    // candidates before queueing.
    if (!split->unscorable.empty()) {
        std::vector<int64_t> unscorable;
        for (size_t position : split->unscorable)
            unscorable.push_back(candidates[position].id);
        const bool queued = co_await queueForReindex(unscorable, m_hooks);
        (queued ? m_queued : m_notQueued) += unscorable.size();
    }
    // scores runs parallel to scorable, not to the page. If the middle one of ids 11, 12, 13 is
    // unscorable, scorable is 0, 2, and the inputs are 11 with scores[0] and 13 with scores[1].
    std::vector<NegativeDetectionInput> inputs;
    for (size_t i = 0; i < split->scorable.size(); ++i)
        inputs.push_back(inputOf(candidates[split->scorable[i]], split->scores[i]));
    co_return inputs;
}

// After a pause the vectors may have changed, so the inputs the lanes have not taken yet are
// scored again. Those before nextIndex are already handed out and stay as they are. Call it only
// while no lane is running, since it rewrites the group's input list.
QCoro::Task<std::optional<NegativeDetectionRunFailure>> DetectionRun::rescoreRemaining(
    std::shared_ptr<NegativeLaneGroup> group)
{
    std::vector<NegativeDetectionInput> remaining(group->inputs.begin() + static_cast<ptrdiff_t>(group->nextIndex),
                                                  group->inputs.end());
    if (remaining.empty())
        co_return std::nullopt;
    std::vector<int64_t> ids;
    for (const auto& input : remaining)
        ids.push_back(input.id);
    const coreapi::ImageEmbeddingProbeScores answer = co_await fetchProbeScores(ids, m_settings.probeWeights);
    const std::optional<SplitProbeScores> split = splitProbeScores(answer.storeOk, remaining.size(), answer.scores);
    if (!split)
        co_return NegativeDetectionRunFailure{
            .stage = "probe",
            .reasonCode = "negative_detection_vectors_unreadable",
            .diagnostic = "The search index could not be read again after a pause (" +
                          answer.error.value_or("no diagnostic") + "). Nothing more was written.",
            .sourceFilePath = remaining.front().filePath};
    if (!split->unscorable.empty()) {
        std::vector<int64_t> unscorable;
        for (size_t position : split->unscorable)
            unscorable.push_back(remaining[position].id);
        const bool queued = co_await queueForReindex(unscorable, m_hooks);
        (queued ? m_queued : m_notQueued) += unscorable.size();
    }
    // Cutting the list at nextIndex and appending the new inputs keeps the index valid. With 10
    // inputs, nextIndex 4 and one of the remaining 6 now unscorable, the list ends up with 4 + 5 =
    // 9 entries.
    group->inputs.resize(group->nextIndex);
    for (size_t i = 0; i < split->scorable.size(); ++i) {
        NegativeDetectionInput input = remaining[split->scorable[i]];
        input.probeScore = split->scores[i];
        group->inputs.push_back(std::move(input));
    }
    co_return std::nullopt;
}

// Analyses one page, in several rounds if the lanes stop for another pass. The same group is kept
// across rounds, so each round goes on from nextIndex.
QCoro::Task<Next> DetectionRun::runLanes(std::vector<NegativeDetectionInput> inputs)
{
    // At least one lane runs, and never more than there are inputs: 3 inputs under a limit of 8
    // give 3 lanes, and 20 inputs under a limit of 0 give 1.
    const int laneCount =
        std::min(std::max(static_cast<int>(inputs.size()), 1), std::max(m_settings.laneLimit ? m_settings.laneLimit() : 1, 1));
    m_lanesUsed = std::max(m_lanesUsed, laneCount);
    const uint64_t pageStart = uptimeNanoseconds();
    auto group = std::make_shared<NegativeLaneGroup>();
    group->inputs = std::move(inputs);
    group->probe = m_probe;
    group->jobID = m_job.id;
    group->channel = m_channel;
    group->laneCount = laneCount;
    // Contention, timings and writer are plain pointers into this run, which is why the lanes are
    // awaited below before anything here can go away.
    group->contention = &m_contention;
    group->timings = &m_timings;
    group->writer = m_stream.get();
    group->loadThumbnail = m_settings.loadThumbnail;
    group->detect = m_settings.detect;
    group->deadlineSeconds = m_settings.deadlineSeconds;
    group->slowAdmissionNotice = m_settings.slowAdmissionNotice;
    group->print = m_hooks.print;
    for (;;) {
        std::optional<uint64_t> handler;
        // Links the pass's token to the group's admission token for this round, so that a cancel
        // reaches lanes still waiting for admission. The observer captures the token itself and is
        // removed after the round; a further round registers a new one.
        if (m_task)
            handler = m_task->observe([token = group->admissionToken] { token->cancel(); });
        if (m_task && !handler)
            group->admissionToken->cancel();  // the pass was cancelled already
        co_await runDetectionLanes(group);
        if (handler)
            m_task->removeObserver(*handler);
        // The writer is drained before the channel flags are read and before any pause, so results
        // of this round don't sit in the stream while the run waits.
        co_await drainWriter(m_stream.get());
        m_longestAdmissionWait = std::max(m_longestAdmissionWait, group->longestAdmissionWait);
        // The group outlives the round, so its wait is reset as it is added; otherwise a second
        // round would count the first one's seconds again. The longest wait above is a maximum and
        // needs no reset.
        m_writerWaitSeconds += std::exchange(group->writerWaitSeconds, 0.0);

        // The overlap with another pass has two bounds: from its earliest start, and from when it
        // was noticed. If it started at 10 s, was noticed at 12 s and the lanes ended by 15 s, the
        // maximum grows by 5 s and the minimum by 3 s. Both marks are then cleared so that the
        // next overlap starts afresh.
        if (m_contention.overlapEarliestStart && m_contention.overlapDetectedAt) {
            const uint64_t now = uptimeNanoseconds();
            const auto since = [now](uint64_t t) { return now < t ? 0.0 : double(now - t) / 1e9; };
            m_contention.overlapMaxSeconds += since(*m_contention.overlapEarliestStart);
            m_contention.overlapMinSeconds += since(*m_contention.overlapDetectedAt);
            m_contention.overlapEarliestStart.reset();
            m_contention.overlapDetectedAt.reset();
        }
        bool cancelAsked = false, stop = false;
        {
            std::lock_guard guard(m_channel->lock);
            cancelAsked = m_channel->cancelAsked;
            stop = m_channel->stop;
        }
        // A pause request counts only if nothing has ended the run meanwhile; cancel and stop come
        // first.
        if (group->pauseReason && !cancelAsked && !stop && !taskCancelled()) {
            const std::string reason = *std::exchange(group->pauseReason, std::nullopt);
            if (co_await pause(reason, false) == Next::cancelled) {
                m_timings.pageAnalysis.add(millisecondsSince(pageStart));
                co_return Next::cancelled;
            }
            {
                // The old pause request and the stop flag must both be cleared before the next
                // round, or they would still stand when the lanes start again.
                std::lock_guard guard(m_channel->lock);
                m_channel->pause.reset();
                m_channel->idleCheck = uptimeNanoseconds();
            }
            group->stopFlag = false;
            if (std::optional<NegativeDetectionRunFailure> failure = co_await rescoreRemaining(group)) {
                m_failure = std::move(failure);
                co_return Next::stopped;
            }
            // Another round is needed only if inputs are left. If the lanes had taken them all, or
            // the rest lost their scores, the page ends here.
            if (group->inputs.size() > group->nextIndex)
                continue;
        }
        m_timings.pageAnalysis.add(millisecondsSince(pageStart));
        if (taskCancelled() || cancelAsked)
            co_return Next::cancelled;
        co_return stop ? Next::stopped : Next::goOn;
    }
}

// Order matters at the start: the count supplies the channel's first total, and the writer needs
// the channel. Even a run cancelled at once starts its writer, because end() waits for it.
QCoro::Task<NegativeDetectionRunnerCompletion> DetectionRun::execute()
{
    m_contention.lastIdleCheck = uptimeNanoseconds();
    const NegativeDetectionQueueSize initial = co_await count();
    m_channel = std::make_shared<NegativeWritebackChannel>(clampedCount(initial.withVector));
    m_lastCountTime = uptimeNanoseconds();
    // No lane or writer has the channel yet, so the total is read without the lock.
    co_await coreapi::updateAnalysisJobProgress(m_job.id, 0, 0, 0, 0, 0,
                                                static_cast<uint64_t>(std::max<int64_t>(m_channel->total, 0)));
    publish(m_channel->progressSnapshot());
    m_writer.emplace(runNegativeWriter(m_stream.get(),
                                       {.channel = m_channel,
                                        .jobID = m_job.id,
                                        .detectorVersion = kDetectorVersion,
                                        .analysisRunID = m_job.analysisRunId,
                                        .operationLogRunID = m_logRun,
                                        .hooks = m_hooks,
                                        .userInitiated = m_userInitiated,
                                        .writeResults = m_settings.writeResults}));
    if (taskCancelled())
        co_return co_await end();

    for (bool firstCycle = true;; firstCycle = false) {
        if (co_await jobCancelRequested(m_job.id)) {
            m_cancelledOutright = true;
            break;
        }
        {
            std::lock_guard guard(m_channel->lock);
            m_channel->pause.reset();
        }
        // Asked again on every cycle of a run the user started, before looking for passes in the
        // way.
        if (m_userInitiated && m_hooks.pauseAutomaticIndexBuilds)
            m_hooks.pauseAutomaticIndexBuilds();
        if (const std::optional<std::string> inTheWay = wording())
            if (co_await pause(*inTheWay, true) == Next::cancelled)
                break;
        stampIdle();
        // The first cycle skips the recount because the queue was counted just before the loop.
        // Later the total is refreshed only after the set interval, not on each page.
        if (!firstCycle && millisecondsSince(m_lastCountTime) >= m_settings.totalRefreshMilliseconds) {
            refreshTotal(co_await count());
            m_lastCountTime = uptimeNanoseconds();
        }

        const uint64_t fetchStart = uptimeNanoseconds();
        const coreapi::NegativeDetectionVectorCandidatePage page = co_await coreapi::negativeDetectionVectorCandidatePage(
            m_settings.pageLimit, m_cursor, kDetectorVersion, m_job.analysisRunId, kSearchModelName,
            kSearchModelVersion, kSearchPreprocessingVersion, m_ids);
        m_timings.pageFetch.add(millisecondsSince(fetchStart));
        if (!page.queryOk) {
            m_failure = NegativeDetectionRunFailure{
                .stage = "work_set",
                .reasonCode = "negative_detection_work_set_unreadable",
                .diagnostic = "The catalog could not produce the list of photos to check (" +
                              page.queryError.value_or("the catalog returned no diagnostic") +
                              "). Nothing was written."};
            break;
        }
        m_droppedSoFar += page.droppedRows;
        // The cursor never moves back, so a page that reports a lower id can't make the walk
        // repeat photos. Photos that got no result are passed by in the same way.
        m_cursor = std::max(m_cursor, page.nextAfterImageId);
        if (page.droppedRows > 0) {
            int64_t total = 0;
            {
                std::lock_guard guard(m_channel->lock);
                const int64_t dropped = clampedCount(page.droppedRows);
                m_channel->workSetFailed =
                    m_channel->workSetFailed > std::numeric_limits<int64_t>::max() - dropped
                        ? std::numeric_limits<int64_t>::max()
                        : m_channel->workSetFailed + dropped;
                total = m_channel->total;
            }
            // Reports this page's dropped rows, not the running sum, to the job, together with the
            // current total.
            co_await coreapi::updateAnalysisJobProgress(m_job.id, page.droppedRows, 0, 0, page.droppedRows, 0,
                                                        static_cast<uint64_t>(std::max<int64_t>(total, 0)));
        }
        if (!page.candidates.empty()) {
            Scored scored = co_await scorePage(page.candidates);
            if (auto* failure = std::get_if<NegativeDetectionRunFailure>(&scored)) {
                m_failure = std::move(*failure);
                break;
            }
            auto& inputs = std::get<std::vector<NegativeDetectionInput>>(scored);
            // Every photo on the page was unscorable. Later pages may still hold usable ones, so
            // the walk continues behind the cursor.
            if (inputs.empty()) {
                if (taskCancelled())
                    break;
                continue;
            }
            // Cancelled and stopped both end the walk here. Which of them the job reports is
            // settled in end() from the flags and the failures.
            if (co_await runLanes(std::move(inputs)) != Next::goOn)
                break;
            continue;
        }
        // A page can come back without candidates because all its rows were dropped. That is not
        // the end of the queue; only a page with neither candidates nor dropped rows is.
        if (page.droppedRows > 0) {
            if (taskCancelled())
                break;
            continue;
        }
        refreshTotal(co_await count());
        break;
    }
    co_return co_await end();
}

// Closes the run after a full walk, a cancel or a failure alike. The job is finished only once the
// writer's outcome is known, because a late write failure still changes its status.
QCoro::Task<NegativeDetectionRunnerCompletion> DetectionRun::end()
{
    bool cancelAsked = false;
    {
        std::lock_guard guard(m_channel->lock);
        cancelAsked = m_channel->cancelAsked;
    }
    const bool wasCancelled = m_cancelledOutright || taskCancelled() || cancelAsked;
    // The stream has to be finished before the writer is awaited, as no more results will come and
    // the writer is waited for to its end.
    m_stream->finish();
    NegativeWriterOutcome outcome = co_await *m_writer;
    std::optional<NegativeDetectionRunFailure> failure = m_failure ? m_failure : outcome.failure;

    // A failure outranks a cancel: a run that was cancelled and also failed is recorded as
    // "failed", with the diagnostic as its last error.
    const std::string status = failure ? std::string("failed") : std::string(wasCancelled ? "cancelled" : "completed");
    const std::optional<std::string> lastError = failure ? std::optional<std::string>(failure->diagnostic) : std::nullopt;
    const std::optional<coreapi::AnalysisJob> finished = co_await coreapi::finishAnalysisJob(m_job.id, status, lastError);

    NegativeRunTallyInputs tally;
    tally.jobID = m_job.id;
    tally.jobFinished = finished.has_value();
    tally.outcome = std::move(outcome);
    tally.droppedRows = m_droppedSoFar;
    tally.queued = m_queued;
    tally.notQueued = m_notQueued;
    tally.failure = std::move(failure);
    tally.wasCancelled = wasCancelled;
    {
        // Read after the writer has ended, so its last changes to the channel are included.
        std::lock_guard guard(m_channel->lock);
        tally.total = m_channel->total;
        tally.maxPending = m_channel->maxPending;
    }
    tally.pageStatistics = m_timings.pageAnalysis;
    tally.lanesUsed = m_lanesUsed;
    tally.timings = m_timings;
    tally.longestAdmissionWait = m_longestAdmissionWait;
    tally.writerWaitSeconds = m_writerWaitSeconds;
    tally.peakSimultaneous = m_probe->peakNow();
    tally.contention = m_contention;
    tally.wallSeconds = secondsSince(m_runStart);
    tally.deadlineSeconds = m_settings.deadlineSeconds;

    if (std::vector<OperationLogEvent> events = closingEvents(tally); !events.empty() && m_hooks.appendEvents)
        co_await m_hooks.appendEvents(m_logRun, std::move(events));
    const std::string line = tallyLine(tally);
    print(line);
    if (m_hooks.appendEvents) {
        std::vector<OperationLogEvent> tallyEvent{{.severity = OperationLogSeverity::info,
                                                   .reasonCode = std::string("negative_detection_tally"),
                                                   .message = line,
                                                   .readsFileFacts = true}};
        co_await m_hooks.appendEvents(m_logRun, std::move(tallyEvent));
    }
    co_return assembleCompletion(tally);
}

}  // namespace

// A failed count is not thrown: it is printed if there is a printer, and returned with queryOk
// false and the error text.
QCoro::Task<NegativeDetectionQueueSize> negativeQueueSize(std::optional<std::string> analysisRunID,
                                                          std::optional<std::vector<int64_t>> ids,
                                                          std::function<void(const std::string&)> print)
{
    const coreapi::NegativeDetectionVectorWorkCount count = co_await coreapi::negativeDetectionVectorCandidateCount(
        kDetectorVersion, analysisRunID.value_or(""), kSearchModelName, kSearchModelVersion,
        kSearchPreprocessingVersion, std::move(ids));
    if (!count.queryOk && print)
        print("[negative queue] the film-negative queue could not be counted: " +
              count.queryError.value_or("no diagnostic"));
    co_return NegativeDetectionQueueSize{.queryOk = count.queryOk,
                                         .queryError = count.queryError,
                                         .withVector = count.withVector,
                                         .withoutVector = count.withoutVector,
                                         .withoutVectorUnchecked = count.withoutVectorUnchecked,
                                         .withoutVectorStale = count.withoutVectorStale};
}

// The arguments are taken by value because the coroutine outlives the call that starts it. The
// frame holds the run until execute() is done, since its coroutines and the lane groups point into
// that object.
QCoro::Task<NegativeDetectionRunnerCompletion> runDetection(coreapi::AnalysisJob job,
                                                            std::optional<std::vector<int64_t>> ids,
                                                            std::optional<int64_t> operationLogRunID,
                                                            bool userInitiated, NegativeRunHooks hooks,
                                                            NegativeRunSettings settings,
                                                            std::shared_ptr<AdmissionCancellationToken> task)
{
    auto run = std::make_shared<DetectionRun>(std::move(job), std::move(ids), operationLogRunID, userInitiated,
                                              std::move(hooks), std::move(settings), std::move(task));
    co_return co_await run->execute();
}

}  // namespace ovelmere::negatives
