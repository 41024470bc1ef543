/*
 * Carries out a folder sync in fixed stages: diff each folder, ask for confirmation where needed,
 * remove records, catalogue new files, then accept folder times. The diffs come from the service,
 * while the callbacks in the services struct do the cataloguing and may replace the dialogs.
 * Folders that gave no diff are kept apart, so they are reported but never accepted. The service
 * can disappear at a wait and is tested before it is used again.
 */
#include "app/folders/FolderSyncApplyRun.h"

#include <algorithm>
#include <map>
#include <set>

#include <QPointer>

#include "app/folders/FolderSyncService.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/FolderListing.h"

namespace ovelmere {

std::vector<std::string> partitionSyncAdds(const std::set<std::string>& paths)
{
    std::vector<std::string> kept;
    for (const std::string& path : paths) {
        const std::vector<std::string> components = pathComponents(path);
        bool skipped = false;
        // The last component is the file's own name and is not tested, so only the folders above
        // it can rule a path out.
        for (size_t index = 0; index + 1 < components.size() && !skipped; ++index)
            skipped = componentIsSkippedFolder(components, index) || nameHasPackageExtension(components[index]);
        if (!skipped)
            kept.push_back(path);
    }
    return kept;
}

QCoro::Task<void> syncFolderChanges(QPointer<FolderSyncService> service, std::vector<std::string> directories,
                                    bool syncAll, FolderSyncApplyServices services)
{
    static bool running = false;  // one run at a time in the process
    if (directories.empty() || !service || running || (services.isBusy && services.isBusy()))
        co_return;
    if (services.isBackingUpOrRestoring && services.isBackingUpOrRestoring()) {
        services.showBlocked ? services.showBlocked() : showSyncBlockedAlert();
        co_return;
    }
    // Set before the first co_await, so a second call that arrives while this one is suspended
    // returns at once. The guard below clears it on every way out, early returns included.
    running = true;
    struct Finish {
        ~Finish() { running = false; }
    } finish;

    std::vector<std::string> unavailable;
    std::vector<std::string> listed;
    std::vector<std::string> additions;
    std::map<std::string, int64_t> additionsPerDirectory;
    std::map<std::string, std::set<std::string>> missingPerDirectory;
    for (const std::string& directory : directories) {
        auto diffing = service->diffDirectory(directory);
        const std::optional<FolderSyncDirectoryDiff> diff = co_await std::move(diffing);
        if (!service)
            co_return;
        if (!diff) {
            unavailable.push_back(directory);
            continue;
        }
        // The order here matches the order in which additions are appended, which the acceptance
        // loop at the end relies on.
        listed.push_back(directory);
        const std::vector<std::string> kept = partitionSyncAdds(diff->adds);
        additions.insert(additions.end(), kept.begin(), kept.end());
        if (!kept.empty())
            additionsPerDirectory[directory] = static_cast<int64_t>(kept.size());
        if (!diff->removals.empty())
            missingPerDirectory[directory] = diff->removals;
    }
    std::vector<std::string> missingPaths;
    for (const auto& entry : missingPerDirectory)
        missingPaths.insert(missingPaths.end(), entry.second.begin(), entry.second.end());
    // Joining the per-folder sets does not give path order: "/a" sorts before "/a b", yet "/a
    // b/x.jpg" sorts before "/a/z.jpg".
    std::sort(missingPaths.begin(), missingPaths.end());

    if (folderSyncNeedsConfirmation(static_cast<int64_t>(additions.size()), missingPaths.size())) {
        const FolderSyncConfirmation confirmation{.syncAll = syncAll,
                                                  .addCount = static_cast<int64_t>(additions.size()),
                                                  .addsByFolder = additionsPerDirectory,
                                                  .largeAdd = additions.size() > size_t(kLargeFolderSyncAdd),
                                                  .removals = missingPaths,
                                                  .durationText = services.durationText,
                                                  .homeFolder = qEnvironmentVariable("HOME").toStdString()};
        const bool accepted = services.confirm ? services.confirm(confirmation) : confirmFolderSync(confirmation);
        // Declining leaves the catalogue and the accepted times as they were, but the user still
        // hears about folders that could not be read.
        if (!accepted) {
            if (!unavailable.empty())
                services.showUnavailable ? services.showUnavailable(unavailable) : showFoldersUnavailableAlert(unavailable);
            co_return;
        }
    }

    for (const auto& [directory, missing] : missingPerDirectory) {
        auto asking = coreapi::imageRecordsInDirectory(directory, coreapi::MediaType::both);
        const std::vector<coreapi::ImageRecord> records = co_await std::move(asking);
        std::vector<int64_t> ids;
        // The removals hold paths as the catalogue spells them, not in composed form, so an exact
        // comparison finds the records.
        for (const coreapi::ImageRecord& record : records)
            if (missing.contains(record.filePath))
                ids.push_back(record.id);
        if (!ids.empty()) {
            auto removing = coreapi::removeImagesByIds(std::move(ids));
            co_await std::move(removing);
        }
    }

    // Stays 0 without a cataloguing callback, so folders with additions are then not accepted.
    int64_t handled = 0;
    if (!additions.empty() && services.catalogueFiles) {
        auto cataloguing = services.catalogueFiles(additions);
        handled = co_await std::move(cataloguing);
    }
    if (!service)
        co_return;

    // A folder is accepted only when its additions were all accounted for.
    std::vector<std::string> rebaselined;
    int64_t runningSum = 0;
    for (const std::string& directory : listed) {
        const auto found = additionsPerDirectory.find(directory);
        const int64_t own = found == additionsPerDirectory.end() ? 0 : found->second;
        // Treats the handled count as covering additions from the front. With 3 additions in A, 2
        // in B and 4 handled, A passes (3 <= 4) and B does not (5 > 4); a folder without additions
        // passes regardless.
        runningSum += own;
        if (own == 0 || runningSum <= handled)
            rebaselined.push_back(directory);
    }
    auto accepting = service->rebaseline(rebaselined);
    co_await std::move(accepting);
    if (!unavailable.empty())
        services.showUnavailable ? services.showUnavailable(unavailable) : showFoldersUnavailableAlert(unavailable);
}

}  // namespace ovelmere
