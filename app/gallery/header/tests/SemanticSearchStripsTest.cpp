/*
 * Runs a SemanticSearchRunner against fake job services and checks what its running and outcome
 * strips show. Each test wires a runner, builds the gallery strips from it, starts searches with
 * prepareInto and then lets the event loop run in waitUntil until a text appears or a done flag
 * turns true. The fake poll decides how a search goes, steered by shared flags that the test or
 * the cancel call flips. Checks placed straight after a click or a prepare, with no wait between,
 * require the change to happen within that call.
 */
#include "app/gallery/header/SemanticSearchStrips.h"

#include <chrono>
#include <memory>

#include <QLabel>
#include <QProgressBar>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/operationlog/strip/SemanticSearchStripStatus.h"
#include "app/operationlog/strip/StripItemStyle.h"
#include "app/search/SemanticSearchRunner.h"

using namespace ovelmere;
using ovelmere::testing::waitUntil;

namespace {

// A core job that reads 1 of 4 until it is cancelled.
struct Job {
    // Set by the cancel service and read by the next poll, which is how a press on Stop comes back
    // to the runner as a finished job.
    bool cancelled = false;
};

// Callers drop the returned task: a QCoro coroutine starts at once and runs on without its handle,
// so `done` is the one sign that prepare has ended. The flag is a shared_ptr taken by value so
// that the coroutine keeps it alive, while `runner` is a plain pointer and must outlive the
// search.
QCoro::Task<void> prepareInto(SemanticSearchRunner* runner, std::shared_ptr<bool> done,
                              SemanticSearchTab tab = SemanticSearchTab::gallery, bool userApplied = true)
{
    coreapi::QueryPredicate looksLike;
    looksLike.kind = "looks_like";
    looksLike.value = "a red car";
    std::vector<coreapi::QueryPredicate> predicates;
    predicates.push_back(std::move(looksLike));
    auto preparing = runner->prepare(std::move(predicates), std::vector<coreapi::Connector>(), userApplied, tab);
    co_await preparing;
    *done = true;
}

// A runner whose prepare reports every predicate as missing and whose jobs answer from `poll`.
void useJobs(SemanticSearchRunner& runner, std::shared_ptr<Job> job,
             std::function<coreapi::SemanticSearchStatus(const Job&)> poll)
{
    SemanticSearchRunner::JobServices services;
    // A 1 in the first place and 0 elsewhere gives a vector of length 1 without any normalising.
    services.encode = [](const std::string&) {
        std::vector<float> unit(768, 0.0f);
        unit[0] = 1.0f;
        return SemanticQueryEncoding(SemanticQueryVector{unit, false});
    };
    // Accepts whatever it is asked and hands out job 1 each time. Poll and cancel ignore the id,
    // so two jobs on one runner would share the same Job.
    services.start = [](coreapi::SemanticSearchRequest) -> QCoro::Task<coreapi::SemanticSearchStart> {
        co_return coreapi::SemanticSearchStart{.jobId = 1, .accepted = true};
    };
    // The lambda holds its own copies of `job` and `poll`, since it is called long after useJobs
    // has returned. Its body never suspends, so the captures are read while the lambda is still
    // being called.
    services.poll = [job, poll](int64_t) -> QCoro::Task<coreapi::SemanticSearchStatus> { co_return poll(*job); };
    services.cancel = [job](int64_t) -> QCoro::Task<void> {
        job->cancelled = true;
        co_return;
    };
    // A short interval lets a changed answer reach the strips within a few milliseconds, well
    // inside the waits.
    services.pollInterval = std::chrono::milliseconds(2);
    runner.setJobServices(std::move(services));
}

// Lists every index as missing, so one predicate gives {0}. An empty list would leave the runner
// no predicate to start a job for.
QCoro::Task<coreapi::SemanticPrepareResult> allMissing(std::vector<coreapi::QueryPredicate> predicates,
                                                       std::vector<coreapi::Connector>)
{
    coreapi::SemanticPrepareResult result;
    for (size_t i = 0; i < predicates.size(); ++i)
        result.missing.push_back(i);
    co_return result;
}

}  // namespace

