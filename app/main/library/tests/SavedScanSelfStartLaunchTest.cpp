/*
 * Launches the application three times over the same user folders to follow one saved scan from
 * being left unfinished, through a launch that must leave it alone, to a launch that finishes it.
 * The first launch supplies the catalogue identity for a worklist and plants a journal entry in
 * the preferences, the second checks that nothing moved and removes the entry, and the third
 * expects the scan to run. State passes between launches only through what is stored, so each
 * application is destroyed and the catalogue closed before the next one starts.
 */
#include "app/main/application/OvelmereApp.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "app/editor/save/EditorSaveRecoveryJournal.h"
#include "app/fileimport/commands/FileImportCommands.h"
#include "app/fileimport/unfinished/UnfinishedJobs.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/fileimport/commands/FileImportCommands.h"
#include "app/main/tests/LaunchedApplication.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/savedscan/ScanCatalogueBinding.h"
#include "app/savedscan/ScanWorklistStore.h"
#include "app/savedscan/SavedScanSelfStartRecord.h"
#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"
#include "app/wholemachine/report/WholeMachineRunCompletion.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryRun.h"
#include "platform/files/AppFolders.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using ovelmere::testing::waitUntil;

namespace {

// Creates the missing parent folders first, because opening an output stream does not create them.
void writeFile(const std::filesystem::path& path)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "data";
}

// A failed launch is recorded but does not stop the test here, since a fatal assertion cannot be
// used in a function that returns a value.
std::unique_ptr<OvelmereApp> launchApp()
{
    auto app = std::make_unique<OvelmereApp>(OvelmereApp::Options{.terminate = [] {}});
    EXPECT_TRUE(ovelmere::testing::startAndAwaitLaunch(*app));
    return app;
}

// The launch has handed on what the last run owed once File Import's jobs may carry on.
bool owedWorkHandedOn(OvelmereApp& app)
{
    return waitUntil([&] { return app.imports().jobs() && app.imports().jobs()->carryOnAllowed(); }, 30000);
}

}  // namespace

// A saved scan left unfinished by the last run carries on by itself at the next launch, but not
// while an unreadable editor-save journal holds ordinary maintenance: that launch starts nothing,
// counts no try, and the scan is still there to carry on once the hold is gone.
TEST(SavedScanSelfStartLaunch, AnUnfinishedScanWaitsOutTheMaintenanceHoldAndCarriesOnAtTheNextLaunch)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::IsolatedUserFolders folders;
    // Declared outside the launch blocks so the scanned folder still exists when the third launch
    // carries on.
    ovelmere::testing::TempDir drive;
    ovelmere::testing::AlertAnswerer alerts({});
    {
        auto app = launchApp();
        ASSERT_TRUE(owedWorkHandedOn(*app));
        // The worklist below is created with this baseline's incarnation and file identity, so the
        // test cannot go on without one.
        const std::optional<ScanCatalogueBindingValue> catalogue = app->savedScanBinding().baseline();
        ASSERT_TRUE(catalogue);
        // The last run's scan, stopped after its walk: what it found is still to be added.
        for (const char* folder : {"a", "b"})
            writeFile(drive.path() / folder / "p.jpg");
        const QJsonValue accepted(QJsonObject{{"version", 1}, {"libraryPaths", QJsonArray()}});
        auto created = ScanWorklistStore::create(ScanWorklistCore::live(), catalogue->incarnation,
                                                 catalogue->fileIdentity,
                                                 {{.rootPath = drive.path().string(), .displayName = "Drive"}},
                                                 "JOB-H", accepted, {}, {});
        // The failure is dereferenced only when the assertion fails, as the streamed message is
        // not evaluated otherwise.
        ASSERT_TRUE(created.value) << created.failure->description();
        ASSERT_FALSE(WholeMachineRunCompletion::writeInMemoryScan(*created.value));
        WholeMachineDiscovery::discoverWorklist(*created.value, nullptr, nullptr, [] { return false; },
                                                WholeMachineWalkContext{.userName = "u"});
        // Planted only after this launch has handed on its owed work, so the hold first meets the
        // next launch.
        const std::string unreadable = "not a journal";
        app->preferences().setData(EditorSaveRecoveryJournal::journalKey,
                                   std::vector<uint8_t>(unreadable.begin(), unreadable.end()));
        app->preferences().synchronize();
    }
    // The block above has already destroyed the application; waiting here keeps the next launch
    // from starting while the catalogue is still closing.
    QCoro::waitFor(coreapi::closeCatalogue());

    {
        auto app = launchApp();
        ASSERT_TRUE(owedWorkHandedOn(*app));
        WholeMachineDrivesCoordinator& drives = app->drives();
        // Idle means something only because the wait above has ended; checked earlier, it could
        // just mean the scan had not started yet.
        EXPECT_EQ(drives.phase(), WholeMachineDrivesCoordinator::Phase::idle) << drives.phaseMessage().toStdString();
        EXPECT_EQ(drives.savedScanID(), "JOB-H");
        EXPECT_TRUE(drives.canResumeSavedScan()) << "the scan is still owed";
        const std::optional<SavedScanSelfStartRecord> record = SavedScanSelfStartRecord::load(app->preferences());
        // Either no record or an untouched one passes; a stopped record with triesWithoutProgress
        // at 1 would fail.
        EXPECT_TRUE(!record || (!record->running && record->triesWithoutProgress == 0))
            << "a held launch counts no try";
        app->preferences().remove(EditorSaveRecoveryJournal::journalKey);
        app->preferences().synchronize();
    }
    QCoro::waitFor(coreapi::closeCatalogue());

    auto app = launchApp();
    ASSERT_TRUE(owedWorkHandedOn(*app));
    // Loaded without a further wait, so the record must already be stored by the time carrying on
    // is allowed.
    const std::optional<SavedScanSelfStartRecord> record = SavedScanSelfStartRecord::load(app->preferences());
    ASSERT_TRUE(record) << "with no hold the scan carries on by itself";
    EXPECT_EQ(record->jobID, "JOB-H");
    WholeMachineDrivesCoordinator& drives = app->drives();
    EXPECT_TRUE(waitUntil([&] { return drives.phase() == WholeMachineDrivesCoordinator::Phase::finished; }, 30000))
        << drives.phaseMessage().toStdString();
    EXPECT_FALSE(drives.isPresenting()) << "a scan that started by itself opens no window";
}
