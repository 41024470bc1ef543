#include "app/fileimport/unfinished/UnfinishedJobs.h"

#include <condition_variable>
#include <mutex>

#include <QCoreApplication>

#include "app/fileimport/unfinished/tests/UnfinishedJobsFixture.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

using namespace unfinishedjobstest;

TEST_F(UnfinishedJobsTest, TheLaunchAsksWhetherFileImportTakesOverThePassesTheLastRunOwed)
{
    struct Case {
        const char* name;
        bool job;       // an open job at its thumbnail stage
        bool mayRun;    // the launch lets File Import run
        bool owed;      // the last run owed culling
        bool takesOver;
    };
    const std::vector<Case> cases = {
        {"nothing to carry on", false, true, true, false},
        {"a job to process while culling is owed", true, true, true, true},
        {"a job to process, nothing owed: the pass started it", true, true, false, true},
        {"the launch does not let File Import run", true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<int64_t> runId;
        if (c.job) {
            const FileImportPick pick = folderPick(std::string("owed-") + c.name);
            runId = saveJob({pick}, [&pick](FileImportJobControl& control) {
                        control.settledItemIDs = {pick.itemID};
                        control.stage = FileImportStage::thumbnail;
                    }).runId;
        }
        platform::Preferences preferences(folders.root() / (std::string(c.name) + ".json"));
        preferences.setBool("cullingPassPending", c.owed);
        UnfinishedJobs::Services with = services();
        with.preferences = &preferences;
        with.catalogue.openCarryOnJobs = openJobsThatAddedAPhoto;
        UnfinishedJobs jobs(with);
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        jobs.installItemReader(FakeReader{}.reader());
        int turns = 0;
        installCountingRunner(jobs, turns);
        std::optional<int64_t> closed;
        QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t run) { closed = run; });

        const std::vector<std::shared_ptr<FileImportCarryOn>> carried = QCoro::waitFor(jobs.resumeAtLaunch(c.mayRun));
        EXPECT_EQ(carried.size(), c.job && c.mayRun ? 1u : 0u);
        EXPECT_EQ(jobs.launchSettled(), c.mayRun);
        EXPECT_EQ(jobs.takeOverOwedPasses(carried), c.takesOver);
        if (!c.mayRun) {
            EXPECT_TRUE(QCoro::waitFor(jobs.resumeAtLaunch(true)).empty()) << "a later call reads only for a new identity";
            jobs.allowCarryOn();
            settle([] { return false; }, 500);
            EXPECT_EQ(turns, 0) << "nothing carries on when the launch did not settle";
            EXPECT_FALSE(jobs.carryOnAllowed());
        } else if (c.job) {
            jobs.allowCarryOn();
            ASSERT_TRUE(settle([&] { return closed.has_value(); }));
        }
        if (runId && !closed)
            QCoro::waitFor(coreapi::finishOperationLog(*runId, "cancelled", 0, 0, 0, 0, std::nullopt));
    }
}

TEST_F(UnfinishedJobsTest, ACatalogueGivenANewIdentityAfterTheLaunchHasItsJobsReadAgain)
{
    const FileImportPick pick = folderPick("before-restore", false);  // absent: the job waits
    const coreapi::CarryOnJob row = saveJob({pick});
    platform::Preferences preferences(folders.root() / "identity.json");
    const std::string oldKey = FileImportThumbnailHandoff::thumbnailVerificationKey(binding);
    preferences.setString(oldKey, "hand-off");
    UnfinishedJobs::Services with = services([](const FileImportPick&) { return UnfinishedJobs::ProbeAnswer{}; });
    with.preferences = &preferences;
    UnfinishedJobs jobs(with);
    jobs.catalogueBindingChanged();
    EXPECT_FALSE(jobs.launchSettled()) << "nothing is read before the launch asks";
    QCoro::waitFor(launch(&jobs));
    ASSERT_TRUE(jobs.carryOn(row.runId));

    jobs.catalogueBindingChanged();
    EXPECT_TRUE(jobs.carryOn(row.runId)) << "the same identity reads nothing again";

    const ScanCatalogueBindingValue restored{.incarnation = binding.incarnation + "-restored",
                                             .fileIdentity = binding.fileIdentity};
    registry.setBaseline(restored);
    jobs.catalogueBindingChanged();
    ASSERT_TRUE(settle([&] { return !jobs.carryOn(row.runId); })) << "a job of the old identity is not carried on";
    EXPECT_FALSE(preferences.hasStoredValue(oldKey));
    EXPECT_EQ(preferences.stringValue(FileImportThumbnailHandoff::thumbnailVerificationKey(restored)), "hand-off")
        << "the hand-off record moved to the new identity";
    EXPECT_EQ(jobs.thumbnailHandoff().jobBinding(), restored);
    QCoro::waitFor(coreapi::finishOperationLog(row.runId, "cancelled", 0, 0, 0, 0, std::nullopt));
}

