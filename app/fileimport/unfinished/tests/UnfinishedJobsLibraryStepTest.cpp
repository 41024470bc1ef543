/*
 * Runs UnfinishedJobs through launches on the fixture's catalogue and checks how leftover File
 * Import work ends: the whole-library thumbnail check, version 1 jobs, and stages that meet a busy
 * library or an unconfirmed save. The tests take the fixture's services, swap in wrappers that
 * record, refuse or spoil single calls, install the callbacks and only then launch. FakeLibrary
 * stands in for the rest of the library: its inventory feeds a thumbnail build, which ends only
 * when a test calls the stored completion. Conditions that should come about are awaited with
 * settle, while short fixed sleeps give unwanted work time to show itself.
 */
#include "app/fileimport/unfinished/UnfinishedJobs.h"

#include <thread>

#include "app/fileimport/unfinished/tests/UnfinishedJobsFixture.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

using namespace unfinishedjobstest;

// The library-wide parts the whole-library thumbnail check hands on to, counted.
struct FakeLibrary {
    std::optional<std::vector<int64_t>> ids = std::vector<int64_t>{3, 5, 8};  // none: the inventory fails
    int inventories = 0;
    int cullingStarts = 0;
    int searchResumes = 0;
    // One entry for each build started, holding the ids of its records in the order they were
    // handed over, so the size counts builds.
    std::vector<std::vector<int64_t>> builds{};
    // The done callback of the latest build. It is empty until a build starts, so a test waits for
    // an entry in builds before calling it.
    std::function<void()> completion{};

    // Reads ids when it is called, not when followUps() is made, so a test can let the inventory
    // fail first and succeed later by assigning ids.
    QCoro::Task<std::optional<std::vector<coreapi::ImageRecord>>> inventory()
    {
        // Counted before the failure exit, so failed tries count too; the test of the six tries
        // depends on that.
        ++inventories;
        if (!ids)
            co_return std::nullopt;
        // Only the id of a record is filled in, because the ids are all that builds compares.
        std::vector<coreapi::ImageRecord> records(ids->size());
        for (size_t i = 0; i < records.size(); ++i)
            records[i].id = (*ids)[i];
        co_return records;
    }
    // The callbacks capture this, so the FakeLibrary must stay at its address for as long as they
    // may be called.
    UnfinishedJobs::LibraryFollowUps followUps()
    {
        return {.loadWholeLibraryRecords = [this] { return inventory(); },
                .startThumbnailBuild = [this](std::vector<coreapi::ImageRecord> records, std::function<void()> done) {
                    // The entry is added before the records are walked, so a build with no records
                    // would still be counted.
                    builds.emplace_back();
                    for (const coreapi::ImageRecord& record : records)
                        builds.back().push_back(record.id);
                    // Kept instead of called, which leaves the build running until the test ends
                    // it and gives room to check the state in between.
                    completion = std::move(done);
                },
                .analysis = {.startCulling = [this] { ++cullingStarts; },
                             .resumeSearchIndex = [this] { ++searchResumes; }}};
    }
};

// Splits the follow-ups by what they depend on: resuming the search index needs no saved jobs,
// while the thumbnail check must hold back until they have been read.
TEST_F(UnfinishedJobsTest, TheSearchIndexResumesOnceWhileTheSavedJobsCannotBeReadYet)
{
    platform::Preferences preferences(folders.root() / "preferences.json");
    // A hand-off id under this key is what makes the launch owe a whole-library check. The id is
    // random because only its presence matters here.
    preferences.setString(FileImportThumbnailHandoff::thumbnailVerificationKey(binding), uuidRecordText(QUuid::createUuid()));
    bool failing = true;
    RecordedPauses pauses;
    UnfinishedJobs::Services with = services();
    with.preferences = &preferences;
    with.pause = pauses.pause();
    // Does the real read and then spoils its ok flag. The flag failing is captured by reference,
    // so clearing it below lets the next retry succeed without installing anything anew.
    with.catalogue.openCarryOnJobs = [&failing]() -> QCoro::Task<coreapi::CarryOnJobsResult> {
        coreapi::CarryOnJobsResult open = co_await coreapi::openCarryOnJobs();
        // Combined with the real result, so a read that truly fails is not turned into a success
        // once failing is cleared.
        open.ok = open.ok && !failing;
        co_return open;
    };
    UnfinishedJobs jobs(with);
    FakeLibrary library;
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    jobs.installItemReader(FakeReader{}.reader());
    jobs.installLibraryFollowUps(library.followUps());
    EXPECT_TRUE(QCoro::waitFor(launch(&jobs))) << "File Import takes the owed passes over";

    ASSERT_TRUE(settle([&] { return library.searchResumes == 1; })) << "the read is still retried";
    // Four recorded pauses mean that several retries have gone by. Reading the count right after
    // the first resume could not show that later retries leave it alone.
    ASSERT_TRUE(settle([&] { return pauses.waits.size() >= 4; }));
    EXPECT_EQ(library.searchResumes, 1) << "resumed once, not at every retry";
    EXPECT_TRUE(library.builds.empty()) << "the whole-library check waits for the saved jobs";

    failing = false;
    ASSERT_TRUE(settle([&] { return library.builds.size() == 1; }));
    library.completion();
    ASSERT_TRUE(settle([&] { return library.cullingStarts > 0; }));
    // Checked again after the build has ended and culling has started, since that is a second
    // point where the index could have been resumed.
    EXPECT_EQ(library.searchResumes, 1);
}

