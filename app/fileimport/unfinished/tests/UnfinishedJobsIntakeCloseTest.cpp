#include "app/fileimport/unfinished/UnfinishedJobs.h"

#include "app/fileimport/unfinished/tests/UnfinishedJobsFixture.h"

namespace ovelmere {
namespace {

using namespace unfinishedjobstest;

// A job whose last item is forgotten at its intake stays open when its run added photos or its
// saved job has moved past the intake. It then asks for processing, unless it is held, waits for
// the library or a drive, or a turn of it is running: those see to the job themselves.
TEST_F(UnfinishedJobsTest, AnIntakeThatStaysOpenAsksForProcessingOnlyWhenNothingElseHoldsTheJob)
{
    struct Case {
        const char* name;
        uint64_t added;    // photos the run added
        bool stageMoved;   // the saved job is at its thumbnail stage, the carry-on still at intake
        bool held = false;
        bool waitsForRelease = false;
        bool waitsForReconnect = false;
        bool turnInFlight = false;
        bool asks;
    };
    const Case cases[] = {
        {.name = "photos added", .added = 1, .stageMoved = false, .asks = true},
        {.name = "photos added, held", .added = 1, .stageMoved = false, .held = true, .asks = false},
        {.name = "photos added, waits for the library", .added = 1, .stageMoved = false, .waitsForRelease = true,
         .asks = false},
        {.name = "photos added, waits for a drive", .added = 1, .stageMoved = false, .waitsForReconnect = true,
         .asks = false},
        {.name = "photos added, a turn running", .added = 1, .stageMoved = false, .turnInFlight = true, .asks = false},
        {.name = "saved job moved on", .added = 0, .stageMoved = true, .asks = true},
        {.name = "saved job moved on, waits for a drive", .added = 0, .stageMoved = true, .waitsForReconnect = true,
         .asks = false},
    };
    int way = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "intake " + std::to_string(way++);
        const FileImportPick kept = folderPick(name + " kept");
        const FileImportPick dropped = folderPick(name + " dropped", false);
        const coreapi::CarryOnJob row =
            saveJob({kept, dropped}, [&kept](FileImportJobControl& control) { control.settledItemIDs = {kept.itemID}; });
        UnfinishedJobs::Services with = services();
        const uint64_t added = c.added;
        with.catalogue.openCarryOnJobs = [added] { return openJobsThatAdded(added); };
        UnfinishedJobs jobs(with);
        QCoro::waitFor(jobs.resumeAtLaunch(true));
        const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
        ASSERT_TRUE(job);
        ASSERT_TRUE(settle([&] { return job->items[1].state == State::missing; }));
        ASSERT_EQ(job->processingStage, FileImportStage::intake);
        if (c.stageMoved) {
            FileImportJobControl control = decodeJobControl(openJob(row.runId)->controlJson).value();
            control.stage = FileImportStage::thumbnail;
            ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(row.runId, encodedJobRecordJSON(control).value())));
        }
        job->needsProcessing = false;
        if (c.held)
            job->heldProcessingStage = FileImportStage::thumbnail;
        job->waitsForProcessingRelease = c.waitsForRelease;
        job->waitsForProcessingReconnect = c.waitsForReconnect;
        job->processingTurnInFlight = c.turnInFlight;
        bool closed = false;
        QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&closed] { closed = true; });

        EXPECT_TRUE(QCoro::waitFor(jobs.forget(row.runId, dropped.itemID)));
        EXPECT_FALSE(closed) << "the run stays open";
        EXPECT_EQ(jobs.carryOn(row.runId), job);
        EXPECT_EQ(job->needsProcessing, c.asks);
        QCoro::waitFor(coreapi::finishOperationLog(row.runId, "completed", 0, 0, 0, 0, std::nullopt));
    }
}

}  // namespace
}  // namespace ovelmere
