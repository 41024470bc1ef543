#include "app/main/application/OvelmereApp.h"

#include <optional>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/culling/IntelligentCullingService.h"
#include "app/fileimport/commands/FileImportCommands.h"
#include "app/fileimport/removable/RemovableStorageImportService.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/launch/LaunchSequence.h"
#include "app/main/tests/LaunchedApplication.h"
#include "app/operationlog/processingstatus/ProcessingStatusContent.h"
#include "app/ovelmerecore/testing/CataloguedJpegs.h"
#include "app/operationlog/processingstatus/ProcessingStatusSources.h"
#include "app/scan/service/ScanCompletionInfo.h"
#include "app/scan/service/ScanService.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "app/wholemachine/libraries/WholeMachineLibraryRecords.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using ovelmere::testing::AlertAnswerer;
using ovelmere::testing::waitUntil;
namespace fs = std::filesystem;

namespace {

// A launched application with an empty library; the File menu's actions are triggered as the
// user chooses them.
class FileMenuActionsWiringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ovelmere::testing::ensureApplication();
        m_app = std::make_unique<OvelmereApp>(OvelmereApp::Options{.terminate = [] {}});
        ASSERT_TRUE(ovelmere::testing::startAndAwaitLaunch(*m_app));
    }

    void TearDown() override
    {
        if (!m_app)
            return;
        waitUntil([&] { return !m_app->thumbnailBuilder().isBuilding(); }, 30000);
        QCoro::waitFor(m_app->thumbnailBuilder().waitUntilIdle());
        m_app.reset();
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    QAction* fileAction(const QString& text) const
    {
        for (QAction* action : m_app->menu("File")->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    ovelmere::testing::IsolatedUserFolders m_folders;
    ovelmere::testing::TempDir m_dir;
    std::unique_ptr<OvelmereApp> m_app;
};

// What a folder panel asked, seen when it shows; it is then cancelled.
struct SeenPanel {
    QString message;
    QString prompt;
    bool readOnly = false;
};

void cancelNextFolderPanel(SeenPanel& seen)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, &seen] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* panel = qobject_cast<QFileDialog*>(widget);
            if (!panel || !panel->isVisible())
                continue;
            seen = {panel->windowTitle(), panel->labelText(QFileDialog::Accept),
                    panel->testOption(QFileDialog::ReadOnly)};
            panel->reject();
            poll->deleteLater();
            return;
        }
    });
    poll->start(10);
}

TEST_F(FileMenuActionsWiringTest, ClearingTheRemovableImportDestinationAsksFirstAndOnlyClearForgetsIt)
{
    RemovableStorageImportService& removable = m_app->imports().removableImport();
    EXPECT_TRUE(removable.recordsDirectoriesElsewhere()) << "its folders go through Folder Sync's sweep";
    ASSERT_TRUE(removable.rememberDestination(m_dir.path().string()));
    QAction* clear = fileAction("Clear Removable-Import Destination");
    ASSERT_NE(clear, nullptr);
    {
        AlertAnswerer answerer({"Cancel"});
        clear->trigger();
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].title, "Clear saved removable-import destination?");
        EXPECT_EQ(answerer.seen()[0].informativeText,
                  "The saved destination will be forgotten. The next import from removable storage will prompt you "
                  "to choose a destination.\n\nThis does not delete or modify any files on disk.");
        QStringList buttons = answerer.seen()[0].buttons;
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{"Cancel", "Clear"}));
        EXPECT_EQ(answerer.seen()[0].defaultButton, "Cancel");
    }
    EXPECT_TRUE(removable.rememberedDestination().has_value()) << "Cancel keeps the destination";
    {
        AlertAnswerer answerer({"Clear"});
        clear->trigger();
        ASSERT_EQ(answerer.seen().size(), 1u);
    }
    EXPECT_FALSE(removable.rememberedDestination().has_value());
    EXPECT_TRUE(removable.destinationDisplayPath().empty());
}

TEST_F(FileMenuActionsWiringTest, TheRemovableImportPanelsSayWhatTheyAskFor)
{
    SeenPanel destination;
    cancelNextFolderPanel(destination);
    fileAction("Set Removable-Import Destination…")->trigger();
    ASSERT_TRUE(waitUntil([&] { return !destination.message.isEmpty(); }));
    EXPECT_EQ(destination.message, "Select a destination folder for removable-storage imports");
    EXPECT_EQ(destination.prompt, "Set Destination");
    EXPECT_FALSE(destination.readOnly) << "a destination folder may be created in the panel";

    // With a destination remembered, the import asks only for its source.
    ASSERT_TRUE(m_app->imports().removableImport().rememberDestination(m_dir.path().string()));
    SeenPanel source;
    cancelNextFolderPanel(source);
    fileAction("Import from Removable Storage…")->trigger();
    ASSERT_TRUE(waitUntil([&] { return !source.message.isEmpty(); }));
    EXPECT_EQ(source.message, "Select the removable-storage folder to import from");
    EXPECT_EQ(source.prompt, "Import");
    EXPECT_TRUE(source.readOnly);
    EXPECT_FALSE(m_app->imports().removableImport().isRunning()) << "a cancelled panel starts nothing";
}

