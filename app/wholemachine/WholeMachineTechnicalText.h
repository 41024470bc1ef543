#pragma once

#include <string>
#include <vector>

#include "app/wholemachine/WholeMachineDiscoveryReport.h"

namespace ovelmere {

// Every count one drive's walk kept, in fixed columns, for finding faults. Never wrapped.
std::vector<std::string> wholeMachineTechnicalDriveLines(const WholeMachineRootDiscovery& root);

// The technical text of a discovery: access detail, the folder scan in numbers, the reference
// speed, one block per drive and how the found photos were handed along.
std::string wholeMachineDiscoveryTechnicalText(const WholeMachineDiscoveryResult& discovery,
                                               const std::vector<WholeMachineAccessLine>& accessLines, bool addsPhotos);

}  // namespace ovelmere
