/*
 * Merges two sources that can cross each other: catalogue reads, which answer after a suspension,
 * and live culling samples, which arrive through the notifier in between. A change notification
 * leads through scheduleReload() to reload(), which publishes the runs, drops a selection that is
 * no longer shown and then loads the first page of events. A progress message goes to
 * applyProgress(), which edits the run row and its sample event in place without a read. Each read
 * remembers the sample known when it began, so that a sample arriving during the wait can be put
 * back over the older answer.
 */
#include "app/operationlog/records/OperationLogViewerModel.h"

#include <algorithm>

#include <QPointer>
#include <QTimer>

#include "app/operationlog/records/OperationLogFormatting.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {
namespace {

// Both the finish time and the outcome must be absent. This keeps a late sample from overwriting
// the final counts and summary of a run that has ended.
bool isOpenCullingRun(const coreapi::OperationLogRun& run)
{
    return !run.finishedAt && !run.outcome && run.kind == "intelligent_culling";
}

// Works on a copy, so the caller can compare the result with the listed run before announcing a
// change. A missing summary marks the first sample: a run listed with 3 entries becomes 4, and the
// next sample leaves it at 4 because the summary is now set.
coreapi::OperationLogRun patched(coreapi::OperationLogRun run, const coreapi::CullingSample& sample)
{
    if (!run.summary)
        ++run.entryCount;  // the sample event itself, not yet counted by the listing
    run.summary = cullingProgressLine(sample).toStdString();
    run.totalCount = sample.focusTotal;
    run.succeededCount = sample.analyzed;
    run.skippedCount = sample.skipped;
    run.failedCount = sample.failed;
    return run;
}

}  // namespace

OperationLogCatalogueReads OperationLogCatalogueReads::core()
{
    return {
        .listRuns = [](uint32_t limit) { return coreapi::listOperationLogs(limit); },
        .entries = [](int64_t runId, std::optional<std::string> severity, uint32_t limit,
                      uint32_t offset) { return coreapi::operationLogEntries(runId, std::move(severity), limit, offset); },
        .clearFinished = [] { return coreapi::clearFinishedOperationLog(); },
    };
}

// Neither reads nor connects anything: the lists stay empty until a load runs, and notifications
// are missed until startObserving(). The notifier is kept by reference and must still exist when
// observing starts.
OperationLogViewerModel::OperationLogViewerModel(OperationLogNotifier& notifier, OperationLogCatalogueReads reads,
                                                 CurationLeaseHooks curation, QObject* parent)
    : QObject(parent)
    , m_notifier(notifier)
    , m_reads(std::move(reads))
    , m_curation(std::move(curation))
{
}

OperationLogViewerModel::~OperationLogViewerModel()
{
    stopObserving();
}

std::vector<coreapi::OperationLogRun> OperationLogViewerModel::visibleRuns() const
{
    if (!m_kindFilter)
        return m_runs;
    std::vector<coreapi::OperationLogRun> visible;
    std::copy_if(m_runs.begin(), m_runs.end(), std::back_inserter(visible),
                 [this](const coreapi::OperationLogRun& run) { return run.kind == *m_kindFilter; });
    return visible;
}

// Looks at all listed runs, not just those the kind filter shows, so the other kinds stay on offer
// while a filter is set. Kinds listed as A, B, A give A, B.
std::vector<std::string> OperationLogViewerModel::availableKinds() const
{
    std::vector<std::string> kinds;
    for (const coreapi::OperationLogRun& run : m_runs)
        if (std::find(kinds.begin(), kinds.end(), run.kind) == kinds.end())
            kinds.push_back(run.kind);
    return kinds;
}

// Also empty when the selected run is not in the list at all, for example after it was removed or
// fell beyond the list limit. dropSelectionIfHidden() relies on this to clear such a selection.
std::optional<coreapi::OperationLogRun> OperationLogViewerModel::selectedVisibleRun() const
{
    if (!m_selectedRunId)
        return std::nullopt;
    for (const coreapi::OperationLogRun& run : m_runs)
        if (run.id == *m_selectedRunId && (!m_kindFilter || run.kind == *m_kindFilter))
            return run;
    return std::nullopt;
}

