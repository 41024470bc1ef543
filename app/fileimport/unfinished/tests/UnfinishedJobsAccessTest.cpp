/*
 * Runs UnfinishedJobs against jobs saved in a catalogue through coreapi, with probes, readers,
 * admissions and bookmark storage replaced by lambdas. A test saves a job, launches, waits until
 * its items reach a state such as missing, held or reading, and then forgets, retries, grants
 * access or prunes. It then compares two views that must agree: the items in memory and the saved
 * control text. Other writers are imitated by saving a changed control directly. Tables of cases
 * close each run before the next case, since a later launch or prune would otherwise find it.
 * Timing goes through settle() and flags that hold a coroutine back.
 */
#include "app/fileimport/unfinished/UnfinishedJobs.h"

#include <mutex>
#include <thread>

#include "app/fileimport/unfinished/tests/UnfinishedJobsFixture.h"
#include "platform/log/Logger.h"

namespace ovelmere {
namespace {

using namespace unfinishedjobstest;

TEST_F(UnfinishedJobsTest, BookmarksArePrunedOnlyWhenEveryOpenJobCouldBeRead)
{
    struct Case {
        const char* name;
        std::string choice;  // an open job's saved choice; empty: none
        bool invalidating;
        bool removed;
    };
    // A version 1 choice lists paths without picks, so it cannot refer to a bookmark and does not
    // stop the prune. The second choice has text where the list of paths belongs and cannot be
    // decoded, so nothing may be removed. The third case has no job; the registry is what stands
    // in the way.
    const std::vector<Case> cases = {
        {"a version 1 job has no picks", R"({"paths":["/old/a"],"version":1})", false, true},
        {"an unreadable job may need any of them", R"({"paths":"x"})", false, false},
        {"the open catalog cannot be verified", "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<int64_t> runId;
        if (!c.choice.empty())
            runId = QCoro::waitFor(coreapi::beginCarryOnJob("file_import", c.choice, R"({"settledPaths":[],"version":1})"));
        const QUuid unused = QUuid::createUuid();
        std::set<QUuid> removed;
        UnfinishedJobs::Services with = services();
        with.storedImportPickIDs = [unused]() -> QCoro::Task<std::set<QUuid>> { co_return std::set<QUuid>{unused}; };
        with.removeImportPickBookmarks = [&removed](std::set<QUuid> ids, std::function<void()>) -> QCoro::Task<void> {
            removed.insert(ids.begin(), ids.end());
            co_return;
        };
        UnfinishedJobs jobs(with);
        // Set for the prune alone and lowered right after it, because the registry belongs to the
        // fixture and the next case uses it too.
        registry.setInvalidating(c.invalidating);
        QCoro::waitFor(jobs.pruneImportBookmarks());
        registry.setInvalidating(false);
        EXPECT_EQ(removed.contains(unused), c.removed);
        // Left open, the unreadable job would keep the bookmark in the third case by itself and
        // hide what the registry's state does.
        if (runId)
            QCoro::waitFor(coreapi::finishOperationLog(*runId, "cancelled", 0, 0, 0, 0, std::nullopt));
    }
}

TEST_F(UnfinishedJobsTest, BookmarksOfForgottenAndReplacedPicksGoUnderAnAdmissionOfTheCatalogue)
{
    // The false leaves the folder uncreated. Pruning compares ids, so the places need not exist.
    const FileImportPick kept = folderPick("kept", false);
    const FileImportPick forgotten = folderPick("forgotten", false);
    const FileImportPick replaced = folderPick("replaced", false);
    FileImportPick replacement = folderPick("replacement", false);
    // The job still uses the kept pick and the replacement. The forgotten pick and the one that
    // was chosen anew are recorded in it, but their bookmarks are no longer needed.
    const coreapi::CarryOnJob row = saveJob({kept, forgotten, replaced}, [&](FileImportJobControl& c) {
        c.forgottenItemIDs = {forgotten.itemID};
        c.reselectedPicks = std::map<QUuid, FileImportPick>{{replaced.itemID, replacement}};
    });
    const QUuid stray = QUuid::createUuid();
    struct Case {
        const char* name;
        bool admitted;
        bool replacedMeanwhile;  // the catalogue changed after the admission (it never may)
        std::set<QUuid> removed;
    };
    const std::vector<Case> cases = {
        {"admitted", true, false, {forgotten.itemID, replaced.itemID, stray}},
        {"a backup owns admission", false, false, {}},
        {"the catalogue changed", true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<QUuid> removed;
        std::vector<QUuid> released;
        std::function<void()> retry;
        const QUuid reservation = QUuid::createUuid();
        UnfinishedJobs::Services with = services();
        with.storedImportPickIDs = [&]() -> QCoro::Task<std::set<QUuid>> {
            // Five bookmarks are stored and two are in use, kept and replacement, so an admitted
            // prune removes the other three. The stray id appears in no job at all.
            co_return std::set<QUuid>{kept.itemID, forgotten.itemID, replaced.itemID, replacement.itemID, stray};
        };
        with.removeImportPickBookmarks = [&](std::set<QUuid> ids,
                                             std::function<void()> retryWhenIdle) -> QCoro::Task<void> {
            removed = std::move(ids);
            retry = std::move(retryWhenIdle);
            co_return;
        };
        with.admitBinding = [&](ScanCatalogueBindingValue value) -> QCoro::Task<std::optional<QUuid>> {
            EXPECT_EQ(value, binding);
            // The catalogue changes inside the admission, after the prune has worked out what to
            // remove. It has to look at the binding again once admitted: nothing may be removed,
            // and the reservation is still given back.
            if (c.replacedMeanwhile)
                registry.setBaseline(ScanCatalogueBindingValue{.incarnation = "other", .fileIdentity = "f"});
            co_return c.admitted ? std::optional(reservation) : std::nullopt;
        };
        with.releaseBinding = [&](QUuid id) { released.push_back(id); };
        UnfinishedJobs jobs(with);
        QCoro::waitFor(jobs.pruneImportBookmarks());
        // Restores the binding before the checks, so that a case that switched catalogue does not
        // spoil the next one.
        registry.setBaseline(binding);
        EXPECT_EQ(removed, c.removed);
        // A refused admission yields no reservation, so there is nothing to release in that case.
        EXPECT_EQ(released, c.admitted ? std::vector<QUuid>{reservation} : std::vector<QUuid>{})
            << "every admission is given back once";
        if (c.removed.empty())
            continue;
        // A bookmark whose grant was busy is looked at again by a new pass once it can go.
        ASSERT_TRUE(retry);
        // Emptied so that the wait below sees the removal of the new pass and not what the first
        // one left.
        removed.clear();
        retry();
        ASSERT_TRUE(settle([&] { return !removed.empty(); }));
        // The new pass asks for an admission of its own, and both are released. The lambda hands
        // out the same id twice, so the count is what tells them apart.
        EXPECT_EQ(released.size(), 2u);
    }
    QCoro::waitFor(coreapi::finishOperationLog(row.runId, "cancelled", 0, 0, 0, 0, std::nullopt));
}

TEST_F(UnfinishedJobsTest, SchedulesWhileAPruneRunsQueueOneMorePass)
{
    int passes = 0;
    bool holding = true;
    UnfinishedJobs::Services with = services();
    with.storedImportPickIDs = [&]() -> QCoro::Task<std::set<QUuid>> {
        // Counted where a pass lists the stored bookmarks. That comes before the admission, so a
        // pass held there is already counted.
        ++passes;
        // The fresh id is in no job, so a pass has something to remove and goes on to the
        // admission where holding stops it.
        co_return std::set<QUuid>{QUuid::createUuid()};
    };
    with.removeImportPickBookmarks = [](std::set<QUuid>, std::function<void()>) -> QCoro::Task<void> { co_return; };
    with.admitBinding = [&](ScanCatalogueBindingValue) -> QCoro::Task<std::optional<QUuid>> {
        while (holding)
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        co_return QUuid::createUuid();
    };
    with.releaseBinding = [](QUuid) {};
    UnfinishedJobs jobs(with);
    jobs.scheduleImportBookmarkPrune();
    jobs.scheduleImportBookmarkPrune();
    ASSERT_TRUE(settle([&] { return passes == 1; }));
    // The first pass holds the bookmarks key; three more schedules make one further pass.
    for (int i = 0; i < 3; ++i) {
        jobs.scheduleImportBookmarkPrune();
        // Pumps events between the schedules, so that they arrive as separate requests during the
        // held pass and not as one burst.
        QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(20)));
    }
    holding = false;
    ASSERT_TRUE(settle([&] { return passes == 2; }));
    // Leaves 200 ms for a third pass to show itself. Five schedules come to two passes: the one
    // that ran and one queued behind it.
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(200)));
    EXPECT_EQ(passes, 2);
}

