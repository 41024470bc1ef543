/*
 * Turns counts and id lists of shared-album records into what a user is told and what may be
 * deleted. One function words the import's notice, one sorts candidate records into removable and
 * kept, and one words the question to ask before a removal. They share no state and do not call
 * each other, so a caller carries the plan's numbers into the question itself.
 */
#include "app/applephotos/ApplePhotosExclusionSummary.h"

#include <set>

#include "app/infrastructure/notices/ChosenItemNotices.h"

namespace ovelmere {

namespace ApplePhotosExclusionSummary {

std::optional<Notice> notice(int64_t eligible, int64_t excluded)
{
    // Zero and negative counts both mean there is nothing to report.
    if (excluded < 1)
        return std::nullopt;
    // When nothing was eligible, the folder layout is blamed instead of shared albums: 40 eligible
    // and 12 excluded gives the shared-album notice, 0 and 12 the layout notice.
    if (eligible != 0)
        return Notice{"apple_shared_album_excluded",
                      std::to_string(excluded)
                          + " shared-album photos were not imported. Photos shared albums stay in Photos; to import "
                            "one, add it to your library in Photos first."};
    return Notice{"apple_library_layout_unrecognised",
                  "This library's folder layout is not recognised by this version of Ovelmere; "
                      + std::to_string(excluded) + " items were not imported."};
}

std::optional<RemovalPlan> removalPlan(bool ok, const std::vector<int64_t>& candidates,
                                       const std::vector<int64_t>& encumbered,
                                       const std::vector<int64_t>& presentOnDisk)
{
    if (!ok)
        return std::nullopt;
    const std::set<int64_t> withData(encumbered.begin(), encumbered.end());
    const std::set<int64_t> onDisk(presentOnDisk.begin(), presentOnDisk.end());
    RemovalPlan plan;
    for (int64_t id : candidates) {
        // Dependent data is tested before the file, so an id in both sets is counted once:
        // candidates 5, 6, 7 with data on 5 and 6 and a file for 6 give keptForData 2, keptForFile
        // 0 and only 7 to remove.
        if (withData.contains(id))
            ++plan.keptForData;
        else if (onDisk.contains(id))
            ++plan.keptForFile;
        else
            plan.idsToRemove.push_back(id);
    }
    return plan;
}

Confirmation removalConfirmation(int64_t count, int64_t keptForData, int64_t keptForFile)
{
    const std::string shown = formattedCount(count);
    Confirmation confirmation;
    confirmation.title = "Remove " + shown + " shared-album records from this Photos library?";
    confirmation.button = "Remove " + shown;
    confirmation.message =
        "These records came from iCloud Shared Albums. Photos keeps those photos somewhere Ovelmere cannot read, so "
        "the records point at files that do not exist: they never get a thumbnail, and Intelligent Culling counts "
        "them as skipped on every run.\n\nNo file on disk is deleted and nothing in Photos is touched \u2014 only "
        "catalog records. To bring one of these photos across, add it to your own library in Photos first, then "
        "import again.";
    std::string kept;
    if (keptForData >= 1)
        kept = formattedCount(keptForData) + " of them have keywords, faces or similar-photo data and will be kept.";
    // The joining space is added only when the sentence about dependent data came first.
    if (keptForFile > 0)
        kept += (kept.empty() ? "" : " ") + formattedCount(keptForFile)
            + " of them turned out to have a file on disk and will be kept.";
    if (!kept.empty())
        confirmation.message += "\n\n" + kept + " Nothing is removed from those.";
    return confirmation;
}

}  // namespace ApplePhotosExclusionSummary
}  // namespace ovelmere
