#include "app/fileimport/unfinished/UnfinishedJobs.h"

#include "app/fileimport/unfinished/tests/UnfinishedJobsFixture.h"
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

}  // namespace
}  // namespace ovelmere
