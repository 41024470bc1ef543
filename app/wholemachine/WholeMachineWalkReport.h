#pragma once

#include <string>

#include "app/wholemachine/WholeMachineDiscoveryRecords.h"

namespace ovelmere {

// The plain-text report of a walk: what each drive held, what was left out and why, and what
// was not finished. Plain text for the window and the operation log.
std::string wholeMachineWalkReport(const WholeMachineDiscoveryResult& result);

}  // namespace ovelmere
