#include "app/help/AboutBox.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>

#include "app/help/tests/HelpTestSupport.h"

using namespace ovelmere::help;

// The box the user sees names the version the build was made with.
TEST(AboutBox, ShowsTheProjectVersion)
{
    ovelmere::help::testing::ensureApplication();
    const QString version = QStringLiteral(OVELMERE_PROJECT_VERSION);
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(version).hasMatch()) << version.toStdString();
    EXPECT_EQ(programVersion(), version);

    QString shownTitle;
    QString shownText;
    QWidget parent;
    // The box is modal: it is read and closed from inside its own event loop.
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        shownTitle = box->windowTitle();
        shownText = box->text();
        box->accept();
    });
    reader.start(10);
    showAboutBox(&parent);
    reader.stop();
    EXPECT_EQ(shownTitle, "About Ovelmere");
    EXPECT_TRUE(shownText.startsWith("Ovelmere\n")) << shownText.toStdString();
    EXPECT_TRUE(shownText.contains("Version " + version)) << shownText.toStdString();
}

// The build is the program's own linker identifier, so a new build with the same version differs.
TEST(AboutBox, TheBuildIsTheProgramsBuildIdentifier)
{
    const QString build = programBuild();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8,}$")).match(build).hasMatch()) << build.toStdString();
    EXPECT_NE(build, programVersion());
    EXPECT_EQ(programBuild(), build);
}
