#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/backup/BackupAlert.h"
#include "app/backup/BackupLocations.h"
#include "app/backup/RestoreSwapLaunchCheck.h"

namespace ovelmere {

// The ways a swap the restore script left half done can be put right by the launch itself.
enum class RestoreRepair {
    finish,   // the backup's catalogue and settings go in place; the previous ones stay on the shelf
    putBack,  // the previous catalogue and settings come back from the shelf
};

struct RestoreRepairChoices {
    bool canFinish = false;
    bool canPutBack = false;
};

// Which repairs the container allows. Neither when the app data folder holds anything but a
// lock file while its catalogue is missing, or when what a repair would move is gone. Blocking.
RestoreRepairChoices restoreRepairChoices(const RestoreSwapLaunchState& state, const BackupLocations& locations);

// Completes or undoes the swap with the script's own moves, never replacing a folder, then removes
// the marker, the staging folder and a shelf left empty. A repair stopped part way leaves a
// container the next launch judges and repairs again. The failure's text, or none. Blocking.
std::optional<std::string> repairInterruptedRestore(RestoreRepair repair, const RestoreSwapLaunchState& state,
                                                    const BackupLocations& locations);

// Run by the program entry before the single-instance lease is taken, so before anything is made
// in the app data folder. While nothing else holds the lock files of the live, staged or shelved
// data: removes a staging folder no pending swap needs (and the empty shelf of a swap that never
// moved anything), and offers to finish or undo a half-done swap. False ends the launch: the
// user chose to quit, a repair failed, or a restore script is still moving the data.
bool settleRestoreBeforeLaunch(const BackupLocations& locations, const BackupAlertPresenter& alert);
// The program entry's step: the user's own places, its alerts as message boxes with no window yet.
std::function<bool()> restoreSettlingBeforeLease();

}  // namespace ovelmere
