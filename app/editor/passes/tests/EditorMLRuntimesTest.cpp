/*
 * Checks how EditorMLRuntimes goes from a models folder to usable passes, once with an empty
 * folder and once with three small ONNX models. Both tests call loadIfNeeded, read each model's
 * state, and count the ready signal to show that repeated calls load and announce nothing twice.
 */
#include "app/editor/passes/EditorMLRuntimes.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "EditingCore/ModelPasses/ClassicalTileModels.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "platform/ml/testing/TinyOnnxModels.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using State = EditorMLRuntimes::ModelState;

TEST(EditorMLRuntimes, AnEmptyModelsFolderLeavesStandInsForHealAndDenoiseAndNoSharpen)
{
    testing::ensureApplication();
    testing::TempDir models;
    EditorMLRuntimes runtimes(models.path());
    QSignalSpy ready(&runtimes, &EditorMLRuntimes::editorMLRuntimeDidBecomeReady);
    runtimes.loadIfNeeded();
    runtimes.loadIfNeeded();
    // Read with no event loop turn since the load calls: with no files to load, the states are
    // settled inside loadIfNeeded.
    EXPECT_EQ(runtimes.healState(), State::unavailable);
    EXPECT_EQ(runtimes.healRuntime(), nullptr);
    ASSERT_NE(runtimes.healInpainter(), nullptr);
    EXPECT_EQ(runtimes.healInpainter()->modelVersion(), editing::ClassicalInpainter::version());
    EXPECT_EQ(runtimes.denoiseState(), State::ready);
    ASSERT_NE(runtimes.denoisePass(), nullptr);
    EXPECT_TRUE(runtimes.denoiseUsesStandIn());
    EXPECT_EQ(runtimes.denoisePass()->modelVersion(), editing::ClassicalDenoiseModel::version());
    EXPECT_FALSE(runtimes.denoisePreparationStartedAt().has_value());
    EXPECT_EQ(runtimes.sharpenState(), State::unavailable);
    EXPECT_EQ(runtimes.sharpenPass(), nullptr);
    // One signal in all, for two load calls.
    EXPECT_EQ(ready.count(), 1);
}

TEST(EditorMLRuntimes, ShippedModelsLoadOnceAndEachAnnouncesItself)
{
    testing::ensureApplication();
    testing::TempDir models;
    testing::writeImageTileModel(models / "LaMa.onnx", 512, 0.5f, true);
    testing::writeImageTileModel(models / "SCUNet.onnx", 512, 0.0f);
    testing::writeImageTileModel(models / "NAFNet.onnx", 512, 0.0f);
    EditorMLRuntimes runtimes(models.path());
    runtimes.setDenoiseReadyDelay(std::chrono::milliseconds(50));
    QSignalSpy ready(&runtimes, &EditorMLRuntimes::editorMLRuntimeDidBecomeReady);
    runtimes.loadIfNeeded();
    // Loading finishes later through the event loop, so right after the call all three models are
    // still preparing.
    EXPECT_EQ(runtimes.healState(), State::preparing);
    EXPECT_EQ(runtimes.denoiseState(), State::preparing);
    EXPECT_EQ(runtimes.sharpenState(), State::preparing);
    EXPECT_TRUE(runtimes.denoisePreparationStartedAt().has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() == 3; }, 30000));
    EXPECT_EQ(runtimes.healState(), State::ready);
    EXPECT_EQ(runtimes.denoiseState(), State::ready);
    EXPECT_EQ(runtimes.sharpenState(), State::ready);
    EXPECT_TRUE(runtimes.denoisePreparationIsComplete());
    EXPECT_FALSE(runtimes.denoiseUsesStandIn());
    EXPECT_EQ(runtimes.healInpainter()->modelVersion(), editing::MLTileRuntime::inpaintingModelVersion());
    EXPECT_EQ(runtimes.sharpenPass()->modelVersion(), editing::MLTileRuntime::sharpenModelVersion());
    runtimes.loadIfNeeded();
    // Longer than the 50 ms denoise delay set above, so a second round of announcements would have
    // time to show up in the count.
    QTest::qWait(100);
    EXPECT_EQ(ready.count(), 3);
}

}  // namespace
}  // namespace ovelmere
