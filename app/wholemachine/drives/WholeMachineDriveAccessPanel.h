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
// `wholeMachineOneDriveAccessMessage` and opening at the drive's root.
std::vector<std::string> askForOneDriveAccess(QWidget* parent, const WholeMachineVolume& drive);

}  // namespace ovelmere
