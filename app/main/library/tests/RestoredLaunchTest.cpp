#include "app/main/application/OvelmereApp.h"

#include <fstream>

#include <gtest/gtest.h>

#include "app/backup/BackupLocations.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/launch/LaunchSequence.h"
#include "app/main/library/ImportInterruptionInstallation.h"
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

}  // namespace