// Follows one owed hand-off from the stored key to its end: the launch puts its own try under the
// key, the build runs without the library being held, and the completion removes the key and
// starts culling.
TEST_F(UnfinishedJobsTest, AHandOffLeftByAnEarlierRunIsCheckedOverTheWholeLibraryAndSettledOnce)
{
    platform::Preferences preferences(folders.root() / "preferences.json");
    const std::string key = FileImportThumbnailHandoff::thumbnailVerificationKey(binding);
    const QUuid earlier = QUuid::createUuid();
    preferences.setString(key, uuidRecordText(earlier));
    UnfinishedJobs::Services with = services();
    with.preferences = &preferences;
    UnfinishedJobs jobs(with);
    FakeLibrary library;
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    jobs.installItemReader(FakeReader{}.reader());
    jobs.installLibraryFollowUps(library.followUps());
    QCoro::waitFor(launch(&jobs));

    ASSERT_TRUE(settle([&] { return library.builds.size() == 1; }));
    // The build gets the full inventory, not just the photos of some job; no job is saved in this
    // test.
    EXPECT_EQ(library.builds[0], (std::vector<int64_t>{3, 5, 8}));
    const std::optional<QUuid> tried = jobs.thumbnailHandoff().currentHandoffTry();
    // Stops the test here when there is no current try, as the next line dereferences it.
    ASSERT_TRUE(tried);
    EXPECT_EQ(preferences.stringValue(key), uuidRecordText(*tried)) << "the key holds this launch's try";
    // The completion has not been called yet, so a reservation that is gone by now was given back
    // during the build and not by its end.
    EXPECT_TRUE(settle([&] { return !jobs.reservation(); })) << "the library is handed back while the build runs";
    // settle can only wait for something to happen. To show that nothing more happens, the event
    // loop is run for a fixed time and the count is read afterwards.
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(100)));
    EXPECT_EQ(library.builds.size(), 1u) << "no second check while the build runs";

    library.completion();
    ASSERT_TRUE(settle([&] { return library.cullingStarts > 0; }));
    // Besides the start of culling, a pending mark is stored in the preferences, and the key of
    // the hand-off is gone from them.
    EXPECT_TRUE(preferences.boolValue("cullingPassPending"));
    EXPECT_FALSE(preferences.value(key).has_value());
    EXPECT_FALSE(jobs.thumbnailHandoff().thumbnailVerificationOwed());
    EXPECT_FALSE(jobs.thumbnailHandoff().owedFollowUps());
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(100)));
    // Still one inventory after the extra wait, so the end of the build did not set off another
    // check.
    EXPECT_EQ(library.inventories, 1);
    EXPECT_EQ(library.cullingStarts, 1);
    EXPECT_FALSE(jobs.reservation());
}

