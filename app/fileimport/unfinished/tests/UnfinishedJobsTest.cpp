#include "app/fileimport/unfinished/UnfinishedJobs.h"

#include "app/fileimport/unfinished/tests/UnfinishedJobsFixture.h"

namespace ovelmere {
namespace {

using namespace unfinishedjobstest;

TEST_F(UnfinishedJobsTest, AMenuImportIsSavedCarriedOnThroughEveryStageAndClosed)
{
    const FileImportPick first = folderPick("first");
    const FileImportPick second = folderPick("second");
    FakeReader reads{.unfinished = {second.path}, .itemIDs = {{first.path, first.itemID}, {second.path, second.itemID}}};
    std::vector<std::string> controls;
    std::set<QUuid> storedBookmarks{first.itemID, second.itemID, QUuid::createUuid()};
    std::set<QUuid> removed;
    UnfinishedJobs::Services with = services();
    with.catalogue.setCarryOnControl = [&controls](int64_t runId, std::string text) {
        controls.push_back(text);
        return coreapi::setCarryOnControl(runId, std::move(text));
    };
    // A copy: this compiler moves from a captured name handed to co_return.
    with.storedImportPickIDs = [&]() -> QCoro::Task<std::set<QUuid>> { co_return std::set<QUuid>(storedBookmarks); };
    with.removeImportPickBookmarks = [&](std::set<QUuid> ids, std::function<void()>) -> QCoro::Task<void> {
        removed.insert(ids.begin(), ids.end());
        for (const QUuid& id : ids)
            storedBookmarks.erase(id);
        co_return;
    };
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    jobs.installItemReader(reads.reader());
    std::vector<FileImportStage> stages;
    jobs.installProcessingRunner([&](FileImportStage stage, FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
        stages.push_back(stage);
        co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
    });
    std::optional<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });

    const std::optional<UnfinishedJobs::MenuImportOutcome> imported =
        importFromMenu(jobs, {{first.path, first}, {second.path, second}, {"/gone", std::nullopt}});
    ASSERT_TRUE(imported);
    const UnfinishedJobs::MenuImportOutcome& outcome = *imported;
    EXPECT_EQ(outcome.refusal, std::nullopt);
    EXPECT_EQ(outcome.notCaptured, std::vector<std::string>{"/gone"});
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->imported, 1u);
    EXPECT_FALSE(jobs.reservation()) << "the reservation always ends";

    // The unfinished folder waits for Try Again; then the carried-on job reads it again, runs its
    // stages and closes its run.
    ASSERT_EQ(jobs.carryOns().size(), 1u);
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOns().front();
    EXPECT_EQ(job->item(first.itemID)->state, State::done);
    EXPECT_EQ(job->item(second.itemID)->state, State::failed);
    reads.unfinished.clear();
    QCoro::waitFor(jobs.tryAgain(job->runId, second.itemID));
    ASSERT_TRUE(settle([&] { return closed.has_value(); })) << reads.calls.size();
    ASSERT_EQ(reads.calls.size(), 2u);
    EXPECT_EQ(reads.calls[1], std::vector<std::string>{second.path});
    // A verified thumbnail stage has handed culling over too: the job goes on to its closing.
    EXPECT_EQ(stages, std::vector<FileImportStage>{FileImportStage::thumbnail});
    EXPECT_EQ(openJob(*closed), std::nullopt) << "the run is closed";
    EXPECT_TRUE(jobs.carryOns().empty());
    ASSERT_TRUE(settle([&] { return storedBookmarks.empty(); }));
    EXPECT_TRUE(removed.contains(first.itemID) && removed.contains(second.itemID));

    // Every control text written reads back to itself, keys ascending and no legacy selection.
    ASSERT_GE(controls.size(), 5u);
    for (const std::string& text : controls) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(text.starts_with("{\"attemptID\":\""));
        EXPECT_EQ(text.find("legacySelection"), std::string::npos);
        const std::optional<FileImportJobControl> read = decodeJobControl(text);
        ASSERT_TRUE(read);
        EXPECT_EQ(encodedJobRecordJSON(*read), text);
    }
}

TEST_F(UnfinishedJobsTest, AMenuImportTriesAgainToSaveWhichItemsItFinished)
{
    const FileImportPick pick = folderPick("settled again");
    FakeReader reads{.itemIDs = {{pick.path, pick.itemID}}};
    RecordedPauses pauses;
    int refusedSaves = 0;
    UnfinishedJobs::Services with = services();
    with.pause = pauses.pause();
    // The first two saves that settle the item do not reach the catalogue.
    with.catalogue.setCarryOnControl = [&refusedSaves](int64_t runId, std::string text) -> QCoro::Task<bool> {
        const std::optional<FileImportJobControl> control = decodeJobControl(text);
        if (control && !control->settledItemIDs.empty() && refusedSaves < 2) {
            ++refusedSaves;
            co_return false;
        }
        co_return co_await coreapi::setCarryOnControl(runId, std::move(text));
    };
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    jobs.installItemReader(reads.reader());
    jobs.installProcessingRunner([](FileImportStage, FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
        co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
    });
    bool closed = false;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&] { closed = true; });

    const std::optional<UnfinishedJobs::MenuImportOutcome> imported = importFromMenu(jobs, {{pick.path, pick}});
    ASSERT_TRUE(imported && imported->result);
    EXPECT_EQ(refusedSaves, 2);
    EXPECT_EQ(pauses.waits, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(500),
                                                                     std::chrono::milliseconds(1000)}));
    // The third try saved the item as finished: the job goes on to its stages without reading it again.
    ASSERT_TRUE(settle([&] { return closed; }));
    EXPECT_EQ(reads.calls.size(), 1u);
}

