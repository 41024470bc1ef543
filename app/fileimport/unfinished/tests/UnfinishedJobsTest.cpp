#include "app/fileimport/unfinished/UnfinishedJobs.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include "app/infrastructure/testing/WaitUntil.h"

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/testing/FileImportFixtures.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
using State = FileImportCarryOn::State;

using testing::settle;

// The open jobs, each as a run that added a photo before the quit (so that it owes processing).
QCoro::Task<coreapi::CarryOnJobsResult> openJobsThatAddedAPhoto()
{
    auto reading = coreapi::openCarryOnJobs();
    coreapi::CarryOnJobsResult open = co_await std::move(reading);
    for (coreapi::CarryOnJob& job : open.jobs)
        job.succeededCount = 1;
    co_return open;
}

// A probe that finds no pick available and counts how often it was asked.
UnfinishedJobs::PickProbe countingProbe(std::atomic<int>& probes)
{
    return [&probes](const FileImportPick&) {
        ++probes;
        return UnfinishedJobs::ProbeAnswer{};
    };
}

// File > Import of the selections as the menu runs it: the library reserved, then the job begun;
// nothing when the library could not be reserved.
std::optional<UnfinishedJobs::MenuImportOutcome> importFromMenu(UnfinishedJobs& jobs,
                                                                std::vector<UnfinishedJobs::Selection> selections)
{
    const UnfinishedJobs::MenuReservation reserved = jobs.reserveMenuImport();
    if (!std::holds_alternative<FileImportReservation>(reserved))
        return std::nullopt;
    return QCoro::waitFor(jobs.beginMenuImport(std::move(selections), std::get<FileImportReservation>(reserved)));
}

// The launch's turn: the saved jobs read back, the owed-pass question, then the jobs carry on.
// Answers whether File Import took the owed passes over.
QCoro::Task<bool> launch(UnfinishedJobs* jobs)
{
    auto reading = jobs->resumeAtLaunch(true);
    const std::vector<std::shared_ptr<FileImportCarryOn>> carried = co_await std::move(reading);
    const bool takenOver = jobs->takeOverOwedPasses(carried);
    jobs->allowCarryOn();
    co_return takenOver;
}

// Records the waits of a retry series and ends each at the next turn of the event loop.
struct RecordedPauses {
    std::vector<std::chrono::milliseconds> waits{};
    std::function<QCoro::Task<void>(std::chrono::milliseconds)> pause()
    {
        return [this](std::chrono::milliseconds wait) -> QCoro::Task<void> {
            waits.push_back(wait);
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        };
    }
};

std::vector<std::chrono::milliseconds> seconds(std::initializer_list<int> values)
{
    std::vector<std::chrono::milliseconds> waits;
    for (const int value : values)
        waits.emplace_back(std::chrono::seconds(value));
    return waits;
}

class UnfinishedJobsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "catalogue.db").string())));
        const coreapi::CatalogueIncarnationResult incarnation = QCoro::waitFor(coreapi::catalogueIncarnation());
        binding = {.incarnation = incarnation.incarnation, .fileIdentity = incarnation.fileIdentity};
        registry.setBaseline(binding);
    }

    FileImportPick folderPick(const std::string& name, bool create = true)
    {
        const fs::path path = name.starts_with("/") ? fs::path(name) : folders.root() / name;
        if (create)
            fs::create_directories(path);
        return testing::withIdentities(testing::folderPick(path));
    }

    // Saves a job as a menu import would have, with its control changed by `change`.
    coreapi::CarryOnJob saveJob(const std::vector<FileImportPick>& picks,
                                const std::function<void(FileImportJobControl&)>& change = {})
    {
        FileImportJobChoice choice{.jobID = QUuid::createUuid(), .binding = binding, .picks = picks};
        FileImportJobControl control = FileImportJobControl::fresh(choice.jobID);
        const std::string choiceText = encodedJobRecordJSON(choice).value();
        const int64_t runId = QCoro::waitFor(coreapi::beginCarryOnJob(
                                                 "file_import", choiceText, encodedJobRecordJSON(control).value()))
                                  .value_or(0);
        EXPECT_GT(runId, 0);
        if (change) {
            change(control);
            EXPECT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(runId, encodedJobRecordJSON(control).value())));
        }
        return openJob(runId).value();
    }

    // Saves a job whose one item is held after two reads that got nowhere.
    coreapi::CarryOnJob saveHeldJob(const FileImportPick& pick)
    {
        const coreapi::CarryOnJob row = saveJob({pick});
        FileImportJobControl control = decodeJobControl(row.controlJson).value();
        control.intakeTriesByItem = {{uuidRecordText(pick.itemID),
                                      FileImportTries{.runId = row.runId, .triesWithoutProgress = 2,
                                                      .evidence = FileImportTries::StageEvidence{}}}};
        EXPECT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(row.runId, encodedJobRecordJSON(control).value())));
        return openJob(row.runId).value();
    }

    std::optional<coreapi::CarryOnJob> openJob(int64_t runId)
    {
        for (const coreapi::CarryOnJob& job : QCoro::waitFor(coreapi::openCarryOnJobs()).jobs)
            if (job.runId == runId)
                return job;
        return std::nullopt;
    }

    UnfinishedJobs::Services services(UnfinishedJobs::PickProbe probe = {})
    {
        return {.bindings = &registry,
                .probe = std::move(probe),
                .probeScheduler = std::make_shared<FileImportProbeScheduler>(),
                .firstCheckWait = std::chrono::milliseconds(0)};
    }

    testing::IsolatedUserFolders folders;
    CatalogueBindingRegistry registry;
    ScanCatalogueBindingValue binding;
};

// Stands in for the File Import pass: catalogues one photo per chosen folder under the attempt
// and settles the folder, except the folders it is told to leave unfinished.
struct FakeReader {
    std::set<std::string> unfinished{};
    std::set<std::string> alreadyCatalogued{};     // settled without adding a photo
    std::set<std::string> withUnreadableFolder{};  // settled, with one folder set aside
    std::set<std::string> empty{};                 // settled, with nothing in them
    bool logUnsaved = false;                       // the run's details did not all reach the log
    std::vector<std::vector<std::string>> calls{};
    std::map<std::string, QUuid> itemIDs{};

    UnfinishedJobs::ItemReader reader()
    {
        return [this](std::vector<std::string> urls, FileImportAttempt attempt,
                      std::vector<std::shared_ptr<FileImportScopedPick>>) -> QCoro::Task<ImportResult> {
            calls.push_back(urls);
            ImportResult result;
            for (const std::string& url : urls) {
                FileImportRootResult root{.path = url, .itemID = itemIDs[url]};
                if (unfinished.contains(url)) {
                    root.disposition = FileImportRootResult::Disposition::unfinished;
                    root.discovered = 1;
                } else if (alreadyCatalogued.contains(url)) {
                    root.discovered = root.verified = 1;
                } else if (empty.contains(url)) {
                    root.disposition = FileImportRootResult::Disposition::empty;
                } else {
                    std::vector<coreapi::ImageMetadata> records(1);
                    records[0].filePath = url + "/photo.jpg";
                    records[0].fileSize = 10;
                    records[0].fileName = "photo.jpg";
                    records[0].fileExtension = "jpg";
                    records[0].createdTimestamp = 1700000000;
                    records[0].modifiedTimestamp = 1700000000;
                    auto storing = coreapi::ingestFileImportBatch(attempt.binding.key(), attempt.runId,
                                                                  attempt.attemptText(), std::move(records));
                    const coreapi::FileImportBatchResult stored = co_await std::move(storing);
                    EXPECT_TRUE(stored.ok) << url;
                    root.discovered = root.verified = 1;
                    root.setAsideDirectories = withUnreadableFolder.contains(url) ? 1 : 0;
                    result.imported += 1;
                }
                result.rootResults.push_back(root);
            }
            if (logUnsaved)
                result.unsavedLogEvents.push_back({.reasonCode = "unreadable_folder"});
            co_return result;
        };
    }
};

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
    with.storedImportPickIDs = [&] { return storedBookmarks; };
    with.removeImportPickBookmarks = [&](std::set<QUuid> ids, std::function<void()>) {
        removed.insert(ids.begin(), ids.end());
        for (const QUuid& id : ids)
            storedBookmarks.erase(id);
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

    // The unfinished folder is read again by the carried-on job, which then runs its stages
    // and closes its run.
    reads.unfinished.clear();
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
    with.storedImportPickIDs = [&] { return storedBookmarks; };
    with.removeImportPickBookmarks = [&](std::set<QUuid> ids, std::function<void()>) {
        for (const QUuid& id : ids)
            storedBookmarks.erase(id);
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

// A menu import of one folder whose thumbnail stage answers as `answers` says, one answer per
// turn (verified once they run out); the job's line as each turn leaves it.
struct StageAnswers {
    std::vector<FileImportProcessingResult> answers{};
    std::function<void()> onTurn{};
    int turns = 0;

    UnfinishedJobs::ProcessingRunner runner()
    {
        return [this](FileImportStage, FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
            const size_t turn = static_cast<size_t>(turns++);
            if (onTurn)
                onTurn();
            co_return turn < answers.size() ? answers[turn]
                                            : FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
        };
    }
};

TEST_F(UnfinishedJobsTest, AStageWaitingForADrivePausedOrPutOffSaysWhyAndGoesOnByItself)
{
    using Kind = FileImportProcessingResult::Kind;
    struct Case {
        const char* name;
        Kind kind;
        std::string line;  // after the first turn; "<path>" stands for the folder
        bool tryAgain;     // the line offers Try Again (it asks for the person)
    };
    const std::vector<Case> cases = {
        {"waiting", Kind::waiting, "File Import is waiting for CARD before it makes the thumbnails for <path>.", true},
        {"paused", Kind::paused, "File Import paused the thumbnails for <path>. Choose Try Again to continue.", true},
        {"deferred", Kind::deferred,
         "File Import will make the thumbnails for <path> when other work finishes. It carries on by itself.", false},
        {"failed", Kind::stationaryFailure,
         "File Import could not make the thumbnails for <path>. Choose Try Again to continue.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileImportPick pick = folderPick(std::string("pick-") + c.name);
        FakeReader reads{.itemIDs = {{pick.path, pick.itemID}}};
        std::atomic<uint64_t> cardMount = 0;
        bool busy = false;
        StageAnswers stage;
        FileImportProcessingResult first = FileImportProcessingResult::of(c.kind);
        if (c.kind == Kind::waiting) {
            first.roots = {"/mnt/CARD"};
            first.items = {pick.itemID};
        }
        stage.answers = {first};
        // Other work takes the library while the stage is put off.
        stage.onTurn = [&] { busy = c.kind == Kind::deferred && stage.turns == 1; };
        UnfinishedJobs::Services with = services();
        with.mountStamp = [&cardMount](const std::string&) { return cardMount.load(); };
        UnfinishedJobs jobs(with);
        jobs.install([&busy](const std::optional<FileImportReservation>&) { return busy; });
        jobs.installItemReader(reads.reader());
        jobs.installProcessingRunner(stage.runner());
        std::optional<int64_t> closed;
        QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });

        ASSERT_TRUE(importFromMenu(jobs, {{pick.path, pick}}));
        std::string expected = c.line;
        expected.replace(expected.find("<path>"), 6, pick.path);
        ASSERT_TRUE(settle([&] { return jobs.status().shownMessage() == expected; }))
            << jobs.status().shownMessage().value_or("no line");
        const std::optional<FileImportWaitingItem> line = jobs.status().shownItem();
        EXPECT_EQ(line->canTryAgain, c.tryAgain);
        EXPECT_EQ(line->needsPerson, c.tryAgain);
        EXPECT_FALSE(line->canForget) << "a stage line never offers Forget";
        EXPECT_EQ(stage.turns, 1) << "the stage waits";

        switch (c.kind) {
        case Kind::waiting:
            jobs.volumesChanged();
            QCoreApplication::processEvents();
            EXPECT_EQ(stage.turns, 1) << "the card is still away";
            cardMount = 7;
            jobs.volumesChanged();
            break;
        case Kind::stationaryFailure:
            settle([] { return false; }, 1500);
            EXPECT_EQ(stage.turns, 1) << "a stage that failed is not tried again by itself";
            [[fallthrough]];
        case Kind::paused:
            QCoro::waitFor(jobs.tryAgain(line->runID, QUuid::fromString(QString::fromStdString(line->itemID))));
            break;
        default:
            busy = false;  // the release watch looks every second
            break;
        }
        ASSERT_TRUE(settle([&] { return closed.has_value(); })) << jobs.status().shownMessage().value_or("no line");
        EXPECT_EQ(stage.turns, 2);
    }
}

TEST_F(UnfinishedJobsTest, AStageWaitingForADriveThatCameBackWhileItRanLooksAgainAtOnce)
{
    const FileImportPick pick = folderPick("card-came-back");
    FakeReader reads{.itemIDs = {{pick.path, pick.itemID}}};
    std::atomic<uint64_t> cardMount = 0;
    UnfinishedJobs::Services with = services();
    with.mountStamp = [&cardMount](const std::string&) { return cardMount.load(); };
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    jobs.installItemReader(reads.reader());
    StageAnswers stage;
    FileImportProcessingResult waiting = FileImportProcessingResult::of(FileImportProcessingResult::Kind::waiting);
    waiting.roots = {"/mnt/CARD"};
    waiting.items = {pick.itemID};
    stage.answers = {waiting};
    // The card is mounted after the stage found it away, before the turn ends.
    stage.onTurn = [&] {
        if (stage.turns == 1) {
            cardMount = 7;
            jobs.volumesChanged();
        }
    };
    jobs.installProcessingRunner(stage.runner());
    std::optional<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
    ASSERT_TRUE(importFromMenu(jobs, {{pick.path, pick}}));
    ASSERT_TRUE(settle([&] { return closed.has_value(); })) << jobs.status().shownMessage().value_or("no line");
    EXPECT_EQ(stage.turns, 2);
}

TEST_F(UnfinishedJobsTest, AStageTryWhoseEndIsNotConfirmedHoldsUntilTheSavedJobShowsItMovedOn)
{
    struct Case {
        const char* name;
        bool written;  // the end of the try reached the catalogue; only its read-back failed
        std::vector<FileImportStage> turns;
    };
    const std::vector<Case> cases = {
        // Not written: the try still shows running under the held attempt, which Try Again ends.
        {"lost", false, {FileImportStage::thumbnail, FileImportStage::thumbnail}},
        // Written: the saved job moved on to its culling hand-off, which the job follows by itself.
        {"written", true, {FileImportStage::thumbnail, FileImportStage::cullingHandoff}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileImportPick pick = folderPick(std::string("unconfirmed-") + c.name);
        FakeReader reads{.itemIDs = {{pick.path, pick.itemID}}};
        bool spoilNextSave = false;
        bool spoilReadBack = false;
        UnfinishedJobs::Services with = services();
        with.catalogue.setCarryOnControl = [&](int64_t runId, std::string text) -> QCoro::Task<bool> {
            if (spoilNextSave) {
                spoilNextSave = false;
                spoilReadBack = c.written;
                if (!c.written)
                    return []() -> QCoro::Task<bool> { co_return false; }();
            }
            return coreapi::setCarryOnControl(runId, std::move(text));
        };
        with.catalogue.openCarryOnJobs = [&]() -> QCoro::Task<coreapi::CarryOnJobsResult> {
            if (spoilReadBack) {
                spoilReadBack = false;
                return []() -> QCoro::Task<coreapi::CarryOnJobsResult> { co_return coreapi::CarryOnJobsResult{}; }();
            }
            return coreapi::openCarryOnJobs();
        };
        UnfinishedJobs jobs(with);
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        jobs.installItemReader(reads.reader());
        std::vector<FileImportStage> turns;
        jobs.installProcessingRunner([&](FileImportStage stage, FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
            // The first turn's end is the next control save.
            spoilNextSave = turns.empty();
            turns.push_back(stage);
            co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
        });
        std::optional<int64_t> closed;
        QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });

        ASSERT_TRUE(importFromMenu(jobs, {{pick.path, pick}}));
        if (!c.written) {
            const std::string held = "File Import could not make the thumbnails for " + pick.path +
                                     ". Choose Try Again to continue.";
            ASSERT_TRUE(settle([&] { return jobs.status().shownMessage() == held; }))
                << jobs.status().shownMessage().value_or("no line");
            const int64_t runId = jobs.status().shownItem()->runID;
            const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(runId);
            ASSERT_TRUE(job);
            EXPECT_TRUE(job->unconfirmedStageTryID);
            EXPECT_TRUE(decodeJobControl(openJob(runId)->controlJson)->tries(FileImportStage::thumbnail)->running);
            settle([] { return false; }, 1500);
            EXPECT_EQ(turns.size(), 1u) << "held, not retried by itself";
            QCoro::waitFor(jobs.tryAgain(runId, QUuid::fromString(QString::fromStdString(jobs.status().shownItem()->itemID))));
        }
        ASSERT_TRUE(settle([&] { return closed.has_value(); })) << jobs.status().shownMessage().value_or("no line");
        EXPECT_EQ(turns, c.turns);
    }
}

