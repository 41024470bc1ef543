#include <algorithm>
#include <chrono>

#include <QApplication>

#include "app/backup/InterruptedRestoreRepair.h"
#include "app/help/AboutBox.h"
#include "app/infrastructure/process/ConsoleSafety.h"
#include "app/infrastructure/process/ProgramEntry.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/infrastructure/process/QtMessageLog.h"
#include "app/main/application/OvelmereApp.h"
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"
#include "app/thumbnails/timing/ThumbnailMemoryRecorder.h"
#include "platform/ml/ModelStore.h"
#include "platform/threading/MemoryAllocator.h"

int main(int argc, char** argv)
{
    ovelmere::platform::settleMemoryAllocator();
    ovelmere::ConsoleSafety::install();
    ovelmere::routeQtMessagesToLog();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ovelmere"));
    QApplication::setApplicationDisplayName(QStringLiteral("Ovelmere"));
    QApplication::setApplicationVersion(ovelmere::help::programVersion());
    QApplication::setDesktopFileName(QStringLiteral("com.quenmoor.Ovelmere"));
    return ovelmere::runProgramEntry({
        .runApplication =
            [](ovelmere::SingleInstanceLease&, const std::filesystem::path& lockFile) {
                ovelmere::startMemoryLog();
                int status = 0;
                std::chrono::steady_clock::time_point ending;
                const auto left = [&ending] {
                    return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                      ending - std::chrono::steady_clock::now()));
                };
                {
                    ovelmere::OvelmereApp ovelmere({.lockFile = lockFile});
                    ovelmere.start();
                    status = QApplication::exec();
                    ovelmere::markMainLoopEnded();  // questions to the main thread go unanswered now
                    ovelmere::platform::awaitModelLoadsInFlight(std::chrono::seconds(30));
                    // A thumbnail build's photos still in work read the application's objects: they
                    // end before it is destroyed. The event loop has stopped, so no more are started.
                    ending = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                    ovelmere::waitForThumbnailQueues(left());
                }
                // A pass's last photo may still be on a process-wide pool; it ends before exit
                // destroys the libraries it uses.
                ovelmere::waitForBlockingQueues(left());
                return status;
            },
        .settleBeforeLease = ovelmere::restoreSettlingBeforeLease(),
    });
}