TEST_F(UnfinishedJobsTest, AMenuImportThatAddsNothingStillRunsItsStagesClosesAndPrunesItsBookmark)
{
    const FileImportPick pick = folderPick("again");
    FakeReader reads{.alreadyCatalogued = {pick.path}, .itemIDs = {{pick.path, pick.itemID}}};
    std::set<QUuid> storedBookmarks{pick.itemID};
    UnfinishedJobs::Services with = services();
    with.storedImportPickIDs = [&]() -> QCoro::Task<std::set<QUuid>> { co_return std::set<QUuid>(storedBookmarks); };
    with.removeImportPickBookmarks = [&](std::set<QUuid> ids, std::function<void()>) -> QCoro::Task<void> {
        for (const QUuid& id : ids)
            storedBookmarks.erase(id);
        co_return;
    };
    UnfinishedJobs jobs(with);
    QCoro::waitFor(launch(&jobs));
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    jobs.installItemReader(reads.reader());
    std::optional<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
    const std::optional<UnfinishedJobs::MenuImportOutcome> imported = importFromMenu(jobs, {{pick.path, pick}});
    ASSERT_TRUE(imported && imported->result);
    EXPECT_EQ(imported->result->imported, 0u);
    ASSERT_TRUE(settle([&] { return closed.has_value(); }));
    EXPECT_EQ(openJob(*closed), std::nullopt);
    ASSERT_TRUE(settle([&] { return storedBookmarks.empty(); }));
}

TEST_F(UnfinishedJobsTest, ANewlySettledItemsFailuresCountOnFromTheLargerOfTheJobsAndTheRunsCount)
{
    // The run logged more failures than the job recorded (4 against 2), or fewer (0).
    for (const uint64_t runFailed : {uint64_t(0), uint64_t(4)}) {
        SCOPED_TRACE(runFailed);
        const FileImportPick done = folderPick("done " + std::to_string(runFailed));
        const FileImportPick failing = folderPick("failing " + std::to_string(runFailed));
        const coreapi::CarryOnJob row = saveJob({done, failing}, [&done](FileImportJobControl& c) {
            c.settledItemIDs = {done.itemID};
            c.settledFailureCount = 2;
        });
        ASSERT_TRUE(QCoro::waitFor(coreapi::updateOpenOperationLogCounts(row.runId, 6, 0, 0, runFailed)));
        FakeReader reads{.withUnreadableFolder = {failing.path}, .itemIDs = {{failing.path, failing.itemID}}};
        UnfinishedJobs jobs(services());
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        jobs.installItemReader(reads.reader());
        // The thumbnails wait, so that the job stays open to be looked at.
        jobs.installProcessingRunner([](FileImportStage, FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
            co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::paused);
        });
        QCoro::waitFor(launch(&jobs));
        const auto control = [&] { return decodeJobControl(openJob(row.runId).value().controlJson); };
        ASSERT_TRUE(settle([&] { return control() && control()->settledItemIDs.contains(failing.itemID); }));
        const uint64_t expected = std::max<uint64_t>(2, runFailed) + 1;
        EXPECT_EQ(control()->settledFailureCount, expected);
        ASSERT_TRUE(settle([&] { return openJob(row.runId)->failedCount == expected; }));
        QCoro::waitFor(coreapi::finishOperationLog(row.runId, "cancelled", 0, 0, 0, 0, std::nullopt));
    }
}

