/*
 * Checks that Qt's own messages reach the log under the category "Qt", and that the process level
 * decides which of them also go to stderr.
 */
#include "app/infrastructure/process/QtMessageLog.h"

#include <gtest/gtest.h>

#include <QDebug>

#include "platform/log/testing/LogLines.h"

using namespace ovelmere;

TEST(QtMessageLog, QtsOwnMessagesTakeTheProcesssLevel)
{
    platform::setProcessLogLevel(platform::LogLevel::notice);
    routeQtMessagesToLog();
    ::testing::internal::CaptureStderr();
    platform::testing::startLogLines("Qt");
    qDebug("A plugin detail.");
    qInfo("A plugin fact.");
    qWarning("QStandardPaths: a runtime folder is missing.");
    qCritical("A plugin failed.");
    const std::string logged = platform::testing::takeLogLines();
    const std::string written = ::testing::internal::GetCapturedStderr();
    // A null handler restores Qt's default, so later tests in this process are not routed.
    qInstallMessageHandler(nullptr);

    EXPECT_EQ(logged, "A plugin detail.\nA plugin fact.\nQStandardPaths: a runtime folder is missing.\nA plugin failed.\n");
    EXPECT_EQ(written, "[com.quenmoor.Ovelmere:Qt] warning: QStandardPaths: a runtime folder is missing.\n"
                       "[com.quenmoor.Ovelmere:Qt] error: A plugin failed.\n");
    // Only the mapping is checked, because sending a fatal message would abort the test process.
    EXPECT_EQ(qtMessageLevel(QtFatalMsg), platform::LogLevel::fault);
}
