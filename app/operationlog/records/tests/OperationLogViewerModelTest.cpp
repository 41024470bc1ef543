/*
 * Exercises OperationLogViewerModel against an in-memory catalogue shared by pointer between each
 * test and the model. The fake's reads sleep before they answer, so a test either waits for the
 * task it started with QCoro::waitFor or, for work that a setter or a notice starts, pumps the
 * event loop until the model shows the expected state. Tests edit the fake's runs and entries
 * directly, then trigger a reload, selection, filter, notice or clear and check what the model
 * publishes. The fake and the notifier must outlive the models built on them.
 */
#include "app/operationlog/records/OperationLogViewerModel.h"

#include <map>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/operationlog/records/OperationLogFormatting.h"
#include "app/operationlog/records/OperationLogNotifier.h"

using namespace ovelmere;

namespace {

using Runs = std::vector<coreapi::OperationLogRun>;
using Entries = std::vector<coreapi::OperationLogEntryRecord>;

// A catalogue in memory whose answers can be held back per run.
struct FakeLog {
    Runs runs;
    std::map<int64_t, Entries> entries;
    std::map<int64_t, int> delayMs;
    int listings = 0;
    int clears = 0;
    int clearDelayMs = 0;
};

QCoro::Task<Runs> listRuns(FakeLog* log, uint32_t limit)
{
    // Counted before the first wait, so a listing that has started counts even if its answer is
    // never used.
    ++log->listings;
    // Even a prompt answer arrives through the event loop, as a later step and not inside the
    // call.
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    // The limit is clamped to the list, since a larger one would move the end iterator past the
    // last run.
    co_return Runs(log->runs.begin(), log->runs.begin() + long(std::min<size_t>(limit, log->runs.size())));
}

// The arguments are taken by value, so they live in the coroutine frame across the sleep; only the
// log must be kept alive by the caller.
QCoro::Task<Entries> entries(FakeLog* log, int64_t runId, std::optional<std::string> severity, uint32_t limit,
                             uint32_t offset)
{
    // operator[] gives an unlisted run a delay of 0, so it answers after 1 ms.
    co_await QCoro::sleepFor(std::chrono::milliseconds(1 + log->delayMs[runId]));
    Entries matching;
    for (const coreapi::OperationLogEntryRecord& entry : log->entries[runId])
        if (!severity || entry.severity == *severity)
            matching.push_back(entry);
    // Both ends are clamped: with 1234 matches, offset 1000 and limit 500 the page is 1000 to
    // 1234, so 234 entries, and an offset past the end gives an empty page.
    const size_t first = std::min<size_t>(offset, matching.size());
    const size_t last = std::min<size_t>(first + limit, matching.size());
    co_return Entries(matching.begin() + long(first), matching.begin() + long(last));
}

QCoro::Task<bool> clearFinished(FakeLog* log)
{
    // A clear that the model refuses never gets here, which lets a test tell refusal from a clear
    // that found nothing.
    ++log->clears;
    if (log->clearDelayMs > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(log->clearDelayMs));
    // A run counts as finished once it has an outcome of whatever kind, "failed" included.
    std::erase_if(log->runs, [](const coreapi::OperationLogRun& run) { return run.outcome.has_value(); });
    co_return true;
}

OperationLogCatalogueReads readsOf(FakeLog* log)
{
    // The lambdas are plain functions that hand the pointer to a free coroutine as an argument, so
    // nothing reads a lambda's captures after a suspension.
    return {.listRuns = [log](uint32_t limit) { return listRuns(log, limit); },
            .entries = [log](int64_t runId, std::optional<std::string> severity, uint32_t limit,
                             uint32_t offset) { return entries(log, runId, std::move(severity), limit, offset); },
            .clearFinished = [log] { return clearFinished(log); }};
}

coreapi::OperationLogRun run(int64_t id, std::string kind, std::optional<std::string> outcome = "completed")
{
    // Braced initialisers are evaluated in order, so finishedAt tests the outcome before the last
    // member moves it away. A nullopt outcome makes an open run with no finish time.
    return {.id = id, .kind = std::move(kind), .startedAt = "2026-03-04 17:05:09",
            .finishedAt = outcome ? std::optional<std::string>("2026-03-04 17:06:00") : std::nullopt,
            .outcome = std::move(outcome)};
}

Entries numbered(int64_t runId, size_t count, int64_t firstId = 1)
{
    Entries list;
    // Severities alternate starting with "error", so two entries hold one error and one info. Ids
    // rise by one from firstId.
    for (size_t index = 0; index < count; ++index)
        list.push_back({.id = firstId + int64_t(index), .runId = runId, .severity = index % 2 ? "info" : "error",
                        .reasonCode = "event", .message = "m", .createdAt = "2026-03-04 17:05:10"});
    return list;
}

// Runs the event loop until `done` holds or a generous time has passed.
template <typename Condition>
bool settleUntil(Condition done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // The condition is asked once more, so a timeout returns false and fails the test's assertion
    // instead of hanging it.
    return done();
}

// Pumps the loop for a fixed time, for checks that something does not happen, which settleUntil
// cannot show.
void settle(int ms = 60)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// Member order matters: the model is built from the log and the notifier, so it is declared last
// and destroyed first.
class ViewerModel : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ovelmere::testing::ensureApplication();
    }

    FakeLog m_log;
    OperationLogNotifier m_notifier;
    OperationLogViewerModel m_model{m_notifier, readsOf(&m_log)};
};