TEST_F(UnfinishedJobsTest, AnAttemptsStepGoesOnOnlyWhileItOwnsTheSlotUnlessItIsALaterStageOfTheJob)
{
    UnfinishedJobs jobs(services());
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    const UnfinishedJobs::MenuReservation reserved = jobs.reserveMenuImport();
    ASSERT_TRUE(std::holds_alternative<FileImportReservation>(reserved));
    const FileImportReservation owner = std::get<FileImportReservation>(reserved);
    const FileImportAttempt current{.owner = owner};
    const FileImportAttempt moved{.owner = {.token = QUuid::createUuid(), .proposedJobID = owner.proposedJobID}};
    const auto at = [](FileImportStage stage) {
        FileImportJobControl control;
        control.stage = stage;
        return control;
    };
    const QUuid item = QUuid::createUuid();
    struct Case {
        const char* what;
        std::optional<QUuid> itemID;
        FileImportAttempt attempt;
        FileImportStage stage;
        bool beforeQuit;
        bool afterQuit;
    };
    const std::vector<Case> cases{
        {"the intake of the slot's owner", std::nullopt, current, FileImportStage::intake, true, true},
        {"the intake of an attempt the slot moved on from", std::nullopt, moved, FileImportStage::intake, false, false},
        {"the thumbnails of a moved-on attempt", std::nullopt, moved, FileImportStage::thumbnail, true, true},
        {"the culling hand-off of a moved-on attempt", std::nullopt, moved, FileImportStage::cullingHandoff, true, true},
        {"an item of the slot's owner", item, current, FileImportStage::thumbnail, true, false},
        {"an item of a moved-on attempt", item, moved, FileImportStage::intake, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(jobs.attemptMayProceed(c.itemID, c.attempt, at(c.stage)), c.beforeQuit) << c.what;
    jobs.acceptQuit();
    for (const Case& c : cases)
        EXPECT_EQ(jobs.attemptMayProceed(c.itemID, c.attempt, at(c.stage)), c.afterQuit) << c.what << ", after a quit";
    jobs.releaseLibrary(owner);
}

TEST_F(UnfinishedJobsTest, AMenuJobWhoseSaveIsInDoubtIsLookedForByItsIdBeforeTheBeginGivesUp)
{
    // The save reached the catalogue but said it failed; it did not reach it; the saved jobs
    // cannot be read at all.
    enum class Save { unanswered, notSaved, unreadable };
    for (const Save way : {Save::unanswered, Save::notSaved, Save::unreadable}) {
        SCOPED_TRACE(int(way));
        const FileImportPick pick = folderPick("in doubt " + std::to_string(int(way)));
        RecordedPauses pauses;
        UnfinishedJobs::Services with = services();
        with.pause = pauses.pause();
        with.catalogue.beginCarryOnJob = [way](std::string kind, std::string choice,
                                               std::string control) -> QCoro::Task<std::optional<int64_t>> {
            if (way != Save::notSaved) {
                auto saving = coreapi::beginCarryOnJob(std::move(kind), std::move(choice), std::move(control));
                co_await std::move(saving);
            }
            co_return std::nullopt;
        };
        if (way == Save::unreadable)
            with.catalogue.openCarryOnJobs = []() -> QCoro::Task<coreapi::CarryOnJobsResult> {
                co_return coreapi::CarryOnJobsResult{.ok = false};
            };
        FakeReader reads{.itemIDs = {{pick.path, pick.itemID}}};
        std::optional<UnfinishedJobs::MenuImportOutcome> outcome;
        {
            UnfinishedJobs jobs(with);
            jobs.install([](const std::optional<FileImportReservation>&) { return false; });
            jobs.installItemReader(reads.reader());
            outcome = importFromMenu(jobs, {{pick.path, pick}});
        }
        ASSERT_TRUE(outcome);
        switch (way) {
        case Save::unanswered:
            EXPECT_EQ(outcome->refusal, std::nullopt) << "the job found as it was saved is imported";
            EXPECT_EQ(reads.calls.size(), 1u);
            EXPECT_TRUE(pauses.waits.empty());
            break;
        case Save::notSaved:
            EXPECT_EQ(outcome->refusal, UnfinishedJobs::MenuRefusal::notSaved);
            EXPECT_TRUE(pauses.waits.empty()) << "a look-up that finds nothing ends the begin at once";
            break;
        case Save::unreadable:
            EXPECT_EQ(outcome->refusal, UnfinishedJobs::MenuRefusal::uncertain);
            EXPECT_TRUE(reads.calls.empty());
            ASSERT_GE(pauses.waits.size(), 3u);
            EXPECT_EQ(std::vector(pauses.waits.begin(), pauses.waits.begin() + 3),
                      (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(500),
                                                              std::chrono::milliseconds(1000), seconds({2})[0]}));
            EXPECT_EQ(pauses.waits.size() > 3 ? pauses.waits[3] : std::chrono::milliseconds(0), seconds({1})[0])
                << "the job is looked for again later";
            break;
        }
        for (const coreapi::CarryOnJob& job : QCoro::waitFor(coreapi::openCarryOnJobs()).jobs)
            QCoro::waitFor(coreapi::finishOperationLog(job.runId, "cancelled", 0, 0, 0, 0, std::nullopt));
    }
}

TEST_F(UnfinishedJobsTest, TheMenuImportIsRefusedWhileTheLibraryIsTaken)
{
    bool scanning = false;
    bool backup = false;
    UnfinishedJobs::Services with = services();
    with.isScanning = [&] { return scanning; };
    with.backupOrRestore = [&] { return backup; };
    UnfinishedJobs jobs(with);
    using R = UnfinishedJobs::MenuRefusal;
    const auto refusal = [&] {
        const auto answer = jobs.reserveMenuImport();
        return std::holds_alternative<R>(answer) ? std::optional(std::get<R>(answer)) : std::nullopt;
    };
    scanning = true;
    EXPECT_EQ(refusal(), R::anotherImport);
    scanning = false;
    ASSERT_EQ(refusal(), std::nullopt);
    EXPECT_EQ(refusal(), R::anotherImport) << "the first import holds the library";
    EXPECT_EQ(UnfinishedJobs::refusalTitle(R::anotherImport), "Nothing was imported");
    EXPECT_EQ(UnfinishedJobs::refusalMessage(R::anotherImport),
              "Another import is already using your library. Wait for it to finish, then choose Import again.");
    registry.setInvalidating(true);
    backup = true;
    EXPECT_EQ(refusal(), R::backupOrRestore) << "a backup is named before an unknown library";
    backup = false;
    EXPECT_EQ(refusal(), R::libraryUnavailable) << "a binding being invalidated names no library";
    EXPECT_EQ(UnfinishedJobs::refusalMessage(R::backupOrRestore),
              "A backup or restore is using your library. Wait for it to finish, then choose Import again.");
    registry.setInvalidating(false);
    registry.setBaseline(std::nullopt);
    EXPECT_EQ(refusal(), R::libraryUnavailable);
}

TEST_F(UnfinishedJobsTest, ABeginRefusedWhileTheBindingIsInvalidatedNamesTheBackupOrRestore)
{
    UnfinishedJobs jobs(services());
    const UnfinishedJobs::MenuReservation reserved = jobs.reserveMenuImport();
    ASSERT_TRUE(std::holds_alternative<FileImportReservation>(reserved));
    registry.setInvalidating(true);
    const UnfinishedJobs::MenuBegin begun =
        QCoro::waitFor(jobs.beginFromMenu({folderPick("Trip")}, std::get<FileImportReservation>(reserved)));
    ASSERT_TRUE(std::holds_alternative<UnfinishedJobs::MenuRefusal>(begun));
    EXPECT_EQ(std::get<UnfinishedJobs::MenuRefusal>(begun), UnfinishedJobs::MenuRefusal::backupOrRestore);
    EXPECT_TRUE(QCoro::waitFor(coreapi::openCarryOnJobs()).jobs.empty());
}

// A job's run is begun under the bookmarks' key, so a prune that has read the open jobs finishes
// its removal before the new job exists, and its picks' grants are never judged unused.
TEST_F(UnfinishedJobsTest, AJobIsBegunOnlyOnceABookmarkPruneUnderWayHasEnded)
{
    std::vector<std::string> steps;
    bool listed = false;
    bool proceed = false;
    UnfinishedJobs::Services with = services();
    with.catalogue.beginCarryOnJob = [&](std::string kind, std::string choice,
                                         std::string control) -> QCoro::Task<std::optional<int64_t>> {
        steps.push_back("begin run");
        auto beginning = coreapi::beginCarryOnJob(std::move(kind), std::move(choice), std::move(control));
        co_return co_await std::move(beginning);
    };
    with.storedImportPickIDs = [&]() -> QCoro::Task<std::set<QUuid>> {
        listed = true;
        while (!proceed)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        steps.push_back("prune listed");
        co_return std::set<QUuid>{};
    };
    with.removeImportPickBookmarks = [](std::set<QUuid>, std::function<void()>) -> QCoro::Task<void> { co_return; };
    UnfinishedJobs jobs(with);
    const UnfinishedJobs::MenuReservation reserved = jobs.reserveMenuImport();
    ASSERT_TRUE(std::holds_alternative<FileImportReservation>(reserved));
    auto pruning = jobs.pruneImportBookmarks();
    ASSERT_TRUE(settle([&] { return listed; }));
    auto beginning = jobs.beginFileImportAttempt({folderPick("Trip")}, std::get<FileImportReservation>(reserved));
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(steps.empty()) << "the begin waits for the prune";
    proceed = true;
    QCoro::waitFor(pruning);
    EXPECT_TRUE(QCoro::waitFor(beginning));
    EXPECT_EQ(steps, (std::vector<std::string>{"prune listed", "begin run"}));
}

TEST_F(UnfinishedJobsTest, BeginningAnAttemptTakesTheAdmissionsAndASecondBeginOfTheSamePicksReusesItsJob)
{
    std::vector<std::string> steps;
    int runsBegun = 0;
    UnfinishedJobs::Services with = services();
    with.admitBinding = [&](ScanCatalogueBindingValue) -> QCoro::Task<std::optional<QUuid>> {
        steps.push_back("admit");
        co_return QUuid::createUuid();
    };
    with.releaseBinding = [&](QUuid) { steps.push_back("release"); };
    with.waitForNewJobAdmission = [&]() -> QCoro::Task<void> {
        steps.push_back("new job admission");
        co_return;
    };
    with.catalogue.beginCarryOnJob = [&](std::string kind, std::string choice,
                                         std::string control) -> QCoro::Task<std::optional<int64_t>> {
        steps.push_back("begin run");
        ++runsBegun;
        auto beginning = coreapi::beginCarryOnJob(std::move(kind), std::move(choice), std::move(control));
        co_return co_await std::move(beginning);
    };
    const QUuid spare = QUuid::createUuid();
    std::set<QUuid> removed;
    with.storedImportPickIDs = [spare]() -> QCoro::Task<std::set<QUuid>> { co_return std::set<QUuid>{spare}; };
    with.removeImportPickBookmarks = [&removed](std::set<QUuid> ids, std::function<void()>) -> QCoro::Task<void> {
        removed.insert(ids.begin(), ids.end());
        co_return;
    };
    UnfinishedJobs jobs(with);
    int logChanges = 0;
    QObject::connect(&jobs, &UnfinishedJobs::operationLogDidChange, [&] { ++logChanges; });
    const UnfinishedJobs::MenuReservation reserved = jobs.reserveMenuImport();
    ASSERT_TRUE(std::holds_alternative<FileImportReservation>(reserved));
    const FileImportReservation reservation = std::get<FileImportReservation>(reserved);
    const std::vector<FileImportPick> picks = {folderPick("Trip"), folderPick("Day")};

    const std::optional<FileImportAttempt> first = QCoro::waitFor(jobs.beginFileImportAttempt(picks, reservation));
    ASSERT_TRUE(first);
    EXPECT_EQ(steps, (std::vector<std::string>{"admit", "new job admission", "begin run", "release"}));
    EXPECT_EQ(logChanges, 1);
    ASSERT_TRUE(jobs.intakeRequest());
    EXPECT_TRUE(std::holds_alternative<UnfinishedJobs::IntakeBeginning>(*jobs.intakeRequest()));

    const std::optional<FileImportAttempt> again = QCoro::waitFor(jobs.beginFileImportAttempt(picks, reservation));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->runId, first->runId);
    EXPECT_EQ(again->jobID, first->jobID);
    EXPECT_EQ(runsBegun, 1) << "no second job";
    EXPECT_EQ(logChanges, 1);
    EXPECT_FALSE(QCoro::waitFor(jobs.beginFileImportAttempt({picks.front()}, reservation)))
        << "other picks while the first job is being begun";
    EXPECT_EQ(runsBegun, 1);

    settle([] { return false; }, 200);
    EXPECT_FALSE(removed.contains(spare)) << "nothing prunes while the job is being begun";
    jobs.releaseLibrary(FileImportReservation{.token = QUuid::createUuid()});
    EXPECT_TRUE(jobs.intakeRequest()) << "a release of another slot changes nothing";
    jobs.releaseLibrary(reservation);
    EXPECT_FALSE(jobs.intakeRequest()) << "the release of the slot clears the request";
    EXPECT_TRUE(ovelmere::testing::waitUntil([&] { return removed.contains(spare); }))
        << "the slot that began a job prunes the bookmarks no saved job uses";
}

