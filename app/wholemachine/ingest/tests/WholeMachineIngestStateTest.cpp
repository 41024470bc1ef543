/*
 * Exercises the state that a scan publishes, the service methods that reset and announce it, and
 * the turn that in-memory work waits for. The service tests write through mutableState, call one
 * method, then read the state back or count the signals it sent. Those counts are cumulative, so
 * the steps of a table build on each other and must stay in order. The remaining tests check how
 * totals and merged walk results behave at the largest 64-bit value and which of several errors is
 * kept.
 */
#include "app/wholemachine/ingest/WholeMachineIngestState.h"

#include <limits>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "app/scan/testing/CoreApplication.h"
#include "app/wholemachine/ingest/WholeMachineGeneralIngest.h"
#include "app/wholemachine/ingest/WholeMachineInMemoryRun.h"

using namespace ovelmere;
using Tally = WholeMachineIngestDriveTally;

namespace {

// Adding anything positive to this overflows a signed 64-bit integer, so a sum that still equals
// it shows that the addition saturates.
constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();

// Writes who into order only after acquire has resumed, so order records when the turn was granted
// and not when it was asked for. The shared pointer is taken by value to keep the turn alive
// inside the suspended coroutine; order is a plain pointer and must outlive the task.
QCoro::Task<void> takeTurn(std::shared_ptr<InMemoryTurn> turn, std::vector<int>* order, int who)
{
    co_await turn->acquire();
    order->push_back(who);
}

}  // namespace

TEST(WholeMachineIngestState, ANewServiceHasRunNothing)
{
    ovelmere::testing::ensureCoreApplication();
    WholeMachineGeneralIngest ingest({});
    const WholeMachineIngestState& state = ingest.state();
    EXPECT_FALSE(state.isRunning);
    EXPECT_TRUE(state.tallies.empty());
    EXPECT_TRUE(state.progressText.empty() && state.completionHeadline.empty() && state.completionReportText.empty());
    EXPECT_FALSE(state.cloudPlan);
    EXPECT_EQ(state.downloadProcessed + state.downloadExpectedFiles + state.downloadBytesDone, 0);
    EXPECT_TRUE(ingest.liveDriveLines().empty());
    // The first notice of new photos goes out at once: the last one lies in the distant past.
    int posted = 0;
    QObject::connect(&ingest, &WholeMachineGeneralIngest::scanDidComplete, [&posted] { ++posted; });
    ingest.postRefreshIfDue();
    // This call follows within the same 2 seconds, so it sends nothing and the count stays at 1.
    ingest.postRefreshIfDue();
    EXPECT_EQ(posted, 1) << "at most one notice every 2 seconds";
}

// A new run's reset clears what the last run published and keeps what outlives a run: the
// writer wait of a group in flight, the rows a run start empties itself, and the sizes approved
// for a download still going, which that download's own end clears.
TEST(WholeMachineIngestState, AResetForANewRunKeepsWhatOutlivesARun)
{
    ovelmere::testing::ensureCoreApplication();
    WholeMachineGeneralIngest ingest({});
    WholeMachineIngestState& state = ingest.mutableState();
    // The fields are given values that a fresh state does not have, so that the checks after the
    // reset can tell a cleared field from a kept one.
    state.isStopRequested = true;
    state.completionHeadline = "The scan finished.";
    state.savedBlockedRoots["/a"] = "gone";
    state.materializeLogRunId = 7;
    state.isWaitingForWriter = true;
    state.readButNotStoredRows = {{.message = "not stored"}};
    const std::map<std::string, int64_t> limits{{"/a/IMG_1.jpg", 1000}};
    state.savedCloudLimits = limits;
    ingest.resetForNewRun();
    EXPECT_FALSE(state.isStopRequested);
    EXPECT_TRUE(state.completionHeadline.empty());
    EXPECT_TRUE(state.savedBlockedRoots.empty());
    EXPECT_FALSE(state.materializeLogRunId);
    EXPECT_TRUE(state.isWaitingForWriter);
    ASSERT_EQ(state.readButNotStoredRows.size(), 1u);
    EXPECT_EQ(state.savedCloudLimits, limits) << "a download going on would lose the sizes the user approved";
}

