/*
 * Checks that model runs sharing one EditorMLLane go one at a time in arrival order, that a
 * cancelled waiter drops out, and that a throwing run gives the lane back. Each run is a coroutine
 * that acquires a hold, awaits a denoise and writes its steps to a shared LaneLog, which the tests
 * read once the event loop has let the runs finish.
 */
#include "app/editor/passes/EditorMLLane.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <QTest>
#include <gtest/gtest.h>

#include "EditingCore/ModelPasses/DenoisePass.h"
#include "EditingCore/ModelPasses/MLTileRuntime.h"
#include "app/editor/common/EditorFutures.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "platform/ml/testing/TinyOnnxModels.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using editing::DenoisePass;
using editing::Raster16;

struct LaneLog {
    // Run names in the order they got the lane, mixed with "left" entries for cancelled runs and
    // any failure messages.
    std::vector<std::string> entered;
    int active = 0;
    int mostActive = 0;
    int finished = 0;
};

// One model run as the editor makes it: hold the lane for the whole pass, whatever happens.
QCoro::Task<void> modelRun(EditorMLLane& lane, DenoisePass& pass, std::string name, LaneLog& log,
                           std::shared_ptr<EditorMLLaneCancellation> cancellation = {})
{
    auto acquiring = lane.acquire(cancellation);
    // The hold is a local of the coroutine, so the lane stays taken across the wait for the pass
    // and is given back when the coroutine ends.
    EditorMLLaneHold hold = co_await std::move(acquiring);
    if (!hold.holds()) {
        log.entered.push_back(name + " left");
        ++log.finished;
        co_return;
    }
    log.entered.push_back(name);
    log.mostActive = std::max(log.mostActive, ++log.active);
    auto source = std::make_shared<Raster16>(700, 600);
    auto waiting = awaitStdFuture(pass.denoisedImage(source));
    const editing::ModelPassResult<editing::RasterHandle> result = co_await std::move(waiting);
    if (!result.ok())
        log.entered.push_back(name + " failed: " + result.failure->message);
    // Counted out while the hold is still alive; after its release the next run could be counted
    // in first and push mostActive to 2.
    --log.active;
    ++log.finished;
}

class EditorMLLaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::ensureApplication();
        testing::writeImageTileModel(models / "SCUNet.onnx", 512, 0.0f);
        auto runtime = editing::MLTileRuntime::make(models.path(), editing::MLTileRuntime::denoiseInfo());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test meets null
        // passes.
        ASSERT_NE(runtime, nullptr);
        firstEditor = std::make_unique<DenoisePass>(runtime);
        secondEditor = std::make_unique<DenoisePass>(runtime);
    }

    // Declared first and so destroyed last, after the passes whose model file it holds.
    testing::TempDir models;
    std::unique_ptr<DenoisePass> firstEditor;
    std::unique_ptr<DenoisePass> secondEditor;
};

TEST_F(EditorMLLaneTest, TwoEditorsAndALoupeRunOneAtATimeInArrivalOrder)
{
    EditorMLLane lane;
    LaneLog log;
    // The tasks are not awaited: a QCoro task runs at once up to its first suspension. The first
    // call therefore has the lane and the other two are queued before the event loop turns, which
    // makes the waiter count of 2 exact.
    modelRun(lane, *firstEditor, "first editor denoise", log);
    modelRun(lane, *secondEditor, "second editor denoise", log);
    modelRun(lane, *firstEditor, "loupe", log);
    EXPECT_EQ(lane.waiterCount(), 2u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.finished == 3; }, 60000));
    EXPECT_EQ(log.entered, (std::vector<std::string>{"first editor denoise", "second editor denoise", "loupe"}));
    EXPECT_EQ(log.mostActive, 1);
    EXPECT_FALSE(lane.isBusy());
}

TEST_F(EditorMLLaneTest, ACancelledWaiterLeavesTheQueueAndNeverBlocksTheNext)
{
    EditorMLLane lane;
    LaneLog log;
    auto cancellation = std::make_shared<EditorMLLaneCancellation>();
    modelRun(lane, *firstEditor, "A", log);
    modelRun(lane, *secondEditor, "B", log, cancellation);
    modelRun(lane, *firstEditor, "C", log);
    ASSERT_EQ(lane.waiterCount(), 2u);
    cancellation->cancel();
    // Read without turning the event loop, so cancelling has to take B out of the queue within the
    // call.
    EXPECT_EQ(lane.waiterCount(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.finished == 3; }, 60000));
    EXPECT_EQ(log.entered, (std::vector<std::string>{"A", "B left", "C"}));
    EXPECT_FALSE(lane.isBusy());

    // Cancelled before it asks, a run never queues.
    modelRun(lane, *firstEditor, "D", log, cancellation);
    // Also read at once: the token was already cancelled for B, so D must finish inside its own
    // call.
    EXPECT_EQ(log.entered.back(), "D left");
    EXPECT_FALSE(lane.isBusy());
}

QCoro::Task<void> failingRun(EditorMLLane& lane, bool& failed)
{
    try {
        auto acquiring = lane.acquire();
        EditorMLLaneHold hold = co_await std::move(acquiring);
        // Unwinding destroys the hold before the handler runs, so the lane is already free when
        // `failed` is set.
        throw std::runtime_error("model failed");
    } catch (const std::runtime_error&) {
        failed = true;
    }
}

TEST_F(EditorMLLaneTest, ARunThatFailsStillReleasesTheLane)
{
    EditorMLLane lane;
    bool failed = false;
    QCoro::waitFor(failingRun(lane, failed));
    EXPECT_TRUE(failed);
    EXPECT_FALSE(lane.isBusy());
    LaneLog log;
    QCoro::waitFor(modelRun(lane, *firstEditor, "after the failure", log));
    EXPECT_EQ(log.entered, std::vector<std::string>{"after the failure"});
}

}  // namespace
}  // namespace ovelmere