// A release starts a step of the carry-on pass only once carried-on jobs may go on.
TEST_F(UnfinishedJobsTest, AReleaseStartsThePassOnlyOnceCarriedOnJobsMayGoOn)
{
    UnfinishedJobs jobs(services());
    int passes = 0;  // each pass step starts by showing the waiting lines again
    QObject::connect(&jobs.status(), &FileImportCarryOnStatus::changed, [&passes] { ++passes; });
    const auto reserveAndRelease = [&] {
        const UnfinishedJobs::MenuReservation reserved = jobs.reserveMenuImport();
        ASSERT_TRUE(std::holds_alternative<FileImportReservation>(reserved));
        jobs.releaseLibrary(std::get<FileImportReservation>(reserved));
        EXPECT_FALSE(jobs.reservation());
        settle([] { return false; }, 100);
    };
    reserveAndRelease();
    EXPECT_EQ(passes, 0) << "carried-on jobs may not go on yet";

    QCoro::waitFor(jobs.resumeAtLaunch(true));
    jobs.allowCarryOn();
    settle([] { return false; }, 100);
    passes = 0;
    reserveAndRelease();
    EXPECT_GT(passes, 0);
}

TEST_F(UnfinishedJobsTest, AFailedBeginPostsNoLogChangeAndPrunesTheBookmarksItsPicksLeft)
{
    struct Case {
        const char* name;
        bool admitted;
    };
    for (const Case c : {Case{"save failed", true}, Case{"admission refused", false}}) {
        SCOPED_TRACE(c.name);
        int prunes = 0;
        int runsBegun = 0;
        UnfinishedJobs::Services with = services();
        with.admitBinding = [&](ScanCatalogueBindingValue) -> QCoro::Task<std::optional<QUuid>> {
            co_return c.admitted ? std::optional(QUuid::createUuid()) : std::nullopt;
        };
        with.releaseBinding = [](QUuid) {};
        with.catalogue.beginCarryOnJob = [&](std::string, std::string, std::string) -> QCoro::Task<std::optional<int64_t>> {
            ++runsBegun;
            co_return std::nullopt;
        };
        with.storedImportPickIDs = [&]() -> QCoro::Task<std::set<QUuid>> {
            ++prunes;
            co_return std::set<QUuid>{};
        };
        with.removeImportPickBookmarks = [](std::set<QUuid>, std::function<void()>) -> QCoro::Task<void> { co_return; };
        UnfinishedJobs jobs(with);
        int logChanges = 0;
        QObject::connect(&jobs, &UnfinishedJobs::operationLogDidChange, [&] { ++logChanges; });
        const UnfinishedJobs::MenuReservation reserved = jobs.reserveMenuImport();
        ASSERT_TRUE(std::holds_alternative<FileImportReservation>(reserved));
        EXPECT_FALSE(QCoro::waitFor(
            jobs.beginFileImportAttempt({folderPick(std::string("Trip ") + c.name)}, std::get<FileImportReservation>(reserved))));
        EXPECT_EQ(runsBegun, c.admitted ? 1 : 0);
        EXPECT_EQ(logChanges, 0);
        if (c.admitted) {
            EXPECT_TRUE(ovelmere::testing::waitUntil([&] { return prunes > 0; }))
                << "a begin that made its records prunes the bookmarks its picks left";
        }
    }
}