TEST_F(FileMenuActionsWiringTest, RebuildSearchIndexAsksWithItsEstimateAndDeclinedStartsNothing)
{
    QAction* rebuild = fileAction("Rebuild Search Index…");
    ASSERT_NE(rebuild, nullptr);
    EXPECT_FALSE(rebuild->toolTip().isEmpty());
    EXPECT_TRUE(m_app->menu(QStringLiteral("File"))->toolTipsVisible()) << "its help text shows over the item";
    // The launch's own passes may still hold the index a moment: a rebuild they refuse is asked for
    // again once the refusal is answered.
    std::optional<AlertAnswerer> answerer;
    for (int attempt = 0; attempt < 100; ++attempt) {
        answerer.emplace(QStringList{"Cancel"});
        // While the launch's own index pass runs the item is disabled, and a trigger does nothing.
        ASSERT_TRUE(waitUntil([&] { return rebuild->isEnabled(); }));
        rebuild->trigger();
        ASSERT_TRUE(waitUntil([&] { return !answerer->seen().empty(); }));
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (answerer->seen()[0].title != QStringLiteral("The search index can’t be rebuilt right now"))
            break;
    }
    ASSERT_EQ(answerer->seen().size(), 1u) << "a declined rebuild shows nothing more";
    const ovelmere::testing::SeenAlert& asked = answerer->seen()[0];
    EXPECT_EQ(asked.title, "Rebuild the search index?");
    EXPECT_EQ(asked.informativeText, "Ovelmere indexes every photo again, which takes about 1 minute. Searches cover "
                                     "the photos already re-indexed while it runs.");
    EXPECT_EQ(asked.icon, QMessageBox::Warning);
    EXPECT_EQ(asked.defaultButton, "Cancel");
    QStringList buttons = asked.buttons;
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Cancel", "Rebuild"}));
}

TEST_F(FileMenuActionsWiringTest, BuildThumbnailCacheOwesTheGroupingBackstopAndTheCullingPass)
{
    platform::Preferences& preferences = m_app->preferences();
    preferences.setBool("similarGroupingBackstopPending", false);
    preferences.setBool("cullingPassPending", false);
    QAction* build = fileAction("Build Thumbnail Cache");
    ASSERT_NE(build, nullptr);
    ASSERT_TRUE(build->isEnabled());
    build->trigger();
    EXPECT_TRUE(preferences.boolValue("similarGroupingBackstopPending"));
    EXPECT_TRUE(preferences.boolValue("cullingPassPending"));
}

// Both passes read the library first and ask for the folders of photos without a working grant;
// culling does nothing while a thumbnail build runs.
TEST_F(FileMenuActionsWiringTest, BuildThumbnailCacheAndCullingAskForTheFoldersTheyCannotReach)
{
    ASSERT_EQ(ovelmere::testing::catalogueJpegs({"/photos/Trip/a.jpg"}).size(), 1u);
    PhotosThumbnailBuilder& builder = m_app->thumbnailBuilder();
    ASSERT_TRUE(waitUntil([&] { return !builder.isBuilding(); }));
    for (const QString& item : {QStringLiteral("Build Thumbnail Cache"), QStringLiteral("Intelligent Culling")}) {
        SCOPED_TRACE(item.toStdString());
        ASSERT_TRUE(waitUntil([&] { return !builder.isBuilding() && !m_app->culling().isAnalyzing(); }, 30000));
        QAction* action = fileAction(item);
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(waitUntil([&] { return action->isEnabled(); }));
        SeenPanel panel;
        cancelNextFolderPanel(panel);
        action->trigger();
        ASSERT_TRUE(waitUntil([&] { return !panel.prompt.isEmpty(); })) << "the folder is asked for";
        EXPECT_EQ(panel.prompt, "Grant Access");
        EXPECT_TRUE(panel.message.contains("Trip")) << panel.message.toStdString();
    }
}

