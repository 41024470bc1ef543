#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QThreadPool>
#include <QWindow>
#include <gtest/gtest.h>

#include "app/applephotos/ApplePhotosImportCommands.h"
#include "app/applephotos/ApplePhotosImportCoordinator.h"
#include "app/backup/BackupRestoreService.h"
#include "app/gallery/panes/GalleryLongJobStrips.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/launch/LaunchSequence.h"
#include "app/launch/MainWindow.h"
#include "app/lightroom/LightroomImportCommand.h"
#include "app/lightroom/LightroomImportCoordinator.h"
#include "app/main/application/OvelmereApp.h"
#include "app/main/tests/LaunchedApplication.h"
#include "app/metadata/ImageMetadataReader.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/operationlog/processingstatus/ProcessingStatusContentView.h"
#include "app/operationlog/processingstatus/ProcessingStatusFooter.h"
#include "app/operationlog/processingstatus/ProcessingStatusPanel.h"
#include "app/operationlog/processingstatus/ProcessingStatusRowView.h"
#include "app/operationlog/processingstatus/ProcessingStatusSources.h"
#include "app/operationlog/processingstatus/ProcessingStatusWindowController.h"
#include "app/operationlog/strip/BackupRestoreStatus.h"
#include "app/operationlog/strip/CloudNoticeStatus.h"
#include "app/ovelmerecore/testing/CataloguedJpegs.h"
#include "app/scan/service/ScanService.h"
#include "app/thumbnails/plan/ThumbnailBuildPlanCoordinator.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

// The application's metadata share; no file is read in these tests.
struct MetadataShare {
    MetadataReaderSettings settings;
    WorkerAdmission admission{settings};
    ReaderPool pool{settings, admission};
    LaunchFailureStreak streak{settings};
    OpenFileSampler sampler;
    ImageMetadataReader reader{"/nonexistent/OvelmereTagwell", settings, admission, pool, streak, sampler};
};

void settle()
{
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class ProcessingStatusWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ovelmere::testing::ensureApplication();
        m_app = std::make_unique<OvelmereApp>(OvelmereApp::Options{.terminate = [] {}});
        ASSERT_TRUE(ovelmere::testing::startAndAwaitLaunch(*m_app, {}, 30000)) << "the launch opens the catalogue";
        QElapsedTimer timer;
        timer.start();
        // The first launch owes a search-index pass, which ends at once on the empty library.
        const auto searchIndexing = [this] {
            const auto& search = m_app->processingSources().snapshot().search;
            return search && search->isBuilding;
        };
        while (searchIndexing() && timer.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_FALSE(searchIndexing());
        m_scan = std::make_unique<ScanService>(m_metadata.reader, m_app->preferences(), m_metadataLane,
                                               m_wholeMachineLane);
        m_app->processingSources().followScanService(*m_scan);
    }

    void TearDown() override
    {
        m_app->processingStatus().tearDown();
        m_scan.reset();
        m_app.reset();
    }

    ProcessingStatusWindowController& controller() { return m_app->processingStatus(); }
    QWidget& mainWindow() { return m_app->mainWindow(); }

    ovelmere::testing::IsolatedUserFolders m_folders;
    MetadataShare m_metadata;
    QThreadPool m_metadataLane;
    QThreadPool m_wholeMachineLane;
    std::unique_ptr<OvelmereApp> m_app;
    std::unique_ptr<ScanService> m_scan;
};

