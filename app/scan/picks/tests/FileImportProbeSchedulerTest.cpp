/*
 * Drives the probe scheduler and the calls built on it with probe bodies that hang until the test
 * opens their gate, so who runs, who waits and who is answered follows from the test, not from
 * timing. The first fixture submits requests straight to the scheduler and collects answers in
 * delivery order. The second goes through `FileImportProbes::run`, adding time-outs, cancellation
 * and, in two tests, the real probe on a temporary directory. The order inside a test matters:
 * gates are set before the request goes in, and a probe is seen to have started before its queue
 * is examined.
 */
#include "app/scan/picks/FileImportProbeScheduler.h"

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "app/scan/picks/FileImportOpenItem.h"
#include "app/scan/testing/FileImportFixtures.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
using Lane = FileImportProbes::Lane;
using R = FileImportProbeResult;

// Probe bodies that count who asked and block while the pick's path is gated, so that a test
// decides when a "drive" answers. Every gate must be opened before the scheduler goes (it waits
// for its running probes): `Opener` does it at the end of a scope.
struct Drives {
    // Guards the three containers below once probes run, as bodies execute beside the test. A body
    // hanging in `wait` has released it, so several can hang at once and the test can still read
    // counts.
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::string> gated{};
    std::map<std::string, int> asked{};
    std::map<std::string, R> answers{};  // unlisted: unavailable

    FileImportProbeBody body()
    {
        // The body keeps a pointer to this object, so the `Drives` must outlive each probe that
        // uses it.
        return [this](const FileImportPick& pick, const std::shared_ptr<FileImportScopedPick>&) {
            std::unique_lock lock(mutex);
            // Counted before the gate is looked at, so a count of 1 means the probe has started,
            // even if it still hangs. Tests rely on this to know that a lane's place is taken.
            ++asked[pick.path];
            changed.notify_all();
            // Opening one gate wakes every hanging body. Each looks for its own path again, and
            // those still gated go back to sleep.
            changed.wait(lock, [&] { return !gated.contains(pick.path); });
            const auto answer = answers.find(pick.path);
            return FileImportProbeOutcome{.result = answer == answers.end() ? R::unavailable : answer->second};
        };
    }
    // The number of probes started for the path, not the number answered. A path never probed
    // gives 0.
    int askedFor(const std::string& path)
    {
        const std::lock_guard lock(mutex);
        return asked[path];
    }
    void open(const std::string& path)
    {
        const std::lock_guard lock(mutex);
        gated.erase(path);
        changed.notify_all();
    }
    // Opens all gates at once, even when a failed ASSERT has left the test early. Otherwise the
    // scheduler's destructor would wait for a hung probe without end.
    struct Opener {
        Drives& drives;
        ~Opener()
        {
            const std::lock_guard lock(drives.mutex);
            drives.gated.clear();
            drives.changed.notify_all();
        }
    };
};

// A pick whose capture recorded the volume that puts it in `lane`: the boot volume, else the
// volume mounted at the path's first two names ("/srv/north/1" is on "/srv/north").
FileImportPick pickIn(Lane lane, const std::string& path)
{
    FileImportPick pick = testing::folderPick(path);
    pick.isLocalVolume = lane != Lane::other;
    // For "/srv/north/1" the inner find gives 4 and the outer one 10, so the root is the first 10
    // characters, "/srv/north". With just two names the outer find gives npos and the whole path
    // is the root. The path needs at least two names: "/srv" alone would wrap round to an empty
    // root.
    pick.volumeRoot = lane == Lane::internalDisk ? "/" : path.substr(0, path.find('/', path.find('/', 1) + 1));
    return pick;
}

FileImportProbeRoot rootOf(const FileImportPick& pick)
{
    return FileImportProbeRoot::forPick(pick);
}