TEST_F(UnfinishedJobsTest, TheLaunchReadBringsTheRunsFailureCountUpToTheItemsThatFailedForGood)
{
    // At their thumbnails, so that they stay open (a job that imported nothing closes at its intake).
    const auto failedJob = [this](const std::string& name, uint64_t runFailed) {
        const FileImportPick pick = folderPick(name, false);
        const coreapi::CarryOnJob row = saveJob({pick}, [&pick](FileImportJobControl& c) {
            c.settledItemIDs = {pick.itemID};
            c.settledFailureCount = 3;
            c.stage = FileImportStage::thumbnail;
        });
        EXPECT_TRUE(QCoro::waitFor(coreapi::updateOpenOperationLogCounts(row.runId, 0, 0, 0, runFailed)));
        return row.runId;
    };
    const int64_t behind = failedJob("failing", 0);
    const int64_t upToDate = failedJob("counted", 3);
    UnfinishedJobs::Services with = services([](const FileImportPick&) { return UnfinishedJobs::ProbeAnswer{}; });
    std::vector<int64_t> updated;
    with.catalogue.updateRunCounts = [&updated](int64_t runId, uint64_t total, uint64_t succeeded, uint64_t skipped,
                                                uint64_t failed) {
        updated.push_back(runId);
        return coreapi::updateOpenOperationLogCounts(runId, total, succeeded, skipped, failed);
    };
    UnfinishedJobs jobs(with);
    int notices = 0;
    QObject::connect(&jobs, &UnfinishedJobs::operationLogDidChange, [&notices] { ++notices; });
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    ASSERT_TRUE(jobs.carryOn(behind));
    ASSERT_TRUE(jobs.carryOn(upToDate));
    EXPECT_EQ(openJob(behind)->failedCount, 3u);
    EXPECT_EQ(openJob(behind)->totalCount, 3u) << "never below the sum of its parts";
    EXPECT_EQ(updated, std::vector<int64_t>{behind}) << "a run that already counts them is left alone";
    EXPECT_EQ(notices, 1) << "the logging view is told of the one change";
    for (const int64_t runId : {behind, upToDate})
        QCoro::waitFor(coreapi::finishOperationLog(runId, "cancelled", 0, 0, 0, 0, std::nullopt));

    // The core does not store the change: the view has nothing new to show.
    const int64_t unsaved = failedJob("unsaved", 0);
    with.catalogue.updateRunCounts = [](int64_t, uint64_t, uint64_t, uint64_t, uint64_t) -> QCoro::Task<bool> {
        co_return false;
    };
    UnfinishedJobs refused(with);
    QObject::connect(&refused, &UnfinishedJobs::operationLogDidChange, [&notices] { ++notices; });
    QCoro::waitFor(refused.resumeAtLaunch(true));
    ASSERT_TRUE(refused.carryOn(unsaved));
    EXPECT_EQ(openJob(unsaved)->failedCount, 0u);
    EXPECT_EQ(notices, 1);
    QCoro::waitFor(coreapi::finishOperationLog(unsaved, "cancelled", 0, 0, 0, 0, std::nullopt));
}

TEST(UnfinishedJobsProgress, TheMeasureOfAnAttemptFollowsItsStageAndItsIntakeItem)
{
    using Progress = FileImportTries::Progress;
    const auto picked = [](FileImportPick::Kind kind) {
        return FileImportPick{.itemID = QUuid::createUuid(), .path = "/p", .kind = kind};
    };
    const FileImportPick folder = picked(FileImportPick::Kind::directory);
    const FileImportPick file = picked(FileImportPick::Kind::file);
    const FileImportPick replaced = picked(FileImportPick::Kind::directory);
    const FileImportJobChoice choice{.picks = {folder, file, replaced}};
    coreapi::CarryOnJob row;
    row.succeededCount = 15;
    const auto measure = [&](const FileImportJobControl& control) {
        return UnfinishedJobs::progressMeasure(row, choice, control);
    };
    const auto runningTries = [](std::optional<uint64_t> addedAtStart) {
        FileImportTries tries;
        tries.running = true;
        tries.addedAtIntakeStart = addedAtStart;
        tries.evidence = FileImportTries::StageEvidence{.best = {.committedInserts = 6},
                                                        .atStart = {.committedInserts = 4}};
        return tries;
    };

    FileImportJobControl control;
    control.stage = FileImportStage::thumbnail;
    EXPECT_EQ(measure(control), Progress{}) << "a stage without tries";

    control.stage = FileImportStage::intake;
    control.settledItemIDs = {folder.itemID, file.itemID, replaced.itemID};
    control.reselectedPicks = std::map<QUuid, FileImportPick>{{replaced.itemID, picked(FileImportPick::Kind::file)}};
    EXPECT_EQ(measure(control), (Progress{.settledItems = 3, .finishedRoots = 1, .committedInserts = 15}))
        << "a folder chosen again as a file is no finished root";

    control.settledItemIDs.clear();
    control.intakeItemID = folder.itemID;
    control.intakeTriesByItem = std::map<std::string, FileImportTries>{{uuidRecordText(folder.itemID), runningTries(10)}};
    EXPECT_EQ(measure(control).committedInserts, 9u) << "4 at its start and 5 added since";
    row.succeededCount = 8;
    EXPECT_EQ(measure(control).committedInserts, 6u) << "a run that counts fewer than at the start keeps the best";
    (*control.intakeTriesByItem)[uuidRecordText(folder.itemID)] = runningTries(std::nullopt);
    EXPECT_EQ(measure(control).committedInserts, 8u);

    const QUuid unknown = QUuid::createUuid();
    control.intakeItemID = unknown;
    control.settledItemIDs = {unknown};
    EXPECT_EQ(measure(control), (Progress{.settledItems = 1})) << "a settled item whose pick is unknown";
}