void OperationLogViewerModel::startEntriesLoad()
{
    // A page still on its way for the old value can never publish, and Load More refuses to start.
    m_entriesRequest.reset();
    loadEntries();
}

void OperationLogViewerModel::setSelectedRunId(std::optional<int64_t> runId)
{
    if (runId == m_selectedRunId)
        return;
    m_selectedRunId = runId;
    emit selectionChanged();
    startEntriesLoad();
}

void OperationLogViewerModel::setSeverityFilter(std::optional<std::string> severity)
{
    if (severity == m_severityFilter)
        return;
    m_severityFilter = std::move(severity);
    emit filtersChanged();
    startEntriesLoad();
}

void OperationLogViewerModel::setKindFilter(std::optional<std::string> kind)
{
    if (kind == m_kindFilter)
        return;
    m_kindFilter = std::move(kind);
    emit filtersChanged();
    emit runsChanged();  // the visible runs changed
    dropSelectionIfHidden();
}

void OperationLogViewerModel::dropSelectionIfHidden()
{
    if (m_selectedRunId && !selectedVisibleRun())
        setSelectedRunId(std::nullopt);
}

void OperationLogViewerModel::setRuns(std::vector<coreapi::OperationLogRun> runs)
{
    if (runs == m_runs)
        return;
    m_runs = std::move(runs);
    emit runsChanged();
}

void OperationLogViewerModel::setEntries(std::vector<coreapi::OperationLogEntryRecord> entries)
{
    if (entries == m_entries)
        return;
    m_entries = std::move(entries);
    emit entriesChanged();
}

void OperationLogViewerModel::setCanLoadMore(bool canLoadMore)
{
    if (canLoadMore == m_canLoadMoreEntries)
        return;
    m_canLoadMoreEntries = canLoadMore;
    emit canLoadMoreEntriesChanged();
}

std::optional<coreapi::CullingSample> OperationLogViewerModel::latestSample() const
{
    return m_latestProgress ? std::optional(m_latestProgress->sample) : std::nullopt;
}

// Does nothing when already connected; a second pair of connections would handle every
// notification twice.
void OperationLogViewerModel::startObserving()
{
    if (m_changeObserver)
        return;
    m_changeObserver = connect(&m_notifier, &OperationLogNotifier::operationLogDidChange, this,
                               &OperationLogViewerModel::scheduleReload);
    m_progressObserver = connect(&m_notifier, &OperationLogNotifier::operationLogProgressDidChange, this,
                                 &OperationLogViewerModel::applyProgress);
}

// Can be called without a prior start, since disconnecting an empty connection does nothing. Loads
// under way are not cancelled and may still publish. With the latest sample forgotten, their
// answers are taken as read.
void OperationLogViewerModel::stopObserving()
{
    disconnect(m_changeObserver);
    disconnect(m_progressObserver);
    m_changeObserver = {};
    m_progressObserver = {};
    m_latestProgress.reset();
}

// Runs from the event loop, after the notifying code has returned. Several notifications queue
// several reloads, of which only the newest publishes; the timer's context object drops the call
// if the model is destroyed first.
void OperationLogViewerModel::scheduleReload()
{
    QTimer::singleShot(0, this, [this] { reload(); });
}