TEST_F(UnfinishedJobsTest, ControlChangesAreCheckedSavedWithANewRevisionAndReadBack)
{
    const FileImportPick a = folderPick("a", false);
    const FileImportPick b = folderPick("b", false);
    const coreapi::CarryOnJob row = saveJob({a, b});
    UnfinishedJobs jobs(services([](const FileImportPick&) { return UnfinishedJobs::ProbeAnswer{}; }));
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    const auto change = [&](std::function<void(FileImportJobControl&)> edit) {
        return QCoro::waitFor(jobs.changeControl(
            job, [edit](const coreapi::CarryOnJob&, const FileImportJobChoice&, FileImportJobControl& c) {
                edit(c);
                return true;
            }));
    };
    const auto storedText = [&] { return openJob(row.runId)->controlJson; };

    const std::string before = storedText();
    const std::optional<FileImportJobControl> same = change([](FileImportJobControl&) {});
    ASSERT_TRUE(same) << "a change that alters nothing is still saved";
    EXPECT_NE(storedText(), before);
    EXPECT_EQ(decodeJobControl(storedText())->revision, same->revision);

    struct Refused {
        const char* name;
        std::function<void(FileImportJobControl&)> edit;
    };
    ASSERT_TRUE(change([&](FileImportJobControl& c) { c.settledItemIDs.insert(a.itemID); }));
    const Refused refused[] = {
        {"intake to cullingHandoff", [](FileImportJobControl& c) { c.stage = FileImportStage::cullingHandoff; }},
        {"a settled id dropped", [](FileImportJobControl& c) { c.settledItemIDs.clear(); }},
        {"inconsistent", [&](FileImportJobControl& c) { c.forgottenItemIDs.insert(a.itemID); }},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        const std::string stored = storedText();
        EXPECT_EQ(change(r.edit), std::nullopt);
        EXPECT_EQ(storedText(), stored) << "nothing is written";
    }
    ASSERT_TRUE(change([](FileImportJobControl& c) { c.stage = FileImportStage::thumbnail; }));
    const std::string atThumbnail = storedText();
    EXPECT_EQ(change([](FileImportJobControl& c) { c.stage = FileImportStage::intake; }), std::nullopt);
    EXPECT_EQ(storedText(), atThumbnail);
}