TEST_F(UnfinishedJobsTest, ATryThatDiedSoonAfterItStartedCountsAndASecondHoldsTheItem)
{
    struct Case {
        double lived;
        int64_t triesBefore;
        int64_t triesAfter;
        bool held;
    };
    for (const Case c : {Case{179.9, 0, 1, false}, Case{179.9, 1, 2, true}, Case{180.0, 1, 1, false}}) {
        SCOPED_TRACE(std::to_string(c.lived) + " after " + std::to_string(c.triesBefore));
        const FileImportPick pick = folderPick("/home/ada/Pictures/Trip", false);
        const coreapi::CarryOnJob row = saveJob({pick}, [&](FileImportJobControl& control) {
            FileImportTries tries{.triesWithoutProgress = c.triesBefore, .running = true,
                                  .evidence = FileImportTries::StageEvidence{.startedAt = 1000.0,
                                                                             .aliveAt = 1000.0 + c.lived}};
            control.intakeItemID = pick.itemID;
            control.intakeTriesByItem = {{uuidRecordText(pick.itemID), tries}};
        });
        UnfinishedJobs jobs(services([](const FileImportPick&) { return UnfinishedJobs::ProbeAnswer{}; }));
        // The run ids differ per case; the tries belong to the job's run.
        FileImportJobControl control = decodeJobControl(row.controlJson).value();
        (*control.intakeTriesByItem)[uuidRecordText(pick.itemID)].runId = row.runId;
        ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(row.runId, encodedJobRecordJSON(control).value())));

        QCoro::waitFor(jobs.resumeAtLaunch(true));
        const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
        ASSERT_TRUE(job);
        const FileImportJobControl saved = decodeJobControl(openJob(row.runId)->controlJson).value();
        const FileImportTries tries = saved.intakeTries(pick.itemID).value();
        EXPECT_FALSE(tries.running);
        EXPECT_EQ(tries.triesWithoutProgress, c.triesAfter);
        EXPECT_EQ(job->items[0].state == State::held, c.held);
        if (c.held) {
            ASSERT_EQ(jobs.status().shownMessage(),
                      "File Import stopped at /home/ada/Pictures/Trip. Choose Try Again to continue.");
            EXPECT_TRUE(jobs.status().shownItem()->canTryAgain);
        }
        QCoro::waitFor(coreapi::finishOperationLog(row.runId, "completed", 0, 0, 0, 0, std::nullopt));
    }
}

// A stage try the last run left running that died soon counts at once, but the stage is held
// by its tries as the read found them: it is tried once more, and held from the next read on.
TEST_F(UnfinishedJobsTest, AStageIsHeldByTheTriesTheReadFoundAndTheDeadTryCountsFromTheNextRead)
{
    const FileImportPick pick = folderPick("dying-thumbnails");
    const coreapi::CarryOnJob row = saveSettledJob({pick}, FileImportStage::thumbnail);
    FileImportJobControl control = decodeJobControl(row.controlJson).value();
    control.setTries({.runId = row.runId, .triesWithoutProgress = 1, .running = true,
                      .evidence = FileImportTries::StageEvidence{.startedAt = 1000.0, .aliveAt = 1010.0}},
                     FileImportStage::thumbnail);
    ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(row.runId, encodedJobRecordJSON(control).value())));
    UnfinishedJobs::Services with = services();
    with.catalogue.openCarryOnJobs = openJobsThatAddedAPhoto;
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "the next read" : "the read that finds the dead try");
        UnfinishedJobs jobs(with);
        QCoro::waitFor(jobs.resumeAtLaunch(true));
        const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
        ASSERT_TRUE(job);
        const FileImportTries saved = decodeJobControl(openJob(row.runId)->controlJson)->tries(FileImportStage::thumbnail).value();
        EXPECT_FALSE(saved.running);
        EXPECT_EQ(saved.triesWithoutProgress, 2) << "the dead try counts";
        EXPECT_EQ(job->needsProcessing, !again);
        EXPECT_EQ(job->heldProcessingStage.has_value(), again);
    }
}

// The launch read judges a try the last run left running; another writer that counted a try of
// the same stage after that read and before the judgement is saved keeps its count.
TEST_F(UnfinishedJobsTest, ATryJudgedAtTheLaunchReadKeepsACountAnotherWriterSavedMeanwhile)
{
    const FileImportPick pick = folderPick("/home/ada/Pictures/Trip", false);
    const auto withTries = [&](FileImportJobControl& control, int64_t runId, int64_t triesWithoutProgress) {
        control.intakeItemID = pick.itemID;
        control.intakeTriesByItem = {
            {uuidRecordText(pick.itemID),
             FileImportTries{.runId = runId, .triesWithoutProgress = triesWithoutProgress, .running = true,
                             .evidence = FileImportTries::StageEvidence{.startedAt = 1000.0, .aliveAt = 1010.0}}}};
    };
    const coreapi::CarryOnJob row = saveJob({pick});
    FileImportJobControl control = decodeJobControl(row.controlJson).value();
    withTries(control, row.runId, 0);
    ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(row.runId, encodedJobRecordJSON(control).value())));

    // The other writer stores its count right after the launch has read the saved jobs.
    FileImportJobControl other = control;
    withTries(other, row.runId, 1);
    int reads = 0;
    UnfinishedJobs::Services with = services([](const FileImportPick&) { return UnfinishedJobs::ProbeAnswer{}; });
    with.catalogue.openCarryOnJobs = [&]() -> QCoro::Task<coreapi::CarryOnJobsResult> {
        auto reading = coreapi::openCarryOnJobs();
        coreapi::CarryOnJobsResult open = co_await std::move(reading);
        if (++reads == 1) {
            auto writing = coreapi::setCarryOnControl(row.runId, encodedJobRecordJSON(other).value());
            EXPECT_TRUE(co_await std::move(writing));
        }
        co_return open;
    };
    UnfinishedJobs jobs(with);
    QCoro::waitFor(jobs.resumeAtLaunch(true));

    const FileImportTries tries = decodeJobControl(openJob(row.runId)->controlJson)->intakeTries(pick.itemID).value();
    EXPECT_FALSE(tries.running);
    EXPECT_EQ(tries.triesWithoutProgress, 2) << "the dead try counts on top of the other writer's count";
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->items[0].state, State::held) << "the item is judged by the count that was saved";
}