TEST_F(UnfinishedJobsTest, AccessThatComesBackWhileAnItemIsReadIsActedOnWhenTheReadLeavesItGoneOrHeld)
{
    // Crosses two outcomes of the first read with whether access returns during it. The runs
    // without a grant show that the second read comes from the grant and not from the failure.
    struct Case {
        const char* name;
        bool grantDuringRead;
        bool held;  // the read is the item's second try without progress, else it finds the place gone
    };
    const Case cases[] = {
        {"gone, access back during the read", true, false},
        {"gone", false, false},
        {"held, access back during the read", true, true},
        {"held", false, true},
    };
    int way = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder exists here, so the probe can open it and the item gets as far as being read.
        const FileImportPick pick = folderPick("trip " + std::to_string(way++));
        coreapi::CarryOnJob row = saveJob({pick});
        if (c.held) {
            FileImportJobControl control = decodeJobControl(row.controlJson).value();
            // One try without progress is saved beforehand, so a first read that leaves the folder
            // unfinished is the second such try and holds the item.
            control.intakeTriesByItem = {{uuidRecordText(pick.itemID),
                                          FileImportTries{.runId = row.runId, .triesWithoutProgress = 1,
                                                          .evidence = FileImportTries::StageEvidence{}}}};
            ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(row.runId, encodedJobRecordJSON(control).value())));
        }
        // Atomic because a check can run on another thread while the test pumps events on this
        // one.
        std::atomic<int> probes = 0;
        UnfinishedJobs::Services with = services([&probes](const FileImportPick& asked) {
            ++probes;
            UnfinishedJobs::ProbeAnswer answer;
            if (std::shared_ptr<FileImportScopedPick> scope = FileImportScopedPick::open(asked))
                answer = {.result = FileImportProbeResult::ready, .scope = scope};
            return answer;
        });
        UnfinishedJobs jobs(with);
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        int reads = 0;
        bool letGo = false;
        // The first read waits to be let go and then finds its place unavailable, or leaves the
        // folder unfinished; a later one settles the folder.
        jobs.installItemReader([&](std::vector<std::string> urls, FileImportAttempt,
                                   std::vector<std::shared_ptr<FileImportScopedPick>>) -> QCoro::Task<ImportResult> {
            const bool first = reads++ == 0;
            // Suspends in short sleeps and does not block, so the event loop keeps running and the
            // grant can arrive during the read.
            while (first && !letGo)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            // One file is found in the folder. The later read verifies that one file, which
            // settles the folder, while the first read leaves verified at its default.
            FileImportRootResult root{.path = urls.front(), .itemID = pick.itemID, .discovered = 1};
            if (!first)
                root.verified = 1;
            else if (c.held)
                root.disposition = FileImportRootResult::Disposition::unfinished;
            else
                root.disposition = FileImportRootResult::Disposition::unavailable;
            ImportResult result;
            result.rootResults.push_back(root);
            co_return result;
        });
        QCoro::waitFor(launch(&jobs));
        const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
        ASSERT_TRUE(job);
        ASSERT_TRUE(settle([&] { return job->items[0].state == State::reading; }));
        // Taken while the item is being read, when the launch's check has already been counted.
        const int probesBeforeGrant = probes;
        // The number identifies the grant. It is kept on the item as lastReconnect, which is how
        // the test sees that this grant caused the second read.
        if (c.grantDuringRead)
            jobs.noteAccessReturned(folders.root().string(), 7);
        // Checked before any events are pumped: a grant that arrives during a read is noted and
        // must wait for the read to end.
        EXPECT_EQ(probes, probesBeforeGrant) << "no second check while the item is read";
        letGo = true;
        if (c.grantDuringRead) {
            ASSERT_TRUE(settle([&] { return reads == 2; })) << "checked again and read once the read ended";
            EXPECT_EQ(job->items[0].lastReconnect, 7u);
        } else {
            const State waits = c.held ? State::held : State::missing;
            ASSERT_TRUE(settle([&] { return job->items[0].state == waits; }));
            // The condition cannot come true, so this simply pumps events for 300 ms, time enough
            // for an unwanted second read to start.
            settle([] { return false; }, 300);
            EXPECT_EQ(reads, 1) << "without a grant the item waits for its place or Try Again";
            // The held item goes from the one saved try to two. The item whose place was gone
            // stays at none, because an unavailable place does not count as a try.
            EXPECT_EQ(decodeJobControl(openJob(row.runId)->controlJson)->intakeTries(pick.itemID)->triesWithoutProgress,
                      c.held ? 2 : 0)
                << "a read that found its place gone tried nothing";
        }
        QCoro::waitFor(coreapi::finishOperationLog(row.runId, "cancelled", 0, 0, 0, 0, std::nullopt));
    }
}