TEST_F(UnfinishedJobsTest, AReadBackShowingAnotherWritersTextIsNotSaved)
{
    const coreapi::CarryOnJob row = saveJob({folderPick("a", false)});
    UnfinishedJobs::Services with = services();
    // Another writer's control lands between the write and the read-back.
    with.catalogue.setCarryOnControl = [](int64_t runId, std::string text) -> QCoro::Task<bool> {
        FileImportJobControl other = decodeJobControl(text).value();
        other.revision = QUuid::createUuid();
        co_await coreapi::setCarryOnControl(runId, text);
        co_return co_await coreapi::setCarryOnControl(runId, encodedJobRecordJSON(other).value());
    };
    UnfinishedJobs jobs(with);
    FileImportJobControl control = decodeJobControl(row.controlJson).value();
    control.revision = QUuid::createUuid();
    EXPECT_FALSE(QCoro::waitFor(jobs.saveControl(control, row)));
}

TEST_F(UnfinishedJobsTest, WaitersOnOneJobKeyRunOldestFirst)
{
    UnfinishedJobs jobs(services());
    std::vector<int> order;
    const auto body = [&](int n) {
        return [&order, n]() -> QCoro::Task<int> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(n == 1 ? 50 : 1));
            order.push_back(n);
            co_return n;
        };
    };
    auto first = jobs.controlQueue().withControlAccess(ControlQueue::forRow(9), body(1));
    auto second = jobs.controlQueue().withControlAccess(ControlQueue::forRow(9), body(2));
    auto third = jobs.controlQueue().withControlAccess(ControlQueue::forRow(9), body(3));
    QCoro::waitFor(std::move(third));
    QCoro::waitFor(std::move(second));
    QCoro::waitFor(std::move(first));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// Why looking the job up failed; nothing when it answered.