TEST_F(UnfinishedJobsTest, AJobHeldAtItsThumbnailsForTryAgainDoesNotHoldBackAnotherJobsCullingHandOff)
{
    const FileImportPick heldPick = folderPick("held-thumbnails");
    const FileImportPick cullingPick = folderPick("at-culling");
    const coreapi::CarryOnJob held = saveJob({heldPick}, [&heldPick](FileImportJobControl& c) {
        c.settledItemIDs = {heldPick.itemID};
        c.stage = FileImportStage::thumbnail;
    });
    FileImportJobControl twice = decodeJobControl(held.controlJson).value();
    // Two tries that got no further than the one photo the job brought in.
    const FileImportTries::Progress reached{.settledItems = 1, .finishedRoots = 1, .committedInserts = 1};
    twice.setTries({.runId = held.runId, .triesWithoutProgress = 2, .evidence = {{.best = reached, .atStart = reached}}},
                   FileImportStage::thumbnail);
    ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(held.runId, encodedJobRecordJSON(twice).value())));
    const coreapi::CarryOnJob culling = saveJob({cullingPick}, [&cullingPick](FileImportJobControl& c) {
        c.settledItemIDs = {cullingPick.itemID};
        c.stage = FileImportStage::cullingHandoff;
    });
    UnfinishedJobs::Services with = services();
    with.catalogue.openCarryOnJobs = openJobsThatAddedAPhoto;
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    FakeReader reads;
    jobs.installItemReader(reads.reader());
    std::vector<std::pair<int64_t, FileImportStage>> turns;
    jobs.installProcessingRunner([&turns](FileImportStage stage, FileImportAttempt attempt) -> QCoro::Task<FileImportProcessingResult> {
        turns.emplace_back(attempt.runId, stage);
        co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
    });
    std::set<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed.insert(runId); });
    QCoro::waitFor(launch(&jobs));
    const std::shared_ptr<FileImportCarryOn> waiting = jobs.carryOn(held.runId);
    ASSERT_TRUE(waiting);
    ASSERT_EQ(waiting->heldProcessingStage, FileImportStage::thumbnail) << "two tries without progress";
    // Held with nothing pending, it does nothing more by itself: the other job hands off and closes.
    ASSERT_TRUE(settle([&] { return closed.contains(culling.runId); })) << turns.size();
    EXPECT_EQ(turns, (std::vector<std::pair<int64_t, FileImportStage>>{{culling.runId, FileImportStage::cullingHandoff}}));
    EXPECT_FALSE(closed.contains(held.runId));

    QCoro::waitFor(jobs.tryAgain(held.runId, *waiting->processingItemID));
    ASSERT_TRUE(settle([&] { return closed.size() == 2; })) << turns.size();
    EXPECT_EQ(turns.at(1), std::make_pair(held.runId, FileImportStage::thumbnail));
}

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
        jobs.installProcessingRunner([&turns](FileImportStage, FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
            ++turns;
            co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
        });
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

TEST_F(UnfinishedJobsTest, BookmarksArePrunedOnlyWhenEveryOpenJobCouldBeRead)
{
    struct Case {
        const char* name;
        std::string choice;  // an open job's saved choice; empty: none
        bool invalidating;
        bool removed;
    };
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
        with.storedImportPickIDs = [unused] { return std::set<QUuid>{unused}; };
        with.removeImportPickBookmarks = [&removed](std::set<QUuid> ids, std::function<void()>) {
            removed.insert(ids.begin(), ids.end());
        };
        UnfinishedJobs jobs(with);
        registry.setInvalidating(c.invalidating);
        QCoro::waitFor(jobs.pruneImportBookmarks());
        registry.setInvalidating(false);
        EXPECT_EQ(removed.contains(unused), c.removed);
        if (runId)
            QCoro::waitFor(coreapi::finishOperationLog(*runId, "cancelled", 0, 0, 0, 0, std::nullopt));
    }
}

TEST_F(UnfinishedJobsTest, BookmarksOfForgottenAndReplacedPicksGoUnderAnAdmissionOfTheCatalogue)
{
    const FileImportPick kept = folderPick("kept", false);
    const FileImportPick forgotten = folderPick("forgotten", false);
    const FileImportPick replaced = folderPick("replaced", false);
    FileImportPick replacement = folderPick("replacement", false);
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
        with.storedImportPickIDs = [&] {
            return std::set<QUuid>{kept.itemID, forgotten.itemID, replaced.itemID, replacement.itemID, stray};
        };
        with.removeImportPickBookmarks = [&](std::set<QUuid> ids, std::function<void()> retryWhenIdle) {
            removed = std::move(ids);
            retry = std::move(retryWhenIdle);
        };
        with.admitBinding = [&](ScanCatalogueBindingValue value) -> QCoro::Task<std::optional<QUuid>> {
            EXPECT_EQ(value, binding);
            if (c.replacedMeanwhile)
                registry.setBaseline(ScanCatalogueBindingValue{.incarnation = "other", .fileIdentity = "f"});
            co_return c.admitted ? std::optional(reservation) : std::nullopt;
        };
        with.releaseBinding = [&](QUuid id) { released.push_back(id); };
        UnfinishedJobs jobs(with);
        QCoro::waitFor(jobs.pruneImportBookmarks());
        registry.setBaseline(binding);
        EXPECT_EQ(removed, c.removed);
        EXPECT_EQ(released, c.admitted ? std::vector<QUuid>{reservation} : std::vector<QUuid>{})
            << "every admission is given back once";
        if (c.removed.empty())
            continue;
        // A bookmark whose grant was busy is looked at again by a new pass once it can go.
        ASSERT_TRUE(retry);
        removed.clear();
        retry();
        ASSERT_TRUE(settle([&] { return !removed.empty(); }));
        EXPECT_EQ(released.size(), 2u);
    }
    QCoro::waitFor(coreapi::finishOperationLog(row.runId, "cancelled", 0, 0, 0, 0, std::nullopt));
}

