#pragma once

#include <string>
#include <vector>

#include "app/wholemachine/drives/WholeMachineVolumeInventory.h"

class QWidget;

namespace ovelmere {

// One folder panel for the chosen drives that cannot be listed, titled with their message
// (`wholeMachineDriveAccessMessage`): several folders may be picked at once, hidden folders
// show. Opens at the first removable mount root that exists. Answers the picked folders
// (none when cancelled). Main thread; modal.
std::vector<std::string> askForDriveAccess(QWidget* parent, const std::vector<WholeMachineVolume>& drives);
// The same panel for one drive still unreadable after it, titled with
// `wholeMachineOneDriveAccessMessage`, opening at the drive's root and picking one folder. A
// folder that does not cover `covering` (the folder whose listing proves the drive readable;
// empty: the drive's root) brings up the alert that says where the photos are, with "Choose
// Folder…" (the panel again) and "Skip". Answers every folder chosen on the way, none when the
// first panel is cancelled.
std::vector<std::string> askForOneDriveAccess(QWidget* parent, const WholeMachineVolume& drive,
                                              const std::string& covering = {});

}  // namespace ovelmere