TEST_F(ProcessingStatusWindow, MinimisingDuringAScanShowsThePanelWithoutActivatingAndRestoringHidesIt)
{
    mainWindow().showMinimized();
    settle();
    EXPECT_EQ(controller().panel(), nullptr) << "nothing runs: no panel";
    mainWindow().showNormal();
    settle();

    m_scan->setTotalFiles(120);
    m_scan->setProcessedFiles(30);
    m_scan->setIsScanning(true);
    mainWindow().activateWindow();
    settle();
    mainWindow().showMinimized();
    settle();

    ProcessingStatusPanel* panel = controller().panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(controller().presentation(), ProcessingStatusWindowController::Presentation::automatic);
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_EQ(panel->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_FALSE(panel->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    // The offscreen platform activates every window it shows; what the panel asks of a real
    // window system is that it never takes focus, and no control of it holds keyboard focus.
    ASSERT_NE(panel->windowHandle(), nullptr);
    EXPECT_TRUE(panel->windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(focus == nullptr || !panel->isAncestorOf(focus));
    EXPECT_EQ(panel->objectName(), "processing-status-window");
    EXPECT_TRUE(isAuxiliaryWindow(panel));
    EXPECT_EQ(panel->size(), QSize(520, 640));
    EXPECT_EQ(panel->minimumSize(), QSize(440, 480));

    auto* content = panel->findChild<ProcessingStatusContentView*>();
    ASSERT_NE(content, nullptr);
    const auto rows = content->rowViews();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front()->titleLabel()->text(), "Folder import") << "the live kind comes first";
    EXPECT_EQ(rows.front()->detailLabel()->text(), "30 of 120");
    ASSERT_NE(rows.front()->progressBar(), nullptr);
    auto* footer = panel->findChild<ProcessingStatusFooter*>();
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->closeButton()->toolTip(), "Close Processing Status. Processing continues.");
    for (QWidget* child : panel->findChildren<QWidget*>()) {
        if (qobject_cast<QPushButton*>(child) || qobject_cast<ProcessingStatusRowView*>(child)) {
            EXPECT_FALSE(child->accessibleName().isEmpty()) << child->metaObject()->className();
        }
    }

    // Live: the row follows the scan service.
    m_scan->setProcessedFiles(60);
    settle();
    EXPECT_EQ(content->rowViews().front()->detailLabel()->text(), "60 of 120");

    mainWindow().showNormal();
    settle();
    EXPECT_FALSE(panel->isVisible()) << "restoring the main window hides an automatic panel";
    EXPECT_EQ(controller().presentation(), ProcessingStatusWindowController::Presentation::none);
    EXPECT_EQ(controller().panel(), panel) << "the hidden panel is kept for the next show";
}

TEST_F(ProcessingStatusWindow, APanelOpenedFromTheMenuStaysAndClosingItWhileMinimisedBringsTheMainWindowBack)
{
    QAction* item = nullptr;
    for (QAction* action : m_app->menu("View")->actions())
        if (action->text() == "Processing Status")
            item = action;
    ASSERT_NE(item, nullptr);
    item->trigger();
    item->trigger();
    settle();
    ProcessingStatusPanel* panel = controller().panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(QApplication::topLevelWidgets().count(panel), 1);
    EXPECT_EQ(controller().presentation(), ProcessingStatusWindowController::Presentation::requested);
    // The analysis rows are there from the launch, before either pass has changed.
    const ProcessingStatusSnapshot& launched = m_app->processingSources().snapshot();
    EXPECT_TRUE(launched.culling.has_value()) << "the culling row";
    EXPECT_TRUE(launched.faces.has_value()) << "the face row";

    m_scan->setIsScanning(true);
    mainWindow().showMinimized();
    settle();
    mainWindow().showNormal();
    settle();
    EXPECT_TRUE(panel->isVisible()) << "a panel the user opened stays on screen";

    mainWindow().showMinimized();
    settle();
    panel->findChild<ProcessingStatusFooter*>()->closeButton()->click();
    settle();
    EXPECT_EQ(controller().panel(), nullptr);
    EXPECT_EQ(controller().presentation(), ProcessingStatusWindowController::Presentation::none);
    EXPECT_FALSE(mainWindow().windowState() & Qt::WindowMinimized) << "closing brings the main window back";
}

namespace {

ProcessingStatusRowView* rowTitled(const ProcessingStatusContentView& content, const QString& title)
{
    for (ProcessingStatusRowView* row : content.rowViews())
        if (row->titleLabel() && row->titleLabel()->text() == title)
            return row;
    return nullptr;
}

}  // namespace

TEST_F(ProcessingStatusWindow, ScanEverythingAndTheLibraryImportsShowTheirRowsAndCountAsWork)
{
    LightroomImportCoordinator& lightroom = m_app->lightroomImport().coordinator();
    ApplePhotosImportCoordinator& applePhotos = m_app->applePhotosImport().coordinator();

    controller().showRequested();
    ProcessingStatusPanel* panel = controller().panel();
    ASSERT_NE(panel, nullptr);
    auto* content = panel->findChild<ProcessingStatusContentView*>();
    ASSERT_NE(content, nullptr);
    ProcessingStatusRowView* scan = rowTitled(*content, "Scan Everything");
    ASSERT_NE(scan, nullptr) << "the Scan Everything row shows also when no run has started";
    EXPECT_EQ(scan->detailLabel()->text(), "Not running.");
    EXPECT_NE(rowTitled(*content, "Thumbnails"), nullptr) << "the thumbnail row shows also before any build";
    controller().panel()->close();
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return controller().panel() == nullptr; }, 60000));

    // Nothing runs: minimising opens no panel.
    mainWindow().showMinimized();
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return mainWindow().windowState() & Qt::WindowMinimized; }, 60000));
    EXPECT_EQ(controller().panel(), nullptr);
    mainWindow().showNormal();
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return !(mainWindow().windowState() & Qt::WindowMinimized); }, 60000));

    lightroom.enterPhase(LightroomImportPhaseKind::importingImages, 40);
    lightroom.reportProcessed(10);
    applePhotos.setPhase(ApplePhotosImportPhase::importingAssets);
    applePhotos.setTotal(8);
    applePhotos.setProcessed(2);
    EXPECT_TRUE(ovelmere::testing::waitUntil([&] {
        for (GalleryLongJobStrip* strip : mainWindow().findChildren<GalleryLongJobStrip*>())
            if (strip->isVisibleTo(&mainWindow()) && strip->text().endsWith("2 of 8"))
                return true;
        return false;
    }, 60000)) << "the gallery's job strip follows the Apple Photos import";
    mainWindow().showMinimized();
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return controller().panel() != nullptr; }, 60000))
        << "a running library import is work in progress";
    EXPECT_EQ(controller().presentation(), ProcessingStatusWindowController::Presentation::automatic);
    content = controller().panel()->findChild<ProcessingStatusContentView*>();
    ASSERT_NE(content, nullptr);
    ASSERT_TRUE(ovelmere::testing::waitUntil(
        [&] { return content->rowViews().size() >= 2 && content->rowViews().front()->titleLabel(); }, 60000));
    const auto rows = content->rowViews();
    EXPECT_TRUE(rows.front()->titleLabel()->text().startsWith("Lightroom: ")) << "the live kinds come first";
    EXPECT_TRUE(rows.front()->detailLabel()->text().startsWith("Adding photos: 10 of 40."));
    ASSERT_NE(rows.front()->progressBar(), nullptr);
    ProcessingStatusRowView* apple = rows.size() > 1 ? rows[1] : nullptr;
    ASSERT_NE(apple, nullptr);
    EXPECT_TRUE(apple->detailLabel()->text().contains("2 of 8")) << apple->detailLabel()->text().toStdString();

    // The rows follow the coordinators.
    lightroom.reportProcessed(30);
    EXPECT_TRUE(ovelmere::testing::waitUntil(
        [&] { return content->rowViews().front()->detailLabel()->text().startsWith("Adding photos: 30 of 40."); },
        60000));

    lightroom.setPhase({.kind = LightroomImportPhaseKind::done});
    applePhotos.setPhase(ApplePhotosImportPhase::done);
    EXPECT_TRUE(ovelmere::testing::waitUntil([&] {
        for (ProcessingStatusRowView* row : content->rowViews())
            if (row->titleLabel() && (row->titleLabel()->text().startsWith("Lightroom: ")
                                      || row->titleLabel()->text().startsWith("Apple Photos: ")))
                return false;
        return true;
    }, 60000)) << "a finished import leaves the live rows";
    mainWindow().showNormal();
}