TEST_F(UnfinishedJobsTest, SchedulesWhileAPruneRunsQueueOneMorePass)
{
    int passes = 0;
    bool holding = true;
    UnfinishedJobs::Services with = services();
    with.storedImportPickIDs = [&] {
        ++passes;
        return std::set<QUuid>{QUuid::createUuid()};
    };
    with.removeImportPickBookmarks = [](std::set<QUuid>, std::function<void()>) {};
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
        QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(20)));
    }
    holding = false;
    ASSERT_TRUE(settle([&] { return passes == 2; }));
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(200)));
    EXPECT_EQ(passes, 2);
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
    EXPECT_EQ(refusal(), R::backupOrRestore) << "a binding being invalidated is a restore replacing the library";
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
    with.storedImportPickIDs = [spare] { return std::set<QUuid>{spare}; };
    with.removeImportPickBookmarks = [&removed](std::set<QUuid> ids, std::function<void()>) {
        removed.insert(ids.begin(), ids.end());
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
    EXPECT_TRUE(ovelmere::testing::waitUntil([&] { return removed.contains(spare); }, 5000))
        << "the slot that began a job prunes the bookmarks no saved job uses";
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
        with.storedImportPickIDs = [&] {
            ++prunes;
            return std::set<QUuid>{};
        };
        with.removeImportPickBookmarks = [](std::set<QUuid>, std::function<void()>) {};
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
            EXPECT_TRUE(ovelmere::testing::waitUntil([&] { return prunes > 0; }, 5000))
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

TEST_F(UnfinishedJobsTest, AccessThatComesBackWhileAnItemIsReadChecksItAgainWhenTheReadFindsItGone)
{
    for (const bool grantDuringRead : {true, false}) {
        SCOPED_TRACE(grantDuringRead);
        const FileImportPick pick = folderPick(grantDuringRead ? "Trip" : "Walk");
        const coreapi::CarryOnJob row = saveJob({pick});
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
        // The first read waits to be let go and then finds its place unavailable; a later one settles the folder.
        jobs.installItemReader([&](std::vector<std::string> urls, FileImportAttempt,
                                   std::vector<std::shared_ptr<FileImportScopedPick>>) -> QCoro::Task<ImportResult> {
            const bool first = reads++ == 0;
            while (first && !letGo)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            FileImportRootResult root{.path = urls.front(), .itemID = pick.itemID};
            if (first)
                root.disposition = FileImportRootResult::Disposition::unavailable;
            else
                root.discovered = root.verified = 1;
            ImportResult result;
            result.rootResults.push_back(root);
            co_return result;
        });
        QCoro::waitFor(launch(&jobs));
        const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
        ASSERT_TRUE(job);
        ASSERT_TRUE(settle([&] { return job->items[0].state == State::reading; }));
        const int probesBeforeGrant = probes;
        if (grantDuringRead)
            jobs.noteAccessReturned(folders.root().string(), 7);
        EXPECT_EQ(probes, probesBeforeGrant) << "no second check while the item is read";
        letGo = true;
        if (grantDuringRead) {
            ASSERT_TRUE(settle([&] { return reads == 2; })) << "checked again and read once the read ended";
            EXPECT_EQ(job->items[0].lastReconnect, 7u);
        } else {
            ASSERT_TRUE(settle([&] { return job->items[0].state == State::missing; }));
            settle([] { return false; }, 300);
            EXPECT_EQ(reads, 1) << "without a grant the item waits for its place";
        }
        QCoro::waitFor(coreapi::finishOperationLog(row.runId, "cancelled", 0, 0, 0, 0, std::nullopt));
    }
}

TEST_F(UnfinishedJobsTest, AReadThatPausedEarlyStopsTheJobsItemsWithoutCountingATry)
{
    const FileImportPick first = folderPick("first");
    const FileImportPick second = folderPick("second");
    const coreapi::CarryOnJob row = saveJob({first, second});
    UnfinishedJobs jobs(services([](const FileImportPick& asked) {
        UnfinishedJobs::ProbeAnswer answer;
        if (std::shared_ptr<FileImportScopedPick> scope = FileImportScopedPick::open(asked))
            answer = {.result = FileImportProbeResult::ready, .scope = scope};
        return answer;
    }));
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    std::vector<std::string> reads;
    jobs.installItemReader([&](std::vector<std::string> urls, FileImportAttempt,
                               std::vector<std::shared_ptr<FileImportScopedPick>>) -> QCoro::Task<ImportResult> {
        reads.push_back(urls.front());
        ImportResult result;
        result.pausedEarly = true;
        result.rootResults.push_back({.path = urls.front(),
                                      .itemID = urls.front() == first.path ? first.itemID : second.itemID,
                                      .disposition = FileImportRootResult::Disposition::unfinished,
                                      .discovered = 3});
        co_return result;
    });
    QCoro::waitFor(launch(&jobs));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    ASSERT_TRUE(settle([&] { return !reads.empty() && job->items[0].state == State::failed; }));
    EXPECT_EQ(job->items[1].state, State::failed) << "the other item is not read after the pause";
    settle([] { return false; }, 300);
    EXPECT_EQ(reads.size(), 1u);
    const QUuid readID = reads.front() == first.path ? first.itemID : second.itemID;
    const std::optional<FileImportTries> tries =
        decodeJobControl(openJob(row.runId)->controlJson)->intakeTries(readID);
    ASSERT_TRUE(tries);
    EXPECT_EQ(tries->triesWithoutProgress, 0) << "a paused pass counts no try";
    EXPECT_EQ(jobs.status().shownMessage(), "File Import stopped at " + first.path + ". Choose Try Again to continue.")
        << "the lines follow the items' order";
    QCoro::waitFor(coreapi::finishOperationLog(row.runId, "cancelled", 0, 0, 0, 0, std::nullopt));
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

TEST_F(UnfinishedJobsTest, AJobAtItsCullingHandOffWaitsUntilTheThumbnailsAreNoLongerOwed)
{
    const FileImportPick pick = folderPick("culled");
    const coreapi::CarryOnJob row = saveJob({pick}, [&pick](FileImportJobControl& c) {
        c.settledItemIDs = {pick.itemID};
        c.stage = FileImportStage::cullingHandoff;
    });
    platform::Preferences preferences(folders.root() / "preferences.json");
    preferences.setBool("thumbnailBuildInProgress", true);  // a thumbnail pass is still owed
    UnfinishedJobs::Services with = services();
    with.preferences = &preferences;
    with.catalogue.openCarryOnJobs = openJobsThatAddedAPhoto;
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    FakeReader reads;
    jobs.installItemReader(reads.reader());
    std::vector<FileImportStage> turns;
    jobs.installProcessingRunner([&turns](FileImportStage stage, FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
        turns.push_back(stage);
        co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
    });
    std::optional<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
    QCoro::waitFor(launch(&jobs));
    ASSERT_TRUE(jobs.carryOn(row.runId));
    settle([] { return false; }, 1500);
    EXPECT_TRUE(turns.empty()) << "no culling hand-off while thumbnails are owed";

    preferences.setBool("thumbnailBuildInProgress", false);
    ASSERT_TRUE(settle([&] { return closed.has_value(); }));
    EXPECT_EQ(turns, std::vector<FileImportStage>{FileImportStage::cullingHandoff});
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

TEST_F(UnfinishedJobsTest, PicksOutsideGrantedFoldersAreOpenedAgainAndHeldWhileTheThumbnailsAreMade)
{
    const FileImportPick granted = folderPick("granted/inside");
    const FileImportPick outside = folderPick("outside");
    const FileImportPick gone = folderPick("gone", false);
    const coreapi::CarryOnJob row = saveJob({granted, outside, gone}, [&](FileImportJobControl& c) {
        c.settledItemIDs = {granted.itemID, outside.itemID, gone.itemID};
        c.stage = FileImportStage::thumbnail;
    });
    std::mutex mutex;
    std::vector<std::string> probed;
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
    with.catalogue.openCarryOnJobs = openJobsThatAddedAPhoto;
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    jobs.installItemReader(FakeReader{}.reader());
    jobs.installGrantedFolders([this] { return std::set<std::string>{(folders.root() / "granted").string() + "/"}; });
    std::vector<std::string> probedBeforeStage;
    bool heldDuringStage = false;
    std::vector<FileImportStage> stages;
    jobs.installProcessingRunner([&](FileImportStage stage, FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
        stages.push_back(stage);
        std::lock_guard lock(mutex);
        probedBeforeStage = probed;
        heldDuringStage = !held.expired();
        co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
    });
    std::optional<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
    QCoro::waitFor(launch(&jobs));
    ASSERT_TRUE(settle([&] { return closed.has_value(); }));
    EXPECT_EQ(stages, std::vector<FileImportStage>{FileImportStage::thumbnail});
    std::sort(probedBeforeStage.begin(), probedBeforeStage.end());
    EXPECT_EQ(probedBeforeStage, (std::vector<std::string>{gone.path, outside.path}))
        << "the pick in the granted folder is not opened again";
    EXPECT_TRUE(heldDuringStage) << "the pick that opened is held while the stage runs";
    EXPECT_TRUE(held.expired()) << "and let go afterwards";
    EXPECT_EQ(*closed, row.runId);
}

TEST_F(UnfinishedJobsTest, AChosenPickFindsTheCarriedOnItemItStandsFor)
{
    FileImportPick card = folderPick("CARD/DCIM");
    card.volumeIdentity = "volume";
    card.itemIdentity = "dcim";
    FileImportPick asked = folderPick("asked");  // waits to be chosen again; nothing known of its volume
    const coreapi::CarryOnJob row = saveJob({card, asked});
    UnfinishedJobs jobs(services([](const FileImportPick&) { return UnfinishedJobs::ProbeAnswer{}; }));
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    QCoro::waitFor(launch(&jobs));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    ASSERT_TRUE(settle([&] { return job->items[0].state == State::missing; }));
    job->items[1].state = State::reselect;
    job->items[1].pick.reset();

    const auto chosen = [&card](std::string path, std::optional<std::string> item) {
        FileImportPick pick = card;
        pick.itemID = QUuid::createUuid();
        pick.path = std::move(path);
        pick.itemIdentity = std::move(item);
        return pick;
    };
    const auto found = [&jobs](const FileImportPick& pick) -> std::optional<QUuid> {
        const auto carried = jobs.carriedOnItem(pick);
        return carried ? std::optional(carried->second) : std::nullopt;
    };
    EXPECT_EQ(found(chosen(card.path, "dcim")), card.itemID) << "the very item";
    EXPECT_EQ(found(chosen(card.path, "another folder")), std::nullopt) << "another folder now at its path";
    EXPECT_EQ(found(chosen(card.path + "/100/a.jpg", "a")), card.itemID) << "a file inside the folder";
    EXPECT_EQ(found(chosen(card.path + "2", "dcim2")), std::nullopt) << "a neighbour whose name begins the same";
    FileImportPick elsewhere = chosen(asked.path, "x");
    elsewhere.volumeIdentity = "another volume";
    EXPECT_EQ(found(elsewhere), asked.itemID) << "an item waiting to be chosen again is found by its path";

    job->items[0].state = State::done;
    EXPECT_EQ(found(chosen(card.path, "dcim")), std::nullopt);
    EXPECT_EQ(found(chosen(card.path + "/100/a.jpg", "a")), std::nullopt) << "a done item is never returned";
}

TEST_F(UnfinishedJobsTest, AJobThatLeftAFolderOutSaysSoWhenItFinishesOnlyIfTheLogHoldsIt)
{
    // Read by the menu's pass, by the menu's pass with details missing from the log, and by the
    // carried-on job after the menu's pass left the folder unfinished.
    for (const int way : {0, 1, 2}) {
        SCOPED_TRACE(way);
        const bool logUnsaved = way == 1;
        const FileImportPick trip = folderPick("trip " + std::to_string(way));
        FakeReader reads{.withUnreadableFolder = {trip.path}, .logUnsaved = logUnsaved,
                         .itemIDs = {{trip.path, trip.itemID}}};
        if (way == 2)
            reads.unfinished = {trip.path};
        UnfinishedJobs jobs(services());
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        jobs.installItemReader(reads.reader());
        jobs.installProcessingRunner([](FileImportStage, FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
            co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
        });
        std::optional<int64_t> closed;
        QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
        ASSERT_TRUE(importFromMenu(jobs, {{trip.path, trip}}));
        reads.unfinished.clear();
        ASSERT_TRUE(settle([&] { return closed.has_value(); }));
        EXPECT_EQ(reads.calls.size(), way == 2 ? 2u : 1u);
        const std::vector<coreapi::OperationLogRun> runs = QCoro::waitFor(coreapi::listOperationLogs(10));
        const auto run = std::find_if(runs.begin(), runs.end(), [&](const auto& r) { return r.id == *closed; });
        ASSERT_NE(run, runs.end());
        EXPECT_EQ(run->failedCount, 1) << "the folder left out counts as a failure of the run";
        EXPECT_EQ(jobs.status().transientNotice(),
                  logUnsaved ? std::nullopt
                             : std::optional<std::string>("File Import finished. Some files or folders could not be "
                                                          "imported; they are listed in View > Logging."));
    }
}

TEST_F(UnfinishedJobsTest, AJobThatImportedNothingClosesAtItsIntakeWithoutProcessing)
{
    const FileImportPick bare = folderPick("bare");
    FakeReader reads{.empty = {bare.path}, .itemIDs = {{bare.path, bare.itemID}}};
    UnfinishedJobs::Services with = services();
    bool closedInCore = false;
    int logChangesAfterTheClose = 0;
    with.catalogue.closeRun = [&closedInCore](int64_t id, std::string outcome, uint64_t total, uint64_t succeeded,
                                              uint64_t skipped, uint64_t failed, std::string summary) {
        closedInCore = true;
        return coreapi::finishOperationLog(id, std::move(outcome), total, succeeded, skipped, failed,
                                           std::optional<std::string>(std::move(summary)));
    };
    UnfinishedJobs jobs(with);
    QObject::connect(&jobs, &UnfinishedJobs::operationLogDidChange, [&] {
        if (closedInCore)
            ++logChangesAfterTheClose;
    });
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    jobs.installItemReader(reads.reader());
    std::vector<FileImportStage> stages;
    jobs.installProcessingRunner([&stages](FileImportStage stage, FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
        stages.push_back(stage);
        co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
    });
    std::optional<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
    const std::optional<UnfinishedJobs::MenuImportOutcome> imported = importFromMenu(jobs, {{bare.path, bare}});
    ASSERT_TRUE(imported && imported->result);
    ASSERT_TRUE(settle([&] { return closed.has_value(); }));
    EXPECT_TRUE(stages.empty()) << "nothing was imported, so there are no thumbnails to make";
    const std::vector<coreapi::OperationLogRun> runs = QCoro::waitFor(coreapi::listOperationLogs(10));
    const auto run = std::find_if(runs.begin(), runs.end(), [&](const auto& r) { return r.id == *closed; });
    ASSERT_NE(run, runs.end());
    EXPECT_EQ(run->outcome, std::optional<std::string>("completed"));
    EXPECT_EQ(run->summary, std::optional<std::string>("Imported 0 of 0 discovered files."));
    EXPECT_EQ(logChangesAfterTheClose, 1) << "the Logging window hears of the closed run";
}

// An item whose folder is gone does not hold back the thumbnails and the culling hand-over of
// what its job already read; the run stays open for it, and once it is back and read, the job
// goes through its stages again for what it added, then closes.
TEST_F(UnfinishedJobsTest, AnItemThatIsGoneDoesNotHoldBackTheStagesOfWhatItsJobRead)
{
    const FileImportPick read = folderPick("read");
    const FileImportPick gone = folderPick("gone");
    const fs::path away = folders.root() / "gone-away";
    fs::rename(gone.path, away);  // the same folder, moved out of reach
    const coreapi::CarryOnJob row =
        saveJob({read, gone}, [&read](FileImportJobControl& c) { c.settledItemIDs = {read.itemID}; });
    FakeReader reads{.itemIDs = {{gone.path, gone.itemID}}};
    UnfinishedJobs::Services with = services();
    RecordedPauses pauses;
    with.pause = pauses.pause();
    with.catalogue.openCarryOnJobs = [] { return openJobsThatAddedAPhoto(); };
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    jobs.installItemReader(reads.reader());
    std::vector<FileImportStage> stages;
    jobs.installProcessingRunner([&stages](FileImportStage stage,
                                           FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
        stages.push_back(stage);
        co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
    });
    std::optional<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
    QCoro::waitFor(launch(&jobs));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    ASSERT_TRUE(settle([&] { return !stages.empty() && !job->processingTurnInFlight; }));
    EXPECT_EQ(stages, std::vector<FileImportStage>{FileImportStage::thumbnail});
    EXPECT_NE(job->item(gone.itemID)->state, State::done);
    EXPECT_EQ(job->processingStage, FileImportStage::cullingHandoff);
    EXPECT_FALSE(closed) << "the run stays open for the item still to come";
    EXPECT_TRUE(reads.calls.empty());

    fs::rename(away, gone.path);
    QCoro::waitFor(jobs.tryAgain(row.runId, gone.itemID));
    ASSERT_TRUE(settle([&] { return closed.has_value(); }));
    EXPECT_EQ(reads.calls, std::vector<std::vector<std::string>>{{gone.path}});
    EXPECT_EQ(stages, (std::vector<FileImportStage>{FileImportStage::thumbnail, FileImportStage::thumbnail}))
        << "what the late item added is processed too";
    EXPECT_EQ(openJob(row.runId), std::nullopt);
}

// A check that does not answer holds back the stages of what its job read, but only for the
// grace; an answer that the item is not there lets them go at once.
TEST_F(UnfinishedJobsTest, ACheckThatDoesNotAnswerHoldsBackTheStagesOnlyForTheGrace)
{
    for (const bool graceRunsOut : {false, true}) {
        SCOPED_TRACE(graceRunsOut ? "the grace runs out" : "the check answers");
        const FileImportPick read = folderPick(graceRunsOut ? "read-late" : "read");
        const FileImportPick card = folderPick(graceRunsOut ? "card-late" : "card", false);
        const coreapi::CarryOnJob row =
            saveJob({read, card}, [&read](FileImportJobControl& c) { c.settledItemIDs = {read.itemID}; });
        std::atomic<bool> released = false;
        UnfinishedJobs::Services with = services([&released](const FileImportPick&) {
            while (!released)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return UnfinishedJobs::ProbeAnswer{};
        });
        with.checkingGrace = graceRunsOut ? std::chrono::milliseconds(50) : std::chrono::minutes(1);
        with.catalogue.openCarryOnJobs = [] { return openJobsThatAddedAPhoto(); };
        UnfinishedJobs jobs(with);
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        jobs.installItemReader(FakeReader{}.reader());
        std::vector<FileImportStage> stages;
        jobs.installProcessingRunner([&stages](FileImportStage stage,
                                               FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
            stages.push_back(stage);
            co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
        });
        QCoro::waitFor(launch(&jobs));
        const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
        ASSERT_TRUE(job);
        if (graceRunsOut) {
            ASSERT_TRUE(settle([&] { return job->processingStage != FileImportStage::intake; }));
            EXPECT_EQ(job->item(card.itemID)->state, State::checking) << "the check is still out";
        } else {
            QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(300)));
            EXPECT_TRUE(stages.empty()) << "the check is still out and the grace lasts";
            EXPECT_EQ(job->processingStage, FileImportStage::intake);
        }
        released = true;
        ASSERT_TRUE(settle([&] { return !stages.empty() && job->item(card.itemID)->state == State::missing; }));
        EXPECT_EQ(stages, std::vector<FileImportStage>{FileImportStage::thumbnail});
        QCoro::waitFor(coreapi::finishOperationLog(row.runId, "cancelled", 0, 0, 0, 0, std::nullopt));
    }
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
    ASSERT_TRUE(settle([&] { return job->items[0].state == State::missing && job->items[1].state == State::missing; }));

    EXPECT_TRUE(QCoro::waitFor(jobs.forget(row.runId, dropped.itemID)));
    EXPECT_EQ(job->items[1].state, State::done);
    EXPECT_TRUE(decodeJobControl(openJob(row.runId)->controlJson)->forgottenItemIDs.contains(dropped.itemID));

    const int before = probes;
    QCoro::waitFor(jobs.tryAgain(row.runId, kept.itemID));
    ASSERT_TRUE(settle([&] { return probes > before && job->items[0].state == State::missing; }));
}

TEST_F(UnfinishedJobsTest, ForgetChangesTheSavedJobOnlyUnderTheCatalogueAdmission)
{
    const FileImportPick kept = folderPick("admission kept", false);
    const FileImportPick dropped = folderPick("admission dropped", false);
    const coreapi::CarryOnJob row = saveJob({kept, dropped});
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
    bool forgetting = false;
    with.releaseBinding = [&](QUuid id) {
        if (forgetting) {  // given back only once the write is confirmed
            EXPECT_TRUE(decodeJobControl(openJob(row.runId)->controlJson)->forgottenItemIDs.contains(dropped.itemID));
        }
        released.push_back(id);
    };
    UnfinishedJobs jobs(with);
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    ASSERT_TRUE(settle([&] { return job->items[1].state == State::missing; }));
    admitted.clear();
    released.clear();
    const std::string before = openJob(row.runId)->controlJson;

    admits = false;
    EXPECT_FALSE(QCoro::waitFor(jobs.forget(row.runId, dropped.itemID)));
    EXPECT_EQ(openJob(row.runId)->controlJson, before) << "a catalogue that cannot be admitted is not written";
    EXPECT_EQ(job->items[1].state, State::missing);

    admits = true;
    forgetting = true;
    EXPECT_TRUE(QCoro::waitFor(jobs.forget(row.runId, dropped.itemID)));
    forgetting = false;
    EXPECT_EQ(job->items[1].state, State::done);
    EXPECT_FALSE(admitted.empty());
    EXPECT_EQ(released, admitted) << "every admission is given back once";
}

TEST_F(UnfinishedJobsTest, ForgetAndTryAgainWriteTheSavedJobOnlyWhenTheyChangeIt)
{
    const FileImportPick kept = folderPick("kept", false);
    const FileImportPick dropped = folderPick("dropped", false);
    const coreapi::CarryOnJob row = saveJob({kept, dropped});
    std::atomic<int> probes = 0;
    int writes = 0;
    UnfinishedJobs::Services with = services(countingProbe(probes));
    with.catalogue.setCarryOnControl = [&writes](int64_t runId, std::string text) {
        ++writes;
        return coreapi::setCarryOnControl(runId, std::move(text));
    };
    UnfinishedJobs jobs(with);
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    ASSERT_TRUE(settle([&] { return job->items[0].state == State::missing && job->items[1].state == State::missing; }));
    const auto storedText = [&] { return openJob(row.runId)->controlJson; };

    // Not stopped: Try Again only checks the item again.
    int before = writes;
    const int probesBefore = probes;
    QCoro::waitFor(jobs.tryAgain(row.runId, kept.itemID));
    ASSERT_TRUE(settle([&] { return probes > probesBefore && job->items[0].state == State::missing; }));
    EXPECT_EQ(writes, before) << "an item with fewer than two tries without progress needs no write";

    // Stopped, but a try of it is under way: refused, and the item is as it was.
    FileImportJobControl control = decodeJobControl(storedText()).value();
    control.intakeTriesByItem = {{uuidRecordText(kept.itemID),
                                  FileImportTries{.runId = row.runId, .triesWithoutProgress = 2, .running = true,
                                                  .evidence = FileImportTries::StageEvidence{.startedAt = 1.0,
                                                                                             .aliveAt = 1.0}}}};
    control.triesByStage.erase("intake");
    control.intakeItemID = kept.itemID;
    // Another writer has already recorded the dropped item as forgotten.
    control.forgottenItemIDs.insert(dropped.itemID);
    control.revision = QUuid::createUuid();
    ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(row.runId, encodedJobRecordJSON(control).value())));
    ASSERT_TRUE(decodeSavedJob(*openJob(row.runId)));
    const std::string stored = storedText();
    before = writes;
    QCoro::waitFor(jobs.tryAgain(row.runId, kept.itemID));
    EXPECT_EQ(writes, before);
    EXPECT_EQ(storedText(), stored);
    EXPECT_EQ(job->items[0].state, State::missing);
    EXPECT_EQ(decodeJobControl(storedText())->intakeTries(kept.itemID)->triesWithoutProgress, 2);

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
        const std::string suffix = " " + std::to_string(++n);
        const FileImportPick pick = folderPick("pick" + suffix, false);
        const FileImportPick other = folderPick("other" + suffix, false);
        const std::string oldPath = "/old/b" + suffix;
        const bool converted = c.form == Form::convertedPick || c.form == Form::convertedOtherPick ||
                               c.form == Form::convertedPath;
        int64_t runId = 0;
        // Each job's run is closed after its case, so that the next launch reads only its own.
        const std::shared_ptr<void> closing(nullptr, [&runId](void*) {
            if (runId > 0)
                QCoro::waitFor(coreapi::finishOperationLog(runId, "cancelled", 0, 0, 0, 0, std::nullopt));
        });
        if (c.form == Form::current) {
            runId = saveJob({pick, other}).runId;
        } else {
            const std::string choice = R"({"paths":[")" + pick.path + R"(",")" + oldPath + R"("],"version":1})";
            runId = QCoro::waitFor(coreapi::beginCarryOnJob("file_import", choice, R"({"settledPaths":[],"version":1})"))
                        .value_or(0);
            ASSERT_GT(runId, 0);
            if (converted) {
                FileImportJobControl control = FileImportJobControl::fresh(QUuid::createUuid());
                control.legacySelection = FileImportLegacySelection{.binding = binding, .picks = {{0, pick}}};
                ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(runId, encodedJobRecordJSON(control).value())));
            }
        }
        const bool byPath = c.form == Form::oldFormat || c.form == Form::convertedPath;
        const int64_t position = byPath ? 1 : 0;
        const QUuid itemID = byPath ? legacyItemID(binding, runId, 1, oldPath) : pick.itemID;

        int writes = 0;
        UnfinishedJobs::Services with = services([](const FileImportPick&) { return UnfinishedJobs::ProbeAnswer{}; });
        with.catalogue.setCarryOnControl = [&writes](int64_t id, std::string text) {
            ++writes;
            return coreapi::setCarryOnControl(id, std::move(text));
        };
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
            control.revision = QUuid::createUuid();
            ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(runId, encodedJobRecordJSON(control).value())));
        }
        const std::string before = openJob(runId)->controlJson;
        const int writesBefore = writes;

        EXPECT_EQ(QCoro::waitFor(jobs.forget(runId, itemID)), c.answer);
        const coreapi::CarryOnJob row = openJob(runId).value();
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
            EXPECT_EQ(control.legacySelection->forgottenIndices.contains(position), c.form != Form::convertedOtherPick);
        }
        if (!byPath) {
            EXPECT_TRUE(saved->control.forgottenItemIDs.contains(itemID));
        }
    }
}

