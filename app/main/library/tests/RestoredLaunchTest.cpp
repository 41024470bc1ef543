#include "app/main/application/OvelmereApp.h"

#include <fstream>

#include <gtest/gtest.h>

#include "app/backup/BackupApplication.h"
#include "app/backup/BackupLocations.h"
#include "app/fileimport/commands/FileImportCommands.h"
#include "app/fileimport/unfinished/UnfinishedJobs.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/launch/AdditiveImportRestart.h"
#include "app/launch/ContentView.h"
#include "app/launch/LaunchSequence.h"
#include "app/launch/MainWindow.h"
#include "app/main/library/ImportInterruptionInstallation.h"
#include "app/main/tests/LaunchedApplication.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

// The first launch after a full restore: the restored preferences, and the pending copy the
// restore left in the data folder, still carry the import the backup's run had left unfinished.
TEST(RestoredLaunch, TheBackupsUnfinishedImportNoticeIsGoneOnceTheSettingsAreHandedOver)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::IsolatedUserFolders folders;
    const BackupLocations locations = BackupLocations::current();
    const std::string restored =
        R"({"postRestoreSourceAuditPending": true,
            "pendingImportInterruptionNotice": {"runId": 7, "kindToken": "lr_import", "startedAt": "2026-01-01T00:00:00Z"}})";
    std::filesystem::create_directories(locations.preferencesFile.parent_path());
    std::filesystem::create_directories(locations.appData);
    std::ofstream(locations.preferencesFile) << restored;
    std::ofstream(locations.pendingPreferencesFile()) << restored;

    ovelmere::testing::AlertAnswerer answerer({});
    OvelmereApp app(OvelmereApp::Options{.terminate = [] {}});
    bool finished = false;
    QObject::connect(&app.launch(), &LaunchSequence::finished, [&] { finished = true; });
    app.start();
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return finished; }));
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return !std::filesystem::exists(locations.pendingPreferencesFile()); }))
        << "the settings handoff did not finish";

    auto* interruption = app.findChild<ImportInterruptionInstallation*>();
    ASSERT_TRUE(interruption);
    EXPECT_FALSE(interruption->notice().pending()) << "the notice still offers to import the backup's run again";
}

// A source audit an additive restore left pending holds File Import's unfinished jobs: the
// launch does not read them and keeps a review pending; they are read and carried on once the
// audit ended and no writer is busy, and the review is then consumed.
TEST(RestoredLaunch, FileImportWaitsForTheReviewOfAnAdditiveRestoreAndThenCarriesOn)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::IsolatedUserFolders folders;
    const BackupLocations locations = BackupLocations::current();
    std::filesystem::create_directories(locations.preferencesFile.parent_path());
    std::ofstream(locations.preferencesFile) << R"({"postRestoreSourceAuditPending": true})";

    ovelmere::testing::AlertAnswerer answerer({});
    OvelmereApp app(OvelmereApp::Options{.terminate = [] {}});
    bool finished = false;
    QObject::connect(&app.launch(), &LaunchSequence::finished, [&] { finished = true; });
    app.start();
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return finished; }));
    UnfinishedJobs& jobs = *app.imports().jobs();
    BackupRestoreService& backup = app.backup().service();
    auto* content = app.mainWindow().findChild<ContentView*>();
    ASSERT_TRUE(content);
    EXPECT_FALSE(jobs.launchSettled()) << "File Import read its jobs while the restore's review was pending";
    ASSERT_TRUE(backup.pendingAdditiveImportReview()) << "the launch left no review pending";
    EXPECT_FALSE(content->additiveImportRestart().pendingAdditiveImportReviewToken())
        << "the review is not current while the audit is pending";

    app.preferences().setBool("postRestoreSourceAuditPending", false);
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return !backup.pendingAdditiveImportReview(); }))
        << "the review was never consumed";
    EXPECT_TRUE(jobs.launchSettled()) << "the jobs were not read after the review";
    EXPECT_TRUE(jobs.carryOnAllowed()) << "the carry-on did not start after the review";
}

// After a full restore the restored library's hand-off answers the gate: File Import's jobs are
// not read at that launch, and no review is made for them.
TEST(RestoredLaunch, FileImportDoesNotCarryOnAtTheLaunchThatHandsARestoredLibraryOff)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::IsolatedUserFolders folders;
    const BackupLocations locations = BackupLocations::current();
    const std::string restored = R"({"postRestoreSourceAuditPending": true})";
    std::filesystem::create_directories(locations.preferencesFile.parent_path());
    std::filesystem::create_directories(locations.appData);
    std::ofstream(locations.preferencesFile) << restored;
    std::ofstream(locations.pendingPreferencesFile()) << restored;

    ovelmere::testing::AlertAnswerer answerer({});
    OvelmereApp app(OvelmereApp::Options{.terminate = [] {}});
    ASSERT_TRUE(ovelmere::testing::startAndAwaitLaunch(app));
    ASSERT_TRUE(app.launch().restoredLibraryHandedOff());
    EXPECT_FALSE(app.imports().jobs()->launchSettled());
    EXPECT_FALSE(app.imports().jobs()->carryOnAllowed());
    EXPECT_FALSE(app.backup().service().pendingAdditiveImportReview());
}

}  // namespace
