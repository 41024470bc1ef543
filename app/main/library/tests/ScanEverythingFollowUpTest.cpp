#include "app/main/application/OvelmereApp.h"

#include <QObject>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/main/tests/LaunchedApplication.h"
#include "app/ovelmerecore/testing/CataloguedJpegs.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"
#include "app/wholemachine/libraries/WholeMachineLibraryOrchestrator.h"
#include "platform/files/AppFolders.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using ovelmere::testing::waitUntil;

// The pass that follows a Scan Everything library import reads the application's catalogue and
// asks its shared thumbnail builder for one whole-catalogue pass; the counters the processing
// status reads come down once it is handed over.
TEST(ScanEverythingFollowUp, ThePassAfterALibraryImportReadsTheCatalogueAndBuildsThroughTheSharedBuilder)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::IsolatedUserFolders folders;
    ovelmere::testing::TempDir photos;
    ASSERT_TRUE(QCoro::waitFor(
        coreapi::initializeCatalogue((platform::applicationDataFolder() / "catalogue.db").string())));
    ASSERT_EQ(ovelmere::testing::catalogueJpegs({(photos.path() / "roll" / "a.jpg").string(),
                                                  (photos.path() / "roll" / "b.jpg").string()})
                  .size(),
              2u);

    auto app = std::make_unique<OvelmereApp>(OvelmereApp::Options{.terminate = [] {}});
    ovelmere::testing::AlertAnswerer alerts({});
    ASSERT_TRUE(ovelmere::testing::startAndAwaitLaunch(*app));
    PhotosThumbnailBuilder& builder = app->thumbnailBuilder();
    waitUntil([&] { return !builder.isBuilding(); }, 30000);
    QCoro::waitFor(builder.waitUntilIdle());

    bool built = false;
    QObject::connect(&builder, &PhotosThumbnailBuilder::stateChanged, [&] { built = built || builder.isBuilding(); });
    WholeMachineLibraryOrchestrator& libraries = app->drives().libraryOrchestrator();
    libraries.startPostImportFollowUp();
    EXPECT_EQ(libraries.deferredPostImportPreparations(), 1) << "the chain is being prepared";
    ASSERT_TRUE(waitUntil([&] {
        return libraries.deferredPostImportPreparations() == 0 && libraries.deferredPostImportReads() == 0;
    }, 30000));
    EXPECT_TRUE(waitUntil([&] { return built; }, 30000)) << "the shared builder was asked for the pass";
    // The pass runs to its end: it clears what it owed, or leaves its notice (a full disk).
    EXPECT_TRUE(waitUntil([&] {
        return !builder.isBuilding() &&
               (!app->preferences().boolValue(PhotosThumbnailBuilder::kInProgressKey) || builder.lastFailureNotice());
    }, 30000));
    QCoro::waitFor(builder.waitUntilIdle());
}
