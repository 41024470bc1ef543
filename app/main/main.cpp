#include <QApplication>

#include "app/backup/InterruptedRestoreRepair.h"
#include "app/help/AboutBox.h"
#include "app/infrastructure/ConsoleSafety.h"
#include "app/infrastructure/ProgramEntry.h"
#include "app/infrastructure/QtMessageLog.h"
#include "app/main/OvelmereApp.h"
#include "app/thumbnails/ThumbnailMemoryRecorder.h"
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
                ovelmere::OvelmereApp ovelmere({.lockFile = lockFile});
                ovelmere.start();
                const int status = QApplication::exec();
                ovelmere::platform::awaitModelLoadsInFlight(std::chrono::seconds(30));
                return status;
            },
        .settleBeforeLease = ovelmere::restoreSettlingBeforeLease(),
    });
}
