#pragma once

#include <QPointer>
#include <qcoro/qcorotask.h>

namespace ovelmere {

class SavedScanFollowUpInstallation;
class UnfinishedJobs;
class WholeMachineDrivesCoordinator;

// File Import's turn at the end of the launch: the saved scan is asked first whether it carries
// on by itself; then File Import's unfinished jobs are read back and, after waiting in
// one-second steps while an interrupted saved scan that cannot be read holds them (the status
// line says so meanwhile), File Import answers whether it takes over the passes the last run
// owed (true: the launch starts none of its own).
QCoro::Task<bool> takeFileImportLaunchTurn(QPointer<SavedScanFollowUpInstallation> savedScan,
                                           QPointer<WholeMachineDrivesCoordinator> drives,
                                           QPointer<UnfinishedJobs> jobs);

}  // namespace ovelmere
