// Quitting the real application object and its main window: from the menu, the shortcut and
// the window's close button, with and without a job that asks first. Each quit must end the
// event loop with status 0 and leave the catalogue closed without a write-ahead log.
#include <filesystem>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/infrastructure/process/QuitGuard.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/launch/ContentView.h"
#include "app/launch/LaunchSequence.h"
#include "app/launch/MainWindow.h"
#include "app/main/application/OvelmereApp.h"
#include "app/main/tests/LaunchedApplication.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/wholemachine/coordinator/WholeMachineDetailsWindow.h"
#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"
#include "platform/files/AppFolders.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using ovelmere::testing::AlertAnswerer;

namespace {

enum class QuitWay { menu, shortcut, closeButton };

const char* wayName(QuitWay way)
{
    switch (way) {
    case QuitWay::menu: return "Menu";
    case QuitWay::shortcut: return "CtrlQ";
    case QuitWay::closeButton: return "CloseButton";
    }
    return "?";
}

class QuitFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ovelmere::testing::ensureApplication();
        m_app = std::make_unique<OvelmereApp>(OvelmereApp::Options{});
        ASSERT_TRUE(ovelmere::testing::startAndAwaitLaunch(*m_app, {}, 30000));
        ASSERT_EQ(m_app->mainWindow().content().currentScreen(), "main");
    }

    void quit(QuitWay way)
    {
        MainWindow& window = m_app->mainWindow();
        switch (way) {
        case QuitWay::menu: {
            QMenu* file = m_app->menu(QStringLiteral("File"));
            for (QAction* action : file->actions())
                if (action->text() == QStringLiteral("Quit Ovelmere"))
                    action->trigger();
            break;
        }
        case QuitWay::shortcut:
            // Through the window system, as a key press arrives, so that the shortcut map sees it.
            window.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
            QTest::keyClick(window.windowHandle(), Qt::Key_Q, Qt::ControlModifier);
            break;
        case QuitWay::closeButton:
            window.close();  // what the window manager's close button does
            break;
        }
    }

    // Runs the event loop with `action` as its first step; answers its exit status, or -1
    // when nothing ended it within `limitMs`.
    static int runEventLoop(std::function<void()> action, int limitMs = 20000)
    {
        QTimer::singleShot(0, action);
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
        limit.start(limitMs);
        return QCoreApplication::exec();
    }

    std::filesystem::path cataloguePath() const { return platform::applicationDataFolder() / "catalogue.db"; }

    void expectCatalogueClosed()
    {
        EXPECT_TRUE(std::filesystem::exists(cataloguePath()));
        EXPECT_FALSE(std::filesystem::exists(cataloguePath().string() + ".wal")) << "the write-ahead log was left";
        EXPECT_FALSE(QCoro::waitFor(coreapi::checkpointCatalogue())) << "the catalogue is still open";
    }

    ovelmere::testing::IsolatedUserFolders m_folders;
    std::unique_ptr<OvelmereApp> m_app;
};

class QuitEachWay : public QuitFixture, public ::testing::WithParamInterface<std::tuple<QuitWay, bool>> {};

}  // namespace

TEST_P(QuitEachWay, EndsWithStatusZeroAndTheCatalogueClosed)
{
    const auto [way, thumbnailsBuilding] = GetParam();
    if (thumbnailsBuilding)
        m_app->quitGuard().setHooks({.thumbnailBuilding = [] { return true; }});
    AlertAnswerer answerer({"Quit Anyway"});

    const int status = runEventLoop([&] { quit(way); });

    EXPECT_EQ(status, 0);
    if (thumbnailsBuilding) {
        ASSERT_EQ(answerer.seen().size(), 1u) << "the question is asked once, whichever way the quit came";
        EXPECT_EQ(answerer.seen()[0].title, "Quit while building thumbnails?");
        EXPECT_EQ(answerer.seen()[0].buttons, (QStringList{"Keep Building", "Quit Anyway"}));
    } else {
        EXPECT_TRUE(answerer.seen().empty());
    }
    EXPECT_TRUE(applicationQuitAccepted);
    expectCatalogueClosed();
}

INSTANTIATE_TEST_SUITE_P(Ways, QuitEachWay,
                         ::testing::Combine(::testing::Values(QuitWay::menu, QuitWay::shortcut, QuitWay::closeButton),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<QuitWay, bool>>& info) {
                             return std::string(wayName(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "WhileThumbnailsBuild" : "");
                         });

TEST_F(QuitFixture, KeepBuildingAndAnEditorWritingASaveKeepOvelmereOpenUntilAPlainQuit)
{
    bool editorSaving = false;
    bool thumbnailsBuilding = true;
    QWidget* mainWindow = &m_app->mainWindow();
    m_app->quitGuard().setHooks({
        .thumbnailBuilding = [&] { return thumbnailsBuilding; },
        .presentEditorWritingSave = [&]() -> QWidget* { return editorSaving ? mainWindow : nullptr; },
    });
    AlertAnswerer answerer({"Keep Building", "Keep Building"});
    std::vector<bool> visibleAfterRefusal;

    const int status = runEventLoop([&] {
        quit(QuitWay::menu);
        QTimer::singleShot(300, [&] {
            quit(QuitWay::closeButton);
            QTimer::singleShot(300, [&] {
                visibleAfterRefusal.push_back(m_app->mainWindow().isVisible());
                thumbnailsBuilding = false;
                editorSaving = true;
                quit(QuitWay::menu);
                quit(QuitWay::closeButton);
                QTimer::singleShot(300, [&] {
                    visibleAfterRefusal.push_back(m_app->mainWindow().isVisible());
                    editorSaving = false;
                    quit(QuitWay::menu);
                });
            });
        });
    });

    EXPECT_EQ(status, 0);
    EXPECT_EQ(visibleAfterRefusal, (std::vector<bool>{true, true}));
    ASSERT_EQ(answerer.seen().size(), 2u) << "a saving editor refuses without a question";
    expectCatalogueClosed();
}

TEST_F(QuitFixture, ClosingTheMainWindowClosesTheScanEverythingWindowAndEndsItsPresentation)
{
    auto* drives = m_app->findChild<WholeMachineDrivesCoordinator*>();
    ASSERT_TRUE(drives);
    QWidget* drivesWindow = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QString::fromUtf8(WholeMachineDetailsWindow::kIdentifier))
            drivesWindow = widget;
    ASSERT_TRUE(drivesWindow);
    drives->requestPresentation();
    ASSERT_TRUE(drivesWindow->isVisible());

    const int status = runEventLoop([&] { quit(QuitWay::closeButton); });

    EXPECT_EQ(status, 0);
    EXPECT_FALSE(drivesWindow->isVisible()) << "closed with the other windows before the quit";
    EXPECT_FALSE(drives->isPresenting()) << "closed as by the user";
}
