#pragma once

#include <filesystem>
#include <fstream>

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QThreadPool>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/savedscan/ScanCatalogueBinding.h"
#include "app/scan/testing/CoreApplication.h"
#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

// The drives coordinator's tests: a fixture with preferences, a catalogue, an operation log and
// the saved-scan admission, and the small helpers the tests share.
namespace ovelmere::coordinatortesting {

namespace fs = std::filesystem;
using Coordinator = WholeMachineDrivesCoordinator;
using Choice = Coordinator::DriveChoice;
using Store = ScanWorklistStore;

inline QCoreApplication& application()
{
    return ovelmere::testing::ensureCoreApplication();
}

// The header of a saved scan whose choices the user accepted with Go: resuming it adds what it finds.
inline const QJsonValue kAcceptedSelection = QJsonValue(QJsonObject{{"version", 1}, {"libraryPaths", QJsonArray()}});

inline void write(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "data";
}

// Runs the event loop until the coordinator reports the end of a run (or 20 s pass).
inline void waitForRunEnd(Coordinator& coordinator)
{
    QEventLoop loop;
    QObject::connect(&coordinator, &Coordinator::runEnded, &loop, &QEventLoop::quit);
    QTimer::singleShot(20'000, &loop, &QEventLoop::quit);
    loop.exec();
}

// A resumed run that stopped on an error ends finished: the user reads that it stopped, and the
// error's own words are among the technical notes.
inline void expectResumedRunStoppedOn(const Coordinator& coordinator, const std::string& description)
{
    EXPECT_EQ(coordinator.phase(), Coordinator::Phase::finished) << coordinator.phaseMessage().toStdString();
    EXPECT_FALSE(coordinator.runCompletedSuccessfully());
    EXPECT_EQ(coordinator.completionMessages(),
              std::vector<std::string>{"The scan stopped. Ovelmere ran into a problem it could not get past. The "
                                       "technical details are in View > Logging."});
    EXPECT_EQ(coordinator.runFailureTechnicalNotes(),
              std::vector<std::string>{"The resumed scan stopped on this error: " + description});
}

class CoordinatorFixture : public ::testing::Test {
protected:
    void SetUp() override { application(); }

    Coordinator::Services services()
    {
        return {.preferences = &m_preferences,
                .core = m_core,
                .binding = [this] { return m_binding; },
                .listVolumes = [this] { return m_volumes; },
                .writersBusyReason = [this] { return m_busy; },
                .showAlert = [this](const QString& message, const QString&) { m_alerts.push_back(message); },
                .catalogPhotoCount = [] { return int64_t(0); },
                .walkContext = WholeMachineWalkContext{.home = "/home/u", .userName = "u"}};
    }

    void openCatalogue()
    {
        ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((m_folder / "catalogue.db").string())));
        const coreapi::CatalogueIncarnationResult pair = QCoro::waitFor(coreapi::catalogueIncarnation());
        ASSERT_FALSE(pair.error);
        m_binding = coreapi::ScanWorklistBinding{pair.incarnation, pair.fileIdentity};
        m_core = ScanWorklistCore::live();
        m_core.availableBytes = [] { return std::optional<uint64_t>(Store::kCatalogueReserveBytes); };
        m_core.driveIdentity = [](const std::string& root) -> std::optional<std::string> { return "drive|" + root; };
    }

    // The application's saved-scan admission over the open catalogue; refused while
    // `m_backupRunning` is set.
    ScanCatalogueBinding& bindCatalogue()
    {
        m_savedScanBinding = std::make_unique<ScanCatalogueBinding>(
            m_folder / "data" / ".Ovelmere-scan-incarnation.json", m_registry, CatalogueIncarnationCalls::core(),
            [this] { return m_backupRunning; });
        QCoro::waitFor(m_savedScanBinding->bootstrap());
        EXPECT_TRUE(m_savedScanBinding->baseline()) << m_savedScanBinding->lastFailure().value_or("");
        return *m_savedScanBinding;
    }

    // Go over a card holding one file that cannot be read, run to its end: a saved scan made by
    // Go, settled with that file left to try again. Answers its job ID.
    std::string settledScanOfCardByGo()
    {
        const fs::path card = m_folder / "Card";
        write(card / "DCIM" / "1.jpg");
        m_volumes = {{.rootPath = card.string(), .displayName = "Card", .kind = WholeMachineVolumeKind::external}};
        Coordinator coordinator(services(), m_pool);
        QCoro::waitFor(coordinator.beginSession());
        EXPECT_TRUE(QCoro::waitFor(coordinator.go()));
        if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
            waitForRunEnd(coordinator);
        EXPECT_EQ(coordinator.phase(), Coordinator::Phase::finished) << coordinator.phaseMessage().toStdString();
        return coordinator.savedScanID().value_or("");
    }

    Coordinator::Services admittedServices()
    {
        Coordinator::Services admitted = services();
        admitted.savedScanBinding = [this] { return m_savedScanBinding.get(); };
        return admitted;
    }

    ovelmere::testing::TempDir m_folder;
    platform::Preferences m_preferences{m_folder / "preferences.json"};
    CatalogueBindingRegistry m_registry;
    std::unique_ptr<ScanCatalogueBinding> m_savedScanBinding;
    bool m_backupRunning = false;
    QThreadPool m_pool;
    ScanWorklistCore m_core{};
    std::optional<coreapi::ScanWorklistBinding> m_binding{};
    std::vector<WholeMachineVolume> m_volumes{};
    std::optional<std::string> m_busy{};
    std::vector<QString> m_alerts{};
    OperationLogNotifier m_notifier;
    NewJobAdmission m_admission;
    CullingProgressTracker m_culling{m_notifier, {}};
    OperationLogRecorder m_recorder{m_notifier, m_admission, m_culling};
};

}  // namespace ovelmere::coordinatortesting