TEST_F(FileMenuActionsWiringTest, AFolderSyncThatWroteRowsItDoesNotNameStartsAWholeLibraryThumbnailPass)
{
    PhotosThumbnailBuilder& builder = m_app->thumbnailBuilder();
    ASSERT_TRUE(waitUntil([&] { return !builder.isBuilding(); }));
    bool built = false;
    QObject watch;  // ends the connection with the test's body, before its locals go
    QObject::connect(&builder, &PhotosThumbnailBuilder::stateChanged, &watch,
                     [&] { built = built || builder.isBuilding(); });
    m_app->imports().scan().postScanCompletion(folderSyncCompletionInfo(0, std::nullopt));
    EXPECT_FALSE(built) << "a sync that wrote nothing owes nothing";
    m_app->imports().scan().postScanCompletion(folderSyncCompletionInfo(3, std::nullopt));
    EXPECT_TRUE(waitUntil([&] { return built; }));
}

TEST_F(FileMenuActionsWiringTest, BuildFaceRecognitionIndexRunsTheBuildAndShowsItsSummary)
{
    QAction* build = fileAction("Build Face Recognition Index…");
    ASSERT_NE(build, nullptr);
    ASSERT_TRUE(build->isEnabled());
    AlertAnswerer answerer({});
    build->trigger();
    ASSERT_TRUE(waitUntil([&] { return !answerer.seen().empty(); })) << "the build's summary alert follows it";
    // A catalogue without faces: nothing to embed, the counts line by line and the store's message.
    const ovelmere::testing::SeenAlert& alert = answerer.seen()[0];
    EXPECT_EQ(alert.title, "Face recognition index build complete");
    EXPECT_EQ(alert.informativeText,
              "Candidate faces: 0\nEmbeddings stored: 0\nMissing thumbnails: 0\nMissing source records: 0\n"
              "Decode failed: 0\nCrop failed: 0\nEmbedding failed: 0\nVector store status: up_to_date\n"
              "Vectors already in the index: 0\n\nFace recognition index is already up to date.");
    EXPECT_EQ(alert.icon, QMessageBox::Information);
    EXPECT_EQ(alert.buttons, QStringList{"OK"});
}

// The processing status follows the Scan Everything job's running flag itself: it can end after
// the drives coordinator's last change of a run.
TEST_F(FileMenuActionsWiringTest, TheProcessingStatusFollowsTheScanEverythingJobsRunningFlag)
{
    ProcessingStatusSources& sources = m_app->processingSources();
    ASSERT_TRUE(sources.snapshot().wholeMachine.has_value());
    EXPECT_FALSE(sources.snapshot().wholeMachine->jobIsRunning);
    WholeMachineJobState::shared().enter();
    EXPECT_TRUE(sources.snapshot().wholeMachine->jobIsRunning);
    WholeMachineJobState::shared().leave();
    EXPECT_FALSE(sources.snapshot().wholeMachine->jobIsRunning) << "the idle rows no longer wait for a running job";
}

TEST_F(FileMenuActionsWiringTest, AnImportFromRemovableStorageHoldsOffIdleSleepWhileItRuns)
{
    RemovableStorageImportService& removable = m_app->imports().removableImport();
    ProcessingStatusSources& sources = m_app->processingSources();
    ASSERT_TRUE(sources.snapshot().removableImport.has_value());
    EXPECT_FALSE(sources.snapshot().removableImport->isRunning);
    EXPECT_TRUE(sources.snapshot().buildPlan.has_value()) << "the thumbnail build plan is followed too";

    struct Seen {
        bool running = false;
        bool active = false;
        bool activeOnItsOwn = false;
    };
    std::vector<Seen> seen;
    QObject watch;
    QObject::connect(&removable, &RemovableStorageImportService::isRunningChanged, &watch, [&] {
        const ProcessingStatusSnapshot& now = sources.snapshot();
        seen.push_back({.running = now.removableImport && now.removableImport->isRunning,
                        .active = applicationHasActiveWork(now),
                        .activeOnItsOwn = applicationHasActiveWork({.removableImport = now.removableImport})});
    });
    const fs::path card = m_dir / "EmptyCard";
    fs::create_directories(card);
    AlertAnswerer answerer({"OK"});  // the card holds no photos
    auto importing = removable.requestImport(card.string(), (m_dir / "Copies").string(), false);
    QCoro::waitFor(std::move(importing));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].running);
    EXPECT_TRUE(seen[0].active);
    EXPECT_TRUE(seen[0].activeOnItsOwn);
    EXPECT_FALSE(seen[1].running);
    EXPECT_FALSE(seen[1].activeOnItsOwn);
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, "No images found");
}

}  // namespace
