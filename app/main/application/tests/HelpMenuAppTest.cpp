#include "app/main/application/OvelmereApp.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QRegularExpression>

#include "app/help/AboutBox.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/launch/LaunchSequence.h"
#include "app/main/tests/LaunchedApplication.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

// A launched application in folders of its own.
class HelpMenuApp : public ::testing::Test {
protected:
    void SetUp() override
    {
        ovelmere::testing::ensureApplication();
        m_app = std::make_unique<OvelmereApp>(OvelmereApp::Options{.terminate = [this] { ++m_terminations; }});
        ASSERT_TRUE(ovelmere::testing::startAndAwaitLaunch(*m_app, [this] { return m_terminations > 0; }) ||
                    m_terminations > 0);
        ASSERT_EQ(m_terminations, 0);
    }

    template <typename Condition>
    static bool waitUntil(Condition done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }

    QAction* helpItem(const QString& text) const
    {
        for (QAction* action : m_app->menu(QStringLiteral("Help"))->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    ovelmere::testing::IsolatedUserFolders m_folders;
    std::unique_ptr<OvelmereApp> m_app;
    int m_terminations = 0;
};

QWidget* noticesWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("license-window") && widget->isVisible())
            return widget;
    return nullptr;
}

}  // namespace

TEST_F(HelpMenuApp, AboutOvelmereNamesTheProgramsVersion)
{
    const QString version = help::programVersion();
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(version).hasMatch()) << version.toStdString();
    QAction* about = helpItem(QStringLiteral("About Ovelmere"));
    ASSERT_NE(about, nullptr);
    ovelmere::testing::AlertAnswerer answerer({QStringLiteral("OK")});
    about->trigger();
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_TRUE(answerer.seen()[0].title.contains("Version " + version)) << answerer.seen()[0].title.toStdString();
}

TEST_F(HelpMenuApp, AScreenReadersPressOnANoticesSegmentSwitchesTheDocument)
{
    QAction* license = helpItem(QStringLiteral("License Agreement"));
    ASSERT_NE(license, nullptr);
    license->trigger();
    ASSERT_TRUE(waitUntil([] { return noticesWindow() != nullptr; }));
    QWidget* window = noticesWindow();
    EXPECT_EQ(window->windowTitle(), "License Agreement");

    struct Case { const char* segment; const char* title; QString action; };
    const Case cases[] = {
        {"acknowledgments", "Acknowledgments", QAccessibleActionInterface::pressAction()},
        {"componentNotices", "Component Notices", QAccessibleActionInterface::toggleAction()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.segment);
        auto* segment = window->findChild<QAbstractButton*>(QString::fromLatin1(c.segment));
        ASSERT_NE(segment, nullptr);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(segment);
        ASSERT_NE(accessible, nullptr);
        ASSERT_NE(accessible->actionInterface(), nullptr);
        accessible->actionInterface()->doAction(c.action);
        EXPECT_TRUE(waitUntil([&] { return window->windowTitle() == QLatin1String(c.title); }));
        EXPECT_TRUE(segment->isChecked());
    }
    window->close();
}

TEST_F(HelpMenuApp, OvelmereHelpOpensOnCtrlQuestionMarkAndF1)
{
    QAction* item = helpItem(QStringLiteral("Ovelmere Help"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Question)));
    EXPECT_TRUE(item->shortcuts().contains(QKeySequence(Qt::Key_F1)));
    const auto helpWindow = [] () -> QWidget* {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("help-window") && widget->isVisible())
                return widget;
        return nullptr;
    };
    item->trigger();
    ASSERT_TRUE(waitUntil([&] { return helpWindow() != nullptr; }));
    EXPECT_EQ(helpWindow()->windowTitle(), "Ovelmere Help");
    helpWindow()->close();
}
