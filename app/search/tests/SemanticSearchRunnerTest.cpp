/*
 * Drives a SemanticSearchRunner through whole searches while the core behind it is faked. A
 * prepare call learns from the fixture's closure which conditions lack a result; the runner then
 * encodes a description, starts a core job, polls it, and turns the final status into a result for
 * the caller and a message for the tab. Tests end the jobs through the shared FakeCore and run the
 * Qt event loop while they wait, since the polling depends on it. The last tests use no runner and
 * check progress, encoding and predicate flags directly.
 */
#include "app/search/SemanticSearchRunner.h"

#include <set>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app/search/SemanticTokenizerTable.h"
#include "app/search/tests/SearchModelFixture.h"
#include "app/search/tests/TokenizerTableFixture.h"
#include "platform/log/testing/LogLines.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

// Runs the event loop in short turns until the condition holds or the time is up. The condition is
// asked once more at the end, so the return value tells its state now and not why the loop ended.
bool waitUntil(const std::function<bool()>& done, double seconds = 30)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Sets kind and value and leaves the other fields at their defaults.
coreapi::QueryPredicate condition(const std::string& kind, const std::string& value)
{
    coreapi::QueryPredicate predicate;
    predicate.kind = kind;
    predicate.value = value;
    return predicate;
}

// A core whose semantic jobs finish when the test says so.
struct FakeCore {
    // Also gives the job ids, so the first job started has id 1.
    int starts = 0;
    std::vector<int64_t> cancelled;
    // While this is false, a poll answers that 1 of 4 items has been read, and a job never ends by
    // itself.
    bool finish = false;
    coreapi::SemanticSearchStatus finalStatus{.phase = "finished", .finished = true};
};

// Wires a runner to the fake core, a fixed query vector, a hand-set clock and a list that collects
// printed lines. Tests change the plain members between calls; the closures read them when they
// run, so a change takes effect without setting the services again.
class SemanticSearchRunnerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A process may have just one QCoreApplication, so one that exists already is used.
        if (!QCoreApplication::instance()) {
            // QCoreApplication keeps a reference to argc and the argv pointer, which must stay
            // valid for its whole life; static storage sees to that.
            static int argc = 1;
            static char name[] = "AppSearchTests";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
    }

    void SetUp() override
    {
        SemanticSearchRunner::JobServices job;
        job.encode = [this](const std::string&) {
            // A vector of length 1 in place of a real encoding, so no model files are needed.
            std::vector<float> unit(768, 0.0f);
            unit[0] = 1.0f;
            return SemanticQueryEncoding(SemanticQueryVector{unit, m_truncated});
        };
        // The core closures share ownership of the fake instead of going through the fixture.
        auto core = m_core;
        job.start = [core](coreapi::SemanticSearchRequest) -> QCoro::Task<coreapi::SemanticSearchStart> {
            ++core->starts;
            co_return coreapi::SemanticSearchStart{.jobId = uint64_t(core->starts), .accepted = true};
        };
        job.poll = [core](int64_t) -> QCoro::Task<coreapi::SemanticSearchStatus> {
            if (!core->finish)
                co_return coreapi::SemanticSearchStatus{.phase = "reading", .done = 1, .total = 4};
            co_return coreapi::SemanticSearchStatus(core->finalStatus);  // a copy: co_return moves members
        };
        // Behaves like a core that obeys at once: it notes the id, and the next poll reports a
        // finished, cancelled job.
        job.cancel = [core](int64_t id) -> QCoro::Task<void> {
            core->cancelled.push_back(id);
            core->finish = true;
            core->finalStatus = {.phase = "cancelled", .finished = true};
            co_return;
        };
        // Short, so that waiting for a job to notice its end takes milliseconds.
        job.pollInterval = std::chrono::milliseconds(2);
        job.indexRebuilding = [this] { return m_rebuilding; };
        job.now = [this] { return m_now; };
        job.standardOutput = [this](const std::string& line) { m_printed.push_back(line); };
        m_runner.setJobServices(std::move(job));
    }

    // Passes no connectors. With userApplied at its default of true, the conditions are searched
    // even when the core holds results for them; tests about cached or remembered answers pass
    // false.
    QCoro::Task<SemanticPreparation> prepare(std::vector<coreapi::QueryPredicate> predicates, SemanticSearchTab tab,
                                             bool userApplied = true)
    {
        return m_runner.prepare(std::move(predicates), {}, userApplied, tab);
    }

    std::shared_ptr<FakeCore> m_core = std::make_shared<FakeCore>();
    bool m_truncated = false;
    bool m_rebuilding = false;
    // Starts at the clock's zero point and moves only when a test adds to it.
    std::chrono::steady_clock::time_point m_now{};
    std::vector<std::string> m_printed;
    std::set<size_t> m_cached;  // predicate indices whose result the core holds
    // The closure lives in the runner, so its `this` outlives every call.
    SemanticSearchRunner m_runner{[this](std::vector<coreapi::QueryPredicate> predicates,
                                         std::vector<coreapi::Connector>) -> QCoro::Task<coreapi::SemanticPrepareResult> {
        // Reports every index outside m_cached as missing, whatever its kind. With m_cached empty,
        // nothing has a result yet.
        coreapi::SemanticPrepareResult result;
        for (size_t i = 0; i < predicates.size(); ++i)
            if (!m_cached.contains(i))
                result.missing.push_back(uint32_t(i));
        co_return result;
    }};
};

