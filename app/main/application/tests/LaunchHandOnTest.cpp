#include "app/main/application/OvelmereApp.h"

#include <functional>
#include <memory>
#include <optional>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "app/culling/IntelligentCullingService.h"
#include "app/faces/FaceRecognitionIndexBuilder.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/launch/LaunchSequence.h"
#include "app/main/tests/LaunchedApplication.h"
#include "app/thumbnails/cache/ThumbnailStampBackfill.h"
#include "app/thumbnails/plan/ThumbnailBuildPlanCoordinator.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using ovelmere::testing::waitUntil;

namespace {

// Lets what the launch set off end before the application goes.
void endApplication(std::unique_ptr<OvelmereApp>& app)
{
    waitUntil([&app] { return !app->culling().isAnalyzing() && !app->faceIndex().isBuilding(); }, 30000);
    ovelmere::testing::writersSettled(*app, 30000);
    app.reset();
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

// An owed culling or face-index pass begins only once the launch task that handed it on has gone
// on to its maintenance (the date stamps are the first step of it that can be seen).
TEST(LaunchHandOn, TheOwedCullingAndFaceIndexPassesBeginAfterTheLaunchTaskMovedOn)
{
    struct Case {
        const char* owed;
        std::function<bool(const OvelmereApp&)> running;
    };
    const Case cases[] = {
        {"cullingPassPending", [](const OvelmereApp& app) { return app.culling().isAnalyzing(); }},
        {"faceIndexPassPending", [](const OvelmereApp& app) { return app.faceIndex().isBuilding(); }},
    };
    ovelmere::testing::ensureApplication();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owed);
        ovelmere::testing::IsolatedUserFolders folders;
        auto app = std::make_unique<OvelmereApp>(OvelmereApp::Options{.terminate = [] {}});
        app->preferences().setBool(c.owed, true);
        std::optional<bool> passRunningWhenStampsBegan;
        bool passBegan = false;
        QObject::connect(&app->stampBackfill(), &ThumbnailStampBackfill::isRunningChanged, app.get(),
                         [&](bool running) {
                             if (running && !passRunningWhenStampsBegan)
                                 passRunningWhenStampsBegan = c.running(*app);
                         });
        const auto notePass = [&] { passBegan = passBegan || c.running(*app); };
        QObject::connect(&app->culling(), &IntelligentCullingService::changed, app.get(), notePass);
        QObject::connect(&app->faceIndex(), &faces::FaceRecognitionIndexBuilder::changed, app.get(), notePass);
        ovelmere::testing::AlertAnswerer alerts({});

        ASSERT_TRUE(ovelmere::testing::startAndAwaitLaunch(*app));
        ASSERT_TRUE(passRunningWhenStampsBegan.has_value()) << "a first launch stamps the thumbnails' dates";
        EXPECT_FALSE(*passRunningWhenStampsBegan) << "the pass waits until the launch task moved on";
        EXPECT_TRUE(waitUntil([&] { return passBegan; }, 30000)) << "then it begins";
        endApplication(app);
    }
}

// The online-only check begins after the launch task has ended.
TEST(LaunchHandOn, TheOnlineOnlyCheckBeginsAfterTheLaunchTaskEnded)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::IsolatedUserFolders folders;
    auto app = std::make_unique<OvelmereApp>(OvelmereApp::Options{.terminate = [] {}});
    ThumbnailBuildPlanCoordinator& plan = app->thumbnailPlan();
    plan.setLaunchCloudNoticeCount(7);
    std::optional<bool> checkBegunWhenTheLaunchEnded;
    QObject::connect(&app->launch(), &LaunchSequence::finished, app.get(), [&] {
        checkBegunWhenTheLaunchEnded = plan.isLaunchCloudCheckRunning() || plan.launchCloudNoticeCount() != 7;
    });
    ovelmere::testing::AlertAnswerer alerts({});

    ASSERT_TRUE(ovelmere::testing::startAndAwaitLaunch(*app));
    ASSERT_TRUE(checkBegunWhenTheLaunchEnded.has_value());
    EXPECT_FALSE(*checkBegunWhenTheLaunchEnded);
    EXPECT_TRUE(waitUntil([&] { return plan.launchCloudNoticeCount() == 0; }, 30000))
        << "an empty library has nothing online-only";
    endApplication(app);
}
