#include <QApplication>
#include <gtest/gtest.h>

#include "app/infrastructure/queues/BlockingFileQueues.h"

// The main() of test programs whose tests share one QApplication, made before any test and never
// destroyed, as in the program: a test making its own would make a second one, and destroying it
// at exit, after Qt's own statics, crashes.
int main(int argc, char** argv)
{
    // Test discovery runs the program without the tests' environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Work a test's application left on the process-wide pools ends before the statics it uses
    // are destroyed at exit.
    ovelmere::waitForBlockingQueues(std::chrono::minutes(2));
    return result;
}
