#pragma once

#include <set>
#include <string>
#include <vector>

#include "app/wholemachine/drives/WholeMachineCloudOffer.h"
#include "app/wholemachine/libraries/WholeMachineLibraryRecords.h"

namespace ovelmere {

// What the report of a walk that added nothing is joined from.
struct WholeMachineFindingsSections {
    bool isPartial = false;
    bool wasCancelled = false;
    std::string headline{};
    std::vector<WholeMachineCloudOfferRoot> cloudRoots{};
    std::vector<WholeMachineLibraryCandidate> candidates{};
    std::set<std::string> selectedPaths{};
    std::string discoveryReport{};  // the walk report, as written
};

// "PHOTOS THAT ARE ONLY IN THE CLOUD" with one block per drive; no lines without a cloud offer.
std::vector<std::string> wholeMachineCloudOnlySectionLines(const std::vector<WholeMachineCloudOfferRoot>& roots);
// "THE PHOTO LIBRARIES YOU CAN CHOOSE" with one row per candidate; no lines without candidates.
std::vector<std::string> wholeMachineLibraryChoiceLines(const std::vector<WholeMachineLibraryCandidate>& candidates,
                                                        const std::set<std::string>& selectedPaths);
// The document of what a walk found: the incomplete note, the headline, the cloud-only photos,
// the libraries to choose from and the walk report.
std::string wholeMachineFindingsDocument(const WholeMachineFindingsSections& sections);

}  // namespace ovelmere