TEST_F(UnfinishedJobsTest, AnItemOnAnAbsentVolumeWaitsForItAndMountingWakesTheCheck)
{
    std::atomic<bool> mounted = false;
    const FileImportPick pick = folderPick("/mnt/CARD/DCIM", false);
    const coreapi::CarryOnJob row = saveJob({pick});
    UnfinishedJobs jobs(services([&mounted](const FileImportPick&) {
        return UnfinishedJobs::ProbeAnswer{.result = mounted ? FileImportProbeResult::ready
                                                             : FileImportProbeResult::unavailable};
    }));
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    ASSERT_TRUE(settle([&] { return job->items[0].state == State::missing; }));
    EXPECT_EQ(jobs.status().shownMessage(), "File Import is waiting for CARD (/mnt/CARD/DCIM).");

    mounted = true;
    jobs.volumesChanged();
    ASSERT_TRUE(settle([&] { return job->items[0].state == State::ready; }));
    EXPECT_EQ(jobs.status().shownMessage(), std::nullopt);
}

TEST_F(UnfinishedJobsTest, APickWithoutItsVolumeOrItemIdentityIsChosenAgainAndNeverProbed)
{
    FileImportPick noVolume = folderPick("no-volume");
    noVolume.volumeIdentity.reset();
    FileImportPick noItem = folderPick("no-item");
    noItem.itemIdentity.reset();
    FileImportPick emptyItem = folderPick("empty-item");
    emptyItem.itemIdentity = "";
    const FileImportPick known = folderPick("/mnt/CARD/DCIM", false);
    const coreapi::CarryOnJob row = saveJob({noVolume, noItem, emptyItem, known});
    std::mutex lock;
    std::vector<std::string> probed;
    UnfinishedJobs jobs(services([&](const FileImportPick& pick) {
        const std::lock_guard guard(lock);
        probed.push_back(pick.path);
        return UnfinishedJobs::ProbeAnswer{};
    }));
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    ASSERT_TRUE(settle([&] { return job->items[3].state == State::missing; }));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(job->items[i].state, State::reselect) << i;
        EXPECT_FALSE(job->items[i].userCheck) << i;
    }

    // Try Again and a newly mounted volume look for them again, still without a probe.
    QCoro::waitFor(jobs.tryAgain(row.runId, job->items[1].id));
    jobs.volumesChanged();
    ASSERT_TRUE(settle([&] { return job->items[3].state == State::missing; }));
    EXPECT_EQ(job->items[1].state, State::reselect);
    EXPECT_FALSE(job->items[1].userCheck);
    const std::lock_guard guard(lock);
    EXPECT_TRUE(std::all_of(probed.begin(), probed.end(), [&](const std::string& path) { return path == known.path; }));
    EXPECT_FALSE(probed.empty());
}

TEST_F(UnfinishedJobsTest, ALaterReadReadsOnlyTheJobsAskedForByTheirID)
{
    UnfinishedJobs jobs(services([](const FileImportPick&) { return UnfinishedJobs::ProbeAnswer{}; }));
    QCoro::waitFor(jobs.resumeAtLaunch(true));  // the launch's full read: nothing is open yet
    const coreapi::CarryOnJob other = saveJob({folderPick("other", false)});
    QCoro::waitFor(jobs.readSavedJobs());
    EXPECT_FALSE(jobs.carryOn(other.runId)) << "neither asked for nor unconfirmed";

    const FileImportPick chosen = folderPick("chosen");
    FakeReader reads{.unfinished = {chosen.path}, .itemIDs = {{chosen.path, chosen.itemID}}};
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    jobs.installItemReader(reads.reader());
    ASSERT_TRUE(importFromMenu(jobs, {{chosen.path, chosen}}));
    ASSERT_EQ(jobs.carryOns().size(), 1u) << "the menu's job is read back by its id, and only it";
    EXPECT_NE(jobs.carryOns().front()->runId, other.runId);
    QCoro::waitFor(coreapi::finishOperationLog(other.runId, "cancelled", 0, 0, 0, 0, std::nullopt));
    QCoro::waitFor(coreapi::finishOperationLog(jobs.carryOns().front()->runId, "cancelled", 0, 0, 0, 0, std::nullopt));
}

