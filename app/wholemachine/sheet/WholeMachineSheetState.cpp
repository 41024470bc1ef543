/*
 * Answers the sheet's questions from a state snapshot without changing it: whether a scan may
 * start, and which catalogues to show. A catalogue's path is matched to the volume holding it, and
 * that drive's choice decides whether it is visible.
 */
#include "app/wholemachine/sheet/WholeMachineSheetState.h"

#include <algorithm>

namespace ovelmere {

namespace {

bool holds(const std::string& root, const std::string& path)
{
    // The general test below would look for a second slash right after "/", so the root volume is
    // handled first.
    if (root == "/")
        return true;
    // The slash check stops "/Volumes/A" from claiming "/Volumes/AB/x".
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

bool isReadable(WholeMachineGrantStatus status)
{
    return status == WholeMachineGrantStatus::alreadyReadable || status == WholeMachineGrantStatus::grantedNow;
}

}  // namespace

bool wholeMachineCanStartScan(const WholeMachineSheetState& state)
{
    if (state.phase != DrivesPhase::choosing || !state.librarySearchFinished || state.isFindingLibraries ||
        state.hasDriveWorkInFlight || state.selectedRoots.empty() || !state.rootsAwaitingGrant.empty() ||
        state.cloudFolderRequestPending || !state.libraries.preparedAccessMatchesSelection || state.preparingToQuit)
        return false;
    // all_of is true for an empty set, which is why empty selectedRoots is refused above. A
    // selected root with no result yet also blocks the start.
    return std::all_of(state.selectedRoots.begin(), state.selectedRoots.end(), [&state](const std::string& root) {
        return std::any_of(state.results.begin(), state.results.end(), [&root](const WholeMachineDriveResult& result) {
            return result.rootPath == root && isReadable(result.status);
        });
    });
}

bool wholeMachineIsLookingForCatalogs(const WholeMachineSheetState& state, const std::string& path)
{
    if (state.phase != DrivesPhase::choosing)
        return true;
    // Volumes nest, so the longest matching root wins: "/Volumes/A/x" matches both "/" and
    // "/Volumes/A" and follows the choice made for "/Volumes/A".
    const WholeMachineVolume* holder = nullptr;
    for (const WholeMachineVolume& volume : state.volumes)
        if (holds(volume.rootPath, path) && (!holder || volume.rootPath.size() > holder->rootPath.size()))
            holder = &volume;
    if (!holder)
        return false;
    const auto choice = state.driveChoices.find(holder->rootPath);
    // A drive with no recorded choice counts as not looking for catalogues.
    return choice != state.driveChoices.end() && choice->second == WholeMachineDriveChoice::scanAndLookForCatalogs;
}

std::vector<WholeMachineCatalogueCandidate> wholeMachineVisibleCandidates(const WholeMachineSheetState& state)
{
    std::vector<WholeMachineCatalogueCandidate> visible;
    // Outside the choosing phase every candidate passes, whatever the drive choices are.
    for (const WholeMachineCatalogueCandidate& candidate : state.libraries.candidates)
        if (wholeMachineIsLookingForCatalogs(state, candidate.path))
            visible.push_back(candidate);
    return visible;
}

std::map<std::string, std::string> selectedAccessFailures(const std::map<std::string, std::string>& failures,
                                                          const std::set<std::string>& selectedPaths)
{
    std::map<std::string, std::string> kept;
    // Failures of deselected paths are dropped from the returned copy; a selected path without a
    // failure gets no entry.
    for (const auto& [path, failure] : failures)
        if (selectedPaths.count(path))
            kept.emplace(path, failure);
    return kept;
}

}  // namespace ovelmere