// Takes two version 1 jobs through one shared check: the first has nothing left and closes, the
// second keeps its run until its only path is forgotten.
TEST_F(UnfinishedJobsTest, VersionOneJobsGetOneWholeLibraryCheckTheirCoverageAndCloseWhenFinished)
{
    platform::Preferences preferences(folders.root() / "preferences.json");
    // A begin that fails gives 0, which the check below reports. It is an EXPECT because ASSERT
    // returns without a value and cannot be used in a lambda that returns the run id.
    const auto legacyJob = [](const std::string& choice, const std::string& control) {
        const int64_t runId = QCoro::waitFor(coreapi::beginCarryOnJob("file_import", choice, control)).value_or(0);
        EXPECT_GT(runId, 0);
        return runId;
    };
    // Every path settled or forgotten, and one that waits to be chosen again.
    const int64_t finished = legacyJob(R"({"paths":["/old/a","/old/b"],"version":1})",
                                       R"({"forgottenIndices":[1],"settledPaths":["/old/a"],"version":1})");
    // The path at index 0 is neither settled nor forgotten. In the job above, index 0 is settled
    // by its path and index 1 is forgotten, so nothing is left there.
    const int64_t waiting = legacyJob(R"({"paths":["/old/c"],"version":1})", R"({"settledPaths":[],"version":1})");
    std::vector<std::pair<int64_t, std::string>> closes;
    UnfinishedJobs::Services with = services();
    with.preferences = &preferences;
    // Notes the close and passes it on to the real catalogue, so that openJob below sees the run
    // really closed.
    with.catalogue.closeRun = [&closes](int64_t runId, std::string outcome, uint64_t total, uint64_t succeeded,
                                        uint64_t skipped, uint64_t failed, std::string summary) {
        // Has to come before the return, which moves summary away.
        closes.emplace_back(runId, summary);
        return coreapi::finishOperationLog(runId, std::move(outcome), total, succeeded, skipped, failed,
                                           std::optional<std::string>(std::move(summary)));
    };
    std::vector<std::string> controls;
    // Records the control texts in the order they are saved, so that the last entry is the newest
    // one. The text is copied here before it is moved on.
    with.catalogue.setCarryOnControl = [&controls](int64_t runId, std::string text) {
        controls.push_back(text);
        return coreapi::setCarryOnControl(runId, std::move(text));
    };
    UnfinishedJobs jobs(with);
    FakeLibrary library;
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    jobs.installItemReader(FakeReader{}.reader());
    // Neither job should reach the runner. ADD_FAILURE marks the test as failed but lets the
    // coroutine go on to return a result, which its caller still needs.
    jobs.installProcessingRunner([](FileImportStage, FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
        ADD_FAILURE() << "a version 1 job's intake is never a processing turn";
        co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
    });
    jobs.installLibraryFollowUps(library.followUps());
    QCoro::waitFor(launch(&jobs));

    // The build is now running and not completed, so the checks that follow see the jobs before
    // they gain any coverage.
    ASSERT_TRUE(settle([&] { return library.builds.size() == 1; }));
    const std::shared_ptr<FileImportCarryOn> reselect = jobs.carryOn(waiting);
    ASSERT_TRUE(reselect);
    EXPECT_EQ(reselect->legacyCoverageCount, 0u);
    EXPECT_EQ(reselect->items[0].state, State::reselect);
    // The id is expected to follow from the binding, the run, the index 0 and the path, which lets
    // a test work it out without asking the job.
    EXPECT_EQ(reselect->items[0].id, legacyItemID(binding, waiting, 0, "/old/c"));
    const std::string key = FileImportThumbnailHandoff::thumbnailVerificationKey(binding);
    ASSERT_TRUE(jobs.thumbnailHandoff().currentHandoffTry());
    EXPECT_EQ(preferences.stringValue(key), uuidRecordText(*jobs.thumbnailHandoff().currentHandoffTry()));

    library.completion();
    // Waits for both effects of the completion, because the close of the finished job and the
    // start of culling need not come in a fixed order.
    ASSERT_TRUE(settle([&] { return !jobs.carryOn(finished) && library.cullingStarts > 0; }));
    // Compares the whole list, so this also shows that the waiting job was not closed along with
    // the finished one.
    EXPECT_EQ(closes, (std::vector<std::pair<int64_t, std::string>>{
                          {finished, "No selected items remain for this File Import."}}));
    EXPECT_FALSE(openJob(finished)) << "the finished job's run is closed";
    EXPECT_TRUE(preferences.boolValue("cullingPassPending"));
    EXPECT_FALSE(preferences.value(key).has_value());

    // The other keeps its run, now covered, and waits for its path to be chosen again.
    const std::string covered = R"({"coveredThrough":0,"settledPaths":[],"version":1})";
    // The saved control gains coveredThrough with the value 0, the index of the job's single path,
    // and its settledPaths stay empty: coverage does not settle a path.
    EXPECT_TRUE(settle([&] { return openJob(waiting) && openJob(waiting)->controlJson == covered; }));
    EXPECT_FALSE(reselect->needsProcessing);
    // Guards the access to the first line below, which would be out of range on an empty list.
    ASSERT_FALSE(jobs.status().waitingItems().empty());
    EXPECT_EQ(jobs.status().waitingItems()[0].message,
              "File Import needs you to choose /old/c again. Choose it with File > Import.");
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(100)));
    EXPECT_EQ(library.builds.size(), 1u) << "one whole-library build";

    // Forgetting the path it waits for is saved in the version 1 form, and the job closes.
    EXPECT_TRUE(QCoro::waitFor(jobs.forget(waiting, reselect->items[0].id)));
    // Index 0 is added to forgottenIndices and the coverage saved earlier is kept, so the save
    // builds on the last control and not on the one the job began with.
    EXPECT_EQ(controls.back(), R"({"coveredThrough":0,"forgottenIndices":[0],"settledPaths":[],"version":1})");
    EXPECT_FALSE(openJob(waiting)) << "its run is closed";
    // The second close is that of the forgotten job; the first was recorded when the check ended.
    EXPECT_EQ(closes.size(), 2u);
    EXPECT_EQ(library.builds.size(), 1u) << "forgetting a path owes no new check";
}