TEST_F(UnfinishedJobsTest, TheLaunchReadWaitsForItsChecksUntilTheFirstItemIsFoundOrTheWaitEnds)
{
    for (const bool oneAnswers : {true, false}) {
        SCOPED_TRACE(oneAnswers);
        const FileImportPick quick = folderPick("quick", false);
        const FileImportPick stuck = folderPick("stuck", false);
        const coreapi::CarryOnJob row = saveJob({quick, stuck});
        std::mutex lock;
        std::condition_variable released;
        bool open = false;
        UnfinishedJobs::Services with = services([&](const FileImportPick& pick) {
            if (oneAnswers && pick.itemID == quick.itemID)
                return UnfinishedJobs::ProbeAnswer{.result = FileImportProbeResult::ready};
            std::unique_lock held(lock);
            released.wait(held, [&open] { return open; });
            return UnfinishedJobs::ProbeAnswer{};
        });
        // Long enough never to end on a loaded machine when an item answers; short otherwise.
        with.firstCheckWait = oneAnswers ? std::chrono::minutes(5) : std::chrono::milliseconds(100);
        {
            UnfinishedJobs jobs(with);
            const std::vector<std::shared_ptr<FileImportCarryOn>> carried = QCoro::waitFor(jobs.resumeAtLaunch(true));
            const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
            ASSERT_TRUE(job);
            EXPECT_EQ(job->items[1].state, State::checking) << "the stuck check is not waited for";
            EXPECT_EQ(job->items[0].state, oneAnswers ? State::ready : State::checking);
            EXPECT_EQ(carried.size(), oneAnswers ? 1u : 0u) << "an item ready to read makes the job one to look at";
            {
                std::lock_guard held(lock);
                open = true;
            }
            released.notify_all();
            ASSERT_TRUE(settle([&] { return job->items[1].state == State::missing; }));
        }
        QCoro::waitFor(coreapi::finishOperationLog(row.runId, "cancelled", 0, 0, 0, 0, std::nullopt));
    }
}

TEST_F(UnfinishedJobsTest, AHeldItemIsTriedAgainWhenItsPlaceComesBackWithDoublingPausesWhileTryAgainCannotSave)
{
    const FileImportPick pick = folderPick("/mnt/CARD/DCIM", false);
    const coreapi::CarryOnJob row = saveHeldJob(pick);

    int refusals = 0;
    std::atomic<int> probes = 0;
    RecordedPauses pauses;
    UnfinishedJobs::Services with = services(countingProbe(probes));
    with.catalogue.setCarryOnControl = [&refusals](int64_t runId, std::string text) -> QCoro::Task<bool> {
        if (refusals > 0) {
            --refusals;
            co_return false;
        }
        auto saving = coreapi::setCarryOnControl(runId, std::move(text));
        co_return co_await std::move(saving);
    };
    with.pause = pauses.pause();
    with.mountStamp = [](const std::string&) { return uint64_t(0); };  // the card is away again at once
    UnfinishedJobs jobs(with);
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    ASSERT_EQ(job->items[0].state, State::held);
    EXPECT_EQ(probes, 0);

    refusals = 3;
    jobs.noteAccessReturned("/mnt/CARD", 7);
    ASSERT_TRUE(settle([&] { return probes == 1; })) << "tried again once Try Again could save";
    ASSERT_TRUE(settle([&] { return job->items[0].state == State::missing; }));
    EXPECT_EQ(refusals, 0);
    EXPECT_EQ(decodeJobControl(openJob(row.runId)->controlJson)->intakeTries(pick.itemID)->triesWithoutProgress, 1);
    ASSERT_GE(pauses.waits.size(), 3u);
    EXPECT_EQ(std::vector(pauses.waits.begin(), pauses.waits.begin() + 3), seconds({1, 2, 4}));
    EXPECT_EQ(job->items[0].lastReconnect, 7u);
    EXPECT_FALSE(job->items[0].heldReconnectRetry);

    // The same grant again, or one of another place, wakes nothing.
    jobs.noteAccessReturned("/mnt/CARD", 7);
    jobs.noteAccessReturned("/mnt/OTHER", 8);
    QCoreApplication::processEvents();
    EXPECT_EQ(probes, 1);
    QCoro::waitFor(coreapi::finishOperationLog(row.runId, "cancelled", 0, 0, 0, 0, std::nullopt));
}

TEST(UnfinishedJobsReconnectStamp, APickOnARemovableVolumeTakesItsVolumesGrantAndAnyOtherTheNewestAboveIt)
{
    const std::map<std::string, uint64_t> stamps{
        {"/mnt/CARD", 3}, {"/mnt", 9}, {"/srv", 7}, {"/srv/photos", 3}, {"/", 11}};
    struct Case {
        const char* what;
        std::string path;
        std::optional<std::string> volumeRoot;
        std::optional<uint64_t> stamp;
    };
    const Case cases[] = {
        {"a card by its path: its volume's grant, not the newer one of the mount folder", "/mnt/CARD/DCIM", std::nullopt,
         3},
        {"a card as its capture recorded it", "/mnt/CARD/DCIM", "/mnt/CARD", 3},
        {"a card whose volume was not granted again", "/mnt/OTHER/DCIM", "/mnt/OTHER", std::nullopt},
        {"a fixed disk: the newest grant of a folder above it", "/srv/photos/2024", std::nullopt, 7},
        {"a fixed disk whose mount was recorded", "/srv/photos/2024", "/srv", 7},
        {"nothing granted above it", "/opt/photos", std::nullopt, std::nullopt},
        {"the root file system as its capture recorded it: the grant of its volume", "/opt/photos", "/", 11},
    };
    for (const Case& c : cases) {
        FileImportPick pick = testing::folderPick(c.path);
        pick.volumeRoot = c.volumeRoot;
        EXPECT_EQ(UnfinishedJobs::reconnectStampOf({.pick = pick, .path = c.path}, stamps), c.stamp) << c.what;
    }
}