// Lets a test start a prepare without waiting for it. A QCoro task starts at once and runs on
// after the returned object is dropped, so `into` must stay valid until it is filled; the tests
// wait for that before they return.
QCoro::Task<void> collect(QCoro::Task<SemanticPreparation> task, std::optional<SemanticPreparation>* into)
{
    *into = co_await task;
}

// The second request arrives while the first is under way and joins it: both callers get their own
// ready answer from a single core job.
TEST_F(SemanticSearchRunnerTest, TwoTabsAskingForOneConditionShareOneJob)
{
    std::optional<SemanticPreparation> gallery, browse;
    collect(prepare({condition("looks_like", "red car")}, SemanticSearchTab::gallery), &gallery);
    collect(prepare({condition("looks_like", "red car")}, SemanticSearchTab::browse), &browse);
    // The total of 4 comes from the fake's unfinished status, so at this point a poll has reached
    // the runner's state.
    ASSERT_TRUE(waitUntil([&] { return m_runner.state().totalCount == 4; }));
    EXPECT_TRUE(m_runner.isSearching());
    EXPECT_EQ(m_runner.state().phase, SemanticSearchPhase::reading);
    m_core->finish = true;
    ASSERT_TRUE(waitUntil([&] { return gallery && browse; }));
    EXPECT_EQ(m_core->starts, 1);
    EXPECT_EQ(gallery->result, SemanticPreparation::Result::ready);
    EXPECT_EQ(browse->result, SemanticPreparation::Result::ready);
    EXPECT_FALSE(m_runner.isSearching());
    EXPECT_EQ(m_runner.state().phase, SemanticSearchPhase::complete);
    // The complete phase is shown for a while and then gives way to idle without any further call.
    ASSERT_TRUE(waitUntil([&] { return m_runner.state().phase == SemanticSearchPhase::idle; }));
}

