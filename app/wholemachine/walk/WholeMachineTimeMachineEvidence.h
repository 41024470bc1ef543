#pragma once

#include <string>

namespace ovelmere {

struct WholeMachineTimeMachineEvidence {
    bool isBackup = false;
    std::string evidence{};
    bool operator==(const WholeMachineTimeMachineEvidence&) const = default;
};

// Whether a volume root is a Time Machine backup, and on what evidence. Reads only the root's
// entry names. The system registry's backup role has no Linux counterpart, so only the
// markers decide. May block on the volume.
WholeMachineTimeMachineEvidence timeMachineEvidence(const std::string& root);

}  // namespace ovelmere