TEST_F(UnfinishedJobsTest, AMissingItemsVolumeIsLookedAtAgainSixTimesWithGrowingPausesUntilTryAgain)
{
    const FileImportPick pick = folderPick("/mnt/CARD/DCIM", false);
    const coreapi::CarryOnJob row = saveJob({pick});
    std::atomic<int> probes = 0;
    RecordedPauses pauses;
    UnfinishedJobs::Services with = services(countingProbe(probes));
    with.pause = pauses.pause();
    with.mountStamp = [](const std::string&) { return uint64_t(1); };  // mounted, but the folder is not there
    UnfinishedJobs jobs(with);
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    ASSERT_TRUE(settle([&] { return probes == 7 && job->items[0].state == State::missing; }));
    EXPECT_EQ(pauses.waits, seconds({5, 10, 20, 40, 60, 60})) << "the first check, then six looks, then none";

    QCoro::waitFor(jobs.tryAgain(row.runId, pick.itemID));
    ASSERT_TRUE(settle([&] { return pauses.waits.size() >= 7; })) << "Try Again starts the series over";
    EXPECT_EQ(pauses.waits[6], std::chrono::seconds(5));
    ASSERT_TRUE(settle([&] { return pauses.waits.size() == 12 && probes == 14; }));
    QCoro::waitFor(coreapi::finishOperationLog(row.runId, "cancelled", 0, 0, 0, 0, std::nullopt));
}

TEST_F(UnfinishedJobsTest, ProbesOfTheInternalDiskRunOneAtATimeAndNeverHoldUpOtherVolumes)
{
    FileImportPick first = folderPick("first", false);
    FileImportPick second = folderPick("second", false);
    for (FileImportPick* internal : {&first, &second}) {
        internal->volumeRoot = "/";
        internal->isLocalVolume = true;
    }
    FileImportPick share = folderPick("share", false);
    share.volumeRoot = "/net/share";
    share.isLocalVolume = false;
    const coreapi::CarryOnJob row = saveJob({first, second, share});
    std::mutex lock;
    std::condition_variable released;
    bool open = false;
    int running = 0;
    int mostAtOnce = 0;
    UnfinishedJobs jobs(services([&](const FileImportPick& pick) {
        if (pick.volumeRoot == "/") {
            std::unique_lock held(lock);
            mostAtOnce = std::max(mostAtOnce, ++running);
            released.wait(held, [&open] { return open; });
            --running;
        }
        return UnfinishedJobs::ProbeAnswer{};
    }));
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    ASSERT_TRUE(settle([&] { return job->items[2].state == State::missing; })) << "the share's probe is not held up";
    EXPECT_EQ(job->items[0].state, State::checking);
    EXPECT_EQ(job->items[1].state, State::checking);
    {
        std::lock_guard held(lock);
        open = true;
    }
    released.notify_all();
    ASSERT_TRUE(settle([&] { return job->items[0].state == State::missing && job->items[1].state == State::missing; }));
    std::lock_guard held(lock);
    EXPECT_EQ(mostAtOnce, 1);
    QCoro::waitFor(coreapi::finishOperationLog(row.runId, "cancelled", 0, 0, 0, 0, std::nullopt));
}

TEST_F(UnfinishedJobsTest, ChecksAskedWhileAnItemsProbeRunsShareItAndLookOnceMoreAfterIt)
{
    const FileImportPick pick = folderPick("/mnt/SLOW/DCIM", false);
    const coreapi::CarryOnJob row = saveJob({pick});
    std::mutex lock;
    std::condition_variable released;
    bool open = false;
    std::atomic<int> probes = 0;
    std::atomic<bool> mounted = false;
    UnfinishedJobs jobs(services([&](const FileImportPick&) {
        const bool answer = mounted;  // what the drive looked like when the probe began
        ++probes;
        std::unique_lock held(lock);
        released.wait(held, [&open] { return open; });
        return UnfinishedJobs::ProbeAnswer{.result = answer ? FileImportProbeResult::ready
                                                            : FileImportProbeResult::unavailable};
    }));
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(settle([&] { return probes == 1; }));
    mounted = true;
    for (int click = 0; click < 3; ++click)
        QCoro::waitFor(jobs.tryAgain(row.runId, pick.itemID));  // while the item is still being checked
    QCoreApplication::processEvents();
    EXPECT_EQ(probes, 1) << "no second probe of the item joins its lane";
    {
        std::lock_guard held(lock);
        open = true;
    }
    released.notify_all();
    ASSERT_TRUE(settle([&] { return job->items[0].state == State::ready; }))
        << "the answer older than the mount is not taken: one more probe looks";
    EXPECT_EQ(probes, 2);
}

TEST_F(UnfinishedJobsTest, AJobWhoseRecoveryCannotBeSavedShowsAWaitingLineUntilARetrySavesIt)
{
    const FileImportPick pick = folderPick("Trip", false);
    const coreapi::CarryOnJob row = saveJobWithARunningIntakeTry(pick);
    bool failing = true;
    RecordedPauses pauses;
    UnfinishedJobs::Services with = services([](const FileImportPick&) { return UnfinishedJobs::ProbeAnswer{}; });
    with.catalogue.setCarryOnControl = [&failing](int64_t runId, std::string text) -> QCoro::Task<bool> {
        if (failing)
            co_return false;
        co_return co_await coreapi::setCarryOnControl(runId, std::move(text));
    };
    with.pause = pauses.pause();
    UnfinishedJobs jobs(with);
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    EXPECT_TRUE(jobs.carryOns().empty());
    ASSERT_EQ(jobs.status().waitingItems().size(), 1u);
    const FileImportWaitingItem line = jobs.status().waitingItems()[0];
    EXPECT_EQ(line.message, "File Import is waiting to verify its saved progress for " + pick.path + ".");
    EXPECT_EQ(line.runID, row.runId);
    EXPECT_EQ(line.itemID, uuidRecordText(pick.itemID));
    EXPECT_FALSE(line.canForget || line.canTryAgain || line.isChecking || line.needsPerson);

    ASSERT_TRUE(settle([&] { return pauses.waits.size() >= 8; }));
    EXPECT_EQ(std::vector(pauses.waits.begin(), pauses.waits.begin() + 8), seconds({1, 2, 4, 8, 16, 32, 60, 60}))
        << "the read is tried again, each wait twice the last up to a minute";
    failing = false;  // a later retry saves it
    ASSERT_TRUE(settle([&] { return !jobs.carryOns().empty(); }));
    EXPECT_TRUE(settle([&] {
        const auto& lines = jobs.status().waitingItems();
        return std::none_of(lines.begin(), lines.end(), [](const FileImportWaitingItem& l) {
            return l.message.starts_with("File Import is waiting to verify");
        });
    }));
}