// The coverage a whole-library check gives a version 1 job is saved only under the catalogue
// binding's admission, given back once the save is confirmed.
TEST_F(UnfinishedJobsTest, AVersionOneJobsCoverageIsSavedOnlyUnderTheCatalogueAdmission)
{
    // The two texts differ only in coveredThrough, so comparing the saved control with them tells
    // exactly whether the coverage was written.
    const std::string uncovered = R"({"settledPaths":[],"version":1})";
    const std::string covered = R"({"coveredThrough":0,"settledPaths":[],"version":1})";
    // The refused case shows that nothing is saved without admission, the admitted one that the
    // same steps do save with it.
    for (const bool admits : {false, true}) {
        SCOPED_TRACE(admits ? "admitted" : "refused");
        // A file for each case, named with 0 or 1, so that the second case does not start with
        // preferences left by the first.
        platform::Preferences preferences(folders.root() / ("preferences " + std::to_string(admits) + ".json"));
        const int64_t runId =
            QCoro::waitFor(coreapi::beginCarryOnJob("file_import", R"({"paths":["/old/c"],"version":1})", uncovered))
                .value_or(0);
        ASSERT_GT(runId, 0);
        int asked = 0;
        std::vector<QUuid> admitted;
        std::vector<QUuid> released;
        UnfinishedJobs::Services with = services();
        with.preferences = &preferences;
        // Counts the request before it answers, so a refusal shows up in asked while admitted
        // stays empty. Each admission gets a new id, which the release must bring back.
        with.admitBinding = [&](ScanCatalogueBindingValue value) -> QCoro::Task<std::optional<QUuid>> {
            EXPECT_EQ(value, binding);
            ++asked;
            if (!admits)
                co_return std::nullopt;
            admitted.push_back(QUuid::createUuid());
            co_return admitted.back();
        };
        with.releaseBinding = [&](QUuid id) {
            // Reads the catalogue at the very moment of the release. A release that came before
            // the write was finished would still find the uncovered text here.
            EXPECT_EQ(openJob(runId)->controlJson, covered) << "held until the save was confirmed";
            released.push_back(id);
        };
        UnfinishedJobs jobs(with);
        FakeLibrary library;
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        jobs.installItemReader(FakeReader{}.reader());
        jobs.installLibraryFollowUps(library.followUps());
        QCoro::waitFor(launch(&jobs));
        ASSERT_TRUE(settle([&] { return library.builds.size() == 1; }));
        // While the build runs there is no coverage to save, so no admission may have been asked
        // for yet.
        ASSERT_EQ(asked, 0);

        library.completion();
        // Ends on either event on purpose: a save made without asking would also end the wait, and
        // the next check would then fail at once instead of after a timeout.
        ASSERT_TRUE(settle([&] { return asked > 0 || openJob(runId)->controlJson != uncovered; }));
        EXPECT_GT(asked, 0);
        // With a refusal both lists are empty and this holds at once; with an admission it waits
        // for the release that follows the save.
        EXPECT_TRUE(settle([&] { return released.size() == admitted.size(); }));
        EXPECT_EQ(released, admitted) << "every admission is given back once";
        EXPECT_EQ(openJob(runId)->controlJson, admits ? covered : uncovered);
        // The path /old/c still waits to be chosen, so the job would stay open. Ending its run
        // keeps it from being picked up by the launch of the next case.
        QCoro::waitFor(coreapi::finishOperationLog(runId, "cancelled", 0, 0, 0, 0, std::nullopt));
    }
}

// Covers a job whose selection is still the version 1 text while its control already has the newer
// form, with the old path indices kept in legacySelection.
TEST_F(UnfinishedJobsTest, AJobConvertedFromVersionOneIsCoveredByTheWholeLibraryCheckAndCloses)
{
    platform::Preferences preferences(folders.root() / "preferences.json");
    const FileImportPick pick = folderPick("a", false);
    FileImportJobControl control = FileImportJobControl::fresh(QUuid::createUuid());
    // Together with the line below this leaves nothing to do: index 0 is a pick whose item is
    // settled, and index 1 is forgotten.
    control.settledItemIDs = {pick.itemID};
    control.legacySelection = FileImportLegacySelection{.binding = binding, .picks = {{0, pick}}, .forgottenIndices = {1}};
    // Begun under the version 1 records, its control since converted.
    const int64_t runId = QCoro::waitFor(coreapi::beginCarryOnJob(
                                             "file_import", R"({"paths":[")" + pick.path + R"(","/old/b"],"version":1})",
                                             R"({"settledPaths":[],"version":1})"))
                              .value_or(0);
    ASSERT_GT(runId, 0);
    // Replaces only the control. The selection saved by beginCarryOnJob keeps its two paths, which
    // is why the job below has two items although it has one pick.
    ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(runId, encodedJobRecordJSON(control).value())));
    std::vector<std::string> summaries;
    UnfinishedJobs::Services with = services();
    with.preferences = &preferences;
    with.catalogue.closeRun = [&summaries](int64_t id, std::string outcome, uint64_t total, uint64_t succeeded,
                                           uint64_t skipped, uint64_t failed, std::string summary) {
        // Joins the outcome to the summary, so one comparison covers both, and does so before they
        // are moved into the real close.
        summaries.push_back(outcome + ": " + summary);
        return coreapi::finishOperationLog(id, std::move(outcome), total, succeeded, skipped, failed,
                                           std::optional<std::string>(std::move(summary)));
    };
    UnfinishedJobs jobs(with);
    FakeLibrary library;
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    jobs.installItemReader(FakeReader{}.reader());
    jobs.installLibraryFollowUps(library.followUps());
    QCoro::waitFor(launch(&jobs));

    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(runId);
    ASSERT_TRUE(job);
    ASSERT_EQ(job->items.size(), 2u) << "one item per chosen path";
    EXPECT_EQ(job->items[0].id, pick.itemID);
    // The forgotten path has no pick to take an id from, so its id is derived from its index and
    // path. It stays in the list as done instead of being dropped.
    EXPECT_EQ(job->items[1].id, legacyItemID(binding, runId, 1, "/old/b"));
    EXPECT_EQ(job->items[1].state, State::done);
    EXPECT_EQ(job->legacyCoverageCount, 0u);
    ASSERT_TRUE(settle([&] { return library.builds.size() == 1; }));
    library.completion();
    ASSERT_TRUE(settle([&] { return !jobs.carryOn(runId); }));
    EXPECT_EQ(summaries, std::vector<std::string>{"completed: No selected items remain for this File Import."});
    EXPECT_FALSE(openJob(runId));
}