TEST_F(SemanticSearchRunnerTest, OnlyMissingConditionsAreSearchedUnlessTheUserAppliesTheQuery)
{
    // Jobs end at their first poll, so the tests below can simply count the starts.
    m_core->finish = true;
    const std::vector<coreapi::QueryPredicate> query{condition("similar_to", "7"), condition("similar_to", "7"),
                                                     condition("looks_like", "cat")};
    // Both mentions of photo 7 have a result, which leaves index 2, the description, as the one
    // missing.
    m_cached = {0, 1};
    EXPECT_EQ(QCoro::waitFor(prepare(query, SemanticSearchTab::gallery, false)).result,
              SemanticPreparation::Result::ready);
    EXPECT_EQ(m_core->starts, 1) << "only the description lacks a result";
    // Two more starts, one for photo 7 and one for the description, although the first result is
    // still cached.
    QCoro::waitFor(prepare(query, SemanticSearchTab::gallery, true));
    EXPECT_EQ(m_core->starts, 3) << "an applied query searches each distinct condition again, the twice-named one once";

    // A remembered seedless answer spares page loads a search, but not a query the user applies.
    m_cached.clear();
    // The core finds no seed photo for this search. The first page load has to ask to learn that
    // (start 4), the second uses the remembered answer, and the applied query asks again (start
    // 5).
    m_core->finalStatus = {.phase = "finished", .finished = true, .seedMissing = true};
    QCoro::waitFor(prepare({condition("similar_to", "8")}, SemanticSearchTab::gallery, false));
    ASSERT_EQ(m_core->starts, 4);
    QCoro::waitFor(prepare({condition("similar_to", "8")}, SemanticSearchTab::gallery, false));
    EXPECT_EQ(m_core->starts, 4);
    QCoro::waitFor(prepare({condition("similar_to", "8")}, SemanticSearchTab::gallery, true));
    EXPECT_EQ(m_core->starts, 5);
}

// The census prints a line when a query runs with a semantic condition that was not prepared
// shortly before. A place in the program is reported once, however often it repeats, and the line
// names that place.
TEST_F(SemanticSearchRunnerTest, AnUnpreparedConditionIsReportedOncePerSite)
{
    auto line = [](const std::string& site) {
        return "[semantic census] " + site + " ran a semantic condition that did not pass through "
                                             "SemanticSearchRunner.prepare";
    };
    coreapi::QueryPredicate rating;
    rating.kind = "rating";
    rating.value = "3";
    m_runner.censusUnpreparedCondition({rating}, "PhotosView.loadPage");
    EXPECT_TRUE(m_printed.empty()) << "a query without semantic conditions is not counted";

    const std::vector<coreapi::QueryPredicate> query{rating, condition("similar_to", "7")};
    m_runner.censusUnpreparedCondition(query, "PhotosView.loadPage");
    m_runner.censusUnpreparedCondition(query, "PhotosView.loadPage");
    m_runner.censusUnpreparedCondition(query, "BrowseView.loadPage");
    EXPECT_EQ(m_printed, (std::vector<std::string>{line("PhotosView.loadPage"), line("BrowseView.loadPage")}));

    m_core->finish = true;
    std::optional<SemanticPreparation> prepared;
    collect(prepare({condition("similar_to", "7")}, SemanticSearchTab::gallery), &prepared);
    ASSERT_TRUE(waitUntil([&] { return bool(prepared); }));
    ASSERT_EQ(prepared->result, SemanticPreparation::Result::ready);
    m_printed.clear();
    // The preparation was made at time 0 and counts up to and including 30 s; at 31 s it has
    // expired.
    m_now += std::chrono::seconds(30);
    // This site has not been reported so far, so the silence comes from the preparation and not
    // from the once-per-site rule. The same care applies to the site used after the next step.
    m_runner.censusUnpreparedCondition(query, "PhotosView.gallerySelectAllIDs");
    EXPECT_TRUE(m_printed.empty()) << "prepared 30 seconds ago still counts as prepared";
    m_now += std::chrono::seconds(1);
    m_runner.censusUnpreparedCondition(query, "BrowseView.selectWholeQuery");
    EXPECT_EQ(m_printed, std::vector<std::string>{line("BrowseView.selectWholeQuery")});
}

