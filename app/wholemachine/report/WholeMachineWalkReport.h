#pragma once

#include <string>
#include <vector>

#include "app/wholemachine/report/WholeMachineDiscoveryReport.h"

namespace ovelmere {

// What the walk report gathers from the coordinator beside the walk's result.
struct WholeMachineWalkReportInputs {
    std::vector<WholeMachineAccessLine> accessLines{};  // one per drive result, in order
    std::vector<std::string> reportNotes{};
    // The cloud-folder notes: those saved at Go for a resumed run, else as of now.
    std::vector<std::string> cloudFolderNotes{};
    std::vector<WholeMachineCloudOfferRoot> cloudOffers{};
    int64_t panelsPresented = 0;
    int64_t fallbackPanelsPresented = 0;
    bool addsPhotos = false;
};

struct WholeMachineWalkReportTexts {
    std::string report{};
    std::string technical{};
};

// The walk report shown in the sheet and kept with the run, and its technical details. Cloud
// folders lie on the startup disk only: a walk without "/" carries no cloud-folder notes.
WholeMachineWalkReportTexts wholeMachineWalkReport(const WholeMachineDiscoveryResult& result,
                                                   const WholeMachineWalkReportInputs& inputs);

// The drives a stopped run never reached (not walked because it was stopped), in walk order; a
// drive left out for another reason, such as no permission, is not one of them.
std::vector<std::string> wholeMachineUnreachedDriveNames(const WholeMachineDiscoveryResult& result);

}  // namespace ovelmere