// Only the ids, the time, the analysed count and the analysis vary; the total of 100, 1 skipped
// and 2 failed are fixed, so two calls with equal arguments give identical samples.
OperationLogProgressChange change(int64_t runId, int64_t entryId, int64_t millis, uint64_t analyzed,
                                  std::string analysis = "analysis-1")
{
    return {.runID = runId, .entryID = entryId,
            .sample = {.analysisRunId = std::move(analysis), .stage = "Focus", .sampledAtMillis = millis,
                       .focusTotal = 100, .examined = analyzed, .analyzed = analyzed, .skipped = 1, .failed = 2}};
}

}  // namespace

TEST_F(ViewerModel, WithoutRunsEverythingIsEmpty)
{
    QCoro::waitFor(m_model.reload());
    EXPECT_TRUE(m_model.visibleRuns().empty());
    EXPECT_TRUE(m_model.availableKinds().empty());
    // Loading with no run selected must finish quietly and leave no further page on offer.
    QCoro::waitFor(m_model.loadEntries());
    EXPECT_TRUE(m_model.entries().empty());
    EXPECT_FALSE(m_model.canLoadMoreEntries());
}

TEST_F(ViewerModel, LoadsEventsInPagesOf500)
{
    struct Case { size_t events; std::vector<size_t> afterEachLoad; };
    // A full page cannot show that it is the last one, so exactly 500 events still offer another
    // load, which adds nothing and ends the paging. 499 ends at once.
    const Case cases[] = {{499, {499}}, {500, {500, 500}}, {1234, {500, 1000, 1234}}};
    int64_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.events);
        ++id;
        // Runs are listed newest first, so the new one goes to the front.
        m_log.runs.insert(m_log.runs.begin(), run(id, "copy"));
        m_log.entries[id] = numbered(id, c.events);
        QCoro::waitFor(m_model.reload());
        m_model.setSelectedRunId(id);
        // The size alone would not do: the second and third cases both start with 500 entries, so
        // the run id tells the new page from the previous run's.
        ASSERT_TRUE(settleUntil([&] {
            return m_model.entries().size() == c.afterEachLoad[0] && m_model.entries()[0].runId == id;
        }));
        for (size_t load = 1; load < c.afterEachLoad.size(); ++load) {
            EXPECT_TRUE(m_model.canLoadMoreEntries());
            QCoro::waitFor(m_model.loadMoreEntries());
            EXPECT_EQ(m_model.entries().size(), c.afterEachLoad[load]);
        }
        EXPECT_FALSE(m_model.canLoadMoreEntries());
        // Ids count from 1, so the last id equals the number of events only if the pages were
        // joined up to the true end.
        EXPECT_EQ(m_model.entries().back().id, int64_t(c.events));
    }
}

TEST_F(ViewerModel, TheKindFilterDropsAHiddenSelectionAndKindsFollowTheNewestRun)
{
    m_log.runs = {run(3, "zip"), run(2, "copy"), run(1, "zip")};
    m_log.entries[2] = numbered(2, 3);
    QCoro::waitFor(m_model.reload());
    // Kinds appear once each, in the order the newest-first list meets them: zip from run 3, copy
    // from run 2, and run 1 adds nothing.
    EXPECT_EQ(m_model.availableKinds(), (std::vector<std::string>{"zip", "copy"}));
    m_model.setSelectedRunId(2);
    ASSERT_TRUE(settleUntil([&] { return m_model.entries().size() == 3; }));

    m_model.setKindFilter("copy");
    EXPECT_EQ(m_model.selectedRunId(), 2) << "the selected run's own kind keeps it";
    EXPECT_EQ(m_model.visibleRuns().size(), 1u);
    m_model.setKindFilter("zip");
    // The selection is gone as soon as the setter returns, while the events are allowed to empty a
    // little later.
    EXPECT_EQ(m_model.selectedRunId(), std::nullopt);
    ASSERT_TRUE(settleUntil([&] { return m_model.entries().empty(); }));
    EXPECT_EQ(m_model.visibleRuns().size(), 2u);
}