// A different condition cannot share the running job, so it queues behind it, even when it comes
// from another tab.
TEST_F(SemanticSearchRunnerTest, SearchesRunOneAtATimeInRequestOrder)
{
    std::optional<SemanticPreparation> first, second;
    collect(prepare({condition("similar_to", "7")}, SemanticSearchTab::gallery), &first);
    collect(prepare({condition("similar_to", "9")}, SemanticSearchTab::browse), &second);
    ASSERT_TRUE(waitUntil([&] { return m_core->starts == 1; }));
    // Gives the loop time for many polls, in which a second job would show itself if it did not
    // wait.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(m_core->starts, 1) << "the second search waits for the first";
    // This ends both jobs: the first at its next poll, the second, started after it, at its first.
    m_core->finish = true;
    ASSERT_TRUE(waitUntil([&] { return first && second; }));
    EXPECT_EQ(m_core->starts, 2);
}

TEST_F(SemanticSearchRunnerTest, StopCancelsTheCoreJobAndLeavesTheTabAsItIs)
{
    // A message already shown in the other tab, to prove below that a stop does not wipe it.
    m_runner.setOutcome(SemanticSearchOutcome{false, "shown before"}, SemanticSearchTab::browse);
    std::optional<SemanticPreparation> stopped;
    collect(prepare({condition("similar_to", "7")}, SemanticSearchTab::gallery), &stopped);
    // Waits until the core job is being polled, because a stop before the start has nothing to
    // cancel in the core.
    ASSERT_TRUE(waitUntil([&] { return m_runner.state().phase == SemanticSearchPhase::reading; }));
    m_runner.stop();
    // The flag is set at once, while the job itself is still winding down.
    EXPECT_TRUE(m_runner.state().stopRequested);
    ASSERT_TRUE(waitUntil([&] { return stopped.has_value() && !m_runner.isSearching(); }));
    EXPECT_EQ(stopped->result, SemanticPreparation::Result::stopped);
    ASSERT_FALSE(m_core->cancelled.empty());
    // The core may be asked to cancel more than once, but always for job 1. The count is cast to
    // match the signed type std::count returns.
    EXPECT_EQ(std::count(m_core->cancelled.begin(), m_core->cancelled.end(), 1), int64_t(m_core->cancelled.size()));
    // A stop the user asked for is no problem to report, so the tab that searched gets no message.
    EXPECT_FALSE(m_runner.outcome(SemanticSearchTab::gallery));
    EXPECT_EQ(m_runner.outcome(SemanticSearchTab::browse)->message, "shown before");
    EXPECT_EQ(m_runner.state().phase, SemanticSearchPhase::idle);
}

// A search that ends without its seed is still ready, with a problem message, while an unreadable
// store or a failed job makes the prepare fail. The core's own error text, "disk" here, does not
// reach the tab.
TEST_F(SemanticSearchRunnerTest, FinishedJobsBecomeTheTabsMessage)
{
    struct Case {
        const char* what;
        coreapi::SemanticSearchStatus status;
        SemanticPreparation::Result result;
        std::string message;
    };
    // In the third case the core cancels by itself. Since nobody called stop, this counts as a
    // failure with a hint to try again, not as stopped.
    const Case cases[] = {
        {"seed not indexed", {.phase = "finished", .finished = true, .seedNotIndexed = true},
         SemanticPreparation::Result::ready, "The photo this search started from isn’t in the search index yet."},
        {"store unreadable", {.phase = "finished", .finished = true, .storeOk = false},
         SemanticPreparation::Result::failed, "The search index could not be read."},
        {"cancelled by the core", {.phase = "cancelled", .finished = true}, SemanticPreparation::Result::failed,
         "The search was interrupted before it finished. Try again."},
        {"failed", {.phase = "failed", .finished = true, .error = "disk"}, SemanticPreparation::Result::failed,
         SemanticSearchRunner::kFinishFailed},
    };
    // Raised before use, so the cases search for photos 101 to 104, and the case without an
    // indexed seed belongs to 101.
    int seed = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_core->finish = true;
        m_core->finalStatus = c.status;
        const SemanticPreparation prepared =
            QCoro::waitFor(prepare({condition("similar_to", std::to_string(++seed))}, SemanticSearchTab::gallery));
        EXPECT_EQ(prepared.result, c.result);
        ASSERT_TRUE(m_runner.outcome(SemanticSearchTab::gallery));
        EXPECT_EQ(m_runner.outcome(SemanticSearchTab::gallery)->message, c.message);
        EXPECT_TRUE(m_runner.outcome(SemanticSearchTab::gallery)->isProblem);
    }
    // The seedless answer is remembered: the next page load shows it without a new search.
    const int starts = m_core->starts;
    // The fake would now answer "failed", so the message seen in the browse tab can only come from
    // memory. It works across tabs: the gallery made the search.
    QCoro::waitFor(prepare({condition("similar_to", "101")}, SemanticSearchTab::browse, false));
    EXPECT_EQ(m_core->starts, starts);
    EXPECT_EQ(m_runner.outcome(SemanticSearchTab::browse)->message,
              "The photo this search started from isn’t in the search index yet.");
    // A clean index run may have added the seed photo, so the remembered answer is dropped and the
    // next page load searches again.
    m_runner.searchIndexDidComplete(QStringLiteral("clean"));
    QCoro::waitFor(prepare({condition("similar_to", "101")}, SemanticSearchTab::browse, false));
    EXPECT_EQ(m_core->starts, starts + 1);
}

