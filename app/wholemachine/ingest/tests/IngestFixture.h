/*
 * Lets a test run the application's coroutines as plain blocking calls, by waiting on each with
 * `QCoro::waitFor` or by turning the event loop until a phase is reached. `SetUp` opens the
 * catalogue, which fills the binding and the worklist core that the other helpers build on, so a
 * worklist or a coordinator's services come after it. A test then either sends a coordinator
 * through a whole run, or starts from a saved worklist made directly in the store. The results are
 * read back from the catalogue and the operation log.
 */
#pragma once

// The ingest fixture: a catalogue of its own, the metadata worker, the operation log and drives
// the tests make as folders; shared by the ingest tests.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonObject>
#include <QThreadPool>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/service/ScanService.h"
#include "app/scan/testing/CoreApplication.h"
#include "app/scan/testing/ReaderHarness.h"
#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"
#include "app/wholemachine/ingest/WholeMachineGeneralIngest.h"
#include "app/wholemachine/report/WholeMachineRunCompletion.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"
#include "platform/video/testing/VideoFixtureWriter.h"

namespace ovelmere::ingesttesting {

namespace fs = std::filesystem;
using Coordinator = WholeMachineDrivesCoordinator;
using Tally = WholeMachineIngestDriveTally;


inline QCoreApplication& application()
{
    return ovelmere::testing::ensureCoreApplication();
}

// Call this before the run has ended: a signal sent earlier is missed, and the loop then turns for
// the full 120 seconds. The timeout returns just as the signal does, without failing the test, so
// the caller has to check the coordinator's phase. Both connections end with the local loop.
inline void waitForRunEnd(Coordinator& coordinator)
{
    QEventLoop loop;
    QObject::connect(&coordinator, &Coordinator::runEnded, &loop, &QEventLoop::quit);
    QTimer::singleShot(120'000, &loop, &QEventLoop::quit);
    loop.exec();
}

inline void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the text is written out before
    // the function returns; an existing file is replaced.
    std::ofstream(path) << text;
}

inline void writeJpeg(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    ovelmere::testing::writeJpegFixture(path, 16, 12, nullptr);
}

// Two drives of real photos and videos, and what is not a photo beside them.
struct TwoDrives {
    fs::path a;
    fs::path b;
    std::vector<std::string> photos;

