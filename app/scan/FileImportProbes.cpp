#include "app/scan/FileImportProbes.h"

#include <cerrno>

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/scan/FileIdentityChecks.h"

namespace ovelmere {

FileImportProbes::Lane FileImportProbes::lane(const FileImportPick& pick)
{
    // A pick not known to be on a local volume may be on a share that hangs: it never takes
    // the boot volume's one probe.
    if (pick.isLocalVolume != true || !pick.volumeRoot)
        return Lane::other;
    return *pick.volumeRoot == "/" ? Lane::internalDisk : Lane::localVolume;
}

bool pickDriveIsGone(const FileImportPick& pick)
{
    return isDriveGone(pick.volumeRoot);
}

QCoro::Task<FileImportProbeAnswer> defaultFileImportProbe(std::shared_ptr<FileImportScopedPick> scope)
{
    if (!scope)
        co_return FileImportProbeAnswer{};
    auto probing = QtConcurrent::run(QThreadPool::globalInstance(), [scope] {
        if (scope->confirmHeldItem())
            return FileImportProbeAnswer{.result = FileImportProbeResult::ready};
        const int error = errno;
        if (error == ESTALE && !pickDriveIsGone(scope->pick()))
            return FileImportProbeAnswer{.result = FileImportProbeResult::needsReselection};
        return FileImportProbeAnswer{.result = FileImportProbeResult::unavailable};
    });
    co_return co_await probing;
}

}  // namespace ovelmere
