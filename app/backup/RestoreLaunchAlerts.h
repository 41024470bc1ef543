#pragma once

#include "app/backup/BackupAlert.h"
#include "app/backup/RestoreSwapLaunchCheck.h"

namespace ovelmere {

// The launch's notices about a restore: one that never began, and one that stopped part way
// (with the folders to keep and how to put them back; "Show in the file manager" selects them).
void presentRestoreDidNotStartAlert(const BackupAlertPresenter& alert);
void presentInterruptedRestoreAlert(const BackupAlertPresenter& alert, const RestoreSwapLaunchState& state);

}  // namespace ovelmere