TEST_F(UnfinishedJobsTest, PicksOutsideGrantedFoldersAreOpenedAgainAndHeldWhileTheThumbnailsAreMade)
{
    const FileImportPick granted = folderPick("granted/inside");
    const FileImportPick outside = folderPick("outside");
    const FileImportPick gone = folderPick("gone", false);
    // The picks are saved as already settled and the thumbnail stage is what remains, so places
    // are opened for the stage and not for reading.
    const coreapi::CarryOnJob row = saveSettledJob({granted, outside, gone}, FileImportStage::thumbnail);
    std::mutex mutex;
    std::vector<std::string> probed;
    // A weak pointer watches the opened scope without keeping it alive, so expired() tells whether
    // the job itself still holds it.
    std::weak_ptr<FileImportScopedPick> held;
    UnfinishedJobs::Services with = services([&](const FileImportPick& pick) {
        std::lock_guard lock(mutex);
        probed.push_back(pick.path);
        UnfinishedJobs::ProbeAnswer answer;
        if (std::shared_ptr<FileImportScopedPick> scope = FileImportScopedPick::open(pick)) {
            answer = {.result = FileImportProbeResult::ready, .scope = scope};
            held = scope;
        }
        return answer;
    });
    // Makes the open job look as if it had added a photo. A job that added nothing owes no
    // processing turn, and the stage under test would not run.
    with.catalogue.openCarryOnJobs = openJobsThatAddedAPhoto;
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    jobs.installItemReader(FakeReader{}.reader());
    // The granted folder ends with a slash, so it covers "granted/inside" and would not cover a
    // sibling whose name merely begins the same way.
    jobs.installGrantedFolders([this] { return std::set<std::string>{(folders.root() / "granted").string() + "/"}; });
    std::vector<std::string> probedBeforeStage;
    bool heldDuringStage = false;
    std::vector<FileImportStage> stages;
    jobs.installProcessingRunner([&](FileImportStage stage, FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
        stages.push_back(stage);
        std::lock_guard lock(mutex);
        // Copied at the start of the stage, so a place opened later could not pass for one opened
        // in time.
        probedBeforeStage = probed;
        heldDuringStage = !held.expired();
        co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
    });
    std::optional<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
    QCoro::waitFor(launch(&jobs));
    ASSERT_TRUE(settle([&] { return closed.has_value(); }));
    EXPECT_EQ(stages, std::vector<FileImportStage>{FileImportStage::thumbnail});
    // The order in which places are checked is not part of the rule, so the list is sorted before
    // it is compared. The pick that cannot be opened is still asked once.
    std::sort(probedBeforeStage.begin(), probedBeforeStage.end());
    EXPECT_EQ(probedBeforeStage, (std::vector<std::string>{gone.path, outside.path}))
        << "the pick in the granted folder is not opened again";
    EXPECT_TRUE(heldDuringStage) << "the pick that opened is held while the stage runs";
    // By now the job has closed. A scope still held here would keep access to the place open after
    // the work is done.
    EXPECT_TRUE(held.expired()) << "and let go afterwards";
    EXPECT_EQ(*closed, row.runId);
}

TEST_F(UnfinishedJobsTest, ForgetRecordsTheItemAndTryAgainChecksIt)
{
    const FileImportPick kept = folderPick("kept", false);
    const FileImportPick dropped = folderPick("dropped", false);
    const coreapi::CarryOnJob row = saveJob({kept, dropped});
    std::atomic<int> probes = 0;
    UnfinishedJobs jobs(services(countingProbe(probes)));
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    // Neither folder was created, so the launch's check finds both items missing.
    ASSERT_TRUE(settle([&] { return job->items[0].state == State::missing && job->items[1].state == State::missing; }));

    EXPECT_TRUE(QCoro::waitFor(jobs.forget(row.runId, dropped.itemID)));
    EXPECT_EQ(job->items[1].state, State::done);
    EXPECT_TRUE(decodeJobControl(openJob(row.runId)->controlJson)->forgottenItemIDs.contains(dropped.itemID));

    // The item is missing before and after Try Again, so its state proves nothing; the growing
    // count of probes shows that it was checked.
    const int before = probes;
    QCoro::waitFor(jobs.tryAgain(row.runId, kept.itemID));
    ASSERT_TRUE(settle([&] { return probes > before && job->items[0].state == State::missing; }));
}

// A job of either form: a version 1 job records the forgotten path by its position.
TEST_F(UnfinishedJobsTest, ForgetChangesTheSavedJobOnlyUnderTheCatalogueAdmission)
{
    for (const bool versionOne : {false, true}) {
        SCOPED_TRACE(versionOne ? "version 1" : "current");
        int64_t runId = 0;
        QUuid itemID;
        if (versionOne) {
            runId = QCoro::waitFor(coreapi::beginCarryOnJob("file_import",
                                                            R"({"paths":["/old/kept","/old/dropped"],"version":1})",
                                                            R"({"settledPaths":[],"version":1})"))
                        .value_or(0);
            ASSERT_GT(runId, 0);
            // A version 1 job stores no ids. The item's id is derived from the binding, the run,
            // the position and the path, so the test can work out the same one: position 1 is
            // "/old/dropped".
            itemID = legacyItemID(binding, runId, 1, "/old/dropped");
        } else {
            const FileImportPick kept = folderPick("admission kept", false);
            const FileImportPick dropped = folderPick("admission dropped", false);
            runId = saveJob({kept, dropped}).runId;
            itemID = dropped.itemID;
        }
        // Reads the saved row anew at each call, so it sees what is in the catalogue and not what
        // the job holds in memory. The old form records the position, the current form the item's
        // id.
        const auto forgottenInTheSavedJob = [&] {
            const std::string text = openJob(runId)->controlJson;
            if (versionOne)
                return decodeLegacyControl(text)->forgottenIndices == std::optional(std::set<int64_t>{1});
            return decodeJobControl(text)->forgottenItemIDs.contains(itemID);
        };
        std::atomic<int> probes = 0;
        bool admits = true;
        std::vector<QUuid> admitted;
        std::vector<QUuid> released;
        UnfinishedJobs::Services with = services(countingProbe(probes));
        with.admitBinding = [&](ScanCatalogueBindingValue value) -> QCoro::Task<std::optional<QUuid>> {
            EXPECT_EQ(value, binding);
            if (!admits)
                co_return std::nullopt;
            admitted.push_back(QUuid::createUuid());
            co_return admitted.back();
        };
        // Raised around the Forget alone, because admissions taken during the launch are released
        // without anything having been forgotten.
        bool forgetting = false;
        with.releaseBinding = [&](QUuid id) {
            if (forgetting) {  // given back only once the write is confirmed
                EXPECT_TRUE(forgottenInTheSavedJob());
            }
            released.push_back(id);
        };
        UnfinishedJobs jobs(with);
        QCoro::waitFor(jobs.resumeAtLaunch(true));
        const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(runId);
        ASSERT_TRUE(job);
        FileImportCarryOn::Item* item = job->item(itemID);
        ASSERT_TRUE(item);
        // Which waiting state the item reaches depends on the job's form, so either is accepted.
        // The one it reached is remembered and must come back after the refused Forget.
        ASSERT_TRUE(settle([&] { return item->state == State::missing || item->state == State::reselect; }));
        const State waiting = item->state;
        // The launch may have taken admissions of its own; they are cleared so that the lists
        // below hold those of the Forget.
        admitted.clear();
        released.clear();
        const std::string before = openJob(runId)->controlJson;

        // With the admission refused, Forget must answer false, leave the saved text unchanged to
        // the letter and put the item back as it was waiting.
        admits = false;
        EXPECT_FALSE(QCoro::waitFor(jobs.forget(runId, itemID)));
        EXPECT_EQ(openJob(runId)->controlJson, before) << "a catalogue that cannot be admitted is not written";
        EXPECT_EQ(item->state, waiting);

        admits = true;
        forgetting = true;
        EXPECT_TRUE(QCoro::waitFor(jobs.forget(runId, itemID)));
        forgetting = false;
        EXPECT_EQ(item->state, State::done);
        EXPECT_TRUE(forgottenInTheSavedJob());
        // Without this check two empty lists would satisfy the comparison below, and a Forget that
        // asked for no admission would pass.
        EXPECT_FALSE(admitted.empty());
        EXPECT_EQ(released, admitted) << "every admission is given back once";
        QCoro::waitFor(coreapi::finishOperationLog(runId, "cancelled", 0, 0, 0, 0, std::nullopt));
    }
}