QCoro::Task<std::optional<UnfinishedJobs::LookupError::Kind>> lookupFailure(UnfinishedJobs& jobs, QUuid jobID)
{
    try {
        auto looking = jobs.readBackJob(jobID);
        co_await std::move(looking);
    } catch (const UnfinishedJobs::LookupError& error) {
        co_return error.kind;
    }
    co_return std::nullopt;
}

TEST_F(UnfinishedJobsTest, AJobIsReadBackByItsJobIDFromTheOneFileImportRowThatNamesIt)
{
    UnfinishedJobs jobs(services());
    EXPECT_EQ(QCoro::waitFor(jobs.readBackJob(QUuid::createUuid())), std::nullopt) << "no open jobs";

    const coreapi::CarryOnJob row = saveJob({folderPick("wanted")});
    const QUuid jobID = decodeSavedJob(row)->choice.jobID;
    const std::string named = R"({"jobID":")" + uuidRecordText(jobID) + R"("})";
    ASSERT_TRUE(QCoro::waitFor(coreapi::beginCarryOnJob("lr_import", named, "{}")));
    ASSERT_TRUE(QCoro::waitFor(coreapi::beginCarryOnJob("file_import", R"({"paths":["/old"],"version":1})",
                                                        R"({"settledPaths":[],"version":1})")));
    const std::optional<coreapi::CarryOnJob> found = QCoro::waitFor(jobs.readBackJob(jobID));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->runId, row.runId);
    EXPECT_EQ(QCoro::waitFor(jobs.readBackJob(QUuid::createUuid())), std::nullopt);

    // A second row naming the same job makes the job ambiguous.
    ASSERT_TRUE(QCoro::waitFor(coreapi::beginCarryOnJob("file_import", row.choiceJson, row.controlJson)));
    EXPECT_EQ(QCoro::waitFor(lookupFailure(jobs, jobID)), UnfinishedJobs::LookupError::Kind::duplicateJobID);

    UnfinishedJobs::Services unreadable = services();
    unreadable.catalogue.openCarryOnJobs = []() -> QCoro::Task<coreapi::CarryOnJobsResult> {
        co_return coreapi::CarryOnJobsResult{.ok = false};
    };
    UnfinishedJobs failing(unreadable);
    EXPECT_EQ(QCoro::waitFor(lookupFailure(failing, jobID)), UnfinishedJobs::LookupError::Kind::unreadable);
}

TEST_F(UnfinishedJobsTest, AnAttemptWritesOnlyOverTheRevisionItRead)
{
    const FileImportPick a = folderPick("a", false);
    const FileImportPick b = folderPick("b", false);
    const coreapi::CarryOnJob row = saveJob({a, b}, [&](FileImportJobControl& c) {
        c.settledItemIDs = {a.itemID};
        c.stage = FileImportStage::thumbnail;
    });
    UnfinishedJobs jobs(services());
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    const auto reserved = jobs.reserveMenuImport();
    ASSERT_TRUE(std::holds_alternative<FileImportReservation>(reserved));
    const FileImportJobControl read = decodeJobControl(row.controlJson).value();
    const FileImportAttempt attempt{.runId = row.runId, .jobID = read.jobID, .attemptID = read.attemptID,
                                    .binding = binding, .owner = std::get<FileImportReservation>(reserved),
                                    .cullingRequestID = read.cullingRequestID};
    const auto update = [&](QUuid revision, std::optional<QUuid> newAttempt, std::optional<QUuid> item,
                            std::function<void(FileImportJobControl&)> change) {
        return QCoro::waitFor(jobs.updateAttemptControl(attempt, newAttempt, revision, item, std::move(change)));
    };
    EXPECT_EQ(update(QUuid::createUuid(), std::nullopt, std::nullopt, {}), std::nullopt) << "another revision";
    EXPECT_EQ(update(read.revision, std::nullopt, std::nullopt,
                     [](FileImportJobControl& c) { c.cullingRequestID = QUuid::createUuid(); }),
              std::nullopt)
        << "a change may not renew the ids itself";
    EXPECT_EQ(update(read.revision, QUuid::createUuid(), a.itemID, {}), std::nullopt) << "a settled item";
    EXPECT_EQ(openJob(row.runId)->controlJson, row.controlJson) << "nothing was written";

    // Beginning b's intake takes the job back to intake under a new attempt and culling id.
    const QUuid next = QUuid::createUuid();
    const std::optional<FileImportJobControl> begun = update(read.revision, next, b.itemID, {});
    ASSERT_TRUE(begun);
    EXPECT_EQ(begun->stage, FileImportStage::intake);
    EXPECT_EQ(begun->attemptID, next);
    EXPECT_EQ(begun->intakeItemID, b.itemID);
    EXPECT_NE(begun->cullingRequestID, read.cullingRequestID);
    EXPECT_EQ(openJob(row.runId)->controlJson, encodedJobRecordJSON(*begun));
    EXPECT_EQ(update(read.revision, std::nullopt, std::nullopt, {}), std::nullopt)
        << "the old attempt's revision no longer writes";
}

