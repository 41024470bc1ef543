#include "app/fileimport/unfinished/UnfinishedJobs.h"

#include <algorithm>

#include "app/fileimport/unfinished/tests/UnfinishedJobsFixture.h"

namespace ovelmere {
namespace {

using namespace unfinishedjobstest;

// A probe that opens every pick it can and counts how often it was asked.
UnfinishedJobs::PickProbe openingProbe(std::atomic<int>& probes)
{
    return [&probes](const FileImportPick& asked) {
        ++probes;
        UnfinishedJobs::ProbeAnswer answer;
        if (std::shared_ptr<FileImportScopedPick> scope = FileImportScopedPick::open(asked))
            answer = {.result = FileImportProbeResult::ready, .scope = scope};
        return answer;
    };
}

// Counted in statics, not captures: a call through the freed jobs must still be seen.
bool jobsGone = false;
int readsAfterGone = 0;
int writesEnded = 0;

QCoro::Task<coreapi::CarryOnJobsResult> countingReads()
{
    if (jobsGone)
        ++readsAfterGone;
    co_return co_await coreapi::openCarryOnJobs();
}

QCoro::Task<bool> writeWhenLetGo(const bool* holding, int64_t runId, std::string control)
{
    while (*holding)
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    const bool written = co_await coreapi::setCarryOnControl(runId, std::move(control));
    ++writesEnded;
    co_return written;
}

QCoro::Task<coreapi::CarryOnJobsResult> unreadableJobs()
{
    co_return coreapi::CarryOnJobsResult{};
}

// The open jobs as read, the item's tries in run `runId` used up.
QCoro::Task<coreapi::CarryOnJobsResult> withTriesUsedUp(int64_t runId, QUuid itemID)
{
    auto reading = coreapi::openCarryOnJobs();
    coreapi::CarryOnJobsResult open = co_await std::move(reading);
    for (coreapi::CarryOnJob& job : open.jobs) {
        std::optional<FileImportJobControl> control = decodeJobControl(job.controlJson);
        if (job.runId != runId || !control)
            continue;
        control->intakeTriesByItem = {{uuidRecordText(itemID),
                                       FileImportTries{.runId = runId, .triesWithoutProgress = 2,
                                                       .evidence = FileImportTries::StageEvidence{}}}};
        job.controlJson = encodedJobRecordJSON(*control).value();
    }
    co_return open;
}

QCoro::Task<bool> refusedSave()
{
    co_return false;
}

void closeIfOpen(int64_t runId)
{
    const coreapi::CarryOnJobsResult open = QCoro::waitFor(coreapi::openCarryOnJobs());
    if (std::any_of(open.jobs.begin(), open.jobs.end(),
                    [runId](const coreapi::CarryOnJob& job) { return job.runId == runId; }))
        QCoro::waitFor(coreapi::finishOperationLog(runId, "cancelled", 0, 0, 0, 0, std::nullopt));
}

TEST_F(UnfinishedJobsTest, AnItemThatCannotBeReadNowWaitsForTheLibraryWhenOtherWorkHoldsItElseForTryAgain)
{
    enum class Spoil {
        savedJobUnreadable,
        triesUsedUp,
        pickReplaced,
        libraryTakenAsTheTryBegins,
        libraryTakenOnceTheTryBegan
    };
    struct Case {
        const char* name;
        Spoil spoil;
        State parked;
        bool tryBegan;  // the item's try was saved as running before the read was given up
    };
    const Case cases[] = {
        {"the saved job cannot be read", Spoil::savedJobUnreadable, State::failed, false},
        {"the item's tries were used up meanwhile", Spoil::triesUsedUp, State::failed, false},
        {"the item's pick was replaced", Spoil::pickReplaced, State::failed, false},
        {"other work takes the library as the try begins", Spoil::libraryTakenAsTheTryBegins, State::deferred, false},
        {"other work takes the library once the try began", Spoil::libraryTakenOnceTheTryBegan, State::deferred, true},
    };
    int way = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileImportPick pick = folderPick("park " + std::to_string(way++));
        const coreapi::CarryOnJob row = saveJob({pick});
        UnfinishedJobs* live = nullptr;
        bool otherWork = false;
        bool spoiled = false;
        const auto beingRead = [&] {
            const std::shared_ptr<FileImportCarryOn> job = live ? live->carryOn(row.runId) : nullptr;
            return job && job->items[0].state == State::reading;
        };
        std::atomic<int> probes = 0;
        UnfinishedJobs::Services with = services(openingProbe(probes));
        // The first look at the saved job once the item is being read is the read's own.
        with.catalogue.openCarryOnJobs = [&]() -> QCoro::Task<coreapi::CarryOnJobsResult> {
            if (beingRead() && !spoiled && c.spoil != Spoil::libraryTakenOnceTheTryBegan) {
                spoiled = true;
                if (c.spoil == Spoil::savedJobUnreadable)
                    return unreadableJobs();
                if (c.spoil == Spoil::triesUsedUp)
                    return withTriesUsedUp(row.runId, pick.itemID);
                if (c.spoil == Spoil::pickReplaced)
                    live->carryOn(row.runId)->items[0].pick->itemIdentity = "another folder at its path";
                if (c.spoil == Spoil::libraryTakenAsTheTryBegins)
                    otherWork = true;
            }
            return coreapi::openCarryOnJobs();
        };
        with.catalogue.setCarryOnControl = [&](int64_t runId, std::string text) {
            const std::optional<FileImportJobControl> next = decodeJobControl(text);
            const std::optional<FileImportTries> tries = next ? next->intakeTries(pick.itemID) : std::nullopt;
            if (c.spoil == Spoil::libraryTakenOnceTheTryBegan && tries && tries->running && !spoiled) {
                spoiled = true;
                otherWork = true;
            }
            return coreapi::setCarryOnControl(runId, std::move(text));
        };
        UnfinishedJobs jobs(with);
        live = &jobs;
        jobs.install([&otherWork](const std::optional<FileImportReservation>&) { return otherWork; });
        FakeReader reads{.itemIDs = {{pick.path, pick.itemID}}};
        jobs.installItemReader(reads.reader());
        std::optional<int64_t> closed;
        QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
        QCoro::waitFor(launch(&jobs));
        const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
        ASSERT_TRUE(job);
        ASSERT_TRUE(settle([&] { return spoiled && job->items[0].state == c.parked; }))
            << int(job->items[0].state);
        EXPECT_TRUE(reads.calls.empty());
        EXPECT_EQ(probes, 1) << "an item that cannot be read is not checked again at once";
        const std::optional<FileImportTries> tries =
            decodeJobControl(openJob(row.runId)->controlJson)->intakeTries(pick.itemID);
        EXPECT_EQ(tries.has_value(), c.tryBegan);
        if (tries) {
            EXPECT_FALSE(tries->running) << "the try that began has ended";
            EXPECT_EQ(tries->triesWithoutProgress, 0) << "and tried nothing";
        }
        if (c.parked == State::deferred) {
            // The item goes on once the other work lets the library go.
            otherWork = false;
            ASSERT_TRUE(settle([&] { return closed.has_value(); }));
            EXPECT_EQ(reads.calls.size(), 1u);
        }
        closeIfOpen(row.runId);
    }
}

TEST_F(UnfinishedJobsTest, WhatACarriedOnReadReportsDecidesTheItemsNextStateAndWhetherItsTryCounts)
{
    struct Case {
        const char* name;
        std::function<void(ImportResult&, FileImportRootResult&)> reported;
        bool wakeDuringRead;  // the deferred items are woken while the item is read
        bool recordFails;     // the try's end cannot be saved
        std::set<State> next;
        std::optional<int64_t> counted;  // the item's tries without progress afterwards
    };
    using Disposition = FileImportRootResult::Disposition;
    const auto putOff = [](ImportResult& r, FileImportRootResult&) { r.admissionDeferred = true; };
    const auto gone = [](ImportResult&, FileImportRootResult& root) { root.disposition = Disposition::unavailable; };
    const std::vector<Case> cases{
        {"put off by other work", putOff, false, false, {State::deferred}, 0},
        {"put off while the deferred items were woken", putOff, true, false, {State::checking, State::ready}, 0},
        {"put off and paused",
         [](ImportResult& r, FileImportRootResult&) { r.admissionDeferred = r.pausedEarly = true; }, false, false,
         {State::failed}, 0},
        {"stopped by a metadata failure though every file was found",
         [](ImportResult& r, FileImportRootResult& root) {
             root.discovered = root.verified = 1;
             r.metadataFailures.push_back({.path = root.path + "/a.jpg", .failure = {.stopsImport = true}});
         },
         false, false, {State::failed}, 1},
        {"its place gone", gone, false, false, {State::missing}, 0},
        {"not the item chosen", [](ImportResult&, FileImportRootResult& root) { root.verificationRefused = true; },
         false, false, {State::unverified}, 0},
        {"its place gone, and the end not saved", gone, false, true, {State::failed}, std::nullopt},
    };
    int way = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileImportPick pick = folderPick("reported " + std::to_string(way++));
        const coreapi::CarryOnJob row = saveJob({pick});
        bool otherWork = false;
        bool refuseNextSave = false;
        std::atomic<int> probes = 0;
        UnfinishedJobs::Services with = services(openingProbe(probes));
        with.catalogue.setCarryOnControl = [&refuseNextSave](int64_t runId, std::string text) {
            if (std::exchange(refuseNextSave, false))
                return refusedSave();
            return coreapi::setCarryOnControl(runId, std::move(text));
        };
        UnfinishedJobs jobs(with);
        jobs.install([&otherWork](const std::optional<FileImportReservation>&) { return otherWork; });
        int reads = 0;
        jobs.installItemReader([&](std::vector<std::string> urls, FileImportAttempt,
                                   std::vector<std::shared_ptr<FileImportScopedPick>>) -> QCoro::Task<ImportResult> {
            ++reads;
            // Other work holds the library from now on: nothing but a wake checks the item again.
            otherWork = true;
            refuseNextSave = c.recordFails;
            if (c.wakeDuringRead)
                jobs.allowCarryOn();
            ImportResult result;
            FileImportRootResult root{.path = urls.front(), .itemID = pick.itemID, .discovered = 1};
            c.reported(result, root);
            result.rootResults.push_back(root);
            co_return result;
        });
        QCoro::waitFor(launch(&jobs));
        const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
        ASSERT_TRUE(job);
        ASSERT_TRUE(settle([&] { return reads == 1 && c.next.contains(job->items[0].state); }))
            << int(job->items[0].state);
        // A woken item is checking before its probe runs: the probe is awaited, not assumed.
        const int expectedProbes = c.wakeDuringRead ? 2 : 1;
        EXPECT_TRUE(settle([&] { return probes == expectedProbes; })) << probes.load() << " probes";
        if (c.counted) {
            const std::optional<FileImportTries> tries =
                decodeJobControl(openJob(row.runId)->controlJson)->intakeTries(pick.itemID);
            ASSERT_TRUE(tries);
            EXPECT_FALSE(tries->running);
            EXPECT_EQ(tries->triesWithoutProgress, *c.counted);
        }
        EXPECT_EQ(reads, 1);
        closeIfOpen(row.runId);
    }
}