// Fixes an order: as long as the check of a converted job's pick has no answer, the inventory must
// not even be asked for.
TEST_F(UnfinishedJobsTest, TheWholeLibraryCheckWaitsForTheChecksOfAConvertedJobsPicks)
{
    platform::Preferences preferences(folders.root() / "preferences.json");
    const FileImportPick pick = folderPick("card", false);
    FileImportJobControl control = FileImportJobControl::fresh(QUuid::createUuid());
    control.legacySelection = FileImportLegacySelection{.binding = binding, .picks = {{0, pick}}};
    const int64_t runId = QCoro::waitFor(coreapi::beginCarryOnJob("file_import",
                                                                  R"({"paths":[")" + pick.path + R"("],"version":1})",
                                                                  R"({"settledPaths":[],"version":1})"))
                              .value_or(0);
    ASSERT_GT(runId, 0);
    ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(runId, encodedJobRecordJSON(control).value())));
    // Atomic because the probe reads it while the test's own thread runs the event loop; a probe
    // that looped on that same thread would never see it set.
    std::atomic<bool> released = false;
    UnfinishedJobs::Services with = services([&released](const FileImportPick&) {
        while (!released)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return UnfinishedJobs::ProbeAnswer{};
    });
    with.preferences = &preferences;
    // Far longer than the 200 ms the test waits, so the grace time cannot run out while the probe
    // is being held.
    with.checkingGrace = std::chrono::minutes(1);
    UnfinishedJobs jobs(with);
    FakeLibrary library;
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    jobs.installItemReader(FakeReader{}.reader());
    jobs.installLibraryFollowUps(library.followUps());
    // The task is kept instead of waited for, so the test can look at the counts while the probe
    // still blocks.
    auto launching = launch(&jobs);
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(200)));
    EXPECT_EQ(library.inventories, 0) << "the pick's check is still out";

    released = true;  // the card is not there
    QCoro::waitFor(std::move(launching));
    ASSERT_TRUE(settle([&] { return library.builds.size() == 1; }));
    // The default answer of the probe leaves the pick missing, and the build has started all the
    // same: the library check needs the probe to be answered, not the card to be found.
    EXPECT_EQ(jobs.carryOn(runId)->items[0].state, State::missing);
}

