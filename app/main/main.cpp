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
                {
                    ovelmere::OvelmereApp ovelmere({.lockFile = lockFile});
                    ovelmere.start();
                    status = QApplication::exec();
                    ovelmere::platform::awaitModelLoadsInFlight(std::chrono::seconds(30));
                }
                // A pass's last photo, or a stopped thumbnail build's photos in work, may still be
                // on a process-wide pool; they end before exit destroys the libraries they use.
                const auto ending = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                const auto left = [ending] {
                    return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                      ending - std::chrono::steady_clock::now()));
                };
                ovelmere::waitForThumbnailQueues(left());
                ovelmere::waitForBlockingQueues(left());
                return status;
            },
        .settleBeforeLease = ovelmere::restoreSettlingBeforeLease(),
    });
}
