#include "app/fileimport/unfinished/UnfinishedJobs.h"

#include "app/fileimport/unfinished/tests/UnfinishedJobsFixture.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

using namespace unfinishedjobstest;

// A job waiting at its culling hand-over, its photos handed over by the thumbnail stage, goes back
// to its intake when an item comes back, under a new culling request. That request's photos are
// handed over by a hand-over stage of their own: what the earlier request handed over does not
// stand for them, though the run is the same.
TEST_F(UnfinishedJobsTest, AnItemThatComesBackWhileItsJobWaitsToHandOverGetsAHandOverOfItsOwn)
{
    using Stages = std::vector<FileImportStage>;
    const FileImportPick read = folderPick("read");
    const FileImportPick late = folderPick("late");
    const fs::path away = folders.root() / "late-away";
    fs::rename(late.path, away);
    const coreapi::CarryOnJob row =
        saveJob({read, late}, [&read](FileImportJobControl& c) { c.settledItemIDs = {read.itemID}; });
    const auto savedRequest = [&] { return decodeJobControl(openJob(row.runId)->controlJson)->cullingRequestID; };
    const QUuid firstRequest = savedRequest();
    platform::Preferences preferences(folders.root() / "preferences.json");
    FakeReader reads{.itemIDs = {{late.path, late.itemID}}};
    UnfinishedJobs::Services with = services();
    with.preferences = &preferences;
    RecordedPauses pauses;
    with.pause = pauses.pause();
    with.catalogue.openCarryOnJobs = openJobsThatAddedAPhoto;
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    jobs.installItemReader(reads.reader());
    Stages turns;
    std::vector<QUuid> handedOver;  // the culling request of each hand-over stage that ran
    jobs.installProcessingRunner([&](FileImportStage stage,
                                     FileImportAttempt attempt) -> QCoro::Task<FileImportProcessingResult> {
        turns.push_back(stage);
        if (stage == FileImportStage::cullingHandoff) {
            handedOver.push_back(attempt.cullingRequestID);
            co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
        }
        // The first thumbnails start a build that stays owed, so the job waits at its hand-over.
        preferences.setBool("thumbnailBuildInProgress", true);
        if (turns.size() == 1)
            co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
        // The late item's thumbnails are made and the builder moves the saved job on, but culling
        // does not take the hand-over: the turn ends unfinished and the job follows the saved stage.
        EXPECT_TRUE(co_await moveSavedJobToHandOver(jobs, attempt));
        co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::deferred);
    });
    std::optional<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
    QCoro::waitFor(launch(&jobs));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    const auto waitsToHandOver = [&] {
        return job->processingStage == FileImportStage::cullingHandoff && !job->processingTurnInFlight &&
               job->needsProcessing &&
               decodeJobControl(openJob(row.runId)->controlJson)->stage == FileImportStage::cullingHandoff;
    };
    ASSERT_TRUE(settle([&] { return turns.size() == 1 && waitsToHandOver(); })) << turns.size();
    EXPECT_EQ(savedRequest(), firstRequest);

    fs::rename(away, late.path);
    QCoro::waitFor(jobs.tryAgain(row.runId, late.itemID));
    ASSERT_TRUE(settle([&] { return turns.size() == 2 && waitsToHandOver(); })) << turns.size();
    EXPECT_EQ(reads.calls, std::vector<std::vector<std::string>>{{late.path}});
    const QUuid secondRequest = savedRequest();
    EXPECT_NE(secondRequest, firstRequest) << "the read took the job back to its intake";
    EXPECT_FALSE(closed);
    EXPECT_TRUE(handedOver.empty()) << "no hand-over while the thumbnails are owed";

    preferences.setBool("thumbnailBuildInProgress", false);
    ASSERT_TRUE(settle([&] { return closed.has_value(); })) << turns.size();
    EXPECT_EQ(turns, (Stages{FileImportStage::thumbnail, FileImportStage::thumbnail, FileImportStage::cullingHandoff}));
    EXPECT_EQ(handedOver, std::vector<QUuid>{secondRequest});
}

// A job that reached its culling hand-over closes there only while the saved job is still at it:
// one an item took back to its intake is not due, and says nothing; a saved job that cannot be
// read is a close not confirmed, logged, and the job stays to close at the next opening.
TEST_F(UnfinishedJobsTest, AHandOverThatFindsTheSavedJobElsewhereIsNotDueWhileAnUnreadableOneIsLogged)
{
    struct Case {
        const char* name;
        bool unreadable;  // else the saved job is back at its intake
        bool logged;
    };
    const Case cases[] = {
        {"back at its intake", false, false},
        {"cannot be read", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileImportPick pick = folderPick(std::string("handed over ") + c.name);
        const coreapi::CarryOnJob row = saveSettledJob({pick}, FileImportStage::cullingHandoff);
        UnfinishedJobs::Services with = services();
        // Counted from the write that ends the hand-over's try: its read-back, then the close's read.
        int readsAfterTheTry = -1;
        with.catalogue.setCarryOnControl = [&readsAfterTheTry, runId = row.runId](int64_t id, std::string text) {
            const std::optional<FileImportJobControl> control = decodeJobControl(text);
            const std::optional<FileImportTries> tries =
                control ? control->tries(FileImportStage::cullingHandoff) : std::nullopt;
            if (id == runId && tries && !tries->running && readsAfterTheTry < 0)
                readsAfterTheTry = 0;
            return coreapi::setCarryOnControl(id, std::move(text));
        };
        with.catalogue.openCarryOnJobs = [&readsAfterTheTry, &c,
                                          runId = row.runId]() -> QCoro::Task<coreapi::CarryOnJobsResult> {
            auto reading = openJobsThatAddedAPhoto();
            coreapi::CarryOnJobsResult open = co_await std::move(reading);
            if (readsAfterTheTry < 0 || ++readsAfterTheTry != 2)
                co_return open;
            if (c.unreadable)
                co_return coreapi::CarryOnJobsResult{};
            for (coreapi::CarryOnJob& job : open.jobs)
                if (job.runId == runId) {
                    FileImportJobControl control = decodeJobControl(job.controlJson).value();
                    control.stage = FileImportStage::intake;
                    job.controlJson = encodedJobRecordJSON(control).value();
                }
            co_return open;
        };
        UnfinishedJobs jobs(with);
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        FakeReader reads;
        jobs.installItemReader(reads.reader());
        int turns = 0;
        installCountingRunner(jobs, turns);
        std::vector<platform::LogMessage> logged;
        const platform::ScopedLogCapture capture([&logged](const platform::LogMessage& message) {
            if (message.text.find("could not close job") != std::string::npos)
                logged.push_back(message);
        });
        bool closed = false;
        QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&closed] { closed = true; });
        QCoro::waitFor(launch(&jobs));
        const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
        ASSERT_TRUE(job);
        ASSERT_TRUE(settle([&] { return readsAfterTheTry >= 2 && !job->processingTurnInFlight; }));
        EXPECT_EQ(turns, 1);
        EXPECT_FALSE(closed);
        EXPECT_EQ(jobs.carryOn(row.runId), job) << "the job stays registered";
        if (c.logged) {
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_EQ(logged[0].level, platform::LogLevel::error);
            EXPECT_EQ(logged[0].text, "File Import could not close job " + std::to_string(row.runId) +
                                          " after its photos were handed to Intelligent Culling. It closes at the "
                                          "next opening.");
        } else {
            EXPECT_TRUE(logged.empty());
        }
        QCoro::waitFor(coreapi::finishOperationLog(row.runId, "completed", 0, 0, 0, 0, std::nullopt));
    }
}

}  // namespace
}  // namespace ovelmere