TEST_F(UnfinishedJobsTest, AConvertedJobWhoseLastPickIsForgottenByItsPositionCloses)
{
    const FileImportPick pick = folderPick("last", false);
    FileImportJobControl control = FileImportJobControl::fresh(QUuid::createUuid());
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
    control.intakeTriesByItem->begin()->second.runId = runId;
    ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(runId, encodedJobRecordJSON(control).value())));
    ASSERT_TRUE(decodeSavedJob(*openJob(runId)));
    std::vector<std::string> summaries;
    std::string written;
    UnfinishedJobs::Services with = services([](const FileImportPick&) { return UnfinishedJobs::ProbeAnswer{}; });
    with.catalogue.setCarryOnControl = [&written](int64_t id, std::string text) {
        written = text;
        return coreapi::setCarryOnControl(id, std::move(text));
    };
    with.catalogue.closeRun = [&summaries](int64_t id, std::string outcome, uint64_t total, uint64_t succeeded,
                                           uint64_t skipped, uint64_t failed, std::string summary) {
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
    EXPECT_EQ(saved->legacySelection->forgottenIndices, (std::set<int64_t>{0, 1}));
    EXPECT_FALSE(saved->intakeTries(pick.itemID)) << "its tries went with it";
    ASSERT_TRUE(settle([&] { return !jobs.carryOn(runId); }));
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
        while (hang && !released)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return UnfinishedJobs::ProbeAnswer{.result = hang ? FileImportProbeResult::ready
                                                          : FileImportProbeResult::unavailable};
    });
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
        ASSERT_TRUE(settle([&] { return probes == 2 && job->items[0].state == State::missing; }));
        EXPECT_FALSE(job->items[0].userCheck);
        ASSERT_FALSE(jobs.status().waitingItems().empty());
        EXPECT_EQ(jobs.status().waitingItems()[0].message, "File Import is waiting for share (" + pick.path + ").")
            << "it waits for its drive again";

        released = true;  // the late answer carries an old ticket
        QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(100)));
        EXPECT_EQ(job->items[0].state, State::missing);
    }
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
    ASSERT_TRUE(settle([&] { return probes().size() == before + 1 && job->items[0].state == State::missing; }));
    EXPECT_EQ(probes().back(), inside.path);
    jobs.noteAccessReturned(root, 1);  // the same grant again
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
    EXPECT_EQ(probes, 0);

    jobs.noteAccessReturned((folders.root() / "held").string(), 1);
    ASSERT_TRUE(settle([&] { return probes == 1 && job->items[0].state == State::missing; }));
    EXPECT_EQ(decodeJobControl(openJob(row.runId)->controlJson)->intakeTries(pick.itemID)->triesWithoutProgress, 1)
        << "as Try Again would";
    QCoro::waitFor(coreapi::finishOperationLog(row.runId, "cancelled", 0, 0, 0, 0, std::nullopt));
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

TEST_F(UnfinishedJobsTest, ATryRunningWhenTheUserQuitDoesNotCount)
{
    const FileImportPick pick = folderPick("Trip", false);
    FileImportJobControl written;
    const coreapi::CarryOnJob row = saveJob({pick}, [&](FileImportJobControl& control) {
        control.intakeItemID = pick.itemID;
        control.intakeTriesByItem = {{uuidRecordText(pick.itemID),
                                      {.triesWithoutProgress = 1, .running = true,
                                       .evidence = FileImportTries::StageEvidence{.startedAt = 0, .aliveAt = 10}}}};
        written = control;
    });
    (*written.intakeTriesByItem)[uuidRecordText(pick.itemID)].runId = row.runId;
    ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(row.runId, encodedJobRecordJSON(written).value())));
    platform::Preferences preferences(folders.root() / "preferences.json");
    const UnfinishedJobs::QuitReceipt receipt{.jobID = written.jobID, .attemptID = written.attemptID,
                                              .stage = FileImportStage::intake, .binding = binding};
    EXPECT_EQ(UnfinishedJobs::QuitReceipt::decode(receipt.encoded()), receipt);
    preferences.setString(UnfinishedJobs::kAcceptedQuitKey, receipt.encoded());

    UnfinishedJobs::Services with = services([](const FileImportPick&) { return UnfinishedJobs::ProbeAnswer{}; });
    with.preferences = &preferences;
    UnfinishedJobs jobs(with);
    QCoro::waitFor(launch(&jobs));
    const FileImportTries tries =
        decodeJobControl(openJob(row.runId)->controlJson)->intakeTries(pick.itemID).value();
    EXPECT_FALSE(tries.running);
    EXPECT_EQ(tries.triesWithoutProgress, 1) << "the receipted try is closed without counting";
    EXPECT_FALSE(preferences.hasStoredValue(UnfinishedJobs::kAcceptedQuitKey)) << "a receipt is used once";
}

TEST(QuitReceiptTest, TheReceiptIsWrittenJobAttemptStageBindingAndReadOnlyWhole)
{
    const UnfinishedJobs::QuitReceipt receipt{.jobID = QUuid::fromString(QStringLiteral("{6f1c2b1e-0d3a-4c55-9e2a-8b7d1f0a4c21}")),
                                              .attemptID = QUuid::fromString(QStringLiteral("{0a9b8c7d-6e5f-4a3b-8c2d-1e0f9a8b7c6d}")),
                                              .stage = FileImportStage::thumbnail,
                                              .binding = {.incarnation = "inc", .fileIdentity = "file"}};
    const std::string text = receipt.encoded();
    EXPECT_EQ(text, "{\"job\":\"6F1C2B1E-0D3A-4C55-9E2A-8B7D1F0A4C21\",\"attempt\":\"0A9B8C7D-6E5F-4A3B-8C2D-1E0F9A8B7C6D\","
                    "\"stage\":\"thumbnail\",\"binding\":{\"incarnation\":\"inc\",\"fileIdentity\":\"file\"}}");
    EXPECT_EQ(UnfinishedJobs::QuitReceipt::decode(text), receipt);

    struct Case { const char* name; std::string text; bool decodes; };
    const std::string binding = "\"binding\":{\"incarnation\":\"inc\",\"fileIdentity\":\"file\"}";
    const Case cases[] = {
        {"the keys written before", "{\"jobID\":\"6F1C2B1E-0D3A-4C55-9E2A-8B7D1F0A4C21\",\"attemptID\":\"0A9B8C7D-6E5F-4A3B-8C2D-"
                                    "1E0F9A8B7C6D\",\"stage\":\"thumbnail\"," + binding + "}", true},
        {"no binding", "{\"job\":\"6F1C2B1E-0D3A-4C55-9E2A-8B7D1F0A4C21\",\"attempt\":\"0A9B8C7D-6E5F-4A3B-8C2D-"
                       "1E0F9A8B7C6D\",\"stage\":\"thumbnail\"}", false},
        {"a number for the stage", "{\"job\":\"6F1C2B1E-0D3A-4C55-9E2A-8B7D1F0A4C21\",\"attempt\":\"0A9B8C7D-6E5F-4A3B-8C2D-"
                                   "1E0F9A8B7C6D\",\"stage\":1," + binding + "}", false},
        {"not JSON", "left by an earlier run", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = UnfinishedJobs::QuitReceipt::decode(c.text);
        EXPECT_EQ(decoded.has_value(), c.decodes);
        if (decoded) {
            EXPECT_EQ(*decoded, receipt);
        }
    }
}

TEST_F(UnfinishedJobsTest, AReceiptOfTheVeryTryUnderEitherKeyClosesItUncounted)
{
    struct Case { const char* name; const char* key; bool sameFileIdentity; int64_t triesAfter; };
    const Case cases[] = {
        {"accepted quit", UnfinishedJobs::kAcceptedQuitKey, true, 1},
        {"unconfirmed heartbeat", UnfinishedJobs::kUnconfirmedHeartbeatKey, true, 1},
        {"another catalogue file", UnfinishedJobs::kUnconfirmedHeartbeatKey, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileImportPick pick = folderPick(std::string("Trip ") + c.name, false);
        FileImportJobControl written;
        const coreapi::CarryOnJob row = saveJob({pick}, [&](FileImportJobControl& control) {
            control.intakeItemID = pick.itemID;
            control.intakeTriesByItem = {{uuidRecordText(pick.itemID),
                                          {.triesWithoutProgress = 1, .running = true,
                                           .evidence = FileImportTries::StageEvidence{.startedAt = 0, .aliveAt = 10}}}};
            written = control;
        });
        (*written.intakeTriesByItem)[uuidRecordText(pick.itemID)].runId = row.runId;
        ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(row.runId, encodedJobRecordJSON(written).value())));
        platform::Preferences preferences(folders.root() / (std::string(c.name) + ".json"));
        UnfinishedJobs::QuitReceipt receipt{.jobID = written.jobID, .attemptID = written.attemptID,
                                            .stage = FileImportStage::intake, .binding = binding};
        if (!c.sameFileIdentity)
            receipt.binding.fileIdentity += "x";
        preferences.setString(c.key, receipt.encoded());

        UnfinishedJobs::Services with = services([](const FileImportPick&) { return UnfinishedJobs::ProbeAnswer{}; });
        with.preferences = &preferences;
        UnfinishedJobs jobs(with);
        QCoro::waitFor(launch(&jobs));
        const FileImportTries tries =
            decodeJobControl(openJob(row.runId)->controlJson)->intakeTries(pick.itemID).value();
        EXPECT_FALSE(tries.running);
        EXPECT_EQ(tries.triesWithoutProgress, c.triesAfter);
        EXPECT_FALSE(preferences.hasStoredValue(c.key)) << "a receipt is used once";
        QCoro::waitFor(coreapi::finishOperationLog(row.runId, "cancelled", 0, 0, 0, 0, std::nullopt));
    }
}