// A Forget that could not be saved leaves a missing item as it was; it is looked at again only
// when access to its place returned while the Forget was under way.
TEST_F(UnfinishedJobsTest, AnUnsavedForgetChecksAMissingItemAgainOnlyWhenItsAccessReturnedMeanwhile)
{
    const FileImportPick pick = folderPick("unsaved/trip", false);
    const coreapi::CarryOnJob row = saveJob({pick});
    std::atomic<int> probes = 0;
    std::function<void()> whileAdmitting;
    UnfinishedJobs::Services with = services(countingProbe(probes));
    with.admitBinding = [&](ScanCatalogueBindingValue) -> QCoro::Task<std::optional<QUuid>> {
        // Runs in the middle of a Forget, after the item has been taken for the change and before
        // the refusal is known. The admission is refused on each call, so no Forget here can be
        // saved.
        if (whileAdmitting)
            whileAdmitting();
        co_return std::nullopt;
    };
    UnfinishedJobs jobs(with);
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    ASSERT_TRUE(settle([&] { return job->items[0].state == State::missing; }));
    const int before = probes;

    EXPECT_FALSE(QCoro::waitFor(jobs.forget(row.runId, pick.itemID)));
    // Gives an unwanted check 100 ms to appear, since its absence is what the first half shows.
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(100)));
    EXPECT_EQ(probes, before) << "nothing changed for the item";
    EXPECT_EQ(job->items[0].state, State::missing);

    // The grant names the parent folder "unsaved", in which the pick "unsaved/trip" lies, so the
    // grant concerns the item.
    whileAdmitting = [&] { jobs.noteAccessReturned((folders.root() / "unsaved").string(), 1); };
    EXPECT_FALSE(QCoro::waitFor(jobs.forget(row.runId, pick.itemID)));
    // Exactly one more check must come, caused by the grant noted during the Forget. It finds the
    // folder still absent, so the item is missing again.
    ASSERT_TRUE(settle([&] { return probes == before + 1 && job->items[0].state == State::missing; }));
}

// Forgetting the last open item of a job that added nothing closes it at once: no processing turn
// is owed, so a library kept busy by other work does not hold the close back.
TEST_F(UnfinishedJobsTest, ForgettingTheLastItemOfAJobThatAddedNothingClosesItAtOnce)
{
    const FileImportPick pick = folderPick("nothing added", false);
    const coreapi::CarryOnJob row = saveJob({pick});
    std::atomic<int> probes = 0;
    UnfinishedJobs jobs(services(countingProbe(probes)));
    // Reports the library as busy for the whole test. A close that waited for a processing turn
    // would therefore not come.
    jobs.install([](const std::optional<FileImportReservation>&) { return true; });
    int turns = 0;
    installCountingRunner(jobs, turns);
    std::optional<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    ASSERT_TRUE(settle([&] { return job->items[0].state == State::missing; }));

    EXPECT_TRUE(QCoro::waitFor(jobs.forget(row.runId, pick.itemID)));
    // Looked at without pumping events in between: the job is already closed when Forget has
    // answered, and no stage was run for it.
    EXPECT_EQ(closed, std::optional<int64_t>(row.runId));
    EXPECT_EQ(turns, 0);
    EXPECT_FALSE(openJob(row.runId));
}

TEST_F(UnfinishedJobsTest, ForgetAndTryAgainWriteTheSavedJobOnlyWhenTheyChangeIt)
{
    const FileImportPick kept = folderPick("kept", false);
    const FileImportPick dropped = folderPick("dropped", false);
    const coreapi::CarryOnJob row = saveJob({kept, dropped});
    std::atomic<int> probes = 0;
    int writes = 0;
    UnfinishedJobs::Services with = services(countingProbe(probes));
    // Counts what the jobs object writes through its services. The test's own calls to coreapi go
    // past the counter, so imitating another writer does not change it.
    countControlWrites(with, writes);
    UnfinishedJobs jobs(with);
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    ASSERT_TRUE(settle([&] { return job->items[0].state == State::missing && job->items[1].state == State::missing; }));
    const auto storedText = [&] { return openJob(row.runId)->controlJson; };

    // Not stopped: Try Again only checks the item again.
    int before = writes;
    const int probesBefore = probes;
    // Both folders are absent and no try is saved, so Try Again has no count to lower; it runs
    // another check and nothing else.
    QCoro::waitFor(jobs.tryAgain(row.runId, kept.itemID));
    ASSERT_TRUE(settle([&] { return probes > probesBefore && job->items[0].state == State::missing; }));
    EXPECT_EQ(writes, before) << "an item with fewer than two tries without progress needs no write";

    // Stopped, but a try of it is under way: refused, and the item is as it was.
    FileImportJobControl control = decodeJobControl(storedText()).value();
    // Imitates another writer whose second fruitless try is marked as running. The count of two
    // would let Try Again lower it, but the running mark forbids a change.
    control.intakeTriesByItem = {{uuidRecordText(kept.itemID),
                                  FileImportTries{.runId = row.runId, .triesWithoutProgress = 2, .running = true,
                                                  .evidence = FileImportTries::StageEvidence{.startedAt = 1.0,
                                                                                             .aliveAt = 1.0}}}};
    // Tries of reading are recorded for the item here, so the entry for the whole stage is taken
    // out before the record is saved.
    control.triesByStage.erase("intake");
    control.intakeItemID = kept.itemID;
    // Another writer has already recorded the dropped item as forgotten.
    control.forgottenItemIDs.insert(dropped.itemID);
    control.revision = QUuid::createUuid();
    ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(row.runId, encodedJobRecordJSON(control).value())));
    // The record was put together by hand. If it did not read as a valid job, the refusals below
    // would come from that and not from the running try.
    ASSERT_TRUE(decodeSavedJob(*openJob(row.runId)));
    const std::string stored = storedText();
    before = writes;
    QCoro::waitFor(jobs.tryAgain(row.runId, kept.itemID));
    EXPECT_EQ(writes, before);
    EXPECT_EQ(storedText(), stored);
    EXPECT_EQ(job->items[0].state, State::missing);
    EXPECT_EQ(decodeJobControl(storedText())->intakeTries(kept.itemID)->triesWithoutProgress, 2);

    // The job in memory does not yet know of the other writer's change. Forget finds the item
    // recorded in the saved job, answers true and marks it done without a write.
    EXPECT_TRUE(QCoro::waitFor(jobs.forget(row.runId, dropped.itemID))) << "already forgotten is forgotten";
    EXPECT_EQ(writes, before) << "and is not written again";
    EXPECT_EQ(job->items[1].state, State::done);
    EXPECT_EQ(storedText(), stored);

    // Stopped and not running: Try Again lowers the count to one, with one write.
    control.intakeTriesByItem->at(uuidRecordText(kept.itemID)).running = false;
    control.revision = QUuid::createUuid();
    ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(row.runId, encodedJobRecordJSON(control).value())));
    QCoro::waitFor(jobs.tryAgain(row.runId, kept.itemID));
    EXPECT_EQ(writes, before + 1);
    EXPECT_EQ(decodeJobControl(storedText())->intakeTries(kept.itemID)->triesWithoutProgress, 1);
}

