#pragma once

#include <string>
#include <vector>

#include "app/wholemachine/report/WholeMachineDiscoveryReport.h"

namespace ovelmere {

// Every count one drive's walk kept, in fixed columns, for finding faults. Never wrapped.
std::vector<std::string> wholeMachineTechnicalDriveLines(const WholeMachineRootDiscovery& root);

// The technical text of a discovery: access detail, the folder scan in numbers, the reference
// speed, one block per drive and how the found photos were handed along.
std::string wholeMachineDiscoveryTechnicalText(const WholeMachineDiscoveryResult& discovery,
                                               const std::vector<WholeMachineAccessLine>& accessLines, bool addsPhotos);

// What the technical details of a look or a run are joined from.
struct WholeMachineTechnicalDetailsSections {
    bool forResults = false;
    std::vector<std::string> failureNotes{};  // what stopped the run, as the system said it
    std::string savedReceiptSummary{};
    std::string librariesHeadline{};
    std::string ingestHeadline{};
    std::string ingestReport{};
    std::string ingestTechnical{};
    std::string discoveryTechnical{};
};

// The technical details kept beside a report: a short heading, then for a run's results what
// stopped it, the saved-scan receipt, the libraries and the other drives in one line each and
// the ingest's details; then the walk's.
std::string wholeMachineTechnicalDetailsText(const WholeMachineTechnicalDetailsSections& sections);

// Adds a run's failure note to its technical details: the first after one empty line under the
// heading of what stopped the run, each indented by two spaces on a line of its own, the last
// followed by a line break, whatever line breaks the details already end with.
void appendRunFailureNote(std::string& technical, const std::string& note, bool firstNote);

}  // namespace ovelmere
