#pragma once

#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/launch/AdditiveImportRestart.h"
#include "app/launch/LaunchSequence.h"

namespace ovelmere {

class SavedScanFollowUpInstallation;
class UnfinishedJobs;
class WholeMachineDrivesCoordinator;

// Whether the passes the last run owed are taken over, asked before the launch starts its own:
// File Import's unfinished jobs are read back (unless they wait for the review of an additive
// restore), then, with no source audit pending, the saved scan is asked whether it carries on by
// itself (if it does and starts, it owns the follow-up work); otherwise File Import answers,
// unless an interrupted saved scan that cannot be read holds it or its jobs wait for a review.
// While maintenance is held nothing is taken over and the saved scan does not start.
QCoro::Task<bool> takeFileImportLaunchTurn(QPointer<SavedScanFollowUpInstallation> savedScan,
                                           QPointer<WholeMachineDrivesCoordinator> drives,
                                           QPointer<UnfinishedJobs> jobs, FileImportLaunchTurn turn);

// After an additive restore, once its review is current: the unfinished jobs are read (a
// catalogue given a new identity has them read again) and the carry-on starts unless it runs.
AdditiveImportRestartServices fileImportRestartServices(QPointer<UnfinishedJobs> jobs,
                                                        QPointer<WholeMachineDrivesCoordinator> drives);

// After the owed passes were handed on: File Import's jobs carry on by themselves, once an
// interrupted saved scan that cannot be read no longer holds them (looked at every second; the
// status line says so meanwhile).
QCoro::Task<void> letFileImportCarryOn(QPointer<WholeMachineDrivesCoordinator> drives, QPointer<UnfinishedJobs> jobs);

}  // namespace ovelmere