// seedlessOutcome is looked up per tab from the condition that tab prepared last, combined with
// the answers remembered for seeds. It can therefore change without a new search, when the query
// or the memory changes.
TEST_F(SemanticSearchRunnerTest, ATabsSeedlessOutcomeFollowsTheLastSemanticConditionItPrepared)
{
    const std::string notIndexed = "The photo this search started from isn’t in the search index yet.";
    m_core->finish = true;
    m_core->finalStatus = {.phase = "finished", .finished = true, .seedNotIndexed = true};
    QCoro::waitFor(prepare({condition("similar_to", "7")}, SemanticSearchTab::gallery));
    ASSERT_TRUE(m_runner.seedlessOutcome(SemanticSearchTab::gallery));
    EXPECT_EQ(m_runner.seedlessOutcome(SemanticSearchTab::gallery)->message, notIndexed);
    EXPECT_FALSE(m_runner.seedlessOutcome(SemanticSearchTab::browse)) << "the browse tab prepared nothing";

    // Only the last semantic condition of the query counts; a query without one has no message.
    m_core->finalStatus = {.phase = "finished", .finished = true};
    const std::vector<coreapi::QueryPredicate> seedThenDescription{condition("similar_to", "7"),
                                                                   condition("looks_like", "red car")};
    // Photo 7 is answered from memory. The description comes last and has a normal result, so the
    // tab has no seedless message.
    QCoro::waitFor(prepare(seedThenDescription, SemanticSearchTab::gallery, false));
    EXPECT_FALSE(m_runner.seedlessOutcome(SemanticSearchTab::gallery));
    // The same two conditions in the other order: now the seed is last, and its remembered answer
    // shows again.
    QCoro::waitFor(prepare({seedThenDescription[1], seedThenDescription[0]}, SemanticSearchTab::gallery, false));
    EXPECT_TRUE(m_runner.seedlessOutcome(SemanticSearchTab::gallery)) << "the seed's answer is still remembered";
    // A rating is not semantic, so the tab no longer has a condition to speak about.
    QCoro::waitFor(prepare({condition("rating", "5")}, SemanticSearchTab::gallery));
    EXPECT_FALSE(m_runner.seedlessOutcome(SemanticSearchTab::gallery));

    // A changed catalogue forgets the remembered answer, and the views are told.
    QCoro::waitFor(prepare({condition("similar_to", "7")}, SemanticSearchTab::gallery, false));
    ASSERT_TRUE(m_runner.seedlessOutcome(SemanticSearchTab::gallery));
    int changes = 0;
    // Connected after the prepares, so the count covers what the catalogue change itself sends. At
    // least one signal is asked for, not an exact number.
    QObject::connect(&m_runner, &SemanticSearchRunner::stateChanged, [&] { ++changes; });
    m_runner.catalogueDidChange();
    EXPECT_FALSE(m_runner.seedlessOutcome(SemanticSearchTab::gallery));
    EXPECT_GE(changes, 1);
}