TEST_F(ProcessingStatusWindow, ScanEverythingMinimisesTheMainWindowAndThePanelFollows)
{
    m_scan->setIsScanning(true);
    controller().miniaturizeMainWindow(&mainWindow());
    settle();
    EXPECT_TRUE(mainWindow().windowState() & Qt::WindowMinimized);
    ASSERT_NE(controller().panel(), nullptr);
    EXPECT_TRUE(controller().panel()->isVisible());
    // Asked again while already minimised: the same panel, still automatic.
    ProcessingStatusPanel* panel = controller().panel();
    controller().miniaturizeMainWindow(&mainWindow());
    settle();
    EXPECT_EQ(controller().panel(), panel);
    EXPECT_EQ(controller().presentation(), ProcessingStatusWindowController::Presentation::automatic);
}

TEST_F(ProcessingStatusWindow, QuittingClosesThePanelWithoutRestoringTheMainWindow)
{
    m_scan->setIsScanning(true);
    mainWindow().showMinimized();
    settle();
    ASSERT_NE(controller().panel(), nullptr);
    controller().tearDown();
    settle();
    EXPECT_EQ(controller().panel(), nullptr);
    EXPECT_TRUE(mainWindow().windowState() & Qt::WindowMinimized);
    EXPECT_FALSE(controller().isConfigured());
    // Termination also stops the watch: minimising again shows nothing.
    mainWindow().showNormal();
    mainWindow().showMinimized();
    settle();
    EXPECT_EQ(controller().panel(), nullptr);
}

}  // namespace