class FileImportProbeSchedulerTest : public testing::FileImportTest {
protected:
    // Submits the request; its answer is recorded under `name` on the main thread.
    QUuid submit(const FileImportPick& pick, std::string name, std::shared_ptr<FileImportScopedPick> scope = {})
    {
        // The callback writes to `answered` without a lock, which holds because answers arrive on
        // the main thread, where the tests read it too. The ticket returned is what `withdraw`
        // takes.
        return scheduler->submit(
            {.pick = pick, .scope = std::move(scope)},
            [this, name](FileImportProbeOutcome outcome) { answered.emplace_back(name, outcome.result); },
            drives.body());
    }
    std::vector<std::string> answeredNames() const
    {
        std::vector<std::string> names;
        for (const auto& [name, result] : answered)
            names.push_back(name);
        return names;
    }

    ovelmere::testing::TempDir dir;
    Drives drives;
    std::vector<std::pair<std::string, R>> answered;
    std::shared_ptr<FileImportProbeScheduler> scheduler = std::make_shared<FileImportProbeScheduler>();
    // Must stay the last member. Members go in reverse order, so the gates open first, then the
    // scheduler can finish its running probes, and only then do `answered` and `drives`, which
    // callbacks and bodies refer to, disappear.
    Drives::Opener opener{drives};
};

// All cases use the same path, so only the recorded root and locality can decide. The lane of a
// named kind needs both: "/" without a locality, or a locality without a root, falls to `other`,
// as a share does.
TEST(FileImportProbeLane, APicksLaneIsTheKindOfVolumeItsCaptureRecorded)
{
    struct Case {
        const char* what;
        std::optional<std::string> root;
        std::optional<bool> local;
        Lane lane;
    };
    const std::vector<Case> cases{
        {"the boot volume", "/", true, Lane::internalDisk},
        {"a local card under a removable mount", "/media/ann/CARD", true, Lane::localVolume},
        {"a share", "/mnt/share", false, Lane::other},
        {"locality not recorded", "/", std::nullopt, Lane::other},
        {"local, but no volume root recorded", std::nullopt, true, Lane::other},
    };
    for (const Case& c : cases) {
        FileImportPick pick = testing::folderPick("/media/ann/CARD/DCIM");
        pick.volumeRoot = c.root;
        pick.isLocalVolume = c.local;
        EXPECT_EQ(FileImportProbes::lane(pick), c.lane) << c.what;
    }
}