TEST_F(UnfinishedJobsTest, AReadShowsItsPassInFlightOnlyWhileTheReaderRunsAndWhetherItsJobIsFromAnEarlierOpening)
{
    for (const bool fromMenu : {false, true}) {
        SCOPED_TRACE(fromMenu ? "begun from the menu" : "saved at an earlier opening");
        const FileImportPick pick = folderPick(fromMenu ? "menu trip" : "earlier trip");
        FakeReader reads{.itemIDs = {{pick.path, pick.itemID}}};
        std::optional<int64_t> runId;
        if (fromMenu)
            reads.unfinished = {pick.path};
        else
            runId = saveJob({pick}).runId;
        UnfinishedJobs* live = nullptr;
        std::vector<bool> inFlightBeforeTheRead;
        UnfinishedJobs::Services with = services();
        with.catalogue.openCarryOnJobs = [&] {
            if (const std::shared_ptr<FileImportCarryOn> job = live && runId ? live->carryOn(*runId) : nullptr;
                job && job->items[0].state == State::reading && inFlightBeforeTheRead.empty())
                inFlightBeforeTheRead.push_back(live->status().passInFlight());
            return coreapi::openCarryOnJobs();
        };
        UnfinishedJobs jobs(with);
        live = &jobs;
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        std::vector<std::pair<bool, bool>> whileRead;  // in flight, from an earlier opening
        jobs.installItemReader([&](std::vector<std::string> urls, FileImportAttempt attempt,
                                   std::vector<std::shared_ptr<FileImportScopedPick>> held)
                                   -> QCoro::Task<ImportResult> {
            whileRead.emplace_back(jobs.status().passInFlight(), jobs.status().passIsFromEarlierOpening());
            auto reading = reads.reader()(std::move(urls), attempt, std::move(held));
            co_return co_await std::move(reading);
        });
        std::optional<int64_t> closed;
        QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t id) { closed = id; });
        if (fromMenu) {
            ASSERT_TRUE(importFromMenu(jobs, {{pick.path, pick}}));
            ASSERT_EQ(jobs.carryOns().size(), 1u);
            runId = jobs.carryOns().front()->runId;
            reads.unfinished.clear();
            whileRead.clear();
            QCoro::waitFor(jobs.tryAgain(*runId, pick.itemID));
        } else {
            QCoro::waitFor(launch(&jobs));
        }
        ASSERT_TRUE(settle([&] { return closed.has_value(); }));
        ASSERT_EQ(whileRead.size(), 1u);
        EXPECT_EQ(whileRead[0], std::make_pair(true, !fromMenu));
        EXPECT_EQ(inFlightBeforeTheRead, std::vector<bool>{false}) << "not while the try is begun";
        EXPECT_FALSE(jobs.status().passInFlight());
    }
}

