/*
 * Runs a whole-machine scan over two small fake drives and checks what the processing status shows
 * while it streams. Both ways of starting a scan go through the same body: a fresh session started
 * with go(), and a saved in-memory job that is resumed. The coordinator's change signal drives the
 * sampling: at each change the rows are built from its state and the scanning row is kept. The
 * event loop is pumped until the coordinator finishes, and the kept rows are judged afterwards.
 */
#include "app/main/passes/ProcessingStatusFeeds.h"

#include <chrono>
#include <filesystem>
#include <fstream>

#include <QCoreApplication>
#include <QThreadPool>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/operationlog/processingstatus/ProcessingStatusRows.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;

// While Go's walk feeds the ingest, and while a resumed scan's in-memory lanes run, the
// processing status reads the coordinator's drive lines: its Scan Everything row is the scanning
// row with the bar first and one line per drive.
TEST(ScanEverythingStatusFeed, WhileAScanStreamsTheScanRowShowsOneLinePerDrive)
{
    ovelmere::testing::ensureApplication();
    for (const bool resumed : {false, true}) {
        SCOPED_TRACE(resumed ? "a resumed scan made by Go, in memory" : "Go, through the worklist");
        ovelmere::testing::TempDir folder;
        ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folder / "catalogue.db").string())));
        const coreapi::CatalogueIncarnationResult pair = QCoro::waitFor(coreapi::catalogueIncarnation());
        ASSERT_FALSE(pair.error);
        ScanWorklistCore core = ScanWorklistCore::live();
        // Free space is a fixed answer, the reserve itself, so the scan does not depend on how
        // full the disk under the temporary folder is.
        core.availableBytes = [] { return std::optional<uint64_t>(ScanWorklistStore::kCatalogueReserveBytes); };
        // Both folders lie in one temporary directory, so the identity is made from the root path:
        // the two roots give two different "drive|" strings and count as two drives.
        core.driveIdentity = [](const std::string& root) -> std::optional<std::string> { return "drive|" + root; };
        std::vector<WholeMachineVolume> volumes;
        std::vector<WholeMachineDiscoveryRoot> roots;
        for (const char* name : {"Card", "Phone"}) {
            fs::create_directories(folder / name / "DCIM");
            std::ofstream(folder / name / "DCIM" / "1.jpg") << "data";
            volumes.push_back({.rootPath = (folder / name).string(), .displayName = name,
                               .kind = WholeMachineVolumeKind::external});
            roots.push_back({.rootPath = (folder / name).string(), .displayName = name});
        }
        platform::Preferences preferences(folder / "preferences.json");
        QThreadPool pool;
        WholeMachineDrivesCoordinator coordinator(
            {.preferences = &preferences,
             .core = core,
             .binding = [pair] { return std::optional(coreapi::ScanWorklistBinding{pair.incarnation, pair.fileIdentity}); },
             .listVolumes = [volumes] { return volumes; },
             .walkContext = WholeMachineWalkContext{.home = "/home/u", .userName = "u"}},
            pool);
        std::vector<ProcessingStatusRowModel> scanning;
        // Connected before either kind of scan starts, so that the early changes are sampled too.
        // Rows with another title are passed over.
        QObject::connect(&coordinator, &WholeMachineDrivesCoordinator::changed, [&] {
            for (const ProcessingStatusRowModel& row : scanEverythingRows(wholeMachineState(coordinator), false))
                if (row.title == "Scanning for photos and videos")
                    scanning.push_back(row);
        });
        if (resumed) {
            // The job is saved with the same incarnation and file identity that the coordinator's
            // binding answers, so both name the same catalogue. It has to be on disk before
            // resumeSavedScan looks for it.
            const auto created = ScanWorklistStore::create(core, pair.incarnation, pair.fileIdentity, roots, "JOB-R",
                                                           QJsonValue(QJsonObject()), {}, {});
            ASSERT_TRUE(created.value);
            ASSERT_FALSE(WholeMachineRunCompletion::writeInMemoryScan(*created.value));
            QCoro::waitFor(coordinator.resumeSavedScan(false));
        } else {
            QCoro::waitFor(coordinator.beginSession());
            ASSERT_TRUE(QCoro::waitFor(coordinator.go()));
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The coordinator needs this thread's event loop to make progress, so the wait processes
        // events instead of sleeping. A failed phase also ends the loop, which lets the assertion
        // below print the phase message at once rather than after 30 seconds.
        while (coordinator.phase() != DrivesPhase::finished && coordinator.phase() != DrivesPhase::failed &&
               std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(coordinator.phase(), DrivesPhase::finished) << coordinator.phaseMessage().toStdString();

        // With no samples the loop below would pass without checking anything, and scanning.back()
        // would have no element to read.
        ASSERT_FALSE(scanning.empty()) << "the row never showed the drive lines";
        for (const ProcessingStatusRowModel& row : scanning) {
            SCOPED_TRACE(row.detail);
            EXPECT_TRUE(row.progressBeforeDetail);
            // The blank line sets the first drive apart from the text before it; the second drive
            // follows after a single line break.
            EXPECT_NE(row.detail.find("\n\nCard: "), std::string::npos);
            EXPECT_NE(row.detail.find("\nPhone: "), std::string::npos);
        }
        // No scan service here: the worklist's run reads nothing, the lanes add from what the walk saw.
        const std::string added = resumed ? "1" : "0";
        // The last sample must already show the end state. Each drive holds one JPEG, so the
        // resumed pass ends in "Card: finished, 1 added" and "Phone: finished, 1 added", while the
        // other pass shows 0 for both.
        EXPECT_TRUE(scanning.back().detail.ends_with("\n\nCard: finished, " + added + " added\nPhone: finished, " +
                                                     added + " added"))
            << scanning.back().detail;
        // Closed before the loop opens the next catalogue, and before the temporary folder holding
        // this one goes out of scope.
        QCoro::waitFor(coreapi::closeCatalogue());
    }
}