// The running strip follows the runner's phase, counts and stop request, not only whether it searches.
TEST(SemanticSearchStrips, TheRunningStripShowsTheRunnersCountsAndItsStop)
{
    // Qt needs an application object before the first widget exists, so this comes ahead of the
    // strips.
    ovelmere::testing::ensureApplication();
    auto job = std::make_shared<Job>();
    SemanticSearchRunner runner([](std::vector<coreapi::QueryPredicate> predicates, std::vector<coreapi::Connector>)
                                    -> QCoro::Task<coreapi::SemanticPrepareResult> {
        coreapi::SemanticPrepareResult result;
        for (size_t i = 0; i < predicates.size(); ++i)
            result.missing.push_back(i);
        co_return result;
    });
    SemanticSearchRunner::JobServices services;
    services.encode = [](const std::string&) {
        std::vector<float> unit(768, 0.0f);
        unit[0] = 1.0f;
        return SemanticQueryEncoding(SemanticQueryVector{unit, false});
    };
    services.start = [](coreapi::SemanticSearchRequest) -> QCoro::Task<coreapi::SemanticSearchStart> {
        co_return coreapi::SemanticSearchStart{.jobId = 1, .accepted = true};
    };
    // Stays at 1 of 4 for as long as nobody cancels, so the search cannot end by itself before the
    // test presses Stop.
    services.poll = [job](int64_t) -> QCoro::Task<coreapi::SemanticSearchStatus> {
        if (job->cancelled)
            co_return coreapi::SemanticSearchStatus{.phase = "cancelled", .finished = true};
        co_return coreapi::SemanticSearchStatus{.phase = "reading", .done = 1, .total = 4};
    };
    services.cancel = [job](int64_t) -> QCoro::Task<void> {
        job->cancelled = true;
        co_return;
    };
    services.pollInterval = std::chrono::milliseconds(2);
    runner.setJobServices(std::move(services));
    const SemanticSearchStrips strips = makeSemanticSearchStrips(runner, SemanticSearchTab::gallery);
    // The test owns both strips. They are declared after the runner and so are destroyed before
    // it.
    std::unique_ptr<SemanticSearchStripStatus> running(strips.running);
    std::unique_ptr<SemanticSearchOutcomeStatus> outcome(strips.outcome);

    auto done = std::make_shared<bool>(false);
    prepareInto(&runner, done);
    ASSERT_TRUE(waitUntil([&] { return running->text()->text() == QStringLiteral("Searching\u2026 1 of 4"); }));
    EXPECT_TRUE(running->isVisible());
    // The cast matters: integer division would give 0 for any value below the maximum. The
    // tolerance leaves room for the bar's whole-number steps.
    EXPECT_NEAR(running->bar()->value() / double(running->bar()->maximum()),
                runner.state().progressFraction(0), 0.01) << "the bar follows the counts";
    ASSERT_TRUE(running->stopButton()->isVisible());
    running->stopButton()->click();
    // No events run between the click and this check, so the strip has to change its text during
    // the click, before the job has confirmed the stop.
    EXPECT_EQ(running->text()->text(), QStringLiteral("Stopping the search\u2026"));
    EXPECT_FALSE(running->stopButton()->isVisible()) << "Stop goes once asked";
    // The fake job reports itself finished only after cancel was called, so reaching this point
    // also proves that the stop got through to the job.
    ASSERT_TRUE(waitUntil([&] { return *done; }));
    EXPECT_FALSE(running->isVisible());
}