TEST_F(UnfinishedJobsTest, AJobWhoseRecoveryCannotBeSavedShowsAWaitingLineUntilARetrySavesIt)
{
    const FileImportPick pick = folderPick("Trip", false);
    FileImportJobControl written;
    const coreapi::CarryOnJob row = saveJob({pick}, [&](FileImportJobControl& control) {
        control.intakeItemID = pick.itemID;
        control.intakeTriesByItem = {{uuidRecordText(pick.itemID),
                                      {.running = true,
                                       .evidence = FileImportTries::StageEvidence{.startedAt = 0, .aliveAt = 10}}}};
        written = control;
    });
    (*written.intakeTriesByItem)[uuidRecordText(pick.itemID)].runId = row.runId;
    ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(row.runId, encodedJobRecordJSON(written).value())));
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

TEST_F(UnfinishedJobsTest, AHeartbeatThatCannotSaveLeavesOneReceiptUntilABeatIsSavedAgain)
{
    platform::Preferences preferences(folders.root() / "preferences.json");
    bool failing = false;
    UnfinishedJobs::Services with = services();
    with.preferences = &preferences;
    with.heartbeat = std::chrono::milliseconds(20);
    with.catalogue.setCarryOnControl = [&failing](int64_t runId, std::string text) -> QCoro::Task<bool> {
        if (failing)
            co_return false;
        co_return co_await coreapi::setCarryOnControl(runId, std::move(text));
    };
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    const std::string key = UnfinishedJobs::kUnconfirmedHeartbeatKey;
    std::optional<FileImportAttempt> reading;
    bool done = false;
    jobs.installItemReader([&](std::vector<std::string>, FileImportAttempt attempt,
                               std::vector<std::shared_ptr<FileImportScopedPick>>) -> QCoro::Task<ImportResult> {
        reading = attempt;
        failing = true;
        while (!preferences.hasStoredValue(key))
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        // Later unconfirmed beats do not write it again.
        preferences.setString(key, "seen");
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        EXPECT_EQ(preferences.stringValue(key), "seen");
        failing = false;
        while (preferences.hasStoredValue(key))
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        done = true;
        co_return ImportResult{};
    });
    const FileImportPick pick = folderPick("Trip");
    ASSERT_TRUE(importFromMenu(jobs, {{pick.path, pick}}));
    ASSERT_TRUE(reading);
    EXPECT_TRUE(done) << "a saved beat removed the receipt";
    EXPECT_FALSE(platform::Preferences(folders.root() / "preferences.json").hasStoredValue(key)) << "on disk too";
}

TEST_F(UnfinishedJobsTest, AQuitAcceptedDuringIntakeIsReceiptedOnDiskAndRefusesNewImports)
{
    const fs::path preferencesFile = folders.root() / "preferences.json";
    platform::Preferences preferences(preferencesFile);
    preferences.setString(UnfinishedJobs::kAcceptedQuitKey, "left by an earlier run");
    UnfinishedJobs::Services with = services();
    with.preferences = &preferences;
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });

    // Nothing runs yet: the flag is set but the stored value stays as it was.
    {
        UnfinishedJobs idle(with);
        idle.acceptQuit();
        EXPECT_EQ(preferences.stringValue(UnfinishedJobs::kAcceptedQuitKey), "left by an earlier run");
        const auto refused = idle.reserveMenuImport();
        ASSERT_TRUE(std::holds_alternative<UnfinishedJobs::MenuRefusal>(refused));
        EXPECT_EQ(std::get<UnfinishedJobs::MenuRefusal>(refused), UnfinishedJobs::MenuRefusal::quitting);
    }

    // The user quits while the intake of the menu import's first attempt reads its folder.
    std::optional<FileImportAttempt> reading;
    jobs.installItemReader([&](std::vector<std::string>, FileImportAttempt attempt,
                               std::vector<std::shared_ptr<FileImportScopedPick>>) -> QCoro::Task<ImportResult> {
        reading = attempt;
        jobs.acceptQuit();
        co_return ImportResult{};
    });
    const FileImportPick pick = folderPick("Trip");
    ASSERT_TRUE(importFromMenu(jobs, {{pick.path, pick}}));
    ASSERT_TRUE(reading);

    // Written through to the file before the call returned: the next launch reads it even when
    // the process ends at once.
    platform::Preferences relaunched(preferencesFile);
    const std::optional<std::string> stored = relaunched.stringValue(UnfinishedJobs::kAcceptedQuitKey);
    ASSERT_TRUE(stored);
    const std::optional<UnfinishedJobs::QuitReceipt> receipt = UnfinishedJobs::QuitReceipt::decode(*stored);
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->jobID, reading->jobID);
    EXPECT_EQ(receipt->attemptID, reading->attemptID);
    EXPECT_EQ(receipt->stage, FileImportStage::intake);
    EXPECT_EQ(receipt->binding, binding);

    const auto refused = jobs.reserveMenuImport();
    ASSERT_TRUE(std::holds_alternative<UnfinishedJobs::MenuRefusal>(refused));
    EXPECT_EQ(std::get<UnfinishedJobs::MenuRefusal>(refused), UnfinishedJobs::MenuRefusal::quitting);
}

// The library-wide parts the whole-library thumbnail check hands on to, counted.
struct FakeLibrary {
    std::optional<std::vector<int64_t>> ids = std::vector<int64_t>{3, 5, 8};  // none: the inventory fails
    int inventories = 0;
    int cullingStarts = 0;
    int searchResumes = 0;
    std::vector<std::vector<int64_t>> builds{};
    std::function<void()> completion{};

    QCoro::Task<std::optional<std::vector<coreapi::ImageRecord>>> inventory()
    {
        ++inventories;
        if (!ids)
            co_return std::nullopt;
        std::vector<coreapi::ImageRecord> records(ids->size());
        for (size_t i = 0; i < records.size(); ++i)
            records[i].id = (*ids)[i];
        co_return records;
    }
    UnfinishedJobs::LibraryFollowUps followUps()
    {
        return {.loadWholeLibraryRecords = [this] { return inventory(); },
                .startThumbnailBuild = [this](std::vector<coreapi::ImageRecord> records, std::function<void()> done) {
                    builds.emplace_back();
                    for (const coreapi::ImageRecord& record : records)
                        builds.back().push_back(record.id);
                    completion = std::move(done);
                },
                .analysis = {.startCulling = [this] { ++cullingStarts; },
                             .resumeSearchIndex = [this] { ++searchResumes; }}};
    }
};

TEST_F(UnfinishedJobsTest, TheSearchIndexResumesOnceWhileTheSavedJobsCannotBeReadYet)
{
    platform::Preferences preferences(folders.root() / "preferences.json");
    preferences.setString(FileImportThumbnailHandoff::thumbnailVerificationKey(binding), uuidRecordText(QUuid::createUuid()));
    bool failing = true;
    RecordedPauses pauses;
    UnfinishedJobs::Services with = services();
    with.preferences = &preferences;
    with.pause = pauses.pause();
    with.catalogue.openCarryOnJobs = [&failing]() -> QCoro::Task<coreapi::CarryOnJobsResult> {
        coreapi::CarryOnJobsResult open = co_await coreapi::openCarryOnJobs();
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
    ASSERT_TRUE(settle([&] { return pauses.waits.size() >= 4; }));
    EXPECT_EQ(library.searchResumes, 1) << "resumed once, not at every retry";
    EXPECT_TRUE(library.builds.empty()) << "the whole-library check waits for the saved jobs";

    failing = false;
    ASSERT_TRUE(settle([&] { return library.builds.size() == 1; }));
    library.completion();
    ASSERT_TRUE(settle([&] { return library.cullingStarts > 0; }));
    EXPECT_EQ(library.searchResumes, 1);
}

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
    EXPECT_EQ(library.builds[0], (std::vector<int64_t>{3, 5, 8}));
    const std::optional<QUuid> tried = jobs.thumbnailHandoff().currentHandoffTry();
    ASSERT_TRUE(tried);
    EXPECT_EQ(preferences.stringValue(key), uuidRecordText(*tried)) << "the key holds this launch's try";
    EXPECT_TRUE(settle([&] { return !jobs.reservation(); })) << "the library is handed back while the build runs";
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(100)));
    EXPECT_EQ(library.builds.size(), 1u) << "no second check while the build runs";

    library.completion();
    ASSERT_TRUE(settle([&] { return library.cullingStarts > 0; }));
    EXPECT_TRUE(preferences.boolValue("cullingPassPending"));
    EXPECT_FALSE(preferences.value(key).has_value());
    EXPECT_FALSE(jobs.thumbnailHandoff().thumbnailVerificationOwed());
    EXPECT_FALSE(jobs.thumbnailHandoff().owedFollowUps());
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(100)));
    EXPECT_EQ(library.inventories, 1);
    EXPECT_EQ(library.cullingStarts, 1);
    EXPECT_FALSE(jobs.reservation());
}

TEST_F(UnfinishedJobsTest, VersionOneJobsGetOneWholeLibraryCheckTheirCoverageAndCloseWhenFinished)
{
    platform::Preferences preferences(folders.root() / "preferences.json");
    const auto legacyJob = [](const std::string& choice, const std::string& control) {
        const int64_t runId = QCoro::waitFor(coreapi::beginCarryOnJob("file_import", choice, control)).value_or(0);
        EXPECT_GT(runId, 0);
        return runId;
    };
    // Every path settled or forgotten, and one that waits to be chosen again.
    const int64_t finished = legacyJob(R"({"paths":["/old/a","/old/b"],"version":1})",
                                       R"({"forgottenIndices":[1],"settledPaths":["/old/a"],"version":1})");
    const int64_t waiting = legacyJob(R"({"paths":["/old/c"],"version":1})", R"({"settledPaths":[],"version":1})");
    std::vector<std::pair<int64_t, std::string>> closes;
    UnfinishedJobs::Services with = services();
    with.preferences = &preferences;
    with.catalogue.closeRun = [&closes](int64_t runId, std::string outcome, uint64_t total, uint64_t succeeded,
                                        uint64_t skipped, uint64_t failed, std::string summary) {
        closes.emplace_back(runId, summary);
        return coreapi::finishOperationLog(runId, std::move(outcome), total, succeeded, skipped, failed,
                                           std::optional<std::string>(std::move(summary)));
    };
    std::vector<std::string> controls;
    with.catalogue.setCarryOnControl = [&controls](int64_t runId, std::string text) {
        controls.push_back(text);
        return coreapi::setCarryOnControl(runId, std::move(text));
    };
    UnfinishedJobs jobs(with);
    FakeLibrary library;
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    jobs.installItemReader(FakeReader{}.reader());
    jobs.installProcessingRunner([](FileImportStage, FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
        ADD_FAILURE() << "a version 1 job's intake is never a processing turn";
        co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
    });
    jobs.installLibraryFollowUps(library.followUps());
    QCoro::waitFor(launch(&jobs));

    ASSERT_TRUE(settle([&] { return library.builds.size() == 1; }));
    const std::shared_ptr<FileImportCarryOn> reselect = jobs.carryOn(waiting);
    ASSERT_TRUE(reselect);
    EXPECT_EQ(reselect->legacyCoverageCount, 0u);
    EXPECT_EQ(reselect->items[0].state, State::reselect);
    EXPECT_EQ(reselect->items[0].id, legacyItemID(binding, waiting, 0, "/old/c"));
    const std::string key = FileImportThumbnailHandoff::thumbnailVerificationKey(binding);
    ASSERT_TRUE(jobs.thumbnailHandoff().currentHandoffTry());
    EXPECT_EQ(preferences.stringValue(key), uuidRecordText(*jobs.thumbnailHandoff().currentHandoffTry()));

    library.completion();
    ASSERT_TRUE(settle([&] { return !jobs.carryOn(finished) && library.cullingStarts > 0; }));
    EXPECT_EQ(closes, (std::vector<std::pair<int64_t, std::string>>{
                          {finished, "No selected items remain for this File Import."}}));
    EXPECT_FALSE(openJob(finished)) << "the finished job's run is closed";
    EXPECT_TRUE(preferences.boolValue("cullingPassPending"));
    EXPECT_FALSE(preferences.value(key).has_value());

    // The other keeps its run, now covered, and waits for its path to be chosen again.
    const std::string covered = R"({"coveredThrough":0,"settledPaths":[],"version":1})";
    EXPECT_TRUE(settle([&] { return openJob(waiting) && openJob(waiting)->controlJson == covered; }));
    EXPECT_FALSE(reselect->needsProcessing);
    ASSERT_FALSE(jobs.status().waitingItems().empty());
    EXPECT_EQ(jobs.status().waitingItems()[0].message,
              "File Import needs you to choose /old/c again. Choose it with File > Import.");
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(100)));
    EXPECT_EQ(library.builds.size(), 1u) << "one whole-library build";

    // Forgetting the path it waits for is saved in the version 1 form, and the job closes.
    EXPECT_TRUE(QCoro::waitFor(jobs.forget(waiting, reselect->items[0].id)));
    EXPECT_EQ(controls.back(), R"({"coveredThrough":0,"forgottenIndices":[0],"settledPaths":[],"version":1})");
    EXPECT_FALSE(openJob(waiting)) << "its run is closed";
    EXPECT_EQ(closes.size(), 2u);
    EXPECT_EQ(library.builds.size(), 1u) << "forgetting a path owes no new check";
}