// While the index is rebuilt a search counts as running but has no core job yet. A stop in that
// time must end the wait without a start and without a cancel, since there is no job id to cancel.
TEST_F(SemanticSearchRunnerTest, ASearchWaitsForAnIndexRebuildAndAStopMeanwhileAsksTheCoreNothing)
{
    m_rebuilding = true;
    std::optional<SemanticPreparation> stopped;
    collect(prepare({condition("similar_to", "3")}, SemanticSearchTab::gallery), &stopped);
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(m_runner.isSearching());
    EXPECT_EQ(m_core->starts, 0) << "nothing starts while the index is rebuilt";
    m_runner.stop();
    ASSERT_TRUE(waitUntil([&] { return stopped.has_value(); }));
    EXPECT_EQ(stopped->result, SemanticPreparation::Result::stopped);
    EXPECT_EQ(m_core->starts, 0);
    EXPECT_TRUE(m_core->cancelled.empty());

    std::optional<SemanticPreparation> waited;
    collect(prepare({condition("similar_to", "4")}, SemanticSearchTab::gallery), &waited);
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(m_core->starts, 0);
    // Set before the rebuild flag is cleared, so the job can end at its first poll and the last
    // wait is short.
    m_core->finish = true;
    m_rebuilding = false;
    ASSERT_TRUE(waitUntil([&] { return waited.has_value(); }));
    EXPECT_EQ(waited->result, SemanticPreparation::Result::ready);
    EXPECT_EQ(m_core->starts, 1) << "the search starts once the rebuild ends";
}

// Encoding reports that the text was cut, and the search goes on with what is left. The notice is
// an outcome that is not a problem, hence the false.
TEST_F(SemanticSearchRunnerTest, LongDescriptionsSearchWithANotice)
{
    m_truncated = true;
    m_core->finish = true;
    const SemanticPreparation prepared =
        QCoro::waitFor(prepare({condition("looks_like", "a long description")}, SemanticSearchTab::gallery));
    EXPECT_EQ(prepared.result, SemanticPreparation::Result::ready);
    EXPECT_EQ(m_runner.outcome(SemanticSearchTab::gallery),
              (SemanticSearchOutcome{false, "Only the first part of a long description is used."}));
}

TEST_F(SemanticSearchRunnerTest, WithoutTheSearchModelADescriptionSearchIsUnavailable)
{
    ovelmere::testing::TempDir empty;
    // No encode closure is set this time, so the runner has to encode through the model holder,
    // whose folder is empty.
    SemanticSearchRunner::JobServices job;
    job.models = std::make_shared<search::SearchModelHolder>(empty.path());
    job.start = [](coreapi::SemanticSearchRequest) -> QCoro::Task<coreapi::SemanticSearchStart> {
        // Encoding fails first, so reaching the core would mean a job without a vector.
        // ADD_FAILURE records this and lets the coroutine go on to its co_return.
        ADD_FAILURE() << "no core job without a query vector";
        co_return coreapi::SemanticSearchStart{};
    };
    m_runner.setJobServices(std::move(job));
    platform::testing::startLogLines();
    const SemanticPreparation prepared =
        QCoro::waitFor(prepare({condition("looks_like", "dog")}, SemanticSearchTab::gallery));
    EXPECT_NE(platform::testing::takeLogLines().find("[semantic search] the tokenizer table could not be read"),
              std::string::npos);
    // Names the four absent files and the folder they belong in. The same text goes to the caller
    // and to the tab.
    const std::string message = "Search isn’t available on this computer right now. Description Search needs the "
                                "description search model: put SigLIP2Base256TextPal8.onnx, SigLIP2Tokenizer.bin, "
                                "SigLIP2SanityReference-text-ids.json and SigLIP2SanityReference-text.f32 in " +
                                empty.path().string() + " and search again.";
    EXPECT_EQ(prepared.result, SemanticPreparation::Result::failed);
    EXPECT_EQ(prepared.message, message);
    EXPECT_EQ(m_runner.outcome(SemanticSearchTab::gallery), (SemanticSearchOutcome{true, message}));
}

