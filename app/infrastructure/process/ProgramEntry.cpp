/*
 * Decides how a launch ends: an alert, a handover to the running instance, or the application
 * itself. Missing alert and activation steps get defaults, then the optional settling step runs
 * before the lock file is located and the lease tried.
 */
#include "app/infrastructure/process/ProgramEntry.h"

#include <QMessageBox>

#include "app/infrastructure/process/InstanceChannel.h"
#include "app/infrastructure/process/SingleInstanceLease.h"

namespace ovelmere {

void showStartupAlert(const QString& title, const QString& body)
{
    QMessageBox alert(QMessageBox::Warning, title, title);
    alert.setObjectName(QStringLiteral("startupAlert"));
    alert.setInformativeText(body);
    alert.addButton(QStringLiteral("Close"), QMessageBox::AcceptRole);
    alert.exec();
}

int runProgramEntry(ProgramEntrySteps steps)
{
    // A lambda is needed because std::function ignores the default timeout argument.
    // runApplication gets no such fallback: calling it empty would throw.
    if (!steps.activateOtherInstance)
        steps.activateOtherInstance = [](const std::filesystem::path& lockFile) {
            return InstanceChannel::activateOtherInstance(lockFile);
        };
    if (!steps.showAlert)
        steps.showAlert = showStartupAlert;

    if (steps.settleBeforeLease && !steps.settleBeforeLease())
        return 0;
    const LockFileLocation location = SingleInstanceLease::lockFilePath();
    // A failed location skips acquire(), so no lock is tried on an empty path.
    LeaseAttempt attempt = location.error ? LeaseAttempt{.error = location.error}
                                          : SingleInstanceLease::acquire(location.path);
    // An attempt has three outcomes: an error, a lease, or neither, which means that another
    // process holds the lock.
    if (attempt.error) {
        steps.showAlert(QStringLiteral("Ovelmere could not start safely"),
                        QStringLiteral("Exclusive access to Ovelmere could not be secured. The catalog has not been "
                                       "opened by this launch.\n\n")
                            + QString::fromStdString(attempt.error->description));
        return 1;
    }
    if (attempt.lease) {
        // An instance that still answers on this lock file's channel is brought forward instead.
        if (steps.activateOtherInstance(location.path))
            return 0;
        // `attempt` owns the lease, so the lock is held until runApplication returns.
        return steps.runApplication(*attempt.lease, location.path);
    }
    if (steps.activateOtherInstance(location.path))
        return 0;
    steps.showAlert(QStringLiteral("Ovelmere is already running"),
                    QStringLiteral("Another Ovelmere process is starting or running. Use that instance, or wait "
                                   "for it to finish quitting and try again."));
    return 0;
}

}  // namespace ovelmere