TEST_F(UnfinishedJobsTest, AJobConvertedFromVersionOneIsCoveredByTheWholeLibraryCheckAndCloses)
{
    platform::Preferences preferences(folders.root() / "preferences.json");
    const FileImportPick pick = folderPick("a", false);
    FileImportJobControl control = FileImportJobControl::fresh(QUuid::createUuid());
    control.settledItemIDs = {pick.itemID};
    control.legacySelection = FileImportLegacySelection{.binding = binding, .picks = {{0, pick}}, .forgottenIndices = {1}};
    // Begun under the version 1 records, its control since converted.
    const int64_t runId = QCoro::waitFor(coreapi::beginCarryOnJob(
                                             "file_import", R"({"paths":[")" + pick.path + R"(","/old/b"],"version":1})",
                                             R"({"settledPaths":[],"version":1})"))
                              .value_or(0);
    ASSERT_GT(runId, 0);
    ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(runId, encodedJobRecordJSON(control).value())));
    std::vector<std::string> summaries;
    UnfinishedJobs::Services with = services();
    with.preferences = &preferences;
    with.catalogue.closeRun = [&summaries](int64_t id, std::string outcome, uint64_t total, uint64_t succeeded,
                                           uint64_t skipped, uint64_t failed, std::string summary) {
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
    EXPECT_EQ(job->items[1].id, legacyItemID(binding, runId, 1, "/old/b"));
    EXPECT_EQ(job->items[1].state, State::done);
    EXPECT_EQ(job->legacyCoverageCount, 0u);
    ASSERT_TRUE(settle([&] { return library.builds.size() == 1; }));
    library.completion();
    ASSERT_TRUE(settle([&] { return !jobs.carryOn(runId); }));
    EXPECT_EQ(summaries, std::vector<std::string>{"completed: No selected items remain for this File Import."});
    EXPECT_FALSE(openJob(runId));
}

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
    std::atomic<bool> released = false;
    UnfinishedJobs::Services with = services([&released](const FileImportPick&) {
        while (!released)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return UnfinishedJobs::ProbeAnswer{};
    });
    with.preferences = &preferences;
    with.checkingGrace = std::chrono::minutes(1);
    UnfinishedJobs jobs(with);
    FakeLibrary library;
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    jobs.installItemReader(FakeReader{}.reader());
    jobs.installLibraryFollowUps(library.followUps());
    auto launching = launch(&jobs);
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(200)));
    EXPECT_EQ(library.inventories, 0) << "the pick's check is still out";

    released = true;  // the card is not there
    QCoro::waitFor(std::move(launching));
    ASSERT_TRUE(settle([&] { return library.builds.size() == 1; }));
    EXPECT_EQ(jobs.carryOn(runId)->items[0].state, State::missing);
}

TEST_F(UnfinishedJobsTest, AnInventoryThatStaysUnverifiedStopsAfterSixTriesUntilTryAgain)
{
    // Without a version 1 job the stop has a line of its own; with one, the job's line names it.
    for (const bool versionOne : {false, true}) {
        SCOPED_TRACE(versionOne ? "a version 1 job waits" : "a hand-off alone");
        platform::Preferences preferences(folders.root() / (versionOne ? "one.json" : "alone.json"));
        preferences.setString(FileImportThumbnailHandoff::thumbnailVerificationKey(binding),
                              uuidRecordText(QUuid::createUuid()));
        std::optional<int64_t> runId;
        if (versionOne)
            runId = QCoro::waitFor(coreapi::beginCarryOnJob("file_import", R"({"paths":["/old/a"],"version":1})",
                                                            R"({"settledPaths":["/old/a"],"version":1})"));
        UnfinishedJobs::Services with = services();
        with.preferences = &preferences;
        UnfinishedJobs jobs(with);
        jobs.thumbnailHandoff().secondUnit = std::chrono::milliseconds(1);
        FakeLibrary library{.ids = std::nullopt};
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        jobs.installItemReader(FakeReader{}.reader());
        jobs.installLibraryFollowUps(library.followUps());
        QCoro::waitFor(launch(&jobs));

        ASSERT_TRUE(settle([&] { return jobs.thumbnailHandoff().thumbnailCheckStopped(); }));
        QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(100)));
        EXPECT_EQ(library.inventories, 6) << "five retries, then the stop";
        ASSERT_EQ(jobs.status().waitingItems().size(), 1u);
        const FileImportWaitingItem line = jobs.status().waitingItems().back();
        EXPECT_EQ(line.message, versionOne ? "File Import is waiting to finish thumbnails for /old/a. Choose Try Again "
                                             "to continue."
                                           : "Ovelmere could not finish checking your library's thumbnails. Choose "
                                             "Try Again to continue.");
        EXPECT_EQ(line.runID, runId.value_or(0));
        EXPECT_TRUE(line.canTryAgain);
        EXPECT_FALSE(line.canForget);
        EXPECT_TRUE(line.needsPerson);
        EXPECT_FALSE(jobs.reservation());

        library.ids = std::vector<int64_t>{4};
        QCoro::waitFor(jobs.tryAgain(line.runID, QUuid::fromString(QString::fromStdString(line.itemID))));
        ASSERT_TRUE(settle([&] { return library.builds.size() == 1; }));
        EXPECT_FALSE(jobs.thumbnailHandoff().thumbnailCheckStopped());
        EXPECT_TRUE(jobs.status().waitingItems().empty());
        if (runId)
            QCoro::waitFor(coreapi::finishOperationLog(*runId, "cancelled", 0, 0, 0, 0, std::nullopt));
    }
}

// The open jobs, each as a run that has added `count` photos so far.
QCoro::Task<coreapi::CarryOnJobsResult> openJobsThatAdded(uint64_t count)
{
    auto reading = coreapi::openCarryOnJobs();
    coreapi::CarryOnJobsResult open = co_await std::move(reading);
    for (coreapi::CarryOnJob& job : open.jobs)
        job.succeededCount = count;
    co_return open;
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

TEST_F(UnfinishedJobsTest, AnItemsReadPutOffBeforeItBeganEndsItsTryUncounted)
{
    const FileImportPick pick = folderPick("put-off");
    const coreapi::CarryOnJob row = saveJob({pick});
    int putOff = 2;
    UnfinishedJobs::Services with = services();
    with.underDebugger = [] { return false; };
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    FakeReader reads{.itemIDs = {{pick.path, pick.itemID}}};
    std::vector<FileImportTries> ended;
    jobs.installItemReader([&](std::vector<std::string> urls, FileImportAttempt attempt,
                               std::vector<std::shared_ptr<FileImportScopedPick>> held) -> QCoro::Task<ImportResult> {
        if (putOff-- > 0)
            co_return ImportResult{.admissionDeferred = true};
        ended.push_back(decodeJobControl(openJob(row.runId)->controlJson)->intakeTries(pick.itemID).value());
        auto reading = reads.reader()(std::move(urls), attempt, std::move(held));
        co_return co_await std::move(reading);
    });
    std::optional<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
    QCoro::waitFor(launch(&jobs));
    ASSERT_TRUE(settle([&] { return closed.has_value(); })) << jobs.status().shownMessage().value_or("no line");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].triesWithoutProgress, 0) << "the two reads put off by other work did not count";
}

TEST_F(UnfinishedJobsTest, AQuitAcceptedBeforeATrysEndIsWrittenLeavesItsReceiptAndNeitherSettlesNorCounts)
{
    using Kind = FileImportProcessingResult::Kind;
    struct Case {
        const char* name;
        FileImportStage stage;
        bool readInFull;        // an intake read that would settle its item
        bool quitWhileWriting;  // else the quit comes while the try runs
        int64_t counted;
    };
    const std::vector<Case> cases = {
        {"item read in full, quit during the read", FileImportStage::intake, true, false, 0},
        {"item left unfinished, quit during the read", FileImportStage::intake, false, false, 0},
        // The end was decided before the quit came: it stands, and the receipt is left as well.
        {"item left unfinished, quit while its end is written", FileImportStage::intake, false, true, 1},
        {"failed thumbnail stage, quit during the stage", FileImportStage::thumbnail, false, false, 0},
        {"failed thumbnail stage, quit while its end is written", FileImportStage::thumbnail, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileImportPick pick = folderPick(std::string("quit-") + c.name);
        const coreapi::CarryOnJob row = saveJob({pick}, [&](FileImportJobControl& control) {
            if (c.stage != FileImportStage::intake) {
                control.settledItemIDs = {pick.itemID};
                control.stage = c.stage;
            }
        });
        const fs::path preferencesFile = folders.root() / (std::string(c.name) + ".json");
        platform::Preferences preferences(preferencesFile);
        UnfinishedJobs* live = nullptr;
        bool quitAtNextSave = false;
        UnfinishedJobs::Services with = services();
        with.preferences = &preferences;
        with.underDebugger = [] { return false; };
        with.catalogue.openCarryOnJobs = openJobsThatAddedAPhoto;
        with.catalogue.setCarryOnControl = [&](int64_t runId, std::string text) -> QCoro::Task<bool> {
            if (std::exchange(quitAtNextSave, false))
                live->acceptQuit();
            return coreapi::setCarryOnControl(runId, std::move(text));
        };
        UnfinishedJobs jobs(with);
        live = &jobs;
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        std::optional<FileImportAttempt> ran;
        const auto quit = [&](FileImportAttempt attempt) {
            ran = attempt;
            if (c.quitWhileWriting)
                quitAtNextSave = true;
            else
                jobs.acceptQuit();
        };
        FakeReader reads{.itemIDs = {{pick.path, pick.itemID}}};
        if (!c.readInFull)
            reads.unfinished = {pick.path};
        jobs.installItemReader([&](std::vector<std::string> urls, FileImportAttempt attempt,
                                   std::vector<std::shared_ptr<FileImportScopedPick>> held)
                                   -> QCoro::Task<ImportResult> {
            auto reading = reads.reader()(std::move(urls), attempt, std::move(held));
            ImportResult result = co_await std::move(reading);
            quit(attempt);
            co_return result;
        });
        jobs.installProcessingRunner([&](FileImportStage,
                                         FileImportAttempt attempt) -> QCoro::Task<FileImportProcessingResult> {
            quit(attempt);
            co_return FileImportProcessingResult::of(Kind::stationaryFailure);
        });
        QCoro::waitFor(launch(&jobs));
        ASSERT_TRUE(settle([&] { return ran && !quitAtNextSave; }));
        const FileImportStage stage = c.stage;
        const auto ended = [&] {
            const std::optional<FileImportJobControl> saved = decodeJobControl(openJob(row.runId)->controlJson);
            const std::optional<FileImportTries> tries =
                stage == FileImportStage::intake ? saved->intakeTries(pick.itemID) : saved->tries(stage);
            return tries && !tries->running;
        };
        ASSERT_TRUE(settle(ended));

        const std::optional<std::string> stored =
            platform::Preferences(preferencesFile).stringValue(UnfinishedJobs::kAcceptedQuitKey);
        ASSERT_TRUE(stored) << "the receipt reached the disk";
        const UnfinishedJobs::QuitReceipt expected{
            .jobID = ran->jobID, .attemptID = ran->attemptID, .stage = c.stage, .binding = binding};
        EXPECT_EQ(UnfinishedJobs::QuitReceipt::decode(*stored), expected);
        const FileImportJobControl saved = decodeJobControl(openJob(row.runId)->controlJson).value();
        const FileImportTries tries =
            (c.stage == FileImportStage::intake ? saved.intakeTries(pick.itemID) : saved.tries(c.stage)).value();
        EXPECT_EQ(tries.triesWithoutProgress, c.counted);
        EXPECT_EQ(saved.settledItemIDs.contains(pick.itemID), c.stage != FileImportStage::intake)
            << "a pass that a quit may have cut short settles nothing";
        QCoro::waitFor(coreapi::finishOperationLog(row.runId, "completed", 0, 0, 0, 0, std::nullopt));
    }
}

TEST_F(UnfinishedJobsTest, AFailedStageTryCountsOnlyWhenTheStageReportsNoProgress)
{
    struct Case {
        const char* name;
        FileImportTries::Progress reported;
        int64_t counted;
    };
    const std::vector<Case> cases = {
        {"nothing moved", {}, 1},
        {"thumbnails were made", {.coveredThumbnails = 3}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileImportPick pick = folderPick(std::string("stage-") + c.name);
        const coreapi::CarryOnJob row = saveJob({pick}, [&pick](FileImportJobControl& control) {
            control.settledItemIDs = {pick.itemID};
            control.stage = FileImportStage::thumbnail;
        });
        UnfinishedJobs::Services with = services();
        with.catalogue.openCarryOnJobs = openJobsThatAddedAPhoto;
        UnfinishedJobs jobs(with);
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        FakeReader reads;
        jobs.installItemReader(reads.reader());
        int turns = 0;
        jobs.installProcessingRunner([&](FileImportStage,
                                         FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
            ++turns;
            co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::stationaryFailure, c.reported);
        });
        QCoro::waitFor(launch(&jobs));
        ASSERT_TRUE(settle([&] {
            const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
            return job && job->heldProcessingStage == FileImportStage::thumbnail;
        }));
        EXPECT_EQ(turns, 1);
        const FileImportTries tries =
            decodeJobControl(openJob(row.runId)->controlJson)->tries(FileImportStage::thumbnail).value();
        EXPECT_FALSE(tries.running);
        EXPECT_EQ(tries.triesWithoutProgress, c.counted);
        EXPECT_EQ(tries.evidence->best, c.reported) << "the stage's own progress is noted";
        QCoro::waitFor(coreapi::finishOperationLog(row.runId, "completed", 0, 0, 0, 0, std::nullopt));
    }
}

TEST_F(UnfinishedJobsTest, AJobTheTurnCannotMoveIsLookedAtAgainAfterPausesThatDoubleToAMinuteAndStartOverWhenItMoves)
{
    const FileImportPick pick = folderPick("retried");
    const coreapi::CarryOnJob row =
        saveJob({pick}, [&pick](FileImportJobControl& c) { c.settledItemIDs = {pick.itemID}; });
    int spoiledAdvances = 2;  // the move to the thumbnail stage cannot be saved twice
    RecordedPauses pauses;
    UnfinishedJobs::Services with = services();
    with.pause = pauses.pause();
    with.catalogue.openCarryOnJobs = openJobsThatAddedAPhoto;
    with.catalogue.setCarryOnControl = [&](int64_t runId, std::string text) -> QCoro::Task<bool> {
        if (text.find("\"stage\":\"thumbnail\"") != std::string::npos && spoiledAdvances > 0) {
            --spoiledAdvances;
            return []() -> QCoro::Task<bool> { co_return false; }();
        }
        return coreapi::setCarryOnControl(runId, std::move(text));
    };
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    FakeReader reads;
    jobs.installItemReader(reads.reader());
    int putOff = 8;  // the thumbnail stage puts itself off this many times, the library being free
    jobs.installProcessingRunner([&](FileImportStage, FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
        co_return FileImportProcessingResult::of(putOff-- > 0 ? FileImportProcessingResult::Kind::deferred
                                                              : FileImportProcessingResult::Kind::verified);
    });
    std::optional<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
    QCoro::waitFor(launch(&jobs));
    ASSERT_TRUE(settle([&] { return closed.has_value(); })) << pauses.waits.size();
    EXPECT_EQ(*closed, row.runId);
    EXPECT_EQ(pauses.waits, seconds({1, 2, 1, 2, 4, 8, 16, 32, 60, 60}));
}

TEST_F(UnfinishedJobsTest, AJobWhoseSavedStageMovedOnUnderAnotherWriterFollowsIt)
{
    const FileImportPick pick = folderPick("moved-on");
    const coreapi::CarryOnJob row = saveJob({pick}, [&pick](FileImportJobControl& c) {
        c.settledItemIDs = {pick.itemID};
        c.stage = FileImportStage::thumbnail;
    });
    RecordedPauses pauses;
    UnfinishedJobs::Services with = services();
    with.pause = pauses.pause();
    with.catalogue.openCarryOnJobs = openJobsThatAddedAPhoto;
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    FakeReader reads;
    jobs.installItemReader(reads.reader());
    std::vector<FileImportStage> stages;
    jobs.installProcessingRunner([&](FileImportStage stage,
                                     FileImportAttempt attempt) -> QCoro::Task<FileImportProcessingResult> {
        stages.push_back(stage);
        // The culling hand-off is put off once too: its retry starts the series over.
        if (stage != FileImportStage::thumbnail)
            co_return FileImportProcessingResult::of(stages.size() == 2 ? FileImportProcessingResult::Kind::deferred
                                                                        : FileImportProcessingResult::Kind::verified);
        // The thumbnail builder closes the stage and moves the job on, yet the turn is put off.
        auto moving = jobs.updateFileImportControl(attempt, [](FileImportJobControl& c) {
            FileImportTries tries = c.tries(FileImportStage::thumbnail).value();
            tries.finishTry(tries.evidence->best, false);
            c.setTries(tries, FileImportStage::thumbnail);
            c.stage = FileImportStage::cullingHandoff;
        });
        EXPECT_TRUE(co_await std::move(moving));
        co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::deferred);
    });
    std::optional<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
    QCoro::waitFor(launch(&jobs));
    ASSERT_TRUE(settle([&] { return closed.has_value(); })) << stages.size();
    EXPECT_EQ(*closed, row.runId);
    EXPECT_EQ(stages, (std::vector<FileImportStage>{FileImportStage::thumbnail, FileImportStage::cullingHandoff,
                                                    FileImportStage::cullingHandoff}));
    EXPECT_EQ(pauses.waits, seconds({1, 1}));
}