// The tell belongs to the tab that searched. Its first value says the index was found empty, and
// the second turns true once a clean index run has ended since then, when a new search may find
// something.
TEST_F(SemanticSearchRunnerTest, ADescriptionThatFoundTheIndexEmptyIsToldUntilVectorsArrive)
{
    m_core->finish = true;
    // A total of 0 in a finished job is what tells that there were no vectors to read.
    m_core->finalStatus = {.phase = "finished", .total = 0, .finished = true};
    QCoro::waitFor(prepare({condition("looks_like", "dog")}, SemanticSearchTab::browse));
    EXPECT_EQ(m_runner.emptyIndexTell(SemanticSearchTab::browse), (EmptyIndexTell{true, false}));
    EXPECT_FALSE(m_runner.emptyIndexTell(SemanticSearchTab::gallery));

    m_runner.searchIndexDidComplete(QStringLiteral("cancelled"));  // nothing stored: still empty
    EXPECT_EQ(m_runner.emptyIndexTell(SemanticSearchTab::browse), (EmptyIndexTell{true, false}));
    m_runner.searchIndexDidComplete(QStringLiteral("clean"));
    EXPECT_EQ(m_runner.emptyIndexTell(SemanticSearchTab::browse), (EmptyIndexTell{true, true}));

    // A reset stashes the tell; a new query that fails to prepare gets it back.
    m_runner.resetTab(SemanticSearchTab::browse);
    // After the reset the tab shows nothing, until the failed prepare below brings back both
    // values, including the second.
    EXPECT_FALSE(m_runner.emptyIndexTell(SemanticSearchTab::browse));
    m_core->finalStatus = {.phase = "finished", .finished = true, .storeOk = false};
    QCoro::waitFor(prepare({condition("looks_like", "cat")}, SemanticSearchTab::browse));
    EXPECT_EQ(m_runner.emptyIndexTell(SemanticSearchTab::browse), (EmptyIndexTell{true, true}));

    // A search that read vectors clears it.
    m_core->finalStatus = {.phase = "finished", .total = 12, .finished = true};
    QCoro::waitFor(prepare({condition("looks_like", "bird")}, SemanticSearchTab::browse));
    EXPECT_FALSE(m_runner.emptyIndexTell(SemanticSearchTab::browse));
}