// Fetches the list at most twice. When a sample arrived during the first fetch and the answer does
// not show it, a second fetch usually brings it. If yet another sample overtakes the second one,
// it is patched in by hand, so steady sampling cannot keep the loop going.
QCoro::Task<void> OperationLogViewerModel::reload()
{
    QPointer self(this);
    const Token token = newToken();
    m_runsRequest = token;
    std::optional<coreapi::CullingSample> before = latestSample();
    bool retryAllowed = true;
    std::vector<coreapi::OperationLogRun> fetched;
    while (true) {
        auto listing = m_reads.listRuns(runsListLimit);
        fetched = co_await std::move(listing);
        if (!self || m_runsRequest != token)
            co_return;  // a later reload owns the list
        // The sample has not moved since this fetch began, so the answer is at least as recent as
        // anything known here.
        if (!m_latestProgress || before == m_latestProgress->sample)
            break;
        const OperationLogProgressChange latest = *m_latestProgress;
        const auto run = std::find_if(fetched.begin(), fetched.end(), [&](const coreapi::OperationLogRun& candidate) {
            return candidate.id == latest.runID && isOpenCullingRun(candidate);
        });
        if (run == fetched.end() || run->summary == cullingProgressLine(latest.sample).toStdString())
            break;
        if (retryAllowed) {
            retryAllowed = false;
            // The second fetch starts after this sample, so only a still newer one counts as
            // having overtaken it.
            before = latest.sample;
            continue;
        }
        *run = patched(*run, latest.sample);
        break;
    }
    setRuns(std::move(fetched));
    // An empty request means no reload is pending, which applyProgress() checks before it keeps a
    // sample for an unlisted run. An older reload still waiting also fails its check, as its token
    // never equals an empty value.
    m_runsRequest.reset();
    dropSelectionIfHidden();
    co_await loadEntries();
}

// Always reads from offset 0 and replaces the events. Taking the new token first also blocks Load
// More until this page has landed, because m_loadedPage still holds an older one.
QCoro::Task<void> OperationLogViewerModel::loadEntries()
{
    QPointer self(this);
    const Token token = newToken();
    m_entriesRequest = token;
    if (!m_selectedRunId) {
        setEntries({});
        setCanLoadMore(false);
        co_return;
    }
    const std::optional<coreapi::CullingSample> before = latestSample();
    auto reading = m_reads.entries(*m_selectedRunId, m_severityFilter, entryPageSize, 0);
    std::vector<coreapi::OperationLogEntryRecord> page = co_await std::move(reading);
    if (!self || m_entriesRequest != token)
        co_return;
    // A full page only suggests that more follow. With exactly 1,000 events, the reads at offsets
    // 0 and 500 are full, and the one at 1,000 comes back empty and ends the paging.
    const bool full = page.size() == entryPageSize;
    setEntries(std::move(page));
    m_loadedPage = token;
    setCanLoadMore(full);
    reapplyLatestProgress(before);
}