TEST_F(UnfinishedJobsTest, ARunStillUnconfirmedButSkippedByALaterReadKeepsTheRetriesGoing)
{
    const FileImportPick pick = folderPick("Trip", false);
    const coreapi::CarryOnJob row = saveJobWithARunningIntakeTry(pick);
    bool failing = true;
    bool unreadable = false;
    std::vector<std::chrono::milliseconds> waits;
    UnfinishedJobs::Services with = services([](const FileImportPick&) { return UnfinishedJobs::ProbeAnswer{}; });
    with.catalogue.setCarryOnControl = [&failing](int64_t runId, std::string text) -> QCoro::Task<bool> {
        if (failing)
            co_return false;
        co_return co_await coreapi::setCarryOnControl(runId, std::move(text));
    };
    with.catalogue.openCarryOnJobs = [&unreadable]() -> QCoro::Task<coreapi::CarryOnJobsResult> {
        coreapi::CarryOnJobsResult open = co_await coreapi::openCarryOnJobs();
        if (unreadable)
            for (coreapi::CarryOnJob& job : open.jobs)
                job.controlJson = "not a record";
        co_return open;
    };
    // The first retry lists the run unreadable and skips it; the second lists it readable again,
    // with saves working.
    with.pause = [&](std::chrono::milliseconds wait) -> QCoro::Task<void> {
        waits.push_back(wait);
        unreadable = waits.size() == 1;
        failing = waits.size() == 1;
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    };
    UnfinishedJobs jobs(with);
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    EXPECT_TRUE(jobs.carryOns().empty());
    ASSERT_TRUE(settle([&] { return !jobs.carryOns().empty(); }))
        << "the read that skipped the unconfirmed run scheduled the next retry";
    EXPECT_EQ(waits, seconds({1, 2}));
}

TEST_F(UnfinishedJobsTest, AnItemsTryThatDiesCountsOnlyWhatTheRunAddedSinceItBegan)
{
    // The first item brought five photos in; the second dies during each of its reads.
    const FileImportPick first = folderPick("first");
    const FileImportPick second = folderPick("second");
    const coreapi::CarryOnJob row =
        saveJob({first, second}, [&first](FileImportJobControl& c) { c.settledItemIDs = {first.itemID}; });
    bool dieAtNextSave = false;
    UnfinishedJobs::Services with = services();
    with.underDebugger = [] { return false; };
    with.catalogue.openCarryOnJobs = [] { return openJobsThatAdded(5); };
    with.catalogue.setCarryOnControl = [&](int64_t runId, std::string text) -> QCoro::Task<bool> {
        if (std::exchange(dieAtNextSave, false))
            return []() -> QCoro::Task<bool> { co_return false; }();  // the end of the try is never written
        return coreapi::setCarryOnControl(runId, std::move(text));
    };
    for (const int64_t countedBefore : {0, 1}) {
        SCOPED_TRACE("opening after " + std::to_string(countedBefore) + " counted tries");
        UnfinishedJobs jobs(with);
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        std::optional<FileImportTries> started;
        jobs.installItemReader([&](std::vector<std::string>, FileImportAttempt,
                                   std::vector<std::shared_ptr<FileImportScopedPick>>) -> QCoro::Task<ImportResult> {
            started = decodeJobControl(openJob(row.runId)->controlJson)->intakeTries(second.itemID);
            dieAtNextSave = true;
            co_return ImportResult{};
        });
        QCoro::waitFor(launch(&jobs));
        ASSERT_TRUE(settle([&] { return started && !dieAtNextSave; }));
        EXPECT_TRUE(started->running);
        EXPECT_EQ(started->addedAtIntakeStart, std::optional<uint64_t>(5)) << "what the run had added before";
        EXPECT_EQ(started->triesWithoutProgress, countedBefore);
    }

    UnfinishedJobs relaunched(with);
    relaunched.install([](const std::optional<FileImportReservation>&) { return false; });
    bool read = false;
    relaunched.installItemReader([&](std::vector<std::string>, FileImportAttempt,
                                     std::vector<std::shared_ptr<FileImportScopedPick>>) -> QCoro::Task<ImportResult> {
        read = true;
        co_return ImportResult{};
    });
    QCoro::waitFor(launch(&relaunched));
    const std::shared_ptr<FileImportCarryOn> job = relaunched.carryOn(row.runId);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->item(second.itemID)->state, State::held) << "two tries died without progress";
    EXPECT_EQ(decodeJobControl(openJob(row.runId)->controlJson)->intakeTries(second.itemID)->triesWithoutProgress, 2);
    settle([] { return false; }, 500);
    EXPECT_FALSE(read) << "a held item waits for Try Again";
}