// Lets the inventory fail until the check gives up, then makes it succeed and continues by way of
// the waiting line, as Try Again would.
TEST_F(UnfinishedJobsTest, AnInventoryThatStaysUnverifiedStopsAfterSixTriesUntilTryAgain)
{
    // Without a version 1 job the stop has a line of its own; with one, the job's line names it.
    for (const bool versionOne : {false, true}) {
        SCOPED_TRACE(versionOne ? "a version 1 job waits" : "a hand-off alone");
        platform::Preferences preferences(folders.root() / (versionOne ? "one.json" : "alone.json"));
        preferences.setString(FileImportThumbnailHandoff::thumbnailVerificationKey(binding),
                              uuidRecordText(QUuid::createUuid()));
        std::optional<int64_t> runId;
        // Its only path is settled, so what keeps the job open is the thumbnail check and not a
        // path to be chosen.
        if (versionOne)
            runId = QCoro::waitFor(coreapi::beginCarryOnJob("file_import", R"({"paths":["/old/a"],"version":1})",
                                                            R"({"settledPaths":["/old/a"],"version":1})"));
        UnfinishedJobs::Services with = services();
        with.preferences = &preferences;
        UnfinishedJobs jobs(with);
        // Shrinks the waits between the tries to milliseconds. It is set before the launch, so
        // that it holds from the first retry on.
        jobs.thumbnailHandoff().secondUnit = std::chrono::milliseconds(1);
        FakeLibrary library{.ids = std::nullopt};
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        jobs.installItemReader(FakeReader{}.reader());
        jobs.installLibraryFollowUps(library.followUps());
        QCoro::waitFor(launch(&jobs));

        ASSERT_TRUE(settle([&] { return jobs.thumbnailHandoff().thumbnailCheckStopped(); }));
        // Time for a seventh try to appear, which the exact count below would catch: one first try
        // and five retries make six.
        QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(100)));
        EXPECT_EQ(library.inventories, 6) << "five retries, then the stop";
        // One line in both cases, so the job's line takes the place of the general one and is not
        // shown next to it.
        ASSERT_EQ(jobs.status().waitingItems().size(), 1u);
        const FileImportWaitingItem line = jobs.status().waitingItems().back();
        EXPECT_EQ(line.message, versionOne ? "File Import is waiting to finish thumbnails for /old/a. Choose Try Again "
                                             "to continue."
                                           : "Ovelmere could not finish checking your library's thumbnails. Choose "
                                             "Try Again to continue.");
        // Without a job the line carries run id 0, and tryAgain is called with that same 0 further
        // down.
        EXPECT_EQ(line.runID, runId.value_or(0));
        EXPECT_TRUE(line.canTryAgain);
        EXPECT_FALSE(line.canForget);
        EXPECT_TRUE(line.needsPerson);
        EXPECT_FALSE(jobs.reservation());

        // From here the inventory succeeds, but the check has stopped, so it takes the call to
        // tryAgain to start it again.
        library.ids = std::vector<int64_t>{4};
        QCoro::waitFor(jobs.tryAgain(line.runID, QUuid::fromString(QString::fromStdString(line.itemID))));
        ASSERT_TRUE(settle([&] { return library.builds.size() == 1; }));
        EXPECT_FALSE(jobs.thumbnailHandoff().thumbnailCheckStopped());
        EXPECT_TRUE(jobs.status().waitingItems().empty());
        // The build's completion is never called in this test, so the run is ended here by hand.
        if (runId)
            QCoro::waitFor(coreapi::finishOperationLog(*runId, "cancelled", 0, 0, 0, 0, std::nullopt));
    }
}

// Tells a busy library apart from a failure: the stage must wait for the library to be released
// and must not use up timed retries.
TEST_F(UnfinishedJobsTest, AStageWhoseAttemptFoundTheLibraryBusyWaitsForItInsteadOfRetrying)
{
    const FileImportPick pick = folderPick("busy-at-begin");
    const coreapi::CarryOnJob row = saveSettledJob({pick}, FileImportStage::thumbnail);
    UnfinishedJobs::Services with = services();
    with.catalogue.openCarryOnJobs = openJobsThatAddedAPhoto;
    RecordedPauses pauses;
    with.pause = pauses.pause();
    UnfinishedJobs jobs(with);
    // Free for a new reservation, yet taken by other work once the stage's attempt begins.
    bool takenFromTheSlot = true;
    // Called without a reservation it answers free; called with one it answers busy while the flag
    // is set. So the library can be reserved, and the stage then finds it taken.
    jobs.install([&takenFromTheSlot](const std::optional<FileImportReservation>& reservation) {
        return reservation && takenFromTheSlot;
    });
    FakeReader reads;
    jobs.installItemReader(reads.reader());
    int runs = 0;
    installCountingRunner(jobs, runs);
    std::optional<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
    QCoro::waitFor(launch(&jobs));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    ASSERT_TRUE(settle([&] { return job->waitsForProcessingRelease; }));
    EXPECT_EQ(jobs.status().shownMessage(), "File Import will make the thumbnails for " + pick.path +
                                                " when other work finishes. It carries on by itself.");
    // A failed stage advance would have recorded a pause. The empty list shows that being busy was
    // not handled as a failure.
    EXPECT_TRUE(pauses.waits.empty()) << "no stage-advance retry";
    EXPECT_FALSE(job->advanceRetry);
    EXPECT_EQ(runs, 0);
    // Nothing tells jobs about the change, so it has to notice by itself that the library is free
    // again, as the message above promises.
    takenFromTheSlot = false;
    ASSERT_TRUE(settle([&] { return closed.has_value(); })) << jobs.status().shownMessage().value_or("no line");
    // The attempt that met the busy library never reached the runner, so the single run is the one
    // that succeeded.
    EXPECT_EQ(runs, 1) << "the thumbnails, which hand the photos to culling";
}