// Needs the newest first page to be in place, and takes no token of its own. Two overlapping calls
// therefore share token and offset: once the first has appended, the size no longer matches and
// the second is dropped, so no event appears twice.
QCoro::Task<void> OperationLogViewerModel::loadMoreEntries()
{
    if (!m_selectedRunId || !m_canLoadMoreEntries || !m_loadedPage || m_entriesRequest != m_loadedPage)
        co_return;
    QPointer self(this);
    const size_t offset = m_entries.size();
    const Token pageToken = *m_loadedPage;
    const std::optional<coreapi::CullingSample> before = latestSample();
    auto reading = m_reads.entries(*m_selectedRunId, m_severityFilter, entryPageSize, uint32_t(offset));
    std::vector<coreapi::OperationLogEntryRecord> page = co_await std::move(reading);
    // Dropped after a reset or a new first page, or when another page was appended meanwhile.
    if (!self || m_entriesRequest != pageToken || m_entries.size() != offset)
        co_return;
    const bool full = page.size() == entryPageSize;
    if (!page.empty()) {
        m_entries.insert(m_entries.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
        emit entriesChanged();
    }
    setCanLoadMore(full);
    reapplyLatestProgress(before);
}

// A refused claim returns before anything is read or released. Once granted, the claim is held
// through the clear and the reload that follows.
QCoro::Task<void> OperationLogViewerModel::clearHistory()
{
    if (m_curation.claim && !m_curation.claim())
        co_return;
    // After each wait the model may be gone. Its hooks would go with it, hence the local copy of
    // the release function, which lives in the coroutine itself.
    QPointer self(this);
    // The claim is released even when the window's model went while the clear ran.
    const std::function<void()> release = m_curation.release;
    auto clearing = m_reads.clearFinished();
    co_await std::move(clearing);
    if (self) {
        setSelectedRunId(std::nullopt);
        co_await reload();
    }
    if (release)
        release();
}

// Takes a sample only if it moves the shown state forward. Within one analysis it must name the
// same event and be later than the last one, or be an identical repeat: after a sample at 2000,
// one at 1000 or a different one at 2000 is dropped. A different run or analysis skips this
// comparison.
void OperationLogViewerModel::applyProgress(const OperationLogProgressChange& change)
{
    if (m_latestProgress && m_latestProgress->runID == change.runID
        && m_latestProgress->sample.analysisRunId == change.sample.analysisRunId) {
        if (change.entryID != m_latestProgress->entryID)
            return;
        if (change.sample.sampledAtMillis <= m_latestProgress->sample.sampledAtMillis
            && change.sample != m_latestProgress->sample)
            return;
    }
    const auto run = std::find_if(m_runs.begin(), m_runs.end(),
                                  [&](const coreapi::OperationLogRun& candidate) { return candidate.id == change.runID; });
    if (run == m_runs.end()) {
        if (m_runsRequest)  // a reload on its way may bring the run; its reconciliation patches it
            m_latestProgress = change;
        return;
    }
    if (!isOpenCullingRun(*run))
        return;
    // False means the loaded event is already ahead of this sample, so neither the run row nor the
    // latest progress may go back to it.
    if (!applyProgressToEntries(change, cullingProgressLine(change.sample)))
        return;
    m_latestProgress = change;
    coreapi::OperationLogRun updated = patched(*run, change.sample);
    if (updated == *run)
        return;
    *run = std::move(updated);
    emit runsChanged();
}

// Answers false only when the loaded event is later than the sample, or equally late with another
// message. An event that is filtered out, not loaded or already equal answers true, since nothing
// there speaks against the sample.
bool OperationLogViewerModel::applyProgressToEntries(const OperationLogProgressChange& change, const QString& line)
{
    if (m_selectedRunId != change.runID || (m_severityFilter && *m_severityFilter != "info"))
        return true;
    // The run is checked too, because after a change of selection the previous run's events stay
    // in the list until the new page lands.
    const auto entry = std::find_if(m_entries.begin(), m_entries.end(), [&](const coreapi::OperationLogEntryRecord& e) {
        return e.id == change.entryID && e.runId == *m_selectedRunId && e.reasonCode == "culling_sample";
    });
    if (entry == m_entries.end())
        return true;
    const std::string sampled = storedTimeText(change.sample.sampledAtMillis);
    const std::string message = line.toStdString();
    // Both are stored time texts, so comparing them as texts follows time.
    if (entry->createdAt > sampled || (entry->createdAt == sampled && entry->message != message))
        return false;
    if (entry->message == message && entry->createdAt == sampled)
        return true;
    entry->message = message;
    entry->createdAt = sampled;
    emit entriesChanged();
    return true;
}

// Repairs the sample event after a page was read: a sample that arrived during the wait changed
// the old list, and the page may hold the older text. It skips samples already known when the read
// began, other runs and runs that have ended.
void OperationLogViewerModel::reapplyLatestProgress(const std::optional<coreapi::CullingSample>& before)
{
    if (!m_latestProgress || before == m_latestProgress->sample || m_selectedRunId != m_latestProgress->runID)
        return;
    const auto run = std::find_if(m_runs.begin(), m_runs.end(), [&](const coreapi::OperationLogRun& candidate) {
        return candidate.id == m_latestProgress->runID;
    });
    if (run == m_runs.end() || !isOpenCullingRun(*run))
        return;
    const OperationLogProgressChange latest = *m_latestProgress;
    applyProgressToEntries(latest, cullingProgressLine(latest.sample));
}

}  // namespace ovelmere
