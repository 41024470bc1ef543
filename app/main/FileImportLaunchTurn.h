#pragma once

#include <QPointer>
#include <qcoro/qcorotask.h>

namespace ovelmere {

class SavedScanFollowUpInstallation;
class UnfinishedJobs;
class WholeMachineDrivesCoordinator;

// The end of the launch: the saved scan is asked first whether it carries on by itself; then
// File Import's unfinished jobs carry on, after waiting in one-second steps while an interrupted
// saved scan that cannot be read holds them (the status line says so meanwhile).
QCoro::Task<void> resumeFileImportAfterSavedScan(QPointer<SavedScanFollowUpInstallation> savedScan,
                                                 QPointer<WholeMachineDrivesCoordinator> drives,
                                                 QPointer<UnfinishedJobs> jobs);

}  // namespace ovelmere