// Stop on one tab's strip stops a search the other tab holds as well; a dismissed memo of a
// search that found no seed stays hidden when the next page of that tab prepares again.
TEST(SemanticSearchStrips, StopEndsASharedSearchAndADismissedMessageStaysDismissed)
{
    ovelmere::testing::ensureApplication();
    auto job = std::make_shared<Job>();
    SemanticSearchRunner runner(allMissing);
    useJobs(runner, job, [](const Job& state) {
        if (state.cancelled)
            return coreapi::SemanticSearchStatus{.phase = "cancelled", .finished = true};
        return coreapi::SemanticSearchStatus{.phase = "reading", .done = 1, .total = 4};
    });
    const SemanticSearchStrips strips = makeSemanticSearchStrips(runner, SemanticSearchTab::gallery);
    std::unique_ptr<SemanticSearchStripStatus> running(strips.running);
    std::unique_ptr<SemanticSearchOutcomeStatus> outcome(strips.outcome);

    auto galleryDone = std::make_shared<bool>(false);
    auto browseDone = std::make_shared<bool>(false);
    prepareInto(&runner, galleryDone, SemanticSearchTab::gallery);
    // Same predicate, other tab: from here on the search has two holders, and the gallery's strip
    // is the one that will stop it.
    prepareInto(&runner, browseDone, SemanticSearchTab::browse);
    ASSERT_TRUE(waitUntil([&] { return running->text()->text() == QStringLiteral("Searching\u2026 1 of 4"); }));
    running->stopButton()->click();
    EXPECT_TRUE(runner.state().stopRequested) << "both tabs hold the search, Stop still stops it";
    // One cancelled job has to release both waiting prepares; if either tab were left waiting, its
    // flag would stay false.
    ASSERT_TRUE(waitUntil([&] { return *galleryDone && *browseDone; }));
    EXPECT_FALSE(runner.state().isSearching);

    // A fresh runner and a fresh Job keep the stop and the cancelled flag from above out of the
    // second half.
    SemanticSearchRunner seedless(allMissing);
    useJobs(seedless, std::make_shared<Job>(), [](const Job&) {
        // The very first poll ends the job, with the missing seed as its result and no counts.
        return coreapi::SemanticSearchStatus{.phase = "finished", .finished = true, .seedNotIndexed = true};
    });
    const SemanticSearchStrips seedStrips = makeSemanticSearchStrips(seedless, SemanticSearchTab::gallery);
    std::unique_ptr<SemanticSearchStripStatus> seedRunning(seedStrips.running);
    std::unique_ptr<SemanticSearchOutcomeStatus> seedOutcome(seedStrips.outcome);
    const QString message = QStringLiteral("The photo this search started from isn\u2019t in the search index yet.");
    auto first = std::make_shared<bool>(false);
    prepareInto(&seedless, first);
    ASSERT_TRUE(waitUntil([&] { return *first; }));
    // An assertion rather than an expectation, because dismissing proves nothing unless the
    // message was there first.
    ASSERT_EQ(seedOutcome->message()->text(), message);
    seedOutcome->dismissButton()->click();
    EXPECT_FALSE(seedless.outcome(SemanticSearchTab::gallery));
    auto nextPage = std::make_shared<bool>(false);
    // Passes false for userApplied, with the same predicate and tab as before. The job ends with
    // the same missing seed, so it is the earlier dismissal that keeps the outcome empty.
    prepareInto(&seedless, nextPage, SemanticSearchTab::gallery, false);
    ASSERT_TRUE(waitUntil([&] { return *nextPage; }));
    EXPECT_FALSE(seedless.outcome(SemanticSearchTab::gallery)) << "the dismissed message does not come back";
    auto applied = std::make_shared<bool>(false);
    // Differs from the call before in userApplied alone, which pins that flag as what brings the
    // message back.
    prepareInto(&seedless, applied, SemanticSearchTab::gallery, true);
    ASSERT_TRUE(waitUntil([&] { return *applied; }));
    EXPECT_EQ(seedOutcome->message()->text(), message) << "a query the user applies shows it again";
}