TEST_F(UnfinishedJobsTest, AReadTakesTheForgottenItemsFromTheSavedJob)
{
    const FileImportPick read = folderPick("read");
    const FileImportPick gone = folderPick("gone", false);
    const coreapi::CarryOnJob row = saveJob({read, gone});
    bool forgetWritten = false;
    bool spoilReadBack = false;
    std::atomic<int> probes = 0;
    UnfinishedJobs::Services with = services(openingProbe(probes));
    // The Forget of the gone folder is saved, but its read-back fails: only the saved job knows.
    with.catalogue.setCarryOnControl = [&](int64_t runId, std::string text) {
        const std::optional<FileImportJobControl> next = decodeJobControl(text);
        if (next && next->forgottenItemIDs.contains(gone.itemID) && !std::exchange(forgetWritten, true))
            spoilReadBack = true;
        return coreapi::setCarryOnControl(runId, std::move(text));
    };
    with.catalogue.openCarryOnJobs = [&] {
        if (std::exchange(spoilReadBack, false))
            return unreadableJobs();
        return coreapi::openCarryOnJobs();
    };
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    FakeReader reads{.itemIDs = {{read.path, read.itemID}}};
    jobs.installItemReader(reads.reader());
    const std::vector<std::shared_ptr<FileImportCarryOn>> carried = QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    ASSERT_TRUE(settle([&] { return job->item(gone.itemID)->state == State::missing; }));
    EXPECT_FALSE(QCoro::waitFor(jobs.forget(row.runId, gone.itemID)));
    ASSERT_TRUE(decodeJobControl(openJob(row.runId)->controlJson)->forgottenItemIDs.contains(gone.itemID));
    ASSERT_FALSE(job->forgottenIDs.contains(gone.itemID));

    jobs.takeOverOwedPasses(carried);
    jobs.allowCarryOn();
    ASSERT_TRUE(settle([&] { return job->item(read.itemID)->state == State::done; }));
    EXPECT_TRUE(job->forgottenIDs.contains(gone.itemID));
    closeIfOpen(row.runId);
}