// Saves the job's run as the core would, then keeps the begin waiting while `*hold` is true.
QCoro::Task<std::optional<int64_t>> beginAndHold(std::string kind, std::string choice, std::string control,
                                                 std::shared_ptr<const bool> hold,
                                                 std::shared_ptr<std::optional<int64_t>> begun)
{
    auto beginning = coreapi::beginCarryOnJob(std::move(kind), std::move(choice), std::move(control));
    *begun = co_await std::move(beginning);
    while (*hold)
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    co_return *begun;
}

TEST_F(UnfinishedJobsTest, TheLaunchReadLeavesAJobWhoseIntakeIsBeginningToThatIntake)
{
    const FileImportPick pick = folderPick("beginning-now");
    const auto hold = std::make_shared<bool>(true);
    const auto begun = std::make_shared<std::optional<int64_t>>();
    // The begin goes on by itself on every way out.
    const std::shared_ptr<void> goOnOnExit(nullptr, [hold](void*) { *hold = false; });
    UnfinishedJobs::Services with = services([](const FileImportPick&) { return UnfinishedJobs::ProbeAnswer{}; });
    with.catalogue.beginCarryOnJob = [hold, begun](std::string kind, std::string choice, std::string control) {
        return beginAndHold(std::move(kind), std::move(choice), std::move(control), hold, begun);
    };
    UnfinishedJobs jobs(with);
    const UnfinishedJobs::MenuReservation reserved = jobs.reserveMenuImport();
    ASSERT_TRUE(std::holds_alternative<FileImportReservation>(reserved));
    const FileImportReservation reservation = std::get<FileImportReservation>(reserved);
    QCoro::Task<std::optional<FileImportAttempt>> beginning = jobs.beginFileImportAttempt({pick}, reservation);
    ASSERT_TRUE(settle([&] { return begun->has_value(); })) << "the run was begun";
    ASSERT_TRUE(openJob(**begun)) << "the run is open while its intake begins";

    EXPECT_TRUE(QCoro::waitFor(jobs.resumeAtLaunch(true)).empty());
    EXPECT_FALSE(jobs.carryOn(**begun)) << "the beginning intake's job is not carried on beside it";
    EXPECT_TRUE(jobs.carryOns().empty());

    *hold = false;
    const std::optional<FileImportAttempt> attempt = QCoro::waitFor(std::move(beginning));
    ASSERT_TRUE(attempt);
    EXPECT_EQ(attempt->runId, **begun);
    jobs.releaseLibrary(reservation);
    QCoro::waitFor(coreapi::finishOperationLog(**begun, "cancelled", 0, 0, 0, 0, std::nullopt));
}

TEST_F(UnfinishedJobsTest, TheReReadForANewIdentityWithdrawsTheProbesOfTheImportsItDrops)
{
    std::vector<FileImportPick> picks;
    for (const char* name : {"hung-before-restore", "queued-before-restore"}) {
        FileImportPick pick = folderPick(name);
        pick.volumeRoot = "/";
        pick.isLocalVolume = true;
        picks.push_back(pick);
    }
    const coreapi::CarryOnJob row = saveJob(picks);
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int queuedProbes = 0;
    UnfinishedJobs::Services with = services([&](const FileImportPick& pick) {
        std::unique_lock lock(mutex);
        if (pick.itemID == picks[0].itemID)
            changed.wait(lock, [&released] { return released; });
        else
            ++queuedProbes;
        return UnfinishedJobs::ProbeAnswer{};
    });
    const std::shared_ptr<FileImportProbeScheduler> lanes = with.probeScheduler;
    const auto lane = FileImportProbes::Lane::internalDisk;
    const auto letGo = [&] {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    };
    // The hung probe is let go on every way out, before its pool is joined.
    const std::shared_ptr<void> letGoOnExit(nullptr, [&letGo](void*) { letGo(); });
    {
        UnfinishedJobs jobs(with);
        QCoro::waitFor(jobs.resumeAtLaunch(true));
        ASSERT_TRUE(jobs.carryOn(row.runId));
        ASSERT_TRUE(settle([&] { return lanes->running(lane) == 1; }));
        // Both items are on the boot volume: the second waits for the running probe of that root.
        const FileImportProbeRoot boot = FileImportProbeRoot::forPick(picks[1]);
        ASSERT_EQ(lanes->queued(boot).size(), 1u) << "the second item's probe waits behind the hung one";

        const ScanCatalogueBindingValue restored{.incarnation = binding.incarnation + "-restored",
                                                 .fileIdentity = binding.fileIdentity};
        registry.setBaseline(restored);
        const std::vector<std::shared_ptr<FileImportCarryOn>> reread = QCoro::waitFor(jobs.resumeAtLaunch(true));
        EXPECT_TRUE(reread.empty());
        EXPECT_FALSE(jobs.carryOn(row.runId)) << "the job of the old identity is dropped";
        // The withdrawal resumes the probe's call from the event loop.
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        EXPECT_TRUE(lanes->queued(boot).empty()) << "the dropped item's probe left its queue";

        letGo();
        ASSERT_TRUE(settle([&] { return lanes->running(lane) == 0; }));
        std::lock_guard lock(mutex);
        EXPECT_EQ(queuedProbes, 0) << "the withdrawn probe never ran";
    }
    QCoro::waitFor(coreapi::finishOperationLog(row.runId, "cancelled", 0, 0, 0, 0, std::nullopt));
}

}  // namespace
}  // namespace ovelmere