TEST_F(UnfinishedJobsTest, ForgetRecordsAnItemTheWayItsJobWasSavedAndOnlyOnce)
{
    // The job forms, each with the item that is forgotten: a version 1 job's path; in a job
    // converted from it the selection's pick, a pick that is no longer the one recorded at its
    // position, and a path without a pick; a current job's pick.
    enum class Form { oldFormat, convertedPick, convertedOtherPick, convertedPath, current };
    // Before Forget, another writer leaves the saved job as it was, already forgotten, or settled.
    enum class Before { unchanged, forgotten, settled };
    // The answer is true when the item ends up forgotten, whether this Forget recorded it or
    // another writer had. It is false when the item was imported meanwhile, since a settled item
    // is not to be forgotten.
    struct Case {
        const char* what;
        Form form;
        Before before;
        bool answer;
    };
    const std::vector<Case> cases{
        {"a version 1 path", Form::oldFormat, Before::unchanged, true},
        {"a version 1 path already forgotten", Form::oldFormat, Before::forgotten, true},
        {"a version 1 path imported meanwhile", Form::oldFormat, Before::settled, false},
        {"the converted selection's pick", Form::convertedPick, Before::unchanged, true},
        {"the converted selection's pick already forgotten", Form::convertedPick, Before::forgotten, true},
        {"the converted selection's pick imported meanwhile", Form::convertedPick, Before::settled, false},
        {"a pick other than the one recorded", Form::convertedOtherPick, Before::unchanged, true},
        {"a converted path without a pick", Form::convertedPath, Before::unchanged, true},
        {"a converted path without a pick already forgotten", Form::convertedPath, Before::forgotten, true},
        {"a converted path without a pick imported meanwhile", Form::convertedPath, Before::settled, false},
        {"a current pick", Form::current, Before::unchanged, true},
        {"a current pick already forgotten", Form::current, Before::forgotten, true},
        {"a current pick imported meanwhile", Form::current, Before::settled, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives each case paths of its own, so the picks and derived ids of one case do not meet
        // those of another.
        const std::string suffix = " " + std::to_string(++n);
        const FileImportPick pick = folderPick("pick" + suffix, false);
        const FileImportPick other = folderPick("other" + suffix, false);
        const std::string oldPath = "/old/b" + suffix;
        const bool converted = c.form == Form::convertedPick || c.form == Form::convertedOtherPick ||
                               c.form == Form::convertedPath;
        int64_t runId = 0;
        // Each job's run is closed after its case, so that the next launch reads only its own.
        const std::shared_ptr<void> closing(nullptr, [&runId](void*) {
            // A shared_ptr runs its deleter even for a null pointer, so the run is closed on a
            // continue and on a failed ASSERT as well. It holds runId by reference and sees 0 as
            // long as no job was begun.
            if (runId > 0)
                QCoro::waitFor(coreapi::finishOperationLog(runId, "cancelled", 0, 0, 0, 0, std::nullopt));
        });
        if (c.form == Form::current) {
            runId = saveJob({pick, other}).runId;
        } else {
            // The order of the paths sets the positions used throughout: 0 is the pick's path and
            // 1 is the old path.
            const std::string choice = R"({"paths":[")" + pick.path + R"(",")" + oldPath + R"("],"version":1})";
            runId = QCoro::waitFor(coreapi::beginCarryOnJob("file_import", choice, R"({"settledPaths":[],"version":1})"))
                        .value_or(0);
            ASSERT_GT(runId, 0);
            if (converted) {
                FileImportJobControl control = FileImportJobControl::fresh(QUuid::createUuid());
                // The converted record ties position 0 to the pick and leaves position 1 as a bare
                // path, which gives the two kinds of item a converted job can have.
                control.legacySelection = FileImportLegacySelection{.binding = binding, .picks = {{0, pick}}};
                ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(runId, encodedJobRecordJSON(control).value())));
            }
        }
        const bool byPath = c.form == Form::oldFormat || c.form == Form::convertedPath;
        const int64_t position = byPath ? 1 : 0;
        // A bare path has no id of its own, so it is derived as for a version 1 job, also after
        // the conversion.
        const QUuid itemID = byPath ? legacyItemID(binding, runId, 1, oldPath) : pick.itemID;

        int writes = 0;
        UnfinishedJobs::Services with = services([](const FileImportPick&) { return UnfinishedJobs::ProbeAnswer{}; });
        countControlWrites(with, writes);
        UnfinishedJobs jobs(with);
        QCoro::waitFor(jobs.resumeAtLaunch(true));
        const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(runId);
        ASSERT_TRUE(job);
        FileImportCarryOn::Item* item = job->item(itemID);
        ASSERT_TRUE(item);
        ASSERT_TRUE(settle([&] { return item->state == State::missing || item->state == State::reselect; }));
        const State waiting = item->state;

        // The other writer's change, straight to the catalogue.
        const std::string text = openJob(runId)->controlJson;
        // The change is saved after the launch, so the job in memory is out of date when Forget
        // runs and must go by the saved record.
        if (c.form == Form::oldFormat && c.before != Before::unchanged) {
            FileImportControl control = decodeLegacyControl(text).value();
            if (c.before == Before::forgotten)
                control.forgottenIndices = std::set<int64_t>{position};
            else
                control.settledPaths = {oldPath};
            ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(runId, encodedJobRecordJSON(control).value())));
        } else if (c.form != Form::oldFormat && (c.before != Before::unchanged || c.form == Form::convertedOtherPick)) {
            FileImportJobControl control = decodeJobControl(text).value();
            if (c.form == Form::convertedOtherPick) {
                // The record now holds another place at position 0 than the pick the job was
                // launched with, so that position no longer stands for the item to be forgotten.
                control.legacySelection->picks.at(0).volumeRoot = "/media/elsewhere";
            } else if (c.before == Before::forgotten) {
                if (converted)
                    control.legacySelection->forgottenIndices.insert(position);
                else
                    control.forgottenItemIDs.insert(itemID);
            } else if (c.form == Form::convertedPath) {
                control.legacySelection->settledPaths.insert(oldPath);
            } else {
                control.settledItemIDs.insert(itemID);
            }
            // The saved record changes under the job, so it takes a new revision, as with the
            // other changes made from outside in these tests.
            control.revision = QUuid::createUuid();
            ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(runId, encodedJobRecordJSON(control).value())));
        }
        // Both are taken after the other writer's change, so the comparison below covers what
        // Forget did and nothing earlier.
        const std::string before = openJob(runId)->controlJson;
        const int writesBefore = writes;

        EXPECT_EQ(QCoro::waitFor(jobs.forget(runId, itemID)), c.answer);
        const coreapi::CarryOnJob row = openJob(runId).value();
        // No write may follow when the item was imported or is already forgotten: the text stays
        // identical. In the remaining cases one write does the whole change.
        if (!c.answer || c.before == Before::forgotten) {
            EXPECT_EQ(writes, writesBefore);
            EXPECT_EQ(row.controlJson, before);
        } else {
            EXPECT_EQ(writes, writesBefore + 1);
        }
        if (!c.answer) {
            EXPECT_TRUE(settle([&] { return item->state == waiting; })) << "the item waits as it did";
            continue;
        }
        EXPECT_EQ(item->state, State::done);
        // What the saved job records, and that it still reads as a job whose item is forgotten.
        const std::optional<FileImportSavedControl> saved = decodeSavedJob(row);
        ASSERT_TRUE(saved);
        if (c.form == Form::oldFormat) {
            EXPECT_EQ(decodeLegacyControl(row.controlJson)->forgottenIndices, std::set<int64_t>{position});
            continue;
        }
        const FileImportJobControl control = decodeJobControl(row.controlJson).value();
        if (converted) {
            // The position is marked when it still stands for this item. With another pick
            // recorded there, marking it would forget the wrong one, so the item's id carries the
            // record instead.
            EXPECT_EQ(control.legacySelection->forgottenIndices.contains(position), c.form != Form::convertedOtherPick);
        }
        if (!byPath) {
            // Whichever way it was recorded, the decoded job must list the pick's id as forgotten,
            // because that is what a later launch goes by.
            EXPECT_TRUE(saved->control.forgottenItemIDs.contains(itemID));
        }
    }
}