// Three lanes are loaded at once. Boot has two picks on one root, `other` has three roots for two
// places, and the local lane has two picks on the card plus one on a separate disk. Only `disk`
// has both a free place and an open gate, so it alone can answer at first.
TEST_F(FileImportProbeSchedulerTest, AHungDriveHoldsUpOnlyItsOwnLaneAndEachRootProbesOneAtATime)
{
    const FileImportPick boot1 = pickIn(Lane::internalDisk, "/home/ann/a");
    const FileImportPick boot2 = pickIn(Lane::internalDisk, "/home/ann/b");
    const FileImportPick share1 = pickIn(Lane::other, "/srv/north/1");
    const FileImportPick share2 = pickIn(Lane::other, "/srv/south/2");
    const FileImportPick share3 = pickIn(Lane::other, "/srv/east/3");
    // Two folders of one removable card: one probe of the card at a time, though its lane has room.
    const FileImportPick card1 = pickIn(Lane::localVolume, "/mnt/CARD/one");
    const FileImportPick card2 = pickIn(Lane::localVolume, "/mnt/CARD/two");
    const FileImportPick disk = pickIn(Lane::localVolume, "/srv/disk/photos");
    drives.gated = {boot1.path, share1.path, share2.path, card1.path};
    for (const FileImportPick* pick : {&boot1, &boot2, &share1, &share2, &share3, &card1, &card2, &disk})
        submit(*pick, pick->path);

    ASSERT_TRUE(testing::settle([&] { return answeredNames() == std::vector<std::string>{disk.path}; }))
        << "the other local disk answers while the boot volume, the share and the card hang";
    // The queues are read only once these hung probes are known to have started.
    ASSERT_TRUE(testing::settle([&] {
        return drives.askedFor(boot1.path) == 1 && drives.askedFor(share2.path) == 1 && drives.askedFor(card1.path) == 1;
    }));
    EXPECT_EQ(scheduler->running(Lane::internalDisk), 1u);
    // A root stands in its lane's queue only while it could start a probe if a place came free.
    // The boot root has one running, so `boot2` shows up in the root's own queue and not in the
    // lane's.
    EXPECT_TRUE(scheduler->laneQueue(Lane::internalDisk).empty()) << "the boot volume waits for its running probe";
    EXPECT_EQ(scheduler->queued(rootOf(boot1)), (std::vector<FileImportProbes::Request>{{.pick = boot2}}));
    EXPECT_EQ(scheduler->running(Lane::other), 2u);
    // The opposite case: nothing runs on the root of `share3`, but both places of the lane are
    // taken, so the root itself waits in the lane's queue.
    EXPECT_EQ(scheduler->laneQueue(Lane::other), std::vector{rootOf(share3)});
    EXPECT_EQ(scheduler->running(Lane::localVolume), 1u);
    EXPECT_TRUE(scheduler->laneQueue(Lane::localVolume).empty()) << "the card waits for its running probe";
    EXPECT_EQ(scheduler->queued(rootOf(card1)), (std::vector<FileImportProbes::Request>{{.pick = card2}}));
    EXPECT_TRUE(scheduler->startedAt(rootOf(card1)));
    EXPECT_FALSE(scheduler->startedAt(rootOf(disk))) << "an ended probe's start is forgotten";

    drives.open(boot1.path);
    drives.open(card1.path);
    // Five are `disk` from before, plus `boot1` and `card1`, now opened, and `boot2` and `card2`,
    // which were never gated and finish as soon as their root is free.
    ASSERT_TRUE(testing::settle([&] { return answered.size() == 5; }));
    EXPECT_EQ(drives.askedFor(card2.path), 1) << "the card's second folder runs once the first is done";
    EXPECT_EQ(drives.askedFor(share3.path), 0) << "the share's third probe still waits";
    // The share's third probe takes the first freed place while its second still hangs.
    drives.open(share1.path);
    // Seven: `share1` ends and its place goes to `share3`, which has no gate and answers straight
    // away.
    ASSERT_TRUE(testing::settle([&] { return answered.size() == 7; }));
    EXPECT_EQ(drives.askedFor(share3.path), 1);
    drives.open(share2.path);
    ASSERT_TRUE(testing::settle([&] { return answered.size() == 8; }));
    // Kept as a named copy because `at` returns iterators into it, and comparing those needs one
    // and the same vector. All eight answers are in, so no search runs to the end.
    const std::vector<std::string> names = answeredNames();
    const auto at = [&names](const FileImportPick& pick) { return std::find(names.begin(), names.end(), pick.path); };
    EXPECT_LT(at(boot1), at(boot2)) << "first in, first out";
    EXPECT_LT(at(share1), at(share3));
    EXPECT_EQ(names.back(), share2.path);
}