TEST_F(UnfinishedJobsTest, AnAttemptWritesUnderTheCatalogueAdmissionAndOnlyAsItsOwnCullingRequest)
{
    const FileImportPick a = folderPick("admitted a", false);
    const FileImportPick b = folderPick("admitted b", false);
    const coreapi::CarryOnJob row = saveJob({a, b}, [](FileImportJobControl&) {});
    bool admits = true;
    std::vector<QUuid> admitted;
    std::vector<QUuid> released;
    UnfinishedJobs::Services with = services();
    with.admitBinding = [&](ScanCatalogueBindingValue value) -> QCoro::Task<std::optional<QUuid>> {
        EXPECT_EQ(value, binding);
        if (!admits)
            co_return std::nullopt;
        admitted.push_back(QUuid::createUuid());
        co_return admitted.back();
    };
    with.releaseBinding = [&](QUuid id) { released.push_back(id); };
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    const auto reserved = jobs.reserveMenuImport();
    ASSERT_TRUE(std::holds_alternative<FileImportReservation>(reserved));
    const FileImportJobControl read = decodeJobControl(row.controlJson).value();
    const FileImportAttempt attempt{.runId = row.runId, .jobID = read.jobID, .attemptID = read.attemptID,
                                    .binding = binding, .owner = std::get<FileImportReservation>(reserved),
                                    .cullingRequestID = read.cullingRequestID};
    const auto update = [&](const FileImportAttempt& as) {
        return QCoro::waitFor(jobs.updateAttemptControl(as, std::nullopt, read.revision, std::nullopt,
                                                        [](FileImportJobControl&) {}));
    };

    admits = false;
    EXPECT_EQ(update(attempt), std::nullopt) << "no admission, no write";
    admits = true;
    FileImportAttempt replacedCulling = attempt;
    replacedCulling.cullingRequestID = QUuid::createUuid();
    EXPECT_EQ(update(replacedCulling), std::nullopt) << "the saved culling request is another one";
    FileImportAttempt otherOwner = attempt;
    otherOwner.owner.token = QUuid::createUuid();
    EXPECT_EQ(update(otherOwner), std::nullopt) << "an intake step whose owner no longer holds the library";
    EXPECT_EQ(openJob(row.runId)->controlJson, row.controlJson) << "nothing was written";

    const std::optional<FileImportJobControl> saved = update(attempt);
    ASSERT_TRUE(saved);
    EXPECT_EQ(openJob(row.runId)->controlJson, encodedJobRecordJSON(*saved));
    EXPECT_EQ(released, admitted) << "every admission is given back once";
    QCoro::waitFor(coreapi::finishOperationLog(row.runId, "cancelled", 0, 0, 0, 0, std::nullopt));
}


TEST_F(UnfinishedJobsTest, TheMenuImportWaitsBrieflyForTheLibraryAndAQuitEndsTheWait)
{
    struct Case {
        const char* what;
        int busyLooks;     // looks of the menu's wait that find the library taken
        bool quitAtSecond;  // the user quits while the second look waits
        int reads;
        bool waits;
    };
    const std::vector<Case> cases = {
        {"the library is let go after three looks", 3, false, 1, false},
        {"a quit while it waits", 1000, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FileImportPick pick = folderPick(c.what);
        UnfinishedJobs jobs(services());
        int looks = 0;
        jobs.install([&](const std::optional<FileImportReservation>& asking) {
            if (!asking)
                return false;
            ++looks;
            if (c.quitAtSecond && looks == 2)
                jobs.acceptQuit();
            return looks <= c.busyLooks;
        });
        int reads = 0;
        jobs.installItemReader([&](std::vector<std::string>, FileImportAttempt,
                                   std::vector<std::shared_ptr<FileImportScopedPick>>) -> QCoro::Task<ImportResult> {
            ++reads;
            co_return ImportResult{};
        });
        const std::optional<UnfinishedJobs::MenuImportOutcome> outcome = importFromMenu(jobs, {{pick.path, pick}});
        ASSERT_TRUE(outcome);
        EXPECT_FALSE(outcome->refusal);
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(outcome->waitsForOtherWork, c.waits);
        EXPECT_GE(looks, c.quitAtSecond ? 2 : c.busyLooks + 1) << "it looked again while the library was taken";
        if (c.quitAtSecond) {
            EXPECT_LE(looks, 3) << "the wait looks no more once the quit was accepted";
        }
    }
}

}  // namespace
}  // namespace ovelmere
