#pragma once

#include <string>
#include <vector>

class QWidget;

namespace ovelmere {

// One folder panel for the chosen drives that cannot be listed: several folders may be picked
// at once. Opens at the first removable mount root that exists. Answers the picked folders
// (none when cancelled). Main thread; modal.
std::vector<std::string> askForDriveAccess(QWidget* parent, const std::vector<std::string>& roots);

}  // namespace ovelmere