// A stage put off while other work holds the library is due again at the next wake, here the
// release of a menu import, even while that work still runs; it goes on once the work ends.
TEST_F(UnfinishedJobsTest, AStagePutOffForOtherWorkIsDueAgainAtTheNextWake)
{
    const FileImportPick pick = folderPick("put-off-until-woken");
    const coreapi::CarryOnJob row = saveSettledJob({pick}, FileImportStage::thumbnail);
    UnfinishedJobs::Services with = services();
    with.catalogue.openCarryOnJobs = openJobsThatAddedAPhoto;
    UnfinishedJobs jobs(with);
    bool busy = false;
    // Answers busy with or without a reservation, unlike the test above, which separates the two.
    jobs.install([&busy](const std::optional<FileImportReservation>&) { return busy; });
    FakeReader reads;
    jobs.installItemReader(reads.reader());
    int turns = 0;
    jobs.installProcessingRunner([&](FileImportStage, FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
        // On the first turn the count becomes 1, so the code below takes the library and defers.
        // On the second it becomes 2 and the stage is verified.
        if (++turns > 1)
            co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
        busy = true;  // other work took the library while the stage ran
        co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::deferred);
    });
    std::optional<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
    QCoro::waitFor(launch(&jobs));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    ASSERT_TRUE(settle([&] { return job->waitsForProcessingRelease; }));
    EXPECT_FALSE(job->needsProcessing);

    // The menu import gets its reservation although the callback now answers busy. It is taken
    // only to be released, since the release is the wake under test.
    const UnfinishedJobs::MenuReservation reserved = jobs.reserveMenuImport();
    // Must hold before std::get is used, which throws when the variant has another alternative.
    ASSERT_TRUE(std::holds_alternative<FileImportReservation>(reserved));
    jobs.releaseLibrary(std::get<FileImportReservation>(reserved));
    // Checked without settle: the flags must have changed by the time releaseLibrary returns. The
    // stage goes from waiting for a release to being due.
    EXPECT_FALSE(job->waitsForProcessingRelease);
    EXPECT_TRUE(job->needsProcessing);
    EXPECT_EQ(jobs.status().shownMessage(), "File Import will make the thumbnails for " + pick.path +
                                                " when other work finishes. It carries on by itself.");
    // Being due is not the same as running: the library is still busy, so the runner was not
    // called a second time.
    EXPECT_EQ(turns, 1);

    busy = false;
    ASSERT_TRUE(settle([&] { return closed.has_value(); })) << jobs.status().shownMessage().value_or("no line");
    EXPECT_EQ(turns, 2);
}

// The culling hand-over is a stage of its own, also when the thumbnail stage's run made it: it is
// saved and tried before it ends, and its end drops the owed follow-ups already running.
TEST_F(UnfinishedJobsTest, AFinishedCullingHandOffDropsTheOwedFollowUpsAlreadyRunning)
{
    using Owed = FileImportThumbnailHandoff::OwedFollowUps;
    // The first case starts at the culling hand-over itself, the second gets there from the
    // thumbnail stage; both must end in the same state.
    for (const FileImportStage saved : {FileImportStage::cullingHandoff, FileImportStage::thumbnail}) {
        SCOPED_TRACE(stageText(saved));
        const FileImportPick pick = folderPick(std::string("handed-over-") + stageText(saved));
        const coreapi::CarryOnJob row = saveSettledJob({pick}, saved);
        UnfinishedJobs::Services with = services();
        with.catalogue.openCarryOnJobs = openJobsThatAddedAPhoto;
        bool cullingTried = false;
        with.catalogue.setCarryOnControl = [&cullingTried](int64_t runId, std::string text) -> QCoro::Task<bool> {
            // Looks for a save in which the hand-over is the current stage and its try is running.
            // The flag stays set, because later saves no longer show a running try. A text that
            // does not decode is passed on unchanged.
            if (const std::optional<FileImportJobControl> control = decodeJobControl(text))
                if (const std::optional<FileImportTries> tries = control->tries(FileImportStage::cullingHandoff))
                    cullingTried = cullingTried || (control->stage == FileImportStage::cullingHandoff && tries->running);
            return coreapi::setCarryOnControl(runId, std::move(text));
        };
        UnfinishedJobs jobs(with);
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        bool cullingAnalyzing = false;
        jobs.installLibraryFollowUps({.analysis = {.cullingAnalyzing = [&cullingAnalyzing] { return cullingAnalyzing; }}});
        FakeReader reads;
        jobs.installItemReader(reads.reader());
        // The hand-over starts culling while the follow-ups are still owed.
        int runs = 0;
        // Creates the overlap under test from inside the stage: all three follow-ups are owed and
        // culling already reports that it is analyzing when the stage ends as verified.
        jobs.installProcessingRunner([&](FileImportStage, FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
            ++runs;
            jobs.thumbnailHandoff().owedFollowUps() = Owed{.culling = true, .faceIndex = true, .searchIndex = true};
            cullingAnalyzing = true;
            co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
        });
        // The outer optional tells whether the job has closed, the inner one which follow-ups were
        // owed then. A single optional could not tell "not closed yet" from "nothing owed".
        std::optional<std::optional<Owed>> owedAtClose;
        QObject::connect(&jobs, &UnfinishedJobs::jobClosed,
                         [&](int64_t) { owedAtClose = jobs.thumbnailHandoff().owedFollowUps(); });
        QCoro::waitFor(launch(&jobs));
        ASSERT_TRUE(settle([&] { return owedAtClose.has_value(); }));
        // Of culling, faceIndex and searchIndex only the last is left, so the search index is
        // still to be resumed after the job has closed.
        EXPECT_EQ(*owedAtClose, Owed{.searchIndex = true}) << "the running culling takes the culling and face index over";
        EXPECT_TRUE(cullingTried) << "the culling hand-over was saved as a stage being tried";
        // This matters most when starting from the thumbnail stage: its run has already made the
        // hand-over, so the culling stage must end without calling the runner again.
        EXPECT_EQ(runs, 1) << "the photos are handed over once";
        EXPECT_FALSE(openJob(row.runId));
    }
}