TEST_F(UnfinishedJobsTest, ARunThatAddedNothingByTheEndOfItsIntakeClosesThereWithoutItsStages)
{
    const FileImportPick pick = folderPick("added-nothing");
    const coreapi::CarryOnJob row =
        saveJob({pick}, [&pick](FileImportJobControl& c) { c.settledItemIDs = {pick.itemID}; });
    int reads = 0;
    UnfinishedJobs::Services with = services();
    // The launch read sees a photo added; by the turn the run shows none.
    with.catalogue.openCarryOnJobs = [&reads] { return openJobsThatAdded(reads++ == 0 ? 1 : 0); };
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    FakeReader reader;
    jobs.installItemReader(reader.reader());
    std::vector<FileImportStage> stages;
    jobs.installProcessingRunner([&stages](FileImportStage stage,
                                           FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
        stages.push_back(stage);
        co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
    });
    std::optional<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
    QCoro::waitFor(launch(&jobs));
    ASSERT_TRUE(settle([&] { return closed.has_value(); }));
    EXPECT_EQ(*closed, row.runId);
    EXPECT_TRUE(stages.empty());
}

TEST_F(UnfinishedJobsTest, APausedStageIsLoggedAsANoticeUnlessTheUserQuit)
{
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit" : "running");
        const FileImportPick pick = folderPick(std::string("paused-") + (quit ? "quit" : "running"));
        const coreapi::CarryOnJob row = saveJob({pick}, [&pick](FileImportJobControl& c) {
            c.settledItemIDs = {pick.itemID};
            c.stage = FileImportStage::thumbnail;
        });
        UnfinishedJobs::Services with = services();
        with.catalogue.openCarryOnJobs = openJobsThatAddedAPhoto;
        UnfinishedJobs jobs(with);
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        FakeReader reads;
        jobs.installItemReader(reads.reader());
        jobs.installProcessingRunner([&](FileImportStage,
                                         FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
            if (quit)
                jobs.acceptQuit();
            co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::paused);
        });
        std::vector<platform::LogMessage> logged;
        const platform::ScopedLogCapture capture([&logged](const platform::LogMessage& message) {
            if (message.text.find("paused") != std::string::npos)
                logged.push_back(message);
        });
        QCoro::waitFor(launch(&jobs));
        ASSERT_TRUE(settle([&] {
            const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
            return job && job->processingPaused;
        }));
        if (quit) {
            EXPECT_TRUE(logged.empty());
        } else {
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_EQ(logged[0].level, platform::LogLevel::notice);
            EXPECT_EQ(logged[0].category, "Scan");
            EXPECT_EQ(logged[0].text,
                      "File Import job " + std::to_string(row.runId) +
                          ": its thumbnail work was paused. It waits for Try Again or the next opening.");
        }
        QCoro::waitFor(coreapi::finishOperationLog(row.runId, "completed", 0, 0, 0, 0, std::nullopt));
    }
}

TEST(FileImportCarryOnStatusTest, ADismissedLineStaysHiddenUntilItsMessageChanges)
{
    FileImportCarryOnStatus status;
    const FileImportWaitingItem a{.runID = 1, .itemID = "A", .message = "waiting for A"};
    const FileImportWaitingItem b{.runID = 1, .itemID = "B", .message = "waiting for B"};
    status.setWaitingItems({a, b});
    EXPECT_EQ(status.shownMessage(), "waiting for A");
    status.dismissShownLine();
    EXPECT_EQ(status.shownMessage(), "waiting for B");
    FileImportWaitingItem changed = a;
    changed.message = "stopped at A";
    status.setWaitingItems({changed, b});
    EXPECT_EQ(status.shownMessage(), "stopped at A");
    status.setTransientNotice("A notice.", true);
    EXPECT_EQ(status.shownMessage(), "A notice.");
    status.dismissShownLine();
    EXPECT_FALSE(status.noticeAnswersClick());
    EXPECT_EQ(status.shownMessage(), "stopped at A");
}

TEST(FileImportCarryOnStatusTest, TheLibraryIsHeldBetweenReadsOfAPassThatCarriesOnByItself)
{
    FileImportCarryOnStatus status;
    status.setCarryingOnByItself(true, true);
    EXPECT_TRUE(status.holdsLibraryBetweenPasses());
    EXPECT_FALSE(status.stageInFlight());
    status.setPassInFlight(true, true);
    EXPECT_FALSE(status.holdsLibraryBetweenPasses());
    EXPECT_TRUE(status.passIsFromEarlierOpening());
    status.setPassInFlight(false, true);
    EXPECT_TRUE(status.holdsLibraryBetweenPasses());
    EXPECT_FALSE(status.passIsFromEarlierOpening());

    // A stage in flight holds nothing between reads; a pass that stopped holds nothing at all.
    status.setCarryingOnByItself(true, false);
    EXPECT_TRUE(status.stageInFlight());
    status.setPassInFlight(false, false);
    EXPECT_FALSE(status.holdsLibraryBetweenPasses());
    status.setCarryingOnByItself(false, true);
    EXPECT_FALSE(status.holdsLibraryBetweenPasses());
    EXPECT_FALSE(status.stageInFlight());
    status.setPassInFlight(false, false);
    EXPECT_FALSE(status.holdsLibraryBetweenPasses());
}

// Probes counted by item id; a pick in `opens` answers ready, the others unavailable, and a pick
// in `gated` waits until it is let go. Every probe must be let go before the probes go:
// `Release` does it at the end of a scope and waits until none is inside.
struct GatedProbes {
    std::mutex lock;
    std::condition_variable changed;
    std::set<QUuid> gated{};
    std::set<QUuid> opens{};
    std::map<QUuid, int> asked{};
    int inside = 0;

    UnfinishedJobs::PickProbe probe()
    {
        return [this](const FileImportPick& pick) {
            std::unique_lock guard(lock);
            ++asked[pick.itemID];
            ++inside;
            changed.wait(guard, [&] { return !gated.contains(pick.itemID); });
            const bool opened = opens.contains(pick.itemID);
            --inside;
            changed.notify_all();
            return UnfinishedJobs::ProbeAnswer{.result = opened ? FileImportProbeResult::ready
                                                                : FileImportProbeResult::unavailable};
        };
    }
    int askedFor(const QUuid& id)
    {
        const std::lock_guard guard(lock);
        return asked[id];
    }
    void letGo(const QUuid& id)
    {
        {
            const std::lock_guard guard(lock);
            gated.erase(id);
        }
        changed.notify_all();
    }
    struct Release {
        GatedProbes& probes;
        ~Release()
        {
            std::unique_lock guard(probes.lock);
            probes.gated.clear();
            probes.changed.notify_all();
            probes.changed.wait(guard, [this] { return probes.inside == 0; });
        }
    };
};

// Services whose probes of newly chosen picks may take their time on a loaded machine.
UnfinishedJobs::Services unhurried(UnfinishedJobs::Services with)
{
    with.userCheckDeadline = std::chrono::minutes(1);
    return with;
}

// The pick a capture makes of the same place anew: a new item id, identities recorded.
FileImportPick capturedAgain(FileImportPick pick)
{
    pick.itemID = QUuid::createUuid();
    pick.volumeIdentity = pick.volumeIdentity.value_or("volume");
    pick.itemIdentity = pick.itemIdentity.value_or("captured");
    return pick;
}

TEST_F(UnfinishedJobsTest, ANewlyChosenPickIsTakenOnlyWhereTheItemsStateAllowsIt)
{
    enum class Chosen { sameTarget, otherItem, otherVolume };
    struct Case {
        const char* name;
        State state;
        bool knowsItself;  // the item's pick has its item identity
        bool knowsVolume;  // and its volume identity
        Chosen chosen;
        bool taken;
    };
    const Case cases[] = {
        {"ready", State::ready, true, true, Chosen::sameTarget, false},
        {"reading", State::reading, true, true, Chosen::sameTarget, false},
        {"deferred", State::deferred, true, true, Chosen::sameTarget, false},
        {"failed", State::failed, true, true, Chosen::sameTarget, false},
        {"done", State::done, true, true, Chosen::sameTarget, false},
        {"editing", State::editing, true, true, Chosen::sameTarget, false},
        {"held, knowing its place", State::held, true, true, Chosen::sameTarget, false},
        {"held, without its item identity", State::held, false, true, Chosen::sameTarget, true},
        {"missing, the same target", State::missing, true, true, Chosen::sameTarget, true},
        {"missing, another item of its volume", State::missing, true, true, Chosen::otherItem, false},
        {"checking, the same target", State::checking, true, true, Chosen::sameTarget, true},
        {"checking, another item of its volume", State::checking, true, true, Chosen::otherItem, false},
        {"unverified, another item of its volume", State::unverified, true, true, Chosen::otherItem, true},
        {"to choose again, on another volume", State::reselect, true, true, Chosen::otherVolume, false},
        {"to choose again, its volume unknown", State::reselect, true, false, Chosen::otherVolume, true},
    };
    std::vector<FileImportPick> picks;
    std::vector<FileImportPick> chosen;
    GatedProbes probes;
    for (const Case& c : cases) {
        FileImportPick pick = folderPick(std::string("item ") + c.name, false);
        if (!c.knowsItself)
            pick.itemIdentity.reset();
        if (!c.knowsVolume)
            pick.volumeIdentity.reset();
        FileImportPick again = capturedAgain(pick);
        if (c.chosen == Chosen::otherItem)
            again.itemIdentity = "another folder";
        if (c.chosen == Chosen::otherVolume)
            again.volumeIdentity = "another volume";
        probes.opens.insert(again.itemID);
        picks.push_back(pick);
        chosen.push_back(again);
    }
    const coreapi::CarryOnJob row = saveJob(picks);
    UnfinishedJobs jobs(unhurried(services(probes.probe())));
    const GatedProbes::Release release{probes};
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    ASSERT_TRUE(settle([&] {
        return std::none_of(job->items.begin(), job->items.end(),
                            [](const FileImportCarryOn::Item& item) { return item.state == State::checking; });
    }));
    for (size_t i = 0; i < std::size(cases); ++i)
        job->items[i].state = cases[i].state;

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string before = openJob(row.runId)->controlJson;
        EXPECT_EQ(QCoro::waitFor(jobs.recheckItem(row.runId, picks[i].itemID, chosen[i])), c.taken);
        const FileImportCarryOn::Item& item = job->items[i];
        const FileImportJobControl saved = decodeJobControl(openJob(row.runId)->controlJson).value();
        EXPECT_EQ(item.id, picks[i].itemID) << "a current job knows the item by its first id";
        EXPECT_FALSE(item.editingFrom);
        if (c.taken) {
            ASSERT_TRUE(saved.reselectedPicks && saved.reselectedPicks->contains(picks[i].itemID));
            EXPECT_EQ(saved.reselectedPicks->at(picks[i].itemID), chosen[i]);
            EXPECT_EQ(item.pick, chosen[i]);
            EXPECT_EQ(item.path, chosen[i].path);
            EXPECT_TRUE(item.state == State::checking || item.state == State::ready);
        } else {
            EXPECT_EQ(openJob(row.runId)->controlJson, before) << "a refusal writes nothing";
            EXPECT_EQ(item.state, c.state);
            EXPECT_EQ(item.pick, picks[i]);
        }
    }
}