// The bar is (part + index) / count, where part is the progress of the current search. Reading
// covers 0.2 to 0.9 of a part, so 2 of 4 items give 0.55, and as the second of three searches
// (0.55 + 1) / 3, about 0.517.
TEST(SemanticSearchProgress, EachSearchOfAPrepareIsAnEqualPartOfTheBar)
{
    struct Case { const char* what; SemanticSearchPhase phase; uint64_t done, total; int index, count; double fraction; };
    // The odd inputs must keep the bar in range: 9 of 4 is held at the end of reading, index 5 of
    // 3 becomes index 2, and a count of 0 becomes 1, which avoids a division by zero.
    const Case cases[] = {
        {"the second of three reads half its items", SemanticSearchPhase::reading, 2, 4, 1, 3, (0.55 + 1) / 3},
        {"reading an unknown total", SemanticSearchPhase::reading, 0, 0, 0, 1, 0.2},
        {"more done than the total", SemanticSearchPhase::reading, 9, 4, 0, 1, 0.9},
        {"an index past the count counts as all but one finished", SemanticSearchPhase::saving, 0, 0, 5, 3, (0.9 + 2) / 3},
        {"a count of 0 counts as one search", SemanticSearchPhase::saving, 0, 0, 0, 0, 0.9},
        {"complete", SemanticSearchPhase::complete, 0, 0, 0, 3, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The phase starts at 100 and the fraction is asked for at 100, so no elapsed time enters
        // the expected values.
        SemanticSearchRunnerState state{.phase = c.phase, .doneCount = c.done, .totalCount = c.total,
                                        .phaseStartedAtSeconds = 100, .segmentIndex = c.index, .segmentCount = c.count};
        EXPECT_NEAR(state.progressFraction(100), c.fraction, 1e-12);
    }
    SemanticSearchRunnerState reading{.phase = SemanticSearchPhase::reading};
    EXPECT_EQ(reading.statusText("0", "0"), "Searching…");
    // A requested stop decides the text even though the phase is still reading.
    reading.stopRequested = true;
    EXPECT_EQ(reading.statusText("0", "0"), "Stopping the search…");
}

// Goes through tokenizing and embedding with files on disk: first without the tokenizer table,
// then with a short text and with one that is too long.
TEST(DescriptionQueryEncoding, TokenizesAndEmbedsWithTheTextEncoder)
{
    ovelmere::testing::TempDir folder;
    // Writes the text model files alone, since a description does not need the image encoder.
    search::testing::writeSearchModelFiles(folder.path(), false, true);
    search::SemanticTokenizerTableCache tokenizer(search::testing::tokenizerDigestOf());
    search::SearchModelHolder models(folder.path(), 1);

    // Without a table file the description cannot be tokenized.
    const SemanticQueryEncoding missing = encodeDescriptionQuery("dog", tokenizer, models);
    // The other three text files exist, so the message asks for the table and nothing else.
    EXPECT_EQ(std::get<std::string>(missing), "Search isn’t available on this computer right now. Description Search "
                                              "needs the description search model: put SigLIP2Tokenizer.bin in " +
                                                  folder.path().string() + " and search again.");

    search::testing::writeTableBytes(folder / "SigLIP2Tokenizer.bin", search::testing::writeTokenizerTable(folder.path()));
    // A new cache for the table just written; the first one was asked while the file was absent.
    search::SemanticTokenizerTableCache fresh(search::testing::tokenizerDigestOf());
    const SemanticQueryEncoding shortText = encodeDescriptionQuery("dog", fresh, models);
    ASSERT_TRUE(std::holds_alternative<SemanticQueryVector>(shortText));
    EXPECT_EQ(std::get<SemanticQueryVector>(shortText).vector.size(), 768u);
    EXPECT_FALSE(std::get<SemanticQueryVector>(shortText).wasTruncated);
    // A text that is too long is cut, not refused: there is still a vector, and the flag leads to
    // the notice checked earlier.
    const SemanticQueryEncoding longText = encodeDescriptionQuery(std::string(64, 'a'), fresh, models);
    ASSERT_TRUE(std::holds_alternative<SemanticQueryVector>(longText));
    EXPECT_TRUE(std::get<SemanticQueryVector>(longText).wasTruncated);
}

// Both predicates start with num at 1. The keyword keeps its value, because there num is not a
// semantic flag, and the order of the query stays the same.
TEST(SemanticPredicates, FlagsAreClearedOnlyOnSemanticConditions)
{
    coreapi::QueryPredicate keyword = condition("keyword_has", "x");
    keyword.num = 1;
    coreapi::QueryPredicate looks = condition("looks_like", "dog");
    looks.num = 1;
    const auto cleared = semanticFlagsCleared({keyword, looks});
    EXPECT_EQ(cleared[0].num, 1);
    EXPECT_EQ(cleared[1].num, 0);
}

}  // namespace
}  // namespace ovelmere