// An unconfirmed save does not say whether the text was written, so the saved job decides: if it
// is already at the thumbnail stage the work goes on quietly, otherwise an error is logged and the
// save is tried again.
TEST_F(UnfinishedJobsTest, AnIntakeCloseThatWasNotRecordedFollowsTheSavedJobBeforeItLogsAndRetries)
{
    struct Case {
        const char* name;
        bool movedByAnotherWriter;  // the saved job is at its thumbnails all the same
        bool logged;
    };
    const Case cases[] = {{"not written", false, true}, {"moved on meanwhile", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileImportPick pick = folderPick(std::string("intake-close-") + c.name);
        // The only item is settled, so the intake has nothing left and the next step is the save
        // that moves the job to its thumbnails.
        const coreapi::CarryOnJob row = saveJob({pick}, [&pick](FileImportJobControl& control) {
            control.settledItemIDs = {pick.itemID};
        });
        bool spoilClose = true;
        UnfinishedJobs::Services with = services();
        with.catalogue.openCarryOnJobs = openJobsThatAddedAPhoto;
        RecordedPauses pauses;
        with.pause = pauses.pause();
        with.catalogue.setCarryOnControl = [&](int64_t runId, std::string text) -> QCoro::Task<bool> {
            const std::optional<FileImportJobControl> next = decodeJobControl(text);
            // Picks out the one save to spoil by the stage it would record; other saves go through
            // untouched.
            if (spoilClose && next && next->stage == FileImportStage::thumbnail) {
                // Cleared at once, so only the first such save fails and a retry can succeed.
                spoilClose = false;
                // Written, or not, and in both cases not confirmed.
                return [](int64_t run, std::string control, bool write) -> QCoro::Task<bool> {
                    // The values come in as parameters instead of captures: the inner lambda is a
                    // temporary that is gone once the task is returned, while parameters live in
                    // the coroutine's own frame.
                    if (write)
                        co_await coreapi::setCarryOnControl(run, std::move(control));
                    co_return false;
                }(runId, std::move(text), c.movedByAnotherWriter);
            }
            return coreapi::setCarryOnControl(runId, std::move(text));
        };
        UnfinishedJobs jobs(with);
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        FakeReader reads;
        jobs.installItemReader(reads.reader());
        std::vector<FileImportStage> stages;
        jobs.installProcessingRunner([&stages](FileImportStage stage, FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
            stages.push_back(stage);
            co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
        });
        std::vector<std::string> errors;
        // Keeps errors only, so messages of other levels cannot upset the exact comparison below.
        // The capture lasts until the end of this case.
        const platform::ScopedLogCapture capture([&errors](const platform::LogMessage& message) {
            if (message.level == platform::LogLevel::error)
                errors.push_back(message.text);
        });
        std::optional<int64_t> closed;
        QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
        QCoro::waitFor(launch(&jobs));
        ASSERT_TRUE(settle([&] { return closed.has_value(); })) << stages.size();
        const std::vector<std::string> expected =
            c.logged ? std::vector<std::string>{"File Import could not record the thumbnail stage of job " +
                                                std::to_string(row.runId) + ". It will try again."}
                     : std::vector<std::string>{};
        EXPECT_EQ(errors, expected);
        // With the job not moved there is exactly one pause of one second before the save
        // succeeds; with it moved there is none.
        EXPECT_EQ(pauses.waits, c.logged ? seconds({1}) : seconds({})) << "a stage-advance retry only when not moved";
        // In both cases the thumbnails are made once, so neither the retry nor the job that had
        // already moved on leads to a second run.
        EXPECT_EQ(stages, std::vector<FileImportStage>{FileImportStage::thumbnail});
    }
}

}  // namespace
}  // namespace ovelmere
