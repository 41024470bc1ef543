/*
 * Runs the application in process on isolated user folders and checks when the processing-status
 * panel appears, stays and goes as the main window is minimised and restored. SetUp() waits until
 * the launch and the first search-index pass are over, then attaches a ScanService of its own as a
 * source. No test scans anything: each sets the service's flag or counters, lets the event loop
 * turn with settle(), and then looks at the controller. A panel brought up by minimising is
 * automatic and hides on restore, while one opened from the menu is requested and stays.
 */
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QThreadPool>
#include <QWindow>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/launch/LaunchSequence.h"
#include "app/launch/MainWindow.h"
#include "app/main/OvelmereApp.h"
#include "app/metadata/ImageMetadataReader.h"
#include "app/operationlog/ProcessingStatusContentView.h"
#include "app/operationlog/ProcessingStatusFooter.h"
#include "app/operationlog/ProcessingStatusPanel.h"
#include "app/operationlog/ProcessingStatusRowView.h"
#include "app/operationlog/ProcessingStatusSources.h"
#include "app/operationlog/ProcessingStatusWindowController.h"
#include "app/scan/ScanService.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

// The application's metadata share; no file is read in these tests.
struct MetadataShare {
    // Each member is built from ones above it, where it takes any: the admission needs the
    // settings, the pool needs both, and the reader needs them all. Reordering them would hand out
    // objects that are not constructed yet.
    MetadataReaderSettings settings;
    WorkerAdmission admission{settings};
    ReaderPool pool{settings, admission};
    LaunchFailureStreak streak{settings};
    OpenFileSampler sampler;
    // The worker path does not exist, so a read by mistake would end at the executable check in
    // readProperties() and start no process.
    ImageMetadataReader reader{"/nonexistent/OvelmereTagwell", settings, admission, pool, streak, sampler};
};

// One event handler may post further events, so a single turn is not enough. Ten turns of up to 5
// ms each give about 50 ms in total, and less when the queue runs empty.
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
        bool finished = false;
        // Connected before start(), so a launch that finishes inside that call is still noticed.
        QObject::connect(&m_app->launch(), &LaunchSequence::finished, [&] { finished = true; });
        m_app->start();
        QElapsedTimer timer;
        timer.start();
        while (!finished && timer.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(finished) << "the launch opens the catalogue";
        // The first launch owes a search-index pass, which ends at once on the empty library.
        const auto searchIndexing = [this] {
            const auto& search = m_app->processingSources().snapshot().search;
            return search && search->isBuilding;
        };
        // The timer is not restarted, so both waits share one limit of 30 seconds: a launch that
        // took 12 leaves 18 for the index.
        while (searchIndexing() && timer.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The index has to be idle here, because the first test expects no panel when nothing
        // runs.
        ASSERT_FALSE(searchIndexing());
        m_scan = std::make_unique<ScanService>(m_metadata.reader, m_app->preferences(), m_metadataLane,
                                               m_wholeMachineLane);
        m_app->processingSources().followScanService(*m_scan);
    }

    void TearDown() override
    {
        // The controller lets go first, while the windows and sources it watches still exist. The
        // scan service goes before the application, whose preferences it was built with.
        m_app->processingStatus().tearDown();
        m_scan.reset();
        m_app.reset();
    }

    ProcessingStatusWindowController& controller() { return m_app->processingStatus(); }
    QWidget& mainWindow() { return m_app->mainWindow(); }

    // Declared first, so the folders are in place before SetUp() creates the application and are
    // removed only after the other members are gone.
    ovelmere::testing::IsolatedUserFolders m_folders;
    MetadataShare m_metadata;
    QThreadPool m_metadataLane;
    QThreadPool m_wholeMachineLane;
    std::unique_ptr<OvelmereApp> m_app;
    std::unique_ptr<ScanService> m_scan;
};

TEST_F(ProcessingStatusWindow, MinimisingDuringAScanShowsThePanelWithoutActivatingAndRestoringHidesIt)
{
    // Baseline: minimising alone must not bring up a panel, so the one seen later is due to the
    // scan.
    mainWindow().showMinimized();
    settle();
    EXPECT_EQ(controller().panel(), nullptr) << "nothing runs: no panel";
    mainWindow().showNormal();
    settle();

    // The counters are set before the flag, so the scan already stands at 30 of 120 when it starts
    // to count as running.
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
    // The window type is a value spread over several bits, so it is masked out and compared whole.
    // testFlag(Qt::Tool) would also accept a splash screen, whose bits include those of a tool
    // window.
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
    // Only buttons and rows have to carry a name for assistive tools. Plain containers and labels
    // are passed over.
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
    // The panel pointer can still be used here because restoring only hides the panel. Closing it
    // with its button, as the next test does, makes panel() null.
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
    // Triggered twice, so the second request meets a panel that is already open.
    item->trigger();
    item->trigger();
    settle();
    ProcessingStatusPanel* panel = controller().panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(QApplication::topLevelWidgets().count(panel), 1);
    EXPECT_EQ(controller().presentation(), ProcessingStatusWindowController::Presentation::requested);

    // Minimising during a scan would by itself produce an automatic panel. The one already
    // requested must keep its standing, or restoring the window would hide it.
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
    // The close button ends the panel, so the local pointer is not used from here on.
    EXPECT_EQ(controller().panel(), nullptr);
    EXPECT_EQ(controller().presentation(), ProcessingStatusWindowController::Presentation::none);
    EXPECT_FALSE(mainWindow().windowState() & Qt::WindowMinimized) << "closing brings the main window back";
}

TEST_F(ProcessingStatusWindow, ScanEverythingMinimisesTheMainWindowAndThePanelFollows)
{
    m_scan->setIsScanning(true);
    // Here the controller minimises the window itself, and the panel has to follow just as it does
    // when the window is minimised directly.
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
    // The fixture's TearDown() calls this a second time, so it has to bear being called when
    // already torn down.
    controller().tearDown();
    settle();
    EXPECT_EQ(controller().panel(), nullptr);
    // Unlike the close button, which brings the main window back, tearing down leaves it
    // minimised.
    EXPECT_TRUE(mainWindow().windowState() & Qt::WindowMinimized);
    EXPECT_FALSE(controller().isConfigured());
    // Termination also stops the watch: minimising again shows nothing.
    mainWindow().showNormal();
    mainWindow().showMinimized();
    settle();
    EXPECT_EQ(controller().panel(), nullptr);
}

}  // namespace