// Two kinds of leaving are checked: a request outlives one of its two waiters, and a root outlives
// one of its two requests. In both, the last one to go takes the entry out of the queues.
TEST_F(FileImportProbeSchedulerTest, AQueuedRequestStaysForItsLastWaiterAndLeavesEveryQueueWithIt)
{
    // Two hung drives fill the lane of local volumes.
    const FileImportPick hung = pickIn(Lane::localVolume, "/srv/north/hung");
    const FileImportPick hungToo = pickIn(Lane::localVolume, "/srv/south/hung");
    const FileImportPick wanted = pickIn(Lane::localVolume, "/srv/disk/wanted");
    const FileImportPick sameRoot = pickIn(Lane::localVolume, "/mnt/CARD/a");
    const FileImportPick sameRootToo = pickIn(Lane::localVolume, "/mnt/CARD/b");
    drives.gated = {hung.path, hungToo.path};
    submit(hung, "hung");
    submit(hungToo, "hung too");
    ASSERT_TRUE(testing::settle([&] { return drives.askedFor(hung.path) == 1 && drives.askedFor(hungToo.path) == 1; }));
    const QUuid first = submit(wanted, "first");
    const QUuid second = submit(wanted, "second");
    const FileImportProbes::Request request{.pick = wanted};
    EXPECT_EQ(scheduler->waiters(request), 2u) << "an equal request joins the one queued";
    EXPECT_EQ(scheduler->queued(rootOf(wanted)), std::vector{request});

    scheduler->withdraw(first, wanted, nullptr);
    // Repeating a ticket must not use up the other waiter's place: the count goes from 2 to 1 and
    // stays there.
    scheduler->withdraw(first, wanted, nullptr);  // once only
    EXPECT_EQ(scheduler->waiters(request), 1u);
    EXPECT_EQ(scheduler->queued(rootOf(wanted)), std::vector{request}) << "queued for the second waiter";
    EXPECT_EQ(scheduler->laneQueue(Lane::localVolume), std::vector{rootOf(wanted)});

    // Another root's requests keep their place while one of them goes.
    const QUuid a = submit(sameRoot, "a");
    submit(sameRootToo, "b");
    scheduler->withdraw(second, wanted, nullptr);
    scheduler->withdraw(a, sameRoot, nullptr);
    EXPECT_EQ(scheduler->waiters(request), 0u);
    EXPECT_TRUE(scheduler->queued(rootOf(wanted)).empty());
    EXPECT_EQ(scheduler->queued(rootOf(sameRoot)), (std::vector<FileImportProbes::Request>{{.pick = sameRootToo}}));
    EXPECT_EQ(scheduler->laneQueue(Lane::localVolume), std::vector{rootOf(sameRoot)})
        << "the root with nothing left leaves its lane";

    drives.open(hung.path);
    // One place comes free and "b" takes it, since `wanted` and "a" are gone. That makes two
    // answers while the other drive still hangs.
    ASSERT_TRUE(testing::settle([&] { return answered.size() == 2; }));
    EXPECT_EQ(answeredNames(), (std::vector<std::string>{"hung", "b"}));
    drives.open(hungToo.path);
    ASSERT_TRUE(testing::settle([&] { return answered.size() == 3; }));
    EXPECT_EQ(drives.askedFor(wanted.path), 0) << "a request nobody waits for never runs";
    EXPECT_EQ(drives.askedFor(sameRoot.path), 0);
}

// Withdrawing the only waiter drops its answer but not the running probe. An equal request made
// later is attached to that probe, so the path is asked once and only "joined" gets the result.
TEST_F(FileImportProbeSchedulerTest, ARunningProbeIsNotInterruptedAndANewWaiterJoinsIt)
{
    const FileImportPick pick = pickIn(Lane::other, "/srv/share/slow");
    drives.gated = {pick.path};
    drives.answers[pick.path] = R::ready;
    const QUuid gone = submit(pick, "gone");
    ASSERT_TRUE(testing::settle([&] { return drives.askedFor(pick.path) == 1; }));
    scheduler->withdraw(gone, pick, nullptr);
    EXPECT_TRUE(scheduler->isRunning({.pick = pick}));
    submit(pick, "joined");

    drives.open(pick.path);
    ASSERT_TRUE(testing::settle([&] { return !answered.empty(); }));
    EXPECT_EQ(answered, (std::vector<std::pair<std::string, R>>{{"joined", R::ready}}));
    EXPECT_EQ(drives.askedFor(pick.path), 1) << "one probe for both";
    EXPECT_FALSE(scheduler->startedAt(rootOf(pick)));
}

// Requests are equal only if they carry the same open item, not merely items opened from the same
// pick. Four requests fall into three groups, none, `held` twice and `heldToo`, hence three probes
// and four answers.
TEST_F(FileImportProbeSchedulerTest, RequestsWithDifferentOpenItemsAreProbedApart)
{
    const fs::path folder = dir / "trip";
    fs::create_directories(folder);
    const FileImportPick pick = testing::folderPick(folder);
    const std::shared_ptr<FileImportScopedPick> held = FileImportScopedPick::open(pick);
    const std::shared_ptr<FileImportScopedPick> heldToo = FileImportScopedPick::open(pick);
    ASSERT_TRUE(held && heldToo);
    submit(pick, "none");
    submit(pick, "held", held);
    submit(pick, "held too", heldToo);
    submit(pick, "held again", held);
    // Read before the test settles, while no answer has yet been delivered on the main thread.
    EXPECT_EQ(scheduler->waiters({.pick = pick, .scope = held}), 2u);
    EXPECT_EQ(scheduler->waiters({.pick = pick}), 1u);
    ASSERT_TRUE(testing::settle([&] { return answered.size() == 4; }));
    EXPECT_EQ(drives.askedFor(pick.path), 3);
}

