/*
 * Saves open jobs straight into a catalogue, lets UnfinishedJobs take them over as a launch does,
 * and checks which work it reports as open and how it probes the picks. Saved jobs carry the
 * fixture's binding, and the registry decides whether that binding is the open one. The tests call
 * resumeAtLaunch first; takeOverOwedPasses and allowCarryOn follow where owed passes or running
 * work matter. Some tests write the fields of a carried job directly to reach a state without
 * running the passes that lead to it. Probes are replaced by functions that the test can count,
 * hold back or give an opened pick to answer with.
 */
#include "app/fileimport/unfinished/UnfinishedJobs.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/testing/FileImportFixtures.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
using Stage = FileImportStage;
using State = FileImportCarryOn::State;
using Intent = UnfinishedJobs::FollowUpIntent;
using Lane = FileImportProbes::Lane;

// Open File Import jobs saved in a catalogue of their own, and the catalogue's binding.
class UnfinishedJobsOpenWorkTest : public testing::FileImportTest {
protected:
    // The catalogue must be open before its incarnation can be read, and the registry must hold
    // that binding before a job is resumed, or the saved jobs would not count as belonging to the
    // open catalogue.
    void SetUp() override
    {
        ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "catalogue.db").string())));
        const coreapi::CatalogueIncarnationResult incarnation = QCoro::waitFor(coreapi::catalogueIncarnation());
        binding = {.incarnation = incarnation.incarnation, .fileIdentity = incarnation.fileIdentity};
        registry.setBaseline(binding);
    }

    // A folder pick with the identities a capture records, its folder made.
    FileImportPick pickIn(const std::string& name)
    {
        // Parent folders are made as well, so a name with a slash, such as "the boot volume/a",
        // works.
        fs::create_directories(folders.root() / name);
        return testing::withIdentities(testing::folderPick(folders.root() / name));
    }

    // Saves an open job of the picks at `stage`, its items settled unless it is at intake.
    int64_t saveJob(const std::vector<FileImportPick>& picks, Stage stage)
    {
        // A job is saved as two records: the choice, with binding and picks, and the control, with
        // stage and settled items. Both carry the same job id.
        const FileImportJobChoice choice{.jobID = QUuid::createUuid(), .binding = binding, .picks = picks};
        FileImportJobControl control = FileImportJobControl::fresh(choice.jobID);
        control.stage = stage;
        if (stage != Stage::intake)
            for (const FileImportPick& pick : picks)
                control.settledItemIDs.insert(pick.itemID);
        const std::optional<int64_t> runId = QCoro::waitFor(coreapi::beginCarryOnJob(
            "file_import", encodedJobRecordJSON(choice).value(), encodedJobRecordJSON(control).value()));
        // A failed save is recorded as a test failure and 0 is returned, so the caller runs on
        // with an id that finds no job.
        EXPECT_TRUE(runId);
        return runId.value_or(0);
    }

    // Without a probe of its own a test gets one that returns a default answer at once; an item
    // checked with that answer ends up missing.
    UnfinishedJobs::Services services(UnfinishedJobs::PickProbe probe = {})
    {
        if (!probe)
            probe = [](const FileImportPick&) { return UnfinishedJobs::ProbeAnswer{}; };
        // The bindings and preferences are pointers to fixture members, so the jobs built from
        // these services must be gone before the fixture. Every call makes a new probe scheduler,
        // and the zero wait lets the first check start without delay.
        return {.bindings = &registry,
                .isScanning = [] { return false; },
                .probe = std::move(probe),
                .probeScheduler = std::make_shared<FileImportProbeScheduler>(),
                .preferences = &preferences,
                .firstCheckWait = std::chrono::milliseconds(0)};
    }

    // Declared before the preferences, whose file path is taken from this folder when the fixture
    // is constructed.
    testing::IsolatedUserFolders folders;
    platform::Preferences preferences{folders.root() / "preferences.json"};
    CatalogueBindingRegistry registry;
    ScanCatalogueBindingValue binding;
};

