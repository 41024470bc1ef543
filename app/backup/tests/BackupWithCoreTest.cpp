/*
 * Takes one catalogue through a backup and then a full restore, with callbacks answering in the
 * user's place. The catalogue is opened in isolated user folders before the service exists and
 * closed after the last check. The restore goes only as far as the armed swap: the marker and
 * staged files are on disk and a helper process is running, which the test ends itself because
 * this process does not quit.
 */
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/backup/BackupRestoreService.h"
#include "app/backup/tests/BackupFixtures.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

// The service over a real catalogue opened by the core: the backup archives the very file the
// core identifies, and a full restore proves the staged copy opens before it arms the swap.
TEST(BackupWithCore, BacksUpTheOpenCatalogueAndArmsAFullRestoreOfIt)
{
    testing::ensureApplication();
    // Set up before the locations are taken, so that they resolve inside the isolated folders.
    testing::IsolatedUserFolders folders;
    const BackupLocations locations = BackupLocations::current();
    std::filesystem::create_directories(locations.appData);
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((locations.appData / "catalogue.db").string())));
    const std::filesystem::path backups = folders.root() / "backups";
    std::filesystem::create_directories(backups);
    platform::Preferences preferences(locations.preferencesFile);

    // Declared before the service, so it outlives the alert callback that holds a reference to it.
    std::vector<BackupAlert> alerts;
    BackupRestoreService::Environment environment;
    environment.locations = locations;
    environment.temporaryFolder = folders.root() / "tmp";
    std::filesystem::create_directories(environment.temporaryFolder);
    environment.core = BackupCoreCalls::core();
    // The result is a button index: an alert with two buttons gets 1, one with a single button
    // gets 0.
    environment.alert = [&alerts](const BackupAlert& alert) {
        alerts.push_back(alert);
        return alert.buttons.size() > 1 ? 1 : 0;  // confirms, and acknowledges results
    };
    environment.chooseFolder = [backups](BackupRestoreService::FolderPurpose) -> std::optional<std::filesystem::path> {
        return backups;
    };
    environment.requestTermination = [] { return true; };  // the quit is accepted
    environment.program = "/bin/true";
    // The environment is moved from here, so later checks use `locations`, which was copied into
    // it.
    BackupRestoreService service(preferences, std::move(environment));
    service.setWritersBusyCheck([] { return false; });

    QCoro::waitFor(service.backUp(BackupMode::catalogueOnly));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Catalog only backup complete") << alerts[0].message;
    const auto list = QCoro::waitFor(service.listBackups());
    ASSERT_EQ(list.size(), 1u);
    ASSERT_TRUE(list[0].manifest);
    EXPECT_TRUE(list[0].manifest->catalogueFileIdentity) << "the archived catalogue is not tied to its identity";

    // Drops the backup's alert, so the count below covers the restore alone.
    alerts.clear();
    QCoro::waitFor(service.requestFullRestore(list[0]));
    ASSERT_EQ(alerts.size(), 1u) << alerts.back().title << ": " << alerts.back().message;
    EXPECT_EQ(alerts[0].title, "Replace your current catalog with this backup?");
    EXPECT_TRUE(service.restoreAwaitsQuit());
    EXPECT_TRUE(std::filesystem::exists(locations.restoreSwapMarker()));
    EXPECT_TRUE(std::filesystem::exists(locations.stagingFolder() / "appdata/catalogue.db"));
    EXPECT_TRUE(std::filesystem::exists(locations.stagingFolder() / "appdata/.pending-restored-preferences.json"));
    // Must stop the test on failure: kill() with 0 would signal this whole process group, and with
    // -1 every process it may signal.
    ASSERT_GT(service.restoreHelper(), 0);
    ::kill(service.restoreHelper(), SIGTERM);  // it waits for this process, which is not quitting
    ::waitpid(service.restoreHelper(), nullptr, 0);
    // Runs while `folders` is still alive, since that object is destroyed only at the end of the
    // scope.
    QCoro::waitFor(coreapi::closeCatalogue());
}

}  // namespace
}  // namespace ovelmere