TEST_F(ViewerModel, OnlyTheNewestSelectionOrFilterPublishesItsPage)
{
    m_log.runs = {run(2, "copy"), run(1, "copy")};
    m_log.entries[1] = numbered(1, 4, 100);
    m_log.entries[2] = numbered(2, 2, 200);
    m_log.delayMs[1] = 80;  // the first selection answers last
    QCoro::waitFor(m_model.reload());
    m_model.setSelectedRunId(1);
    // Selected before run 1 has answered, so two loads are under way at once.
    m_model.setSelectedRunId(2);
    ASSERT_TRUE(settleUntil([&] { return !m_model.entries().empty(); }));
    // Outlasts the 81 ms answer of run 1, so a late page would have replaced run 2's by now.
    settle(150);
    ASSERT_EQ(m_model.entries().size(), 2u);
    EXPECT_EQ(m_model.entries().front().runId, 2);

    m_model.setSeverityFilter("error");
    // Run 2 has one error and one info entry, so the filtered page holds a single event.
    ASSERT_TRUE(settleUntil([&] { return m_model.entries().size() == 1; }));
    EXPECT_EQ(m_model.entries().front().severity, "error");
}

TEST_F(ViewerModel, AChangeNoticeReloadsAndStartsTheEventsAgainFromTheFirstPage)
{
    m_log.runs = {run(1, "copy")};
    m_log.entries[1] = numbered(1, 700);
    m_model.startObserving();
    m_model.startObserving();  // a second start is a no-op
    QCoro::waitFor(m_model.reload());
    m_model.setSelectedRunId(1);
    ASSERT_TRUE(settleUntil([&] { return m_model.entries().size() == 500; }));
    QCoro::waitFor(m_model.loadMoreEntries());
    ASSERT_EQ(m_model.entries().size(), 700u);

    m_log.runs.insert(m_log.runs.begin(), run(2, "zip", std::nullopt));
    // Taken after the explicit reload, so the checks below count just the listings caused by
    // notices.
    const int listings = m_log.listings;
    m_notifier.postDidChange();
    // The list falls back from 700 events to 500 because the reload keeps the first page alone.
    ASSERT_TRUE(settleUntil([&] { return m_model.runs().size() == 2 && m_model.entries().size() == 500; }));
    // One listing for one notice also shows that the repeated startObserving did not subscribe
    // twice.
    EXPECT_EQ(m_log.listings, listings + 1);
    m_model.stopObserving();
    m_notifier.postDidChange();
    settle();
    EXPECT_EQ(m_log.listings, listings + 1);
}

TEST_F(ViewerModel, LiveCullingProgressPatchesTheOpenRunAndItsSampleEvent)
{
    m_log.runs = {run(9, "intelligent_culling", std::nullopt)};
    // The listed count leaves out the event below, so the first sample has something to add.
    m_log.runs[0].entryCount = 0;
    // The event's time is 1000 ms after the epoch, which makes the first sample, at 2000 ms,
    // newer.
    m_log.entries[9] = {{.id = 50, .runId = 9, .severity = "info", .reasonCode = "culling_sample", .message = "old",
                         .createdAt = "1970-01-01 00:00:01"}};
    m_model.startObserving();
    QCoro::waitFor(m_model.reload());
    m_model.setSelectedRunId(9);
    ASSERT_TRUE(settleUntil([&] { return m_model.entries().size() == 1; }));

    // The checks follow without running the event loop, so the patch must be in place when the
    // post returns.
    m_notifier.postProgressDidChange(change(9, 50, 2000, 10));
    const coreapi::OperationLogRun& patched = m_model.runs()[0];
    EXPECT_EQ(patched.summary, cullingProgressLine(change(9, 50, 2000, 10).sample).toStdString());
    EXPECT_EQ(patched.totalCount, 100u);
    EXPECT_EQ(patched.succeededCount, 10u);
    EXPECT_EQ(patched.skippedCount, 1u);
    EXPECT_EQ(patched.failedCount, 2u);
    EXPECT_EQ(patched.entryCount, 1u) << "the first sample adds its event to the count";
    EXPECT_EQ(m_model.entries()[0].createdAt, "1970-01-01 00:00:02");
    EXPECT_EQ(m_model.entries()[0].message, patched.summary.value());

    m_notifier.postProgressDidChange(change(9, 50, 3000, 20));
    EXPECT_EQ(m_model.runs()[0].entryCount, 1u) << "later samples do not";
    EXPECT_EQ(m_model.runs()[0].succeededCount, 20u);

    // Same time, different numbers: out of order, dropped entirely.
    m_notifier.postProgressDidChange(change(9, 50, 3000, 25));
    EXPECT_EQ(m_model.runs()[0].succeededCount, 20u);
    EXPECT_EQ(m_model.latestProgress()->sample.analyzed, 20u);
    // Same time, identical sample: accepted again without change.
    m_notifier.postProgressDidChange(change(9, 50, 3000, 20));
    EXPECT_EQ(m_model.latestProgress()->sample.analyzed, 20u);
    // An older sample, another event id of the same analysis: dropped.
    m_notifier.postProgressDidChange(change(9, 50, 2500, 30));
    // At 4000 ms this is newer than the accepted 3000, so the foreign event id alone must reject
    // it.
    m_notifier.postProgressDidChange(change(9, 51, 4000, 30));
    EXPECT_EQ(m_model.runs()[0].succeededCount, 20u);

    // With the severity filter on warnings, the run is patched and the events are left alone.
    m_model.setSeverityFilter("warning");
    // The only event is "info", so a warning filter leaves nothing to patch.
    ASSERT_TRUE(settleUntil([&] { return m_model.entries().empty(); }));
    m_notifier.postProgressDidChange(change(9, 50, 5000, 40));
    EXPECT_EQ(m_model.runs()[0].succeededCount, 40u);
    EXPECT_TRUE(m_model.entries().empty());

    m_model.stopObserving();
    // Stopping also forgets the last accepted sample.
    EXPECT_FALSE(m_model.latestProgress());
}

