/*
 * Gathers what the walk found and what was collected around it into the report and its technical
 * text. Both are built from the same result and access lines, so they describe the same scan. A
 * separate helper picks out the drives that a stopped run did not get to.
 */
#include "app/wholemachine/report/WholeMachineWalkReport.h"

#include <algorithm>

#include "app/wholemachine/report/WholeMachineTechnicalText.h"

namespace ovelmere {

WholeMachineWalkReportTexts wholeMachineWalkReport(const WholeMachineDiscoveryResult& result,
                                                   const WholeMachineWalkReportInputs& inputs)
{
    const bool walksStartupDisk = std::any_of(result.roots.begin(), result.roots.end(),
                                              [](const WholeMachineRootDiscovery& root) { return root.rootPath == "/"; });
    // The notes are copied because more may be added below while the inputs stay const. Prompts of
    // both kinds count together: 2 and 1 give 3.
    WholeMachineDiscoveryReportInputs report{.accessLines = inputs.accessLines,
                                             .notes = inputs.reportNotes,
                                             .cloudOffers = inputs.cloudOffers,
                                             .permissionPrompts = saturatingAdd(inputs.panelsPresented,
                                                                                inputs.fallbackPanelsPresented),
                                             .addsPhotos = inputs.addsPhotos};
    if (walksStartupDisk)
        report.notes.insert(report.notes.end(), inputs.cloudFolderNotes.begin(), inputs.cloudFolderNotes.end());
    return {.report = wholeMachineDiscoveryReport(result, report),
            .technical = wholeMachineDiscoveryTechnicalText(result, inputs.accessLines, inputs.addsPhotos)};
}

std::vector<std::string> wholeMachineUnreachedDriveNames(const WholeMachineDiscoveryResult& result)
{
    std::vector<std::string> names;
    // A drive that was cancelled partway has walked set and is skipped.
    for (const WholeMachineRootDiscovery& root : result.roots)
        if (!root.walked && root.cancelled)
            names.push_back(root.displayName);
    return names;
}

}  // namespace ovelmere