// Sets preference flags case by case and compares the intent read from them, then reads it once
// with no preferences at all.
TEST_F(UnfinishedJobsOpenWorkTest, TheFollowUpIntentReadsThePendingFlagsOfThePasses)
{
    struct Case {
        const char* what;
        std::vector<const char*> set;
        Intent intent;
    };
    // The thumbnail flag turns on the first value, either culling flag the second, and either face
    // flag the third, so "faceIndexModelRetryOwed" alone gives {false, false, true, true}. The
    // fourth value is true in every row, even with nothing pending.
    const std::vector<Case> cases{
        {"nothing pending", {}, {false, false, false, true}},
        {"a thumbnail build", {"thumbnailBuildInProgress"}, {true, false, false, true}},
        {"culling", {"cullingPassPending"}, {false, true, false, true}},
        {"only the similar-grouping backstop", {"similarGroupingBackstopPending"}, {false, true, false, true}},
        {"the face index", {"faceIndexPassPending"}, {false, false, true, true}},
        {"only a face-model retry", {"faceIndexModelRetryOwed"}, {false, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The preferences outlive a single case, so flags set by the previous one are removed
        // first.
        for (const char* key : {"thumbnailBuildInProgress", "cullingPassPending", "similarGroupingBackstopPending",
                                "faceIndexPassPending", "faceIndexModelRetryOwed"})
            preferences.remove(key);
        for (const char* key : c.set)
            preferences.setBool(key, true);
        UnfinishedJobs jobs(services());
        EXPECT_EQ(jobs.followUpIntentFromPreferences(), c.intent);
    }
    // Given a registry and nothing else, the jobs must answer as if no pass were pending instead
    // of reading through a null pointer.
    UnfinishedJobs withoutPreferences({.bindings = &registry});
    EXPECT_EQ(withoutPreferences.followUpIntentFromPreferences(), (Intent{false, false, false, true}));
}

// The intent is taken from the preferences when the owed passes are taken over, and a later
// takeover does not replace one that is already there.
TEST_F(UnfinishedJobsOpenWorkTest, TheLaunchFollowUpKeepsTheIntentTheLastRunLeft)
{
    preferences.setBool("similarGroupingBackstopPending", true);
    UnfinishedJobs jobs(services());
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    // Emptied so that the intent seen next can have come from nowhere but takeOverOwedPasses.
    jobs.thumbnailHandoff().followUpIntent().reset();
    jobs.takeOverOwedPasses({});
    EXPECT_EQ(jobs.thumbnailHandoff().followUpIntent(), (Intent{false, true, false, true}));

    // Read afresh, the flags would now give {false, true, true, true}. The unchanged third value
    // shows that the stored intent was kept.
    preferences.setBool("faceIndexPassPending", true);
    jobs.takeOverOwedPasses({});
    EXPECT_EQ(jobs.thumbnailHandoff().followUpIntent(), (Intent{false, true, false, true})) << "kept once there";
}

// Overwrites the fields of one resumed job for each row and asks whether any work is open, so the
// rows together pin the rule for each stage.
TEST_F(UnfinishedJobsOpenWorkTest, EachStageOfACarriedOnJobNeedsProcessingByItsOwnRule)
{
    struct Case {
        const char* what;
        Stage stage;
        bool needs;
        std::optional<Stage> held;
        bool release;
        bool reconnect;
        bool retry;
        bool expected;
    };
    // At intake needsProcessing decides. Thumbnails also count while waiting for a drive or for
    // the library. Held at that same stage, they count just with a retry pending or the library
    // waited for; a drive is not enough. A hold left from another stage counts as work although
    // nothing else is due. The culling hand-off does not count, even with each flag set.
    const std::vector<Case> cases{
        {"intake due", Stage::intake, true, {}, false, false, false, true},
        {"intake, nothing due", Stage::intake, false, {}, false, false, false, false},
        {"thumbnails due", Stage::thumbnail, true, {}, false, false, false, true},
        {"thumbnails waiting only for a drive", Stage::thumbnail, false, {}, false, true, false, true},
        {"thumbnails waiting for the library", Stage::thumbnail, false, {}, true, false, false, true},
        {"thumbnails, nothing due", Stage::thumbnail, false, {}, false, false, false, false},
        {"thumbnails held for Try Again", Stage::thumbnail, false, Stage::thumbnail, false, false, false, false},
        {"held for Try Again, a drive waited for", Stage::thumbnail, false, Stage::thumbnail, false, true, false, false},
        {"held, with a retry pending", Stage::thumbnail, false, Stage::thumbnail, false, false, true, true},
        {"held, waiting for the library", Stage::thumbnail, false, Stage::thumbnail, true, false, false, true},
        {"held at another stage", Stage::thumbnail, false, Stage::intake, false, false, false, true},
        {"the culling hand-off waiting for a drive", Stage::cullingHandoff, false, {}, false, true, false, false},
        {"the culling hand-off due", Stage::cullingHandoff, true, Stage::cullingHandoff, true, true, true, false},
    };
    const int64_t runId = saveJob({pickIn("job")}, Stage::thumbnail);
    // No runner is installed and carrying on is not allowed, so nothing starts that could change
    // the fields while the rows are tried.
    UnfinishedJobs jobs(services());
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(runId);
    ASSERT_TRUE(job);
    for (const Case& c : cases) {
        // Every field that a row names is written each time, so nothing carries over from the row
        // before.
        job->processingStage = c.stage;
        job->needsProcessing = c.needs;
        job->heldProcessingStage = c.held;
        job->waitsForProcessingRelease = c.release;
        job->waitsForProcessingReconnect = c.reconnect;
        // The rows differ in whether a retry is present; the number in it is the same wherever
        // there is one.
        job->advanceRetry = c.retry ? std::optional<uint64_t>(1) : std::nullopt;
        EXPECT_EQ(jobs.anyNeedsProcessing(), c.expected) << c.what;
    }
    QCoro::waitFor(coreapi::finishOperationLog(runId, "cancelled", 0, 0, 0, 0, std::nullopt));
}

// Changes the registry around an unchanged job. Being current depends on both the identity of the
// registered object and the binding now open.
TEST_F(UnfinishedJobsOpenWorkTest, OnlyTheRegisteredJobUnderTheOpenCatalogueIsCurrent)
{
    const int64_t runId = saveJob({pickIn("job")}, Stage::thumbnail);
    UnfinishedJobs jobs(services());
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(runId);
    ASSERT_TRUE(job);
    job->needsProcessing = true;
    EXPECT_TRUE(jobs.isCurrent(*job));
    EXPECT_TRUE(jobs.anyNeedsProcessing());

    const FileImportCarryOn copy = *job;  // the same run and binding, another object
    EXPECT_FALSE(jobs.isCurrent(copy));

    // needsProcessing is still true on the job, so the answers turn false because of the binding
    // alone. A job that is not current must not be reported as open work.
    registry.setInvalidating(true);
    EXPECT_FALSE(jobs.isCurrent(*job));
    EXPECT_FALSE(jobs.anyNeedsProcessing());
    EXPECT_FALSE(jobs.anyImportNeedsProcessing());
    registry.setInvalidating(false);

    // The incarnation matches and just the file identity differs; both parts have to agree.
    registry.setBaseline(ScanCatalogueBindingValue{.incarnation = binding.incarnation, .fileIdentity = "another file"});
    EXPECT_FALSE(jobs.isCurrent(*job));
    registry.setBaseline(std::nullopt);
    EXPECT_FALSE(jobs.isCurrent(*job));
    // With the binding back the same object is current again, so the answer is worked out at each
    // call and a mismatch leaves no lasting mark on the job.
    registry.setBaseline(binding);
    EXPECT_TRUE(jobs.isCurrent(*job));
    QCoro::waitFor(coreapi::finishOperationLog(runId, "cancelled", 0, 0, 0, 0, std::nullopt));
}

// Before the launch asks about the owed passes only the runs this process carried count, and
// their intake counts even after the whole-library thumbnail check gave up; once it has asked,
// a thumbnail build in progress counts too, and a given-up check holds the intake back.
TEST_F(UnfinishedJobsOpenWorkTest, AnyImportNeedsProcessingFollowsTheLaunchAndTheThumbnailCheck)
{
    // Takes one job through the phases in order: resumed, carried once, thumbnail check given up,
    // owed passes taken over. The later answers depend on the earlier steps, so the phases cannot
    // be reordered.
    const int64_t runId = saveJob({pickIn("job")}, Stage::thumbnail);
    UnfinishedJobs::Services with = services();
    UnfinishedJobs jobs(with);
    // Shrinks the hand-off's second to a millisecond, so the check retries below run out quickly.
    jobs.thumbnailHandoff().secondUnit = std::chrono::milliseconds(1);
    bool libraryBusy = false;
    // Reads the flag by reference, so the test can declare the library busy later without
    // installing a new callback.
    jobs.install([&libraryBusy](const std::optional<FileImportReservation>&) { return libraryBusy; });
    jobs.installItemReader([](std::vector<std::string>, FileImportAttempt,
                              std::vector<std::shared_ptr<FileImportScopedPick>>) -> QCoro::Task<ImportResult> {
        co_return ImportResult{};
    });
    int turns = 0;
    // Counts its turns and reports a pause, so the job has been carried in this process but has
    // not moved on.
    jobs.installProcessingRunner([&turns](Stage, FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
        ++turns;
        co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::paused);
    });
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(runId);
    ASSERT_TRUE(job);
    job->needsProcessing = true;
    EXPECT_TRUE(jobs.anyNeedsProcessing());
    EXPECT_FALSE(jobs.anyImportNeedsProcessing()) << "not carried in this process yet";

    jobs.allowCarryOn();
    // Waits for the turn, for the pause to be recorded and for carrying on to end. The job's
    // fields are set by hand next, and a turn still finishing could overwrite them.
    ASSERT_TRUE(testing::settle([&] { return turns == 1 && job->processingPaused && !jobs.isCarryingOn(); }, 30000));
    libraryBusy = true;  // no further pass starts anything
    // Puts the job back at intake with its hold cleared, so that needsProcessing alone decides.
    job->processingStage = Stage::intake;
    job->heldProcessingStage.reset();
    job->needsProcessing = true;
    EXPECT_TRUE(jobs.anyImportNeedsProcessing());

    // Every round schedules one retry after a failure and waits until it is no longer pending.
    // After kTriesBeforeStop rounds the check has to count as stopped.
    for (int failure = 0; failure < FileImportThumbnailHandoff::kTriesBeforeStop; ++failure) {
        jobs.thumbnailHandoff().scheduleThumbnailCheckRetry(false);
        ASSERT_TRUE(testing::settle([&] { return !jobs.thumbnailHandoff().thumbnailCheckRetryPending(); }, 30000));
    }
    ASSERT_TRUE(jobs.thumbnailHandoff().thumbnailCheckStopped());
    EXPECT_FALSE(jobs.anyNeedsProcessing()) << "the check gave up";
    EXPECT_TRUE(jobs.anyImportNeedsProcessing()) << "a run carried here still counts";

    jobs.takeOverOwedPasses({});
    EXPECT_FALSE(jobs.anyImportNeedsProcessing()) << "asked about the owed passes: the given-up check counts";
    // Set after the takeover and still seen, so the flag is looked up when the question is asked.
    preferences.setBool("thumbnailBuildInProgress", true);
    EXPECT_TRUE(jobs.anyImportNeedsProcessing());
    registry.setInvalidating(true);
    EXPECT_TRUE(jobs.anyImportNeedsProcessing()) << "the build counts whatever the binding";
    // The counterpart to the line above: the jobs themselves still depend on the binding, and the
    // build flag does not change that.
    EXPECT_FALSE(jobs.anyNeedsProcessing());
    registry.setInvalidating(false);
    QCoro::waitFor(coreapi::finishOperationLog(runId, "cancelled", 0, 0, 0, 0, std::nullopt));
}

// Opened picks held by ready items are as many as their lane allows; the others are let go and
// opened again, one at a time, once the items before them have been read.
TEST_F(UnfinishedJobsOpenWorkTest, ALaneKeepsOnlyItsLimitOfOpenedPicksAndTheOthersAreOpenedAgainLater)
{
    struct Case {
        const char* what;
        std::optional<std::string> root;
        std::optional<bool> local;
        size_t kept;
    };
    // A local pick on "/" falls under the limit of 1. With neither root nor locality recorded the
    // limit is 2.
    const std::vector<Case> cases{
        {"the boot volume", "/", true, 1},
        {"shares and unrecorded volumes", std::nullopt, std::nullopt, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<FileImportPick> picks;
        // Three picks exceed both limits, so at least one has to be let go in either case. The
        // case's name in the path keeps the folders of the two rounds apart.
        for (const char* name : {"a", "b", "c"}) {
            FileImportPick pick = pickIn(std::string(c.what) + "/" + name);
            pick.volumeRoot = c.root;
            pick.isLocalVolume = c.local;
            picks.push_back(pick);
        }
        const int64_t runId = saveJob(picks, Stage::intake);
        std::mutex mutex;
        // Weak pointers, so this record does not keep a pick open and the count shows what the
        // jobs still hold.
        std::vector<std::weak_ptr<FileImportScopedPick>> opened;
        const auto stillOpen = [&] {
            std::lock_guard lock(mutex);
            return size_t(std::count_if(opened.begin(), opened.end(), [](const auto& scope) { return !scope.expired(); }));
        };
        // Opens the pick and hands it over in the answer, so after the return its lifetime is in
        // the hands of the jobs. The mutex guards the list, which the test reads while probes may
        // be adding to it.
        UnfinishedJobs jobs(services([&](const FileImportPick& pick) {
            std::shared_ptr<FileImportScopedPick> scope = FileImportScopedPick::open(pick);
            std::lock_guard lock(mutex);
            opened.push_back(scope);
            return UnfinishedJobs::ProbeAnswer{.result = FileImportProbeResult::ready, .scope = scope};
        }));
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        std::vector<std::string> read;
        size_t mostHeldBesideTheRead = 0;
        jobs.installItemReader([&](std::vector<std::string> urls, FileImportAttempt,
                                   std::vector<std::shared_ptr<FileImportScopedPick>>) -> QCoro::Task<ImportResult> {
            read.insert(read.end(), urls.begin(), urls.end());
            // One is taken off for the pick being read. Were none open, the unsigned count would
            // wrap to a huge number and fail the comparison with the limit below.
            mostHeldBesideTheRead = std::max(mostHeldBesideTheRead, stillOpen() - 1);
            co_return ImportResult{};
        });

        const std::vector<std::shared_ptr<FileImportCarryOn>> carried = QCoro::waitFor(jobs.resumeAtLaunch(true));
        const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(runId);
        ASSERT_TRUE(job);
        // Being let go does not change an item's state: all three are ready, although fewer than
        // three picks stay open.
        ASSERT_TRUE(testing::settle(
            [&] {
                return std::all_of(job->items.begin(), job->items.end(),
                                   [](const FileImportCarryOn::Item& item) { return item.state == State::ready; });
            },
            30000));
        ASSERT_TRUE(testing::settle([&] { return stillOpen() == c.kept; }, 30000)) << stillOpen();
        const auto letGo = std::count_if(job->items.begin(), job->items.end(),
                                         [](const FileImportCarryOn::Item& item) { return item.pickLetGo; });
        // Of three picks the boot volume keeps 1 and lets 2 go; the other lane keeps 2 and lets 1
        // go.
        EXPECT_EQ(size_t(letGo), 3 - c.kept);

        // Reading is allowed only after the counts above were taken, because reading frees places
        // and lets further picks be opened.
        jobs.takeOverOwedPasses(carried);
        jobs.allowCarryOn();
        ASSERT_TRUE(testing::settle([&] { return read.size() == 3 && !jobs.isCarryingOn(); }, 30000)) << read.size();
        // The reading order is not part of what is checked. Sorting makes the comparison depend on
        // the paths alone, and a pick read twice would still show.
        std::sort(read.begin(), read.end());
        EXPECT_EQ(read, (std::vector<std::string>{picks[0].path, picks[1].path, picks[2].path})) << "each read once";
        EXPECT_LE(mostHeldBesideTheRead, c.kept);
        std::lock_guard lock(mutex);
        // Three first openings and one more for each pick let go: 3 + 2 = 5 on the boot volume, 3
        // + 1 = 4 in the other lane.
        EXPECT_EQ(opened.size(), 3 + (3 - c.kept)) << "the picks let go were opened again";
        QCoro::waitFor(coreapi::finishOperationLog(runId, "cancelled", 0, 0, 0, 0, std::nullopt));
    }
}

// A check asked for by Try Again that does not answer in time leaves its probe, still queued
// behind a hung probe of its drive, without running; the item can be checked again later.
TEST_F(UnfinishedJobsOpenWorkTest, ACheckThatTimesOutWithdrawsItsProbeStillWaitingBehindAHungDrive)
{
    // Both picks are given the same root, which makes the second probe queue behind the first.
    std::vector<FileImportPick> picks;
    for (const char* name : {"hung", "queued"}) {
        FileImportPick pick = pickIn(name);
        pick.volumeRoot = "/";
        pick.isLocalVolume = true;
        picks.push_back(pick);
    }
    const int64_t runId = saveJob(picks, Stage::intake);
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int queuedProbes = 0;
    // The first pick's probe blocks until it is released. Waiting on the condition gives up the
    // mutex meanwhile, so the test can still read the counter and set the flag. The second pick's
    // probe just counts that it ran.
    UnfinishedJobs::Services with = services([&](const FileImportPick& pick) {
        std::unique_lock lock(mutex);
        if (pick.itemID == picks[0].itemID)
            changed.wait(lock, [&released] { return released; });
        else
            ++queuedProbes;
        return UnfinishedJobs::ProbeAnswer{};
    });
    // Short, so that the check asked for by Try Again runs out while the first probe is still
    // blocked.
    with.userCheckDeadline = std::chrono::milliseconds(50);
    const auto probesOf = [&] {
        std::lock_guard lock(mutex);
        return queuedProbes;
    };
    {
        // Lives in an inner block, so the jobs are gone before the run is finished in the
        // catalogue and before the mutex and condition that the probes use are destroyed.
        UnfinishedJobs jobs(with);
        QCoro::waitFor(jobs.resumeAtLaunch(true));
        const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(runId);
        ASSERT_TRUE(job);
        const FileImportProbeScheduler& lanes = *with.probeScheduler;
        // The queue is looked at after the first probe is known to be running; before that, an
        // empty queue would say nothing.
        ASSERT_TRUE(testing::settle([&] { return lanes.running(Lane::internalDisk) == 1; }));
        // Both items are on the boot volume: the second waits for the running probe of that root.
        const FileImportProbeRoot boot = FileImportProbeRoot::forPick(picks[1]);
        EXPECT_EQ(lanes.queued(boot).size(), 1u) << "the second item waits behind the hung one";

        QCoro::waitFor(jobs.tryAgain(runId, picks[1].itemID));
        // The item is missing because its check ran out of time: its own probe has not run, and
        // its folder exists.
        ASSERT_TRUE(testing::settle([&] { return job->items[1].state == State::missing; }));
        // The withdrawal runs when the check's call resumes, from the event loop.
        EXPECT_TRUE(testing::settle([&] { return lanes.queued(boot).empty(); })) << "its probe left the queue";
        {
            // The flag changes under the mutex that the waiting probe tests it with, so the
            // wake-up cannot slip in between its test and its wait.
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
        ASSERT_TRUE(testing::settle([&] { return job->items[0].state == State::missing; }));
        // An idle lane is awaited before the count is read. A probe still in the queue would have
        // had its turn by then, so the zero means that it was withdrawn and not merely late.
        ASSERT_TRUE(testing::settle([&] { return lanes.running(Lane::internalDisk) == 0; }));
        EXPECT_EQ(probesOf(), 0) << "the withdrawn probe never ran";

        // A change of volumes checks the missing items again. The count going from 0 to 1 shows
        // that the withdrawal did not shut the item out of later checks.
        jobs.volumesChanged();
        ASSERT_TRUE(testing::settle([&] { return probesOf() == 1; })) << "checked again";
        // Lets the last probes finish before the jobs are destroyed.
        ASSERT_TRUE(testing::settle([&] { return lanes.running(Lane::internalDisk) == 0; }));
    }
    QCoro::waitFor(coreapi::finishOperationLog(runId, "cancelled", 0, 0, 0, 0, std::nullopt));
}

}  // namespace
}  // namespace ovelmere
