/*
 * Words two things about a pass: which other work stands in its way, and what the operation log
 * says of the partner results it saved. The neighbours are asked afresh on each call and no state
 * is kept, so an answer holds only for that moment.
 */
#include "app/negatives/NegativePassWording.h"

#include <vector>

#include "app/negatives/NegativeEngine.h"

namespace ovelmere::negatives {
namespace {

// Calling an empty std::function throws, so a hook that was not set counts as "no".
bool ask(const std::function<bool()>& hook) { return hook && hook(); }

}  // namespace

std::optional<std::string> blockingPassWording(const NegativeDetectionNeighbours& neighbours, bool excludingFaceIndex,
                                               BlockingPassMode mode)
{
    std::vector<std::string> names;
    bool owed = false;
    if (ask(neighbours.cullingIsAnalyzing))
        names.push_back("Intelligent Culling");
    if (!excludingFaceIndex && ask(neighbours.faceIndexIsBuilding))
        names.push_back("face recognition indexing");
    const bool searchBuilding = ask(neighbours.searchIndexIsBuilding);
    // The mode decides how much the search index weighs: userRun counts any running build,
    // userRequest only one the user started, and automatic also one that is merely owed.
    switch (mode) {
    case BlockingPassMode::userRun:
        if (searchBuilding)
            names.push_back("the search index build");
        break;
    case BlockingPassMode::userRequest:
        if (searchBuilding && ask(neighbours.searchIndexLiveRunIsUserInitiated))
            names.push_back("the search index build");
        break;
    case BlockingPassMode::automatic:
        if (searchBuilding) {
            names.push_back("the search index build");
        } else if (neighbours.searchIndexReadiness) {
            const SearchIndexReadiness r = neighbours.searchIndexReadiness();
            // Reached when the hook reported no running build; a readiness that still says
            // building counts as owed. Otherwise a pending pass counts only if notReady is set and
            // none of the four flags is: with pausedByUser true, owed stays false.
            if (r.building)
                owed = true;
            else if (r.passPending && !r.pausedByUser && !r.lastRunFailed && !r.modelUnavailable && !r.waitingForChain)
                owed = r.notReady;
        }
        break;
    }
    // Each source adds at most one name, so three is the maximum. An owed build shows only when no
    // name was found: culling plus an owed build reads just "Intelligent Culling".
    switch (names.size()) {
    case 0: return owed ? std::optional<std::string>("an owed search index build") : std::nullopt;
    case 1: return names[0];
    case 2: return names[0] + " and " + names[1];
    default: return names[0] + ", " + names[1] + " and " + names[2];
    }
}

std::optional<OperationLogEvent> partnerResultsEvent(std::optional<int64_t> savedCount,
                                                     const std::optional<std::string>& repairFailure)
{
    // Without a count there is no event, even if the repair failed. A count of 0 is logged only
    // together with a failure, then as a warning.
    if (!savedCount || (!repairFailure && *savedCount < 1))
        return std::nullopt;
    std::string message = "Film-negative detection (" + std::string(editing::NegativeDetector::currentVersion) +
                          ") saved partner results for " + std::to_string(*savedCount) + " RAW " +
                          (*savedCount == 1 ? "photo" : "photos") + ".";
    if (repairFailure)
        message += " The repair failed. " + *repairFailure;
    return OperationLogEvent{.severity = repairFailure ? OperationLogSeverity::warning : OperationLogSeverity::info,
                             .reasonCode = repairFailure ? "raw_partner_repair_failed" : "raw_partner_repaired",
                             .message = std::move(message),
                             .readsFileFacts = true};
}

}  // namespace ovelmere::negatives