    // `photos` ends up with seven paths, five on drive A and two on drive B, with `IMG_1.jpg`
    // first; `savedGoScan` relies on that first entry being a JPEG.
    explicit TwoDrives(const fs::path& root) : a(root / "DriveA"), b(root / "DriveB")
    {
        ovelmere::testing::FixtureTags tags;
        for (const char* name : {"DCIM/100/IMG_1.jpg", "DCIM/100/IMG_2.jpg", "DCIM/101/IMG_3.jpg"}) {
            writeJpeg(a / name);
            photos.push_back((a / name).string());
        }
        // The DNG is written without a helper that makes its folder, so `Raw` is made here;
        // `DCIM/101` exists already from the loop.
        fs::create_directories(a / "Raw");
        ovelmere::testing::writePngFixture(a / "DCIM/101/scan.png", 16, 12, &tags);
        ovelmere::testing::writeDngFixture(a / "Raw/shot.dng", 32, 24, &tags);
        photos.push_back((a / "DCIM/101/scan.png").string());
        photos.push_back((a / "Raw/shot.dng").string());
        fs::create_directories(b / "Videos");
        ovelmere::testing::writeVideoFixture(b / "Videos/clip.mp4", {});
        writeJpeg(b / "Photos/x.jpg");
        photos.push_back((b / "Videos/clip.mp4").string());
        photos.push_back((b / "Photos/x.jpg").string());
        // These last two files are left out of `photos`, so a test that compares against the list
        // does not expect them in the catalogue.
        writeText(a / "DCIM/notes.txt", "not a photo");
        writeJpeg(a / ".hidden/secret.jpg");
    }
};

// The application's share of the run: catalogue, metadata reading, scan service, operation log.
class IngestFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application object has to exist before `QCoro::waitFor` turns an event loop.
        application();
        const char* catalogue = std::getenv("OVELMERE_WMA_CATALOGUE");
        m_catalogue = catalogue ? fs::path(catalogue) : m_folders.root() / "library" / "catalogue.db";
        openCatalogue();
    }

    // A failed ASSERT leaves only this function, with `m_binding` not renewed. Since `SetUp` calls
    // it, GoogleTest then skips the test's body, which could otherwise read an empty binding.
    void openCatalogue()
    {
        ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue(m_catalogue.string())));
        const coreapi::CatalogueIncarnationResult pair = QCoro::waitFor(coreapi::catalogueIncarnation());
        ASSERT_FALSE(pair.error);
        m_binding = coreapi::ScanWorklistBinding{pair.incarnation, pair.fileIdentity};
        m_core = ScanWorklistCore::live();
        m_core.availableBytes = [] { return std::optional<uint64_t>(ScanWorklistStore::kCatalogueReserveBytes); };
        // The identity comes from the path alone, so two folders on one disk count as two drives,
        // and the same folder keeps its identity: `/tmp/DriveA` gives `drive|/tmp/DriveA`.
        m_core.driveIdentity = [](const std::string& root) -> std::optional<std::string> { return "drive|" + root; };
    }

    // The services point into this fixture, so a coordinator that uses them must be gone before
    // the fixture is. The binding is looked up at each call and follows a catalogue opened again,
    // while the volumes stay those given here. The photo count answers 0 whatever the catalogue
    // holds; `catalogued` gives the real number.
    Coordinator::Services services(std::vector<WholeMachineVolume> volumes)
    {
        return {.preferences = &m_preferences,
                .core = m_core,
                .binding = [this] { return m_binding; },
                .listVolumes = [volumes] { return volumes; },
                .writersBusyReason = [] { return std::optional<std::string>(); },
                .catalogPhotoCount = [] { return int64_t(0); },
                .walkContext = WholeMachineWalkContext{.home = "/home/u", .userName = "u"},
                .operationLog = &m_recorder,
                .ingest = {.scanService = &m_scan}};
    }

    // The display name is the last part of the path, so a root that ends in a slash would get an
    // empty one.
    static std::vector<WholeMachineVolume> volumesOf(const std::vector<fs::path>& roots)
    {
        std::vector<WholeMachineVolume> volumes;
        for (const fs::path& root : roots)
            volumes.push_back({.rootPath = root.string(), .displayName = root.filename().string(),
                               .kind = WholeMachineVolumeKind::external});
        return volumes;
    }

    static uint64_t catalogued()
    {
        return QCoro::waitFor(coreapi::countQueryImages({}, {}, false, false, coreapi::MediaType::both));
    }

    static std::vector<std::string> uncatalogued(const std::vector<std::string>& paths)
    {
        return QCoro::waitFor(coreapi::filterUncataloguedPaths(paths)).paths;
    }

    // A worklist of one drive, walked whole.
    void walkedWorklist(const fs::path& drive, const std::string& displayName, const std::string& jobID,
                        std::optional<ScanWorklistStore>& worklist)
    {
        auto created = ScanWorklistStore::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                                 {{.rootPath = drive.string(), .displayName = displayName}}, jobID, {}, {}, {});
        ASSERT_TRUE(created.value);
        // The walk runs to its end on the calling thread, with no token to stop it and no callback
        // to wake an ingest.
        ASSERT_FALSE(WholeMachineDiscovery::discoverWorklist(*created.value, nullptr, nullptr, {},
                                                             WholeMachineWalkContext{.userName = "u"})
                         .failure);
        // The worklist is handed out through a parameter because ASSERT macros need a function
        // that returns void. After a failed one it keeps its former content.
        worklist.emplace(std::move(*created.value));
    }

    // Runs Go over the drives and waits for the run to end; after an earlier run, as New Scan does.
    void runGo(Coordinator& coordinator)
    {
        if (coordinator.phase() == Coordinator::Phase::idle) {
            QCoro::waitFor(coordinator.beginSession());
        } else {
            coordinator.startNewScan(coordinator.runID());
            // Nothing is returned here to wait on, so the events are processed by hand until
            // loading is over. If 20 seconds pass first, the phase check below fails the test.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (coordinator.phase() == Coordinator::Phase::loading && std::chrono::steady_clock::now() < deadline)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        ASSERT_EQ(coordinator.phase(), Coordinator::Phase::choosing);
        ASSERT_TRUE(QCoro::waitFor(coordinator.go()));
        // A run can be over by the time `go` has answered. Its signal would then be past, and
        // waiting for it would last until the timeout.
        if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
            waitForRunEnd(coordinator);
    }

    // The order of the members matters: the preferences file lies under these folders, and the
    // scan service and the recorder take members declared before them. Destruction runs in
    // reverse, so the folders go last.
    ovelmere::testing::IsolatedUserFolders m_folders;
    fs::path m_catalogue;
    platform::Preferences m_preferences{m_folders.root() / "preferences.json"};
    ovelmere::testing::ReaderHarness m_harness;
    QThreadPool m_metadataLane;
    QThreadPool m_wholeMachineLane;
    QThreadPool m_pool;
    ScanService m_scan{m_harness.reader, m_preferences, m_metadataLane, m_wholeMachineLane};
    OperationLogNotifier m_notifier;
    NewJobAdmission m_admission;
    CullingProgressTracker m_culling{m_notifier, {}};
    OperationLogRecorder m_recorder{m_notifier, m_admission, m_culling};
    ScanWorklistCore m_core{};
    std::optional<coreapi::ScanWorklistBinding> m_binding{};
};