TEST_F(ViewerModel, ASampleTimeEqualToTheEventsWithAnotherLineIsDropped)
{
    m_log.runs = {run(9, "intelligent_culling", std::nullopt)};
    // The stored event is at 2000 ms, the same time as the sample below but with different text.
    // Equal times are accepted only when the line agrees too, so neither the run nor the event may
    // change.
    m_log.entries[9] = {{.id = 50, .runId = 9, .severity = "info", .reasonCode = "culling_sample",
                         .message = "another line", .createdAt = "1970-01-01 00:00:02"}};
    QCoro::waitFor(m_model.reload());
    m_model.setSelectedRunId(9);
    ASSERT_TRUE(settleUntil([&] { return m_model.entries().size() == 1; }));
    m_model.applyProgress(change(9, 50, 2000, 10));
    EXPECT_EQ(m_model.runs()[0].summary, std::nullopt);
    EXPECT_FALSE(m_model.latestProgress());
    EXPECT_EQ(m_model.entries()[0].message, "another line");

    m_model.applyProgress(change(77, 1, 2000, 10));
    EXPECT_FALSE(m_model.latestProgress()) << "a run that is not listed, with no reload on its way";
}

TEST_F(ViewerModel, ClearingHistoryKeepsOpenRunsAndNeedsTheCurationLease)
{
    bool granted = false;
    int released = 0;
    // The lease callbacks capture the locals by reference, so those are declared before the model
    // and outlive it.
    OperationLogViewerModel leased(m_notifier, readsOf(&m_log),
                                   {.claim = [&] { return granted; }, .release = [&] { ++released; }});
    m_log.runs = {run(3, "copy", std::nullopt), run(2, "copy"), run(1, "zip", "failed")};
    QCoro::waitFor(leased.reload());
    leased.setSelectedRunId(2);
    QCoro::waitFor(leased.clearHistory());
    EXPECT_EQ(m_log.clears, 0) << "refused while a backup or restore runs";
    EXPECT_EQ(leased.runs().size(), 3u);

    granted = true;
    QCoro::waitFor(leased.clearHistory());
    EXPECT_EQ(m_log.clears, 1);
    // One release after two attempts: a refused claim is not paired with a release.
    EXPECT_EQ(released, 1);
    ASSERT_EQ(leased.runs().size(), 1u);
    EXPECT_EQ(leased.runs()[0].id, 3);
    // The selected run 2 was among those cleared, so the selection goes with it.
    EXPECT_EQ(leased.selectedRunId(), std::nullopt);
}

TEST_F(ViewerModel, AClearWhoseWindowClosedMeanwhileStillReleasesTheLease)
{
    int released = 0;
    // Held by a raw pointer so the test can destroy the model while its clear is suspended.
    auto* closing = new OperationLogViewerModel(m_notifier, readsOf(&m_log),
                                                {.claim = [] { return true; }, .release = [&] { ++released; }});
    m_log.runs = {run(2, "copy")};
    m_log.clearDelayMs = 20;
    // The task starts running at the call and stops at the fake's 20 ms wait, so the lease is
    // already claimed when the model is deleted.
    auto clearing = closing->clearHistory();
    delete closing;
    QCoro::waitFor(std::move(clearing));
    EXPECT_EQ(m_log.clears, 1);
    EXPECT_EQ(released, 1) << "the lease is not held past the clear";
}