// An item already done goes through Forget too: one the job read in stays read and is not
// forgotten; one already forgotten answers that it is. Neither is written again.
TEST_F(UnfinishedJobsTest, ForgetOfADoneItemAnswersWhetherTheJobHasForgottenIt)
{
    const FileImportPick open = folderPick("done/open", false);
    const FileImportPick read = folderPick("done/read", false);
    const FileImportPick dropped = folderPick("done/dropped", false);
    // One item is open, one settled and one forgotten. The open one keeps the job from closing, so
    // the two done items can be asked about.
    const coreapi::CarryOnJob row = saveJob({open, read, dropped}, [&](FileImportJobControl& c) {
        c.settledItemIDs = {read.itemID};
        c.forgottenItemIDs = {dropped.itemID};
    });
    int writes = 0;
    UnfinishedJobs::Services with = services([](const FileImportPick&) { return UnfinishedJobs::ProbeAnswer{}; });
    countControlWrites(with, writes);
    UnfinishedJobs jobs(with);
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    // The other two are done as soon as the job is loaded, so the open one is the only item to
    // wait for.
    ASSERT_TRUE(settle([&] { return job->item(open.itemID)->state == State::missing; }));
    const std::string stored = openJob(row.runId)->controlJson;
    const int before = writes;

    struct Case {
        const char* name;
        QUuid itemID;
        bool forgotten;
    };
    for (const Case& c : {Case{"read in", read.itemID, false}, Case{"already forgotten", dropped.itemID, true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(job->item(c.itemID)->state, State::done);
        // Done alone does not decide the answer: the item that was read in gives false and the
        // forgotten one true, though both stay done.
        EXPECT_EQ(QCoro::waitFor(jobs.forget(row.runId, c.itemID)), c.forgotten);
        EXPECT_EQ(job->item(c.itemID)->state, State::done);
        EXPECT_EQ(job->forgottenIDs.contains(c.itemID), c.forgotten);
    }
    EXPECT_EQ(writes, before);
    EXPECT_EQ(openJob(row.runId)->controlJson, stored);
    EXPECT_TRUE(jobs.carryOn(row.runId)) << "the open item still holds the job";
    QCoro::waitFor(coreapi::finishOperationLog(row.runId, "cancelled", 0, 0, 0, 0, std::nullopt));
}

// A Try Again or Forget that cannot go on now says why in a notice a click answers, and
// changes nothing.
TEST_F(UnfinishedJobsTest, TryAgainAndForgetThatCannotGoOnNowSayWhy)
{
    enum class Refused { stageRunning, stageNotSaved, itemBeingChanged, itemBeingRead };
    struct Case {
        const char* name;
        Refused refused;
        std::string notice;
    };
    const std::vector<Case> cases = {
        {"a held stage whose try another writer runs", Refused::stageRunning,
         "That step of the File Import is already running."},
        {"a held stage whose retry cannot be saved", Refused::stageNotSaved,
         "File Import could not save that change just now. Please try again in a moment."},
        {"Forget while Try Again still changes the item", Refused::itemBeingChanged,
         "File Import is saving a change to that item. Choose Forget again in a moment."},
        {"Forget while the item is read", Refused::itemBeingRead,
         "File Import is reading that item now, so it was not forgotten."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool stage = c.refused == Refused::stageRunning || c.refused == Refused::stageNotSaved;
        // The folder is there for a held stage and for a read; an item whose Try Again waits for its saved
        // job is not.
        const FileImportPick pick = folderPick("refused " + std::to_string(++n), c.refused != Refused::itemBeingChanged);
        const coreapi::CarryOnJob row = stage ? saveSettledJob({pick}, FileImportStage::thumbnail) : saveJob({pick});
        if (stage) {
            // Held after two tries that got no further than the photo the job brought in.
            FileImportJobControl twice = decodeJobControl(row.controlJson).value();
            // The best progress equals the progress at the start, so the saved tries count as
            // having achieved nothing, and with two of them the stage is held.
            const FileImportTries::Progress reached{.settledItems = 1, .finishedRoots = 1, .committedInserts = 1};
            twice.setTries({.runId = row.runId, .triesWithoutProgress = 2,
                            .evidence = {{.best = reached, .atStart = reached}}},
                           FileImportStage::thumbnail);
            ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(row.runId, encodedJobRecordJSON(twice).value())));
        }
        // These flags steer the lambdas below: admits refuses an admission, admissionHeld keeps
        // one waiting, and readMayEnd lets a started read finish.
        bool admits = true;
        bool admissionHeld = false;
        bool reading = false;
        bool readMayEnd = false;
        bool readEnded = false;
        UnfinishedJobs::Services with = services();
        if (stage)
            with.catalogue.openCarryOnJobs = openJobsThatAddedAPhoto;
        with.admitBinding = [&](ScanCatalogueBindingValue) -> QCoro::Task<std::optional<QUuid>> {
            while (admissionHeld)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            co_return admits ? std::optional(QUuid::createUuid()) : std::nullopt;
        };
        with.releaseBinding = [](QUuid) {};
        UnfinishedJobs jobs(with);
        // The job's run is closed after its case, once nothing of it runs any more.
        const std::shared_ptr<void> closing(nullptr, [&jobs, runId = row.runId](void*) {
            // This guard is declared after jobs and so runs before jobs is destroyed. It waits
            // until no work is left, because the lambdas refer to variables of this case.
            EXPECT_TRUE(settle([&jobs] { return !jobs.isCarryingOn(); }));
            QCoro::waitFor(coreapi::finishOperationLog(runId, "cancelled", 0, 0, 0, 0, std::nullopt));
        });
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        jobs.installItemReader([&](std::vector<std::string>, FileImportAttempt,
                                   std::vector<std::shared_ptr<FileImportScopedPick>>) -> QCoro::Task<ImportResult> {
            reading = true;
            // Keeps the item in the reading state for as long as the case needs. The cases with a
            // held stage or an absent folder do not get this far.
            while (!readMayEnd)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            readEnded = true;
            co_return ImportResult{};
        });
        QCoro::waitFor(launch(&jobs));
        const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
        ASSERT_TRUE(job);
        switch (c.refused) {
        case Refused::stageRunning: {
            ASSERT_EQ(job->heldProcessingStage, FileImportStage::thumbnail);
            FileImportJobControl running = decodeJobControl(openJob(row.runId)->controlJson).value();
            FileImportTries tries = running.tries(FileImportStage::thumbnail).value();
            // Marks the held try as running in the saved job alone. The job in memory still shows
            // a held stage, so Try Again finds out when it reads the record, and must leave both
            // as they are.
            tries.running = true;
            tries.evidence->startedAt = 1.0;
            tries.evidence->aliveAt = 1.0;
            running.setTries(tries, FileImportStage::thumbnail);
            running.attemptID = QUuid::createUuid();
            running.revision = QUuid::createUuid();
            ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(row.runId, encodedJobRecordJSON(running).value())));
            const std::string before = openJob(row.runId)->controlJson;
            // A held stage has no pick to name, so the request uses the id the job keeps for its
            // processing line.
            QCoro::waitFor(jobs.tryAgain(row.runId, job->processingItemID.value()));
            EXPECT_EQ(job->heldProcessingStage, FileImportStage::thumbnail);
            EXPECT_EQ(openJob(row.runId)->controlJson, before);
            break;
        }
        case Refused::stageNotSaved: {
            ASSERT_EQ(job->heldProcessingStage, FileImportStage::thumbnail);
            const std::string before = openJob(row.runId)->controlJson;
            // Lowered after the launch, which needs its admissions. From here the retry cannot be
            // saved, so the stage stays held and the text does not change.
            admits = false;
            QCoro::waitFor(jobs.tryAgain(row.runId, job->processingItemID.value()));
            EXPECT_EQ(job->heldProcessingStage, FileImportStage::thumbnail);
            EXPECT_EQ(openJob(row.runId)->controlJson, before);
            break;
        }
        case Refused::itemBeingChanged: {
            ASSERT_TRUE(settle([&] { return job->items[0].state == State::missing; }));
            admissionHeld = true;
            // The task starts at once and runs up to the held admission, so the item is already
            // being edited when the call returns. It is kept in a variable and awaited at the end
            // of the case.
            auto retrying = jobs.tryAgain(row.runId, pick.itemID);
            EXPECT_EQ(job->items[0].state, State::editing);
            EXPECT_FALSE(QCoro::waitFor(jobs.forget(row.runId, pick.itemID)));
            EXPECT_EQ(job->items[0].state, State::editing) << "the Try Again still waits for its saved job";
            // The Try Again loops until this is lowered, so waiting for it first would not return.
            admissionHeld = false;
            QCoro::waitFor(std::move(retrying));
            break;
        }
        case Refused::itemBeingRead:
            ASSERT_TRUE(settle([&] { return reading; }));
            EXPECT_EQ(job->items[0].state, State::reading);
            EXPECT_FALSE(QCoro::waitFor(jobs.forget(row.runId, pick.itemID)));
            // Raised after Forget has been refused, so the refusal surely met a read under way.
            // The wait that follows lets the read finish before the variables it uses go out of
            // scope.
            readMayEnd = true;
            ASSERT_TRUE(settle([&] { return readEnded && !jobs.isCarryingOn(); }));
            break;
        }
        EXPECT_EQ(jobs.status().transientNotice(), c.notice);
        EXPECT_TRUE(jobs.status().noticeAnswersClick());
        // A refusal must leave no trace in memory either, or the item would look forgotten
        // although the saved job does not say so.
        EXPECT_FALSE(job->forgottenIDs.contains(pick.itemID));
    }
}