// A saved scan over both drives as Go leaves it when Ovelmere ends before its walk got far: the
// accepted `choices`, one photo already in the library, and the mark that it carries on in memory
// (`older`: a saved scan from before the mark).
inline ScanWorklistStore savedGoScan(const ScanWorklistCore& core, const coreapi::ScanWorklistBinding& binding,
                                     const TwoDrives& drives, bool older, QJsonObject choices = {})
{
    // The store is created but not walked, so it holds the drives and the choices and no
    // discovered files.
    auto created = ScanWorklistStore::create(core, binding.incarnation, binding.fileIdentity,
                                             {{.rootPath = drives.a.string(), .displayName = "DriveA"},
                                              {.rootPath = drives.b.string(), .displayName = "DriveB"}},
                                             "JOB-G", QJsonValue(std::move(choices)), {}, {});
    EXPECT_TRUE(created.value);
    if (!older) {
        EXPECT_FALSE(WholeMachineRunCompletion::writeInMemoryScan(*created.value));
    }
    // The first photo goes straight into the catalogue, with the size read from the file itself.
    // In a catalogue that was empty, this leaves six of the seven photos for the run to add.
    coreapi::ImageMetadata photo;
    photo.filePath = drives.photos[0];
    photo.fileName = fs::path(photo.filePath).filename().string();
    photo.fileExtension = "jpg";
    photo.fileSize = int64_t(fs::file_size(photo.filePath));
    EXPECT_EQ(QCoro::waitFor(coreapi::ingestMetadata({photo})), 1u);
    return *created.value;
}

// Answers the first match in the order the log lists its runs. It looks at no more than 50, so a
// run beyond those counts as none.
inline std::optional<coreapi::OperationLogRun> lastRunOfKind(const std::string& kind)
{
    for (const coreapi::OperationLogRun& run : QCoro::waitFor(coreapi::listOperationLogs(50)))
        if (run.kind == kind)
            return run;
    return std::nullopt;
}


}  // namespace ovelmere::ingesttesting