TEST_F(FileImportProbeSchedulerTest, ProbesStillQueuedWhenTheSchedulerGoesNeverRun)
{
    const FileImportPick running = pickIn(Lane::internalDisk, "/home/ann/running");
    const FileImportPick waiting = pickIn(Lane::internalDisk, "/home/ann/waiting");
    drives.gated = {running.path};
    submit(running, "running");
    submit(waiting, "waiting");
    ASSERT_TRUE(testing::settle([&] { return drives.askedFor(running.path) == 1; }));
    // Must come before the reset, which waits for the running probe: the fixture's own opener acts
    // only after the test body, too late to release it.
    drives.open(running.path);  // the running probe ends while the scheduler is torn down
    scheduler.reset();
    // Gives an answer already posted to the main thread its chance to arrive. Without this the
    // empty list below would prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(drives.askedFor(waiting.path), 0);
    EXPECT_TRUE(answered.empty()) << "an answer after the scheduler went is dropped";
}

// The calls -------------------------------------------------------------------------------------

class FileImportProbeRunTest : public FileImportProbeSchedulerTest {
protected:
    // The default wait is a minute, so that in tests with hung probes the call ends through a gate
    // or a cancellation and not through its time-out.
    FileImportProbes::RunOptions options(std::chrono::milliseconds wait = std::chrono::minutes(1))
    {
        return {.body = drives.body(), .wait = wait, .scheduler = scheduler};
    }
};

TEST_F(FileImportProbeRunTest, ACallCancelledBeforeItStartsAsksNothing)
{
    const FileImportPick pick = pickIn(Lane::internalDisk, "/home/ann/a");
    FileImportProbes::RunOptions cancelled = options();
    cancelled.isCancelled = [] { return true; };
    const FileImportProbeAnswer answer = QCoro::waitFor(FileImportProbes::run(pick, nullptr, cancelled));
    EXPECT_EQ(answer.result, R::unavailable);
    EXPECT_FALSE(answer.rootIsStuck);
    QCoreApplication::processEvents();
    EXPECT_EQ(drives.askedFor(pick.path), 0);
    EXPECT_EQ(scheduler->waiters({.pick = pick}), 0u);
}

TEST_F(FileImportProbeRunTest, AQuickAnswerIsTheCallsAnswer)
{
    const fs::path folder = dir / "trip";
    fs::create_directories(folder);
    const FileImportPick pick = testing::folderPick(folder);
    // Well inside the wait; a time-out still pending would later end a call that has ended.
    const FileImportProbeAnswer answer = QCoro::waitFor(
        FileImportProbes::run(pick, nullptr, {.wait = std::chrono::minutes(1), .scheduler = scheduler}));
    EXPECT_EQ(answer.result, R::ready);
    EXPECT_FALSE(answer.rootIsStuck);
    ASSERT_TRUE(answer.scope);
    EXPECT_EQ(answer.scope->pick(), pick);
    EXPECT_EQ(scheduler->waiters({.pick = pick}), 0u) << "the ticket was withdrawn";
}

