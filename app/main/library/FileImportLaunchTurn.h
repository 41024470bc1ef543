#pragma once

#include <QPointer>
#include <qcoro/qcorotask.h>

namespace ovelmere {

class SavedScanFollowUpInstallation;
class UnfinishedJobs;
class WholeMachineDrivesCoordinator;

// Whether the passes the last run owed are taken over, asked before the launch starts its own:
// File Import's unfinished jobs are read back, then the saved scan is asked whether it carries
// on by itself (if it does, it owns the follow-up work); otherwise File Import answers, unless
// an interrupted saved scan that cannot be read holds it. Nothing is taken over while
// `mayTakeOver` is false (maintenance is held).
QCoro::Task<bool> takeFileImportLaunchTurn(QPointer<SavedScanFollowUpInstallation> savedScan,
                                           QPointer<WholeMachineDrivesCoordinator> drives,
                                           QPointer<UnfinishedJobs> jobs, bool mayTakeOver);

// After the owed passes were handed on: File Import's jobs carry on by themselves, once an
// interrupted saved scan that cannot be read no longer holds them (looked at every second; the
// status line says so meanwhile).
QCoro::Task<void> letFileImportCarryOn(QPointer<WholeMachineDrivesCoordinator> drives, QPointer<UnfinishedJobs> jobs);

}  // namespace ovelmere