TEST_F(UnfinishedJobsTest, JobsGoneWhileTheirControlIsWrittenReadNothingBack)
{
    const FileImportPick pick = folderPick("trip");
    const coreapi::CarryOnJob row = saveJob({pick});
    bool holding = true;
    int writes = 0;
    jobsGone = false;
    readsAfterGone = 0;
    writesEnded = 0;
    UnfinishedJobs::Services with = services([](const FileImportPick& asked) {
        UnfinishedJobs::ProbeAnswer answer;
        if (std::shared_ptr<FileImportScopedPick> scope = FileImportScopedPick::open(asked))
            answer = {.result = FileImportProbeResult::ready, .scope = scope};
        return answer;
    });
    // The write's frame keeps its own pointers: the function that made it goes with the jobs.
    with.catalogue.setCarryOnControl = [&](int64_t runId, std::string control) {
        ++writes;
        return writeWhenLetGo(&holding, runId, std::move(control));
    };
    with.catalogue.openCarryOnJobs = countingReads;
    auto jobs = std::make_unique<UnfinishedJobs>(with);
    jobs->install([](const std::optional<FileImportReservation>&) { return false; });
    jobs->installItemReader(FakeReader{}.reader());
    holding = false;
    QCoro::waitFor(launch(jobs.get()));
    const int writesAtLaunch = writes;
    holding = true;
    ASSERT_TRUE(settle([&] { return writes > writesAtLaunch; })) << "the read's start writes the control";
    jobs.reset();
    jobsGone = true;
    holding = false;
    ASSERT_TRUE(settle([&] { return writesEnded == writes; })) << "every held write ends";
    settle([] { return false; }, 100);  // the turns in which a write's caller resumes
    EXPECT_EQ(readsAfterGone, 0) << "a write that ends after its jobs are gone reads nothing back through them";
    QCoro::waitFor(coreapi::finishOperationLog(row.runId, "cancelled", 0, 0, 0, 0, std::nullopt));
}

}  // namespace
}  // namespace ovelmere