// The launch check's count of online-only photos shows under the gallery: dismiss remembers the
// count and hides the notice; Build clears it and presents the build plan.
TEST_F(ProcessingStatusWindow, TheLaunchCloudNoticeShowsUnderTheGalleryWithBuildAndDismiss)
{
    ThumbnailBuildPlanCoordinator& plan = m_app->thumbnailPlan();
    CloudNoticeStatus* notice = mainWindow().findChild<CloudNoticeStatus*>();
    ASSERT_NE(notice, nullptr) << "the notice is part of the gallery's job strips";
    EXPECT_TRUE(notice->isHidden());

    plan.setLaunchCloudNoticeCount(3);
    // The launch's own passes may hold the row a moment longer.
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return !notice->isHidden(); }));
    EXPECT_EQ(notice->text()->text(), QStringLiteral("3 photos are online-only — build to include them."));
    notice->dismissButton()->click();
    EXPECT_EQ(plan.launchCloudNoticeCount(), 0);
    EXPECT_EQ(m_app->preferences().integerValue(ThumbnailBuildPlanCoordinator::kDismissedKey), 3);
    EXPECT_TRUE(ovelmere::testing::waitUntil([&] { return notice->isHidden(); }));

    // A catalogued photo whose file is gone gives the plan something to show.
    ASSERT_EQ(ovelmere::testing::catalogueJpegs({"/photos/gone/a.jpg"}).size(), 1u);
    plan.setLaunchCloudNoticeCount(5);
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return !notice->isHidden(); }));
    notice->buildButton()->click();
    EXPECT_EQ(plan.launchCloudNoticeCount(), 0);
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return plan.isPresenting(); }));
    plan.cancel();
    EXPECT_TRUE(ovelmere::testing::waitUntil([&] { return notice->isHidden(); }));
}

// A running backup shows under the gallery with its step and Cancel, and leaves when it ends.
TEST_F(ProcessingStatusWindow, ARunningBackupShowsUnderTheGalleryWithCancel)
{
    auto* backup = m_app->findChild<BackupRestoreService*>();
    ASSERT_NE(backup, nullptr);
    BackupRestoreStatus* strip = mainWindow().findChild<BackupRestoreStatus*>();
    ASSERT_NE(strip, nullptr) << "the backup strip is part of the gallery's job strips";
    EXPECT_TRUE(strip->isHidden());
    ASSERT_EQ(ovelmere::testing::catalogueJpegs({"/photos/backed-up.jpg"}).size(), 1u);
    ovelmere::testing::TempDir target;
    ASSERT_TRUE(backup->storeBackupLocation(target.path()));
    ovelmere::testing::AlertAnswerer alerts({});

    bool shown = false;
    bool ended = false;
    QObject::connect(backup, &BackupRestoreService::stateChanged, [&] {
        // Its step shows as a bar with the title, or as the estimated bar before the fraction is known.
        const bool step = !strip->title()->isHidden() || strip->estimate() != nullptr;
        if (backup->isBackingUp() && !strip->isHidden() && step && !strip->cancelButton()->isHidden())
            shown = true;
        if (shown && !backup->isBackingUp())
            ended = true;
    });
    // A backup is refused while another writer is busy, and the launch's own passes may start one between
    // the check and the backup's own: it is asked for again, once each refusal has ended, until one runs.
    std::optional<QCoro::Task<void>> attempt;
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] {
        if (!backup->isBackingUp() && !ended && (!attempt || attempt->isReady())
            && backup->confirmWritersIdleQuietly())
            attempt.emplace(backup->backUp(BackupMode::catalogueOnly));
        return ended;
    }, 60000));
    EXPECT_TRUE(shown) << "the strip showed the running backup with its Cancel";
    settle();
    EXPECT_TRUE(strip->isHidden());
}