// A refresh tells observers only when the fraction or the text it computes is new.
TEST(WholeMachineIngestState, AProgressRefreshIsPublishedOnlyWhenItChangesSomething)
{
    ovelmere::testing::ensureCoreApplication();
    WholeMachineGeneralIngest ingest({});
    int published = 0;
    QObject::connect(&ingest, &WholeMachineGeneralIngest::changed, [&published] { ++published; });
    WholeMachineIngestState& state = ingest.mutableState();
    struct Step {
        const char* name;
        int64_t expected;
        int64_t seen;
        bool stopRequested;
        int published;
    };
    // The last column is the running total of signals. The fraction goes from none to 1/4, stays
    // equal at 2/8, and then only the text changes, through the added stopping line. Steps two and
    // four therefore leave the total where it was.
    const Step steps[] = {
        {"the first text", 0, 0, false, 1},
        {"nothing new", 0, 0, false, 1},
        {"a new fraction beside the same text", 4, 1, false, 2},
        {"the same fraction again", 8, 2, false, 2},
        {"a new text beside the same fraction", 8, 2, true, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        state.expectedCandidates = step.expected;
        state.seenCandidates = step.seen;
        state.isStopRequested = step.stopRequested;
        ingest.refreshProgressText();
        EXPECT_EQ(published, step.published);
    }
    EXPECT_EQ(state.progressFraction, 0.25);
    EXPECT_EQ(state.progressText, "Cataloging: 0 added, 0 already in your library\nStopping at the next folder\u2026");
}

// A download plan tells observers only when it differs from the one held: roots listed in
// another order make the same plan.
TEST(WholeMachineIngestState, ADownloadPlanIsPublishedOnlyWhenItChanges)
{
    ovelmere::testing::ensureCoreApplication();
    WholeMachineGeneralIngest ingest({});
    int published = 0;
    QObject::connect(&ingest, &WholeMachineGeneralIngest::changed, [&published] { ++published; });
    const auto read = [](const char* json) {
        return WholeMachineCloudDownloadPlan::fromJson(QJsonDocument::fromJson(json).object());
    };
    struct Step {
        const char* name;
        std::optional<WholeMachineCloudDownloadPlan> plan;
        int published;
    };
    // Each row is compared with the plan left by the row before it. Going from a plan to none
    // counts as a change, while setting none when none is held does not, which is why the total
    // ends at 3.
    const Step steps[] = {
        {"no plan while none is held", std::nullopt, 0},
        {"a first plan", read(R"({"consentedRoots":["/a","/b"],"expectedFiles":3,"expectedBytes":1000000})"), 1},
        {"the same plan, its roots in another order",
         read(R"({"consentedRoots":["/b","/a"],"expectedFiles":3,"expectedBytes":1000000})"), 1},
        {"more bytes expected", read(R"({"consentedRoots":["/a","/b"],"expectedFiles":3,"expectedBytes":2000000})"), 2},
        {"no plan again", std::nullopt, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ingest.setCloudPlan(step.plan);
        EXPECT_EQ(published, step.published);
        // The held plan must equal the one passed in even when no signal was sent.
        EXPECT_EQ(ingest.state().cloudPlan, step.plan);
    }
}

TEST(WholeMachineIngestState, TotalsAddTheDrivesAndTheBytesHealedStayAtTheLargestValue)
{
    WholeMachineIngestState state;
    // Failures are the failed files and the metadata failures of both drives together: 2 + 1 + 0 +
    // 3 = 6. The healed bytes would overflow if they were simply added.
    state.tallies = {{.failed = 2, .metadataFailures = 1, .downloadBytesHealed = kLargest},
                     {.failed = 0, .metadataFailures = 3, .downloadBytesHealed = kLargest}};
    EXPECT_EQ(state.totalFailures(), 6);
    EXPECT_EQ(state.sum(&Tally::downloadBytesHealed), kLargest);
    EXPECT_NE(InMemoryDriveLine({.name = "A", .added = 1, .share = 0.5}), InMemoryDriveLine({.name = "A", .added = 1}))
        << "lines differing only in their share are unequal";
    InMemoryRunState run({"/a"});
    run.recordFailure({.message = "first"});
    // A later failure does not replace the first one, so the message that remains is the one that
    // came first.
    run.recordFailure({.message = "second"});
    EXPECT_EQ(run.failure->message, "first");
}

// A free turn is taken at once; waiters get it in the order they came, one per release, and a
// release with nobody waiting frees it.
TEST(InMemoryTurn, PassesStraightToTheWaitersInArrivalOrder)
{
    ovelmere::testing::ensureCoreApplication();
    const auto turn = std::make_shared<InMemoryTurn>();
    std::vector<int> order;
    // Nobody holds the turn yet, so this acquire completes without a release.
    QCoro::waitFor(takeTurn(turn, &order, 0));
    ASSERT_EQ(order, std::vector<int>{0});
    // These tasks run up to their acquire as soon as they are created and suspend there, which is
    // why three waiters are counted before anything awaits them.
    std::vector<QCoro::Task<void>> waiting;
    for (int who = 1; who <= 3; ++who)
        waiting.push_back(takeTurn(turn, &order, who));
    EXPECT_EQ(turn->waiting(), 3u);
    for (size_t released = 1; released <= 3; ++released) {
        turn->release();
        // Waiter number released sits at index released - 1. If the turn went to a different
        // waiter, this one would stay suspended and the wait would not end.
        QCoro::waitFor(std::move(waiting[released - 1]));
        EXPECT_EQ(order.size(), released + 1);
        EXPECT_TRUE(turn->held()) << "the turn passes on without being freed";
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    // Four acquires need four releases. The first three handed the turn on; this one finds no
    // waiter and frees it.
    turn->release();
    EXPECT_FALSE(turn->held());
}

TEST(WholeMachineInMemoryRun, MergedWalksKeepTheFirstCheckpointErrorAndSaturate)
{
    using WholeMachineInMemoryRun::mergeDiscoveryResults;
    // The first walk has no checkpoint error, so the second walk's error is the first one found.
    // Batches are summed and saturate, the largest batch is the maximum of 3 and 9, and the
    // elapsed time is the argument, not a sum over the walks.
    const auto merged = mergeDiscoveryResults({{.batchesEmitted = kLargest, .largestBatchFiles = 3},
                                               {.checkpointError = "second", .batchesEmitted = 5, .largestBatchFiles = 9}},
                                              7.5);
    EXPECT_EQ(merged.batchesEmitted, kLargest);
    EXPECT_EQ(merged.checkpointError, "second");
    EXPECT_EQ(merged.largestBatchFiles, 9);
    EXPECT_EQ(merged.overallElapsedSeconds, 7.5);
    EXPECT_EQ(mergeDiscoveryResults({{.checkpointError = "first"}, {.checkpointError = "second"}}, 1).checkpointError,
              "first");
    // Merging no walks gives an empty result that is not cancelled and still carries the elapsed
    // time.
    const auto none = mergeDiscoveryResults({}, 2);
    EXPECT_TRUE(none.roots.empty());
    EXPECT_FALSE(none.cancelled);
    EXPECT_EQ(none.overallElapsedSeconds, 2);
}