TEST_F(UnfinishedJobsTest, AConvertedJobWhoseLastPickIsForgottenByItsPositionCloses)
{
    const FileImportPick pick = folderPick("last", false);
    FileImportJobControl control = FileImportJobControl::fresh(QUuid::createUuid());
    // Position 1 is already forgotten and position 0 holds the last pick, so one Forget leaves
    // nothing to import.
    control.legacySelection = FileImportLegacySelection{
        .binding = binding, .picks = {{0, pick}}, .forgottenIndices = {1}, .coveredThrough = 0};
    // It tried the pick once already.
    control.triesByStage.erase("intake");
    control.intakeTriesByItem = {{uuidRecordText(pick.itemID),
                                  FileImportTries{.triesWithoutProgress = 1, .evidence = FileImportTries::StageEvidence{}}}};
    const int64_t runId = QCoro::waitFor(coreapi::beginCarryOnJob(
                                             "file_import", R"({"paths":[")" + pick.path + R"(","/old/b"],"version":1})",
                                             R"({"settledPaths":[],"version":1})"))
                              .value_or(0);
    ASSERT_GT(runId, 0);
    // The run's number exists once the job has been begun, so it is filled into the prepared tries
    // here, before the control is saved.
    control.intakeTriesByItem->begin()->second.runId = runId;
    ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(runId, encodedJobRecordJSON(control).value())));
    ASSERT_TRUE(decodeSavedJob(*openJob(runId)));
    std::vector<std::string> summaries;
    std::string written;
    UnfinishedJobs::Services with = services([](const FileImportPick&) { return UnfinishedJobs::ProbeAnswer{}; });
    with.catalogue.setCarryOnControl = [&written](int64_t id, std::string text) {
        // Keeps the latest text before passing it on. The job closes afterwards and openJob no
        // longer finds it, so this copy is how the last record can be checked.
        written = text;
        return coreapi::setCarryOnControl(id, std::move(text));
    };
    with.catalogue.closeRun = [&summaries](int64_t id, std::string outcome, uint64_t total, uint64_t succeeded,
                                           uint64_t skipped, uint64_t failed, std::string summary) {
        // The line is put together before the strings are moved into the real call, which would
        // leave them without their text.
        summaries.push_back(outcome + ": " + summary);
        return coreapi::finishOperationLog(id, std::move(outcome), total, succeeded, skipped, failed,
                                           std::optional<std::string>(std::move(summary)));
    };
    UnfinishedJobs jobs(with);
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(runId);
    ASSERT_TRUE(job);
    ASSERT_TRUE(settle([&] { return job->item(pick.itemID)->state == State::missing; }));

    EXPECT_TRUE(QCoro::waitFor(jobs.forget(runId, pick.itemID)));
    const std::optional<FileImportJobControl> saved = decodeJobControl(written);
    ASSERT_TRUE(saved);
    // The pick was tied to position 0, so 0 joins the 1 that was there, and the selection has no
    // position left.
    EXPECT_EQ(saved->legacySelection->forgottenIndices, (std::set<int64_t>{0, 1}));
    EXPECT_FALSE(saved->intakeTries(pick.itemID)) << "its tries went with it";
    ASSERT_TRUE(settle([&] { return !jobs.carryOn(runId); }));
    // One entry means that the run was closed once. Nothing was imported, so the outcome is
    // cancelled and not a success.
    EXPECT_EQ(summaries, std::vector<std::string>{"cancelled: No selected items remain for this File Import."});
    EXPECT_FALSE(openJob(runId));
}