// Work that completed shows "Search done" with a full bar for half a second; a search started
// meanwhile takes the strip over, and the earlier hold never hides it.
TEST(SemanticSearchStrips, CompletedWorkShowsDoneUntilItsHoldEndsOrTheNextSearchStarts)
{
    ovelmere::testing::ensureApplication();
    auto job = std::make_shared<Job>();
    SemanticSearchRunner runner(allMissing);
    // Shared with the poll lambda, so the test can switch the jobs from finishing at once to
    // reading without installing new services.
    auto finish = std::make_shared<bool>(true);
    useJobs(runner, job, [finish](const Job&) {
        if (*finish)
            return coreapi::SemanticSearchStatus{.phase = "finished", .done = 4, .total = 4, .finished = true};
        return coreapi::SemanticSearchStatus{.phase = "reading", .done = 1, .total = 4};
    });
    const SemanticSearchStrips strips = makeSemanticSearchStrips(runner, SemanticSearchTab::gallery);
    std::unique_ptr<SemanticSearchStripStatus> running(strips.running);
    std::unique_ptr<SemanticSearchOutcomeStatus> outcome(strips.outcome);

    auto done = std::make_shared<bool>(false);
    prepareInto(&runner, done);
    ASSERT_TRUE(waitUntil([&] { return *done; }));
    // The search counts as over while the completed state is still on show: isSearching and
    // isShowingCompletion are separate answers, and the strip stays visible for the second.
    EXPECT_FALSE(runner.isSearching());
    EXPECT_TRUE(runner.state().isShowingCompletion);
    EXPECT_TRUE(running->isVisible()) << "the finished search still shows";
    EXPECT_EQ(running->text()->text(), QStringLiteral("Search done"));
    EXPECT_EQ(running->bar()->value(), running->bar()->maximum());
    EXPECT_FALSE(running->stopButton()->isVisible()) << "nothing left to stop";
    // Nothing is clicked here; the strip has to hide by itself when the hold runs out.
    ASSERT_TRUE(waitUntil([&] { return !running->isVisible(); }));
    EXPECT_FALSE(runner.state().isShowingCompletion);
    EXPECT_EQ(runner.state().phase, SemanticSearchPhase::idle);

    auto first = std::make_shared<bool>(false);
    prepareInto(&runner, first);
    ASSERT_TRUE(waitUntil([&] { return *first; }));
    // The rest of the test must begin inside the hold. If it had already ended, there would be no
    // earlier hold left to interfere with the next search.
    ASSERT_TRUE(runner.state().isShowingCompletion);
    *finish = false;
    auto second = std::make_shared<bool>(false);
    prepareInto(&runner, second);
    // Read before any event is processed, so prepare must clear the completed state in its
    // synchronous part rather than on the first poll.
    EXPECT_FALSE(runner.state().isShowingCompletion) << "a new search ends the completed state at once";
    ASSERT_TRUE(waitUntil([&] { return running->text()->text() == QStringLiteral("Searching\u2026 1 of 4"); }));
    // 700 ms is longer than the half-second hold, so a timer left over from the first search would
    // fire within this loop. Events must be processed meanwhile, as a plain sleep would hold back
    // that timer and the polls.
    QElapsedTimer beyondHold;
    beyondHold.start();
    while (beyondHold.elapsed() < 700)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(running->isVisible()) << "the earlier hold does not hide the running search";
    EXPECT_EQ(runner.state().phase, SemanticSearchPhase::reading);
    running->stopButton()->click();
    ASSERT_TRUE(waitUntil([&] { return *second; }));
    // Checked as soon as prepare returns: a cancelled job gets no hold, unlike the finished one
    // above.
    EXPECT_FALSE(running->isVisible()) << "a stopped search goes straight to idle";
    EXPECT_FALSE(runner.state().isShowingCompletion);
}
