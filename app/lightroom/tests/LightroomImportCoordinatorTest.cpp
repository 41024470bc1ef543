/*
 * These tests drive the import coordinator without running an import: its launch callback only
 * appends the request to a vector, and a fake writer admission lets the test decide when a waiting
 * start may go on. A start is launched, dropped or parked, and the checks read the launched
 * requests together with the state the coordinator publishes. Parked starts resume through the Qt
 * event loop, so a test first gives the answer and then pumps events before it looks at the
 * result.
 */
#include "app/lightroom/LightroomImportCoordinator.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>

#include "app/infrastructure/queues/DeferredWriterAdmission.h"

namespace ovelmere {
namespace {

// Qt keeps references to argc and argv for the whole life of the application object, so they are
// static. The object is made only when none exists, because a process may have just one, and it
// then serves every later test.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "LightroomImportCoordinatorTest";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// One pass is not enough to rely on: the timer fires in one, and what the resumed coroutines post
// may need another.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Another writer is active while `busy`; every waiting admission gets the answer of `decide`.
class FakeWriters : public DeferredWriterAdmission {
public:
    // With a repeating timer of 0 ms, one decision would keep firing on later passes of the event
    // loop.
    FakeWriters() { m_gate.setSingleShot(true); }
    bool busy = false;
    int released = 0;
    bool hasCatalogueMutationInProgress() const override { return busy; }
    // Every waiter suspends on the same timer signal, so one decision wakes them all. The answer
    // is read after the wake-up, and the callback argument is ignored.
    QCoro::Task<bool> acquireDeferredWriterAdmission(std::function<bool()>) override
    {
        co_await qCoro(&m_gate, &QTimer::timeout);
        co_return m_answer;
    }
    void releaseDeferredWriterAdmission() override { ++released; }
    // The answer is stored before the timer starts. Nothing resumes inside this call; the waiters
    // go on when events are processed next.
    void decide(bool admitted)
    {
        m_answer = admitted;
        m_gate.start(0);
    }

private:
    QTimer m_gate;
    bool m_answer = false;
};

// The coordinator is declared last because it refers to the writers and its callback fills the
// vector; both must be built before it and outlive it.
struct Harness {
    Harness()
    {
        ensureApplication();
    }
    FakeWriters writers;
    std::vector<LightroomImportRequest> launched;
    LightroomImportCoordinator coordinator{writers, [this](LightroomImportRequest r) { launched.push_back(r); }};
};

TEST(LightroomImportCoordinator, StartsOneImportAtATimeAndResetsThePublishedState)
{
    Harness h;
    // Leaves figures behind as if from an earlier run, so that the zeros below prove the reset.
    h.coordinator.applyMergeCounts(5, 4, 1, 0, 0);
    h.coordinator.setRolledBackRecords(3);
    h.coordinator.startImport({.catalog = "/c/Wedding 2019.lrcat"});
    ASSERT_EQ(h.launched.size(), 1u);
    EXPECT_EQ(h.coordinator.phase().kind, LightroomImportPhaseKind::preparing);
    EXPECT_EQ(h.coordinator.catalogName(), "Wedding 2019");
    EXPECT_EQ(h.coordinator.insertedImages(), 0);
    EXPECT_EQ(h.coordinator.rolledBackRecords(), 0u);

    // A start during a running import is dropped and leaves the published catalogue name alone.
    h.coordinator.startImport({.catalog = "/c/Other.lrcat"});
    EXPECT_EQ(h.launched.size(), 1u);
    EXPECT_EQ(h.coordinator.catalogName(), "Wedding 2019");

    h.coordinator.setPhase({LightroomImportPhaseKind::done});
    // The done phase alone does not free the coordinator while the post-import work is being
    // prepared. The start refused here is not replayed later, so the total ends at 2 and not 3.
    h.coordinator.setPreparingPostImport(true);
    h.coordinator.startImport({.catalog = "/c/Other.lrcat"});
    EXPECT_EQ(h.launched.size(), 1u);
    h.coordinator.setPreparingPostImport(false);
    h.coordinator.startImport({.catalog = "/c/Other.lrcat"});
    EXPECT_EQ(h.launched.size(), 2u);
}

TEST(LightroomImportCoordinator, DefersBehindAnotherWriterAndStartsOnceAdmitted)
{
    Harness h;
    h.writers.busy = true;
    auto stop = std::make_shared<LightroomStopToken>();
    h.coordinator.startImport({.catalog = "/c/A.lrcat", .stopToken = stop, .collectsThumbnailSources = true});
    h.coordinator.startImport({.catalog = "/c/B.lrcat"});
    EXPECT_TRUE(h.launched.empty());
    EXPECT_EQ(h.coordinator.phase().kind, LightroomImportPhaseKind::idle);
    EXPECT_EQ(h.coordinator.deferredStartCounter(), 2);
    EXPECT_EQ(h.coordinator.waitingDeferredStart(), 2);

    h.writers.busy = false;
    h.writers.decide(true);  // both waiting tasks are admitted; the first one starts
    settle();
    ASSERT_EQ(h.launched.size(), 1u);
    EXPECT_EQ(h.launched[0].catalog, "/c/A.lrcat");
    EXPECT_EQ(h.launched[0].stopToken, stop);
    EXPECT_TRUE(h.launched[0].collectsThumbnailSources);
    // Both admitted tasks give their admission back, including the one for B, which launched
    // nothing.
    EXPECT_EQ(h.writers.released, 2);
    EXPECT_TRUE(h.coordinator.withdrawDeferredStart());
}

TEST(LightroomImportCoordinator, AWithdrawnOrRefusedDeferredStartNeverRuns)
{
    Harness h;
    h.writers.busy = true;
    h.coordinator.startImport({.catalog = "/c/A.lrcat"});
    // The parked task is still admitted afterwards. It must notice the withdrawal, launch nothing
    // and still release its admission, hence the count of 1.
    EXPECT_TRUE(h.coordinator.withdrawDeferredStart());
    EXPECT_EQ(h.coordinator.waitingDeferredStart(), 0);
    h.writers.decide(true);
    settle();
    EXPECT_TRUE(h.launched.empty());
    EXPECT_EQ(h.writers.released, 1);

    h.coordinator.startImport({.catalog = "/c/B.lrcat"});
    // A refused task holds no admission, so the release count stays at 1.
    h.writers.decide(false);
    settle();
    EXPECT_TRUE(h.launched.empty());
    EXPECT_EQ(h.coordinator.waitingDeferredStart(), 0);
    EXPECT_EQ(h.writers.released, 1);
    // Withdrawing reports true even with nothing left waiting.
    EXPECT_TRUE(h.coordinator.withdrawDeferredStart());
}

TEST(LightroomImportCoordinator, DerivedValuesFollowPhaseAndCounts)
{
    Harness h;
    // Without a total the fraction is 0. With a total of 100, 50 processed gives 0.5, and 150 is
    // capped at 1.0.
    EXPECT_EQ(h.coordinator.progressFraction(), 0.0);
    h.coordinator.enterPhase(LightroomImportPhaseKind::importingKeywords, 100);
    h.coordinator.reportProcessed(50);
    EXPECT_EQ(h.coordinator.progressFraction(), 0.5);
    h.coordinator.reportProcessed(150);
    EXPECT_EQ(h.coordinator.progressFraction(), 1.0);
    EXPECT_TRUE(h.coordinator.isImportActive());
    EXPECT_FALSE(h.coordinator.showsImportSheet());

    // A finished run opens the sheet once a record was rolled back, and the orchestrated flag
    // hides it again.
    h.coordinator.setPhase({LightroomImportPhaseKind::done});
    EXPECT_FALSE(h.coordinator.showsImportSheet());
    h.coordinator.setRolledBackRecords(1);
    EXPECT_TRUE(h.coordinator.showsImportSheet());
    h.coordinator.setOrchestrated(true);
    EXPECT_FALSE(h.coordinator.showsImportSheet());
    h.coordinator.setOrchestrated(false);
    h.coordinator.failRun("Could not open the Lightroom catalog: x");
    EXPECT_TRUE(h.coordinator.showsImportSheet());
    EXPECT_EQ(h.coordinator.phase().failureMessage, "Could not open the Lightroom catalog: x");
}

TEST(LightroomImportCoordinator, PublishesOnlyRealChangesAndKeepsIdentityGaps)
{
    Harness h;
    int changes = 0;
    QObject::connect(&h.coordinator, &LightroomImportCoordinator::changed, [&] { ++changes; });
    h.coordinator.enterPhase(LightroomImportPhaseKind::importingKeywords, 10);
    const int afterFirst = changes;
    // Entering the same phase with the same total changes nothing and so emits nothing, while the
    // keyword progress below is worth exactly two signals.
    h.coordinator.enterPhase(LightroomImportPhaseKind::importingKeywords, 10);
    EXPECT_EQ(changes, afterFirst);
    h.coordinator.applyKeywordProgress(4, 4);
    EXPECT_EQ(changes, afterFirst + 2);

    h.coordinator.recordPostImportIdentities(2, 0, {7, 8});
    EXPECT_TRUE(h.coordinator.postImportIdentitiesComplete());
    // Two identities are expected and one arrives, which marks the set incomplete. The ids still
    // add up over both calls.
    h.coordinator.recordPostImportIdentities(2, 0, {9});
    EXPECT_FALSE(h.coordinator.postImportIdentitiesComplete());
    EXPECT_EQ(h.coordinator.postImportImageIds(), (std::set<int64_t>{7, 8, 9}));

    Harness other;
    other.coordinator.finishSidecarPass({.imageIds = {3}, .identitiesComplete = false});
    EXPECT_FALSE(other.coordinator.postImportIdentitiesComplete());
    // A gap is permanent: a later complete pass does not clear it.
    other.coordinator.finishSidecarPass({.identitiesComplete = true});
    EXPECT_FALSE(other.coordinator.postImportIdentitiesComplete());
    EXPECT_EQ(other.coordinator.postImportImageIds(), (std::set<int64_t>{3}));
}

}  // namespace
}  // namespace ovelmere