TEST_F(UnfinishedJobsTest, ACheckAskedByTryAgainThatDoesNotAnswerInTimeLeavesTheItemMissing)
{
    const FileImportPick pick = folderPick("share", false);
    const coreapi::CarryOnJob row = saveJob({pick});
    std::atomic<int> probes = 0;
    std::atomic<bool> hang = false, released = false;
    UnfinishedJobs::Services with = services([&](const FileImportPick&) {
        ++probes;
        // Blocks its own thread, as a call into a dead share would. The launch's check runs with
        // hang still false and answers at once.
        while (hang && !released)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Once it hangs, the late answer is ready. Were it accepted, the item would leave the
        // missing state, so its staying there shows that the answer was ignored.
        return UnfinishedJobs::ProbeAnswer{.result = hang ? FileImportProbeResult::ready
                                                          : FileImportProbeResult::unavailable};
    });
    // Shortens the deadline for checks the user asked for, so that the test need not wait for the
    // real one.
    with.userCheckDeadline = std::chrono::milliseconds(50);
    std::vector<std::string> lines;
    platform::ScopedLogCapture capture([&](const platform::LogMessage& message) {
        if (message.category == "Scan")
            lines.push_back(message.text);
    });
    {
        UnfinishedJobs jobs(with);
        QCoro::waitFor(jobs.resumeAtLaunch(true));
        const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
        ASSERT_TRUE(settle([&] { return job->items[0].state == State::missing; }));

        hang = true;  // a share that no longer answers
        QCoro::waitFor(jobs.tryAgain(row.runId, pick.itemID));
        // The second probe is still blocked here: the deadline, and not an answer, has put the
        // item back to missing.
        ASSERT_TRUE(settle([&] { return probes == 2 && job->items[0].state == State::missing; }));
        EXPECT_FALSE(job->items[0].userCheck);
        ASSERT_FALSE(jobs.status().waitingItems().empty());
        EXPECT_EQ(jobs.status().waitingItems()[0].message, "File Import is waiting for share (" + pick.path + ").")
            << "it waits for its drive again";

        // Also frees the blocked thread, which would otherwise go on sleeping in its loop.
        released = true;  // the late answer carries an old ticket
        QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(100)));
        EXPECT_EQ(job->items[0].state, State::missing);
    }
    // Searched for after the block has ended and jobs is gone. The sentence is fixed text and does
    // not follow the shortened deadline.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "File Import: the check of a chosen place did not answer within 5 seconds. It waits for its "
                        "drive or Try Again."),
              lines.end());
}

TEST_F(UnfinishedJobsTest, AccessGrantedAgainChecksTheItemsWaitingThereOncePerGrant)
{
    const FileImportPick inside = folderPick("granted/trip", false);
    const FileImportPick outside = folderPick("elsewhere", false);
    const coreapi::CarryOnJob row = saveJob({inside, outside});
    std::mutex mutex;
    std::vector<std::string> probed;
    // Checks may run on another thread, so the list is filled under the mutex and read through a
    // copy made under it.
    UnfinishedJobs jobs(services([&](const FileImportPick& pick) {
        std::lock_guard lock(mutex);
        probed.push_back(pick.path);
        return UnfinishedJobs::ProbeAnswer{};
    }));
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(settle([&] { return job->items[0].state == State::missing && job->items[1].state == State::missing; }));
    const auto probes = [&] {
        std::lock_guard lock(mutex);
        return probed;
    };
    const size_t before = probes().size();

    const std::string root = (folders.root() / "granted").string();
    jobs.noteAccessReturned(root, 1);
    // One more check and no more: the item inside the granted folder is asked, while the one
    // elsewhere stays missing without being checked.
    ASSERT_TRUE(settle([&] { return probes().size() == before + 1 && job->items[0].state == State::missing; }));
    EXPECT_EQ(probes().back(), inside.path);
    jobs.noteAccessReturned(root, 1);  // the same grant again
    // "gran" begins the name "granted" as text but is not a folder above the pick, so the match
    // has to be made on whole folder names. The new number 2 rules out that the call is ignored as
    // a repeat.
    jobs.noteAccessReturned((folders.root() / "gran").string(), 2);  // not a folder the pick lies in
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(100)));
    EXPECT_EQ(probes().size(), before + 1);
}

TEST_F(UnfinishedJobsTest, AnItemHeldAfterFailedReadsIsTriedAgainWhenAccessToItsPlaceReturns)
{
    const FileImportPick pick = folderPick("held/card", false);
    const coreapi::CarryOnJob row = saveHeldJob(pick);
    std::atomic<int> probes = 0;
    UnfinishedJobs jobs(services(countingProbe(probes)));
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    ASSERT_EQ(job->items[0].state, State::held);
    // A held item is shown as held straight from its saved tries, and the launch does not check
    // its place.
    EXPECT_EQ(probes, 0);

    jobs.noteAccessReturned((folders.root() / "held").string(), 1);
    // The grant releases the hold and leads to one check. The folder does not exist, so the item
    // ends up missing and no longer held.
    ASSERT_TRUE(settle([&] { return probes == 1 && job->items[0].state == State::missing; }));
    // The saved count is lowered to one, not cleared, so one more read without progress would hold
    // the item again.
    EXPECT_EQ(decodeJobControl(openJob(row.runId)->controlJson)->intakeTries(pick.itemID)->triesWithoutProgress, 1)
        << "as Try Again would";
    QCoro::waitFor(coreapi::finishOperationLog(row.runId, "cancelled", 0, 0, 0, 0, std::nullopt));
}

}  // namespace
}  // namespace ovelmere