// A root counts as stuck when a probe of that root is hanging, whether the call's own or another
// folder's. A call that merely found no place in its lane learns nothing about its drive and
// reports false.
TEST_F(FileImportProbeRunTest, ACallThatTimesOutSaysWhetherItsRootIsStuck)
{
    struct Case {
        const char* what;
        std::vector<std::string> hungFirst;  // drives whose probes hang before the call
        bool stuck;
    };
    const Case cases[] = {
        {"its own probe hangs", {}, true},
        {"queued behind two other drives' hung probes", {"/srv/north/blocker", "/srv/south/blocker"}, false},
        {"queued behind a hung probe of another folder of its drive", {"/srv/disk/blocker"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Makes the paths differ from case to case, because `asked` is never reset. It follows the
        // third name, so the volume roots stay "/srv/disk", "/srv/north" and "/srv/south".
        const std::string suffix = " " + std::string(c.what);
        const FileImportPick pick = pickIn(Lane::localVolume, "/srv/disk/pick" + suffix);
        drives.gated = {pick.path};
        for (const std::string& path : c.hungFirst)
            drives.gated.insert(path + suffix);
        for (const std::string& path : c.hungFirst)
            submit(pickIn(Lane::localVolume, path + suffix), path);
        // The blockers must hold their places before the call is made, or its probe could start
        // first. With no blockers this is true at once.
        ASSERT_TRUE(testing::settle([&] {
            return std::ranges::all_of(c.hungFirst, [&](const std::string& path) { return drives.askedFor(path + suffix) == 1; });
        }));
        const FileImportProbeAnswer answer =
            QCoro::waitFor(FileImportProbes::run(pick, nullptr, options(std::chrono::milliseconds(200))));
        EXPECT_EQ(answer.result, R::unavailable);
        EXPECT_EQ(answer.rootIsStuck, c.stuck);
        // With no blockers the call's own probe started and hung, so it was asked once. In the
        // other two cases it never left the queue.
        EXPECT_EQ(drives.askedFor(pick.path), c.hungFirst.empty() ? 1 : 0);
        EXPECT_TRUE(scheduler->queued(rootOf(pick)).empty()) << "a call that stops waiting leaves the queue";
        EXPECT_TRUE(scheduler->laneQueue(Lane::localVolume).empty());
        {
            // The block ends the lock before the wait below: the bodies need this mutex to finish,
            // and `askedFor` takes it again.
            const std::lock_guard lock(drives.mutex);
            drives.gated.clear();
            drives.changed.notify_all();
        }
        // An empty lane also lets the next case start with both places free.
        ASSERT_TRUE(testing::settle([&] { return scheduler->running(Lane::localVolume) == 0; }));
        EXPECT_EQ(drives.askedFor(pick.path), c.hungFirst.empty() ? 1 : 0) << "a withdrawn probe never runs";
    }
}

TEST_F(FileImportProbeRunTest, EqualCallsAtOnceShareOneProbe)
{
    const FileImportPick pick = pickIn(Lane::other, "/srv/share/both");
    drives.gated = {pick.path};
    drives.answers[pick.path] = R::needsReselection;
    // Both calls are started before either is waited for, and the gate keeps the probe running
    // meanwhile, so the second finds the first one's request to join.
    auto first = FileImportProbes::run(pick, nullptr, options());
    auto second = FileImportProbes::run(pick, nullptr, options());
    ASSERT_TRUE(testing::settle([&] { return drives.askedFor(pick.path) == 1; }));
    EXPECT_EQ(scheduler->waiters({.pick = pick}), 2u);
    drives.open(pick.path);
    EXPECT_EQ(QCoro::waitFor(std::move(first)).result, R::needsReselection);
    EXPECT_EQ(QCoro::waitFor(std::move(second)).result, R::needsReselection);
    EXPECT_EQ(drives.askedFor(pick.path), 1);
}

// The pick shares its root with a hung blocker, so it stays queued, and with a wait of a minute
// only the cancellation can end the call. Its root is not reported as stuck, although a time-out
// in the same position would say so: a cancelled call makes no statement about the drive.
TEST_F(FileImportProbeRunTest, ACancelledCallStopsWaitingAtOnceAndItsQueuedProbeNeverRuns)
{
    const FileImportPick blocker = pickIn(Lane::internalDisk, "/home/ann/blocker");
    const FileImportPick pick = pickIn(Lane::internalDisk, "/home/ann/pick");
    drives.gated = {blocker.path};
    submit(blocker, "blocker");
    ASSERT_TRUE(testing::settle([&] { return drives.askedFor(blocker.path) == 1; }));
    FileImportProbes::RunOptions cancellable = options();
    cancellable.cancellation = std::make_shared<FileImportProbes::Cancellation>();
    auto probing = FileImportProbes::run(pick, nullptr, cancellable);
    EXPECT_EQ(scheduler->queued(rootOf(pick)), (std::vector<FileImportProbes::Request>{{.pick = pick}}));
    cancellable.cancellation->cancel();
    const FileImportProbeAnswer answer = QCoro::waitFor(std::move(probing));
    EXPECT_EQ(answer.result, R::unavailable);
    EXPECT_FALSE(answer.rootIsStuck);
    EXPECT_TRUE(scheduler->queued(rootOf(pick)).empty());
    drives.open(blocker.path);
    // The blocker's answer frees the root. Had the cancelled request stayed queued, its probe
    // could run now.
    ASSERT_TRUE(testing::settle([&] { return answered.size() == 1; }));
    EXPECT_EQ(drives.askedFor(pick.path), 0);
}

// Uses the real probe throughout, changing what stands at the path between calls. An item passed
// in is confirmed and handed back as the same object; without one the pick is opened afresh.
TEST_F(FileImportProbeRunTest, TheProbeConfirmsAnOpenItemAndOpensAPickAnew)
{
    const fs::path file = dir / "photo.jpg";
    std::ofstream(file) << "x";
    const FileImportPick pick = testing::filePick(file);
    const std::shared_ptr<FileImportScopedPick> held = FileImportScopedPick::open(pick);
    ASSERT_TRUE(held);
    const auto probe = [&](std::shared_ptr<FileImportScopedPick> scope) {
        return QCoro::waitFor(FileImportProbes::run(pick, std::move(scope), {.scheduler = scheduler}));
    };

    FileImportProbeAnswer answer = probe(held);
    EXPECT_EQ(answer.result, R::ready);
    EXPECT_EQ(answer.scope, held) << "the same open item";
    answer = probe(nullptr);
    EXPECT_EQ(answer.result, R::ready);
    ASSERT_TRUE(answer.scope);
    EXPECT_NE(answer.scope, held) << "opened anew";

    // Another photo put at its path: not the one chosen, so the pick must be chosen again.
    FileImportPick captured = pick;
    {
        // The identities are read from an open descriptor, so they belong to the file that is at
        // the path now, before it is replaced.
        const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        captured.itemIdentity = FileImportOpenItem::itemIdentity(descriptor, true);
        captured.volumeIdentity = FileImportOpenItem::volumeIdentity(descriptor, file.string());
        ::close(descriptor);
    }
    // Where no item identity could be read, a replaced file cannot be told from the chosen one by
    // it, so this part is skipped.
    if (captured.itemIdentity) {
        EXPECT_EQ(QCoro::waitFor(FileImportProbes::run(captured, nullptr, {.scheduler = scheduler})).result, R::ready);
        std::ofstream(dir / "other.jpg") << "y";
        // Renaming puts a different file at the path. Writing new content into the old file would
        // keep its identity. Both files exist together before the rename, so they cannot share an
        // inode.
        fs::rename(dir / "other.jpg", file);
        EXPECT_EQ(QCoro::waitFor(FileImportProbes::run(captured, nullptr, {.scheduler = scheduler})).result,
                  R::needsReselection);
    }

    // Another file at its path: the held item no longer counts, and the pick must be chosen again.
    fs::remove(file);
    // A folder now stands where the pick expects a file. The held item gives `unavailable` and no
    // scope, while opening anew finds the wrong kind of item and asks for another selection.
    fs::create_directories(file);
    EXPECT_EQ(probe(held).result, R::unavailable);
    EXPECT_FALSE(probe(held).scope);
    EXPECT_EQ(probe(nullptr).result, R::needsReselection);
    fs::remove(file);
    // With nothing at the path the result is `unavailable`, not `needsReselection`: a missing item
    // is kept apart from a wrong one.
    EXPECT_EQ(probe(nullptr).result, R::unavailable);
}

}  // namespace
}  // namespace ovelmere