TEST_F(UnfinishedJobsTest, ChoosingAgainThePickAlreadyRecordedTakesItWithoutWriting)
{
    const FileImportPick chosen = folderPick("card", false);
    FileImportPick recorded = capturedAgain(chosen);
    recorded.volumeRoot = "/media/card";
    const coreapi::CarryOnJob row = saveJob({chosen}, [&](FileImportJobControl& control) {
        control.reselectedPicks = std::map<QUuid, FileImportPick>{{chosen.itemID, recorded}};
    });
    GatedProbes probes;
    int writes = 0;
    UnfinishedJobs::Services with = unhurried(services(probes.probe()));
    with.catalogue.setCarryOnControl = [&writes](int64_t runId, std::string text) {
        ++writes;
        return coreapi::setCarryOnControl(runId, std::move(text));
    };
    UnfinishedJobs jobs(with);
    const GatedProbes::Release release{probes};
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    // The launch reads the item at the pick recorded for it.
    EXPECT_EQ(job->items[0].id, chosen.itemID);
    EXPECT_EQ(job->items[0].pick, recorded);
    ASSERT_TRUE(settle([&] { return job->items[0].state == State::missing; }));

    {
        const std::lock_guard guard(probes.lock);
        probes.opens.insert(recorded.itemID);  // the card is back
    }
    const std::string before = openJob(row.runId)->controlJson;
    EXPECT_TRUE(QCoro::waitFor(jobs.recheckItem(row.runId, chosen.itemID, recorded)));
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(openJob(row.runId)->controlJson, before);
    EXPECT_TRUE(settle([&] { return job->items[0].state == State::ready; }));
}

TEST_F(UnfinishedJobsTest, AnItemBeingCheckedShowsMissingWhileItsNewPickIsTriedAndIsCheckedAnewWhenRefused)
{
    const FileImportPick pick = folderPick("share", false);
    // Chosen where the share is mounted now: a probe of the old place, whose drive hangs, does
    // not hold it up.
    FileImportPick again = capturedAgain(pick);
    again.path = (folders.root() / "share mounted again").string();
    const coreapi::CarryOnJob row = saveJob({pick});
    GatedProbes probes;
    probes.gated = {pick.itemID, again.itemID};
    UnfinishedJobs jobs(unhurried(services(probes.probe())));
    const GatedProbes::Release release{probes};
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    ASSERT_TRUE(settle([&] { return probes.askedFor(pick.itemID) == 1; }));
    ASSERT_EQ(job->items[0].state, State::checking);
    const uint64_t firstCheck = job->items[0].ticket;
    const std::string before = openJob(row.runId)->controlJson;

    auto rechecking = jobs.recheckItem(row.runId, pick.itemID, again);
    ASSERT_TRUE(settle([&] { return probes.askedFor(again.itemID) == 1; }));
    EXPECT_EQ(job->items[0].state, State::editing);
    EXPECT_EQ(job->items[0].editingFrom, State::missing);
    ASSERT_EQ(jobs.status().waitingItems().size(), 1u);
    EXPECT_EQ(jobs.status().waitingItems()[0].message, "File Import is waiting for share (" + pick.path + ").");

    probes.letGo(again.itemID);  // the new pick cannot be opened
    EXPECT_FALSE(QCoro::waitFor(std::move(rechecking)));
    EXPECT_EQ(job->items[0].state, State::checking);
    EXPECT_FALSE(job->items[0].editingFrom);
    EXPECT_EQ(job->items[0].pick, pick);
    EXPECT_NE(job->items[0].ticket, firstCheck) << "the first check's answer no longer counts";

    // The first check answers late and is dropped; the new check looks again.
    probes.letGo(pick.itemID);
    ASSERT_TRUE(settle([&] { return probes.askedFor(pick.itemID) == 2 && job->items[0].state == State::missing; }));
    EXPECT_EQ(openJob(row.runId)->controlJson, before);
}

TEST_F(UnfinishedJobsTest, AQuitAcceptedWhileTheNewPickIsTriedLeavesTheJobAndItemAsTheyWere)
{
    const FileImportPick pick = folderPick("card", false);
    const FileImportPick again = capturedAgain(pick);
    const coreapi::CarryOnJob row = saveJob({pick});
    GatedProbes probes;
    probes.opens = {again.itemID};
    probes.gated = {again.itemID};
    UnfinishedJobs jobs(unhurried(services(probes.probe())));
    const GatedProbes::Release release{probes};
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    ASSERT_TRUE(settle([&] { return job->items[0].state == State::missing; }));
    const std::string before = openJob(row.runId)->controlJson;

    auto rechecking = jobs.recheckItem(row.runId, pick.itemID, again);
    ASSERT_TRUE(settle([&] { return probes.askedFor(again.itemID) == 1; }));
    jobs.acceptQuit();
    probes.letGo(again.itemID);  // it opens, but too late
    EXPECT_FALSE(QCoro::waitFor(std::move(rechecking)));
    EXPECT_EQ(job->items[0].state, State::missing);
    EXPECT_EQ(job->items[0].pick, pick);
    EXPECT_EQ(openJob(row.runId)->controlJson, before);
}

TEST_F(UnfinishedJobsTest, ANewPickThatDoesNotOpenInTimeIsRefused)
{
    const FileImportPick pick = folderPick("share", false);
    const FileImportPick again = capturedAgain(pick);
    const coreapi::CarryOnJob row = saveJob({pick});
    GatedProbes probes;
    probes.opens = {again.itemID};
    probes.gated = {again.itemID};  // a drive that does not answer
    UnfinishedJobs::Services with = services(probes.probe());
    with.userCheckDeadline = std::chrono::milliseconds(50);
    UnfinishedJobs jobs(with);
    const GatedProbes::Release release{probes};
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    ASSERT_TRUE(settle([&] { return job->items[0].state == State::missing; }));
    const std::string before = openJob(row.runId)->controlJson;

    EXPECT_FALSE(QCoro::waitFor(jobs.recheckItem(row.runId, pick.itemID, again)));
    EXPECT_EQ(job->items[0].state, State::missing);
    EXPECT_EQ(job->items[0].pick, pick);
    EXPECT_EQ(openJob(row.runId)->controlJson, before);
}

TEST_F(UnfinishedJobsTest, AFolderOfAVersionOneJobChosenAgainIsRecordedImportedAndReadBackAtItsNewPick)
{
    const fs::path trip = folders.root() / "Trip";
    fs::create_directories(trip);
    const std::string choiceText = R"({"paths":[")" + trip.string() + R"(","/old/gone"],"version":1})";
    const int64_t runId =
        QCoro::waitFor(coreapi::beginCarryOnJob("file_import", choiceText, R"({"settledPaths":[],"version":1})"))
            .value_or(0);
    ASSERT_GT(runId, 0);
    // The folder as File > Import captures it now, on the drive it is on today.
    FileImportPick chosen = testing::withIdentities(testing::folderPick(trip));
    chosen.volumeIdentity = "today's drive";
    // The pass names its root by the pick it holds.
    FakeReader reads{.itemIDs = {{chosen.path, chosen.itemID}}};
    {
        UnfinishedJobs jobs(unhurried(services()));
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        jobs.installItemReader(reads.reader());
        QCoro::waitFor(launch(&jobs));
        const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(runId);
        ASSERT_TRUE(job);
        ASSERT_EQ(job->items[0].state, State::reselect);

        const std::optional<UnfinishedJobs::MenuImportOutcome> outcome = importFromMenu(jobs, {{chosen.path, chosen}});
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->refusal, std::nullopt);
        EXPECT_EQ(outcome->reselected, 1);
        EXPECT_TRUE(outcome->notReselected.empty());
        EXPECT_FALSE(outcome->result) << "no new job is begun for it";

        // The job is converted: a current control in intake holding the pick for the folder's
        // place among the paths; the version 1 choice stays as it was.
        const coreapi::CarryOnJob saved = openJob(runId).value();
        EXPECT_EQ(saved.choiceJson, choiceText);
        const FileImportJobControl control = decodeJobControl(saved.controlJson).value();
        EXPECT_EQ(control.version, 2);
        EXPECT_EQ(control.stage, FileImportStage::intake);
        ASSERT_TRUE(control.legacySelection);
        EXPECT_EQ(control.legacySelection->picks, (std::map<int64_t, FileImportPick>{{0, chosen}}));
        EXPECT_EQ(control.legacySelection->binding, binding);
        EXPECT_EQ(job->items[0].id, chosen.itemID);

        ASSERT_TRUE(settle([&] { return job->items[0].state == State::done && !jobs.isCarryingOn(); }));
        ASSERT_EQ(reads.calls.size(), 1u);
        EXPECT_EQ(reads.calls[0], std::vector<std::string>{trip.string()});
        EXPECT_TRUE(decodeJobControl(openJob(runId)->controlJson)->settledItemIDs.contains(chosen.itemID));
    }

    // The next launch reads the folder at its new pick, imported; the other path still waits.
    UnfinishedJobs relaunched(services([](const FileImportPick&) { return UnfinishedJobs::ProbeAnswer{}; }));
    QCoro::waitFor(relaunched.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = relaunched.carryOn(runId);
    ASSERT_TRUE(job);
    ASSERT_EQ(job->items.size(), 2u);
    EXPECT_EQ(job->items[0].id, chosen.itemID);
    EXPECT_EQ(job->items[0].pick, chosen);
    EXPECT_EQ(job->items[0].state, State::done);
    EXPECT_EQ(job->items[1].state, State::reselect);
}

TEST_F(UnfinishedJobsTest, AConvertedJobRecordsTheNewPickAtThePathsPlaceAndKnowsTheItemByIt)
{
    const FileImportPick pick = folderPick("card", false);
    const FileImportPick again = capturedAgain(pick);
    FileImportJobControl control = FileImportJobControl::fresh(QUuid::createUuid());
    control.legacySelection = FileImportLegacySelection{.binding = binding, .picks = {{0, pick}}};
    control.triesByStage.clear();
    control.intakeItemID = pick.itemID;
    control.intakeTriesByItem = {{uuidRecordText(pick.itemID),
                                  FileImportTries{.triesWithoutProgress = 1, .evidence = FileImportTries::StageEvidence{}}}};
    const std::string choiceText = R"({"paths":[")" + pick.path + R"(","/old/b"],"version":1})";
    const int64_t runId =
        QCoro::waitFor(coreapi::beginCarryOnJob("file_import", choiceText, R"({"settledPaths":[],"version":1})"))
            .value_or(0);
    ASSERT_GT(runId, 0);
    control.intakeTriesByItem->begin()->second.runId = runId;
    ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(runId, encodedJobRecordJSON(control).value())));
    ASSERT_TRUE(decodeSavedJob(*openJob(runId)));
    GatedProbes probes;
    probes.opens = {again.itemID};
    UnfinishedJobs jobs(unhurried(services(probes.probe())));
    const GatedProbes::Release release{probes};
    QCoro::waitFor(jobs.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(runId);
    ASSERT_TRUE(job);
    ASSERT_TRUE(settle([&] { return job->items[0].state == State::missing; }));

    EXPECT_TRUE(QCoro::waitFor(jobs.recheckItem(runId, pick.itemID, again)));
    const coreapi::CarryOnJob saved = openJob(runId).value();
    EXPECT_EQ(saved.choiceJson, choiceText);
    const FileImportJobControl now = decodeJobControl(saved.controlJson).value();
    EXPECT_EQ(now.legacySelection->picks, (std::map<int64_t, FileImportPick>{{0, again}}));
    EXPECT_FALSE(now.intakeItemID) << "the tries of the replaced pick go with it";
    EXPECT_FALSE(now.intakeTries(pick.itemID));
    EXPECT_EQ(job->items[0].id, again.itemID);
    EXPECT_EQ(job->items[0].pick, again);
    EXPECT_EQ(job->items[0].ordinal, 0);
}

TEST_F(UnfinishedJobsTest, AFolderWaitingToBeChosenAgainIsTakenFromTheMenuImportedAtItsNewPickAndReadThereLater)
{
    // Its pick was made on a drive whose identity is not known, so it waits to be chosen again;
    // the other folder's drive is away and keeps the job open.
    FileImportPick waiting = testing::folderPick(folders.root() / "Trip");
    fs::create_directories(waiting.path);
    waiting.volumeRoot = "/media/old card";
    const FileImportPick away = folderPick("away", false);
    const coreapi::CarryOnJob row = saveJob({waiting, away});
    FileImportPick chosen = testing::withIdentities(testing::folderPick(waiting.path));
    chosen.volumeIdentity = "today's drive";
    FakeReader reads{.itemIDs = {{chosen.path, chosen.itemID}}};  // the pass names its root by the pick it holds
    {
        UnfinishedJobs jobs(unhurried(services()));
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        jobs.installItemReader(reads.reader());
        QCoro::waitFor(launch(&jobs));
        const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
        ASSERT_TRUE(job);
        ASSERT_TRUE(settle([&] { return job->items[1].state == State::missing; }));
        ASSERT_EQ(job->items[0].state, State::reselect);

        const std::optional<UnfinishedJobs::MenuImportOutcome> outcome = importFromMenu(jobs, {{chosen.path, chosen}});
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->reselected, 1);
        EXPECT_TRUE(outcome->notReselected.empty());
        EXPECT_FALSE(outcome->result);
        const FileImportJobControl control = decodeJobControl(openJob(row.runId)->controlJson).value();
        ASSERT_TRUE(control.reselectedPicks);
        EXPECT_EQ(*control.reselectedPicks, (std::map<QUuid, FileImportPick>{{waiting.itemID, chosen}}));

        ASSERT_TRUE(settle([&] { return job->items[0].state == State::done && !jobs.isCarryingOn(); }))
            << int(job->items[0].state);
        ASSERT_EQ(reads.calls.size(), 1u);
        EXPECT_EQ(reads.calls[0], std::vector<std::string>{chosen.path});
        EXPECT_TRUE(decodeJobControl(openJob(row.runId)->controlJson)->settledItemIDs.contains(waiting.itemID))
            << "settled under the id the job knows the item by";
    }

    UnfinishedJobs relaunched(services([](const FileImportPick&) { return UnfinishedJobs::ProbeAnswer{}; }));
    QCoro::waitFor(relaunched.resumeAtLaunch(true));
    const std::shared_ptr<FileImportCarryOn> job = relaunched.carryOn(row.runId);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->items[0].id, waiting.itemID);
    EXPECT_EQ(job->items[0].pick, chosen);
    EXPECT_EQ(job->items[0].state, State::done);
}

}  // namespace
}  // namespace ovelmere
