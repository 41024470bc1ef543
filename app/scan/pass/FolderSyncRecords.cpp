/*
 * Settles what Folder Sync may compare against after an import: first comparisons are requested
 * for newly listed folders, and baseline folders are then chosen for the empty folders found. The
 * two steps meet in `markedFirstListings`, which the first fills and the second reads. The first
 * must therefore finish before the second is called, or newly listed folders lose their place as
 * baselines.
 */
#include "app/scan/pass/FolderSyncRecords.h"

#include <vector>

#include "app/scan/pass/PendingReceiptSettlement.h"

namespace ovelmere {

QCoro::Task<void> recordFirstComparisons(PathImportPass& pass)
{
    // Maps each folder to the chosen items that listed it, so that a failed record can be charged
    // to all of them; a folder listed under items 0 and 2 carries both.
    std::map<std::string, std::vector<int64_t>> firstComparisons;
    for (const auto& [index, folders] : pass.firstListings)
        for (const std::string& folder : folders)
            if (pass.syncDirectories.contains(folder))
                firstComparisons[folder].push_back(index);
    if (firstComparisons.empty() || !pass.attemptIsCurrent())
        co_return;
    // True here means the connection is lost.
    if (pass.checkCatalogueConnection()) {
        pass.markFolderSyncRecordsOwed(
            "the library connection could not be confirmed, so Folder Sync could not record its first comparison for",
            firstComparisons);
        co_return;
    }
    std::vector<std::string> folders;
    for (const auto& [folder, indices] : firstComparisons)
        folders.push_back(folder);  // a std::map keeps them in ascending order
    FolderSyncFirstComparisons* sweep = pass.services().folderSync;
    bool recorded = false;
    if (sweep) {
        auto recording = sweep->recordFirstComparisons(std::move(folders));
        recorded = co_await std::move(recording);
    }
    // The attempt may have ended during the wait; its result is then dropped and no chosen item is
    // reopened.
    if (!pass.attemptIsCurrent())
        co_return;
    // A partly stored request also answers false, and then every folder's items are marked as owed
    // and `markedFirstListings` keeps its earlier value.
    if (!recorded) {
        pass.markFolderSyncRecordsOwed("Folder Sync could not record its first comparison for", firstComparisons);
        co_return;
    }
    std::set<std::string> marked;
    for (const auto& [folder, indices] : firstComparisons)
        if (sweep->firstComparisons().contains(folder))
            marked.insert(folder);
    pass.markedFirstListings = std::move(marked);
}

std::pair<std::set<std::string>, std::map<std::string, ScannedEmptyFolder>> emptyFoldersForSync(const PathImportPass& pass)
{
    std::set<std::string> baselines;
    std::map<std::string, ScannedEmptyFolder> recorded;
    if (pass.emptyFoldersByRoot.empty())
        return {baselines, recorded};

    std::set<std::string> covered = pass.syncDirectories;
    for (const ImportMetadataFailure& failure : pass.failures) {
        if (covered.empty())
            break;
        // No folder holding a file whose metadata failed, at any depth, stays covered.
        for (std::string folder = parentFolderText(failure.path); !folder.empty(); folder = parentFolderText(folder)) {
            // A failure at "/a/b/c.jpg" takes out "/a/b", "/a" and "/". The climb ends explicitly
            // at "/", whatever its own parent text would be.
            covered.erase(folder);
            if (folder == "/")
                break;
        }
    }
    for (const auto& [index, folders] : pass.firstListings)
        for (const std::string& folder : folders)
            if (!pass.markedFirstListings.contains(folder))
                covered.erase(folder);

    using D = FileImportRootResult::Disposition;
    for (const auto& [index, empties] : pass.emptyFoldersByRoot) {
        if (index < 0 || size_t(index) >= pass.roots.size())
            continue;
        const FileImportRootResult& root = pass.roots[size_t(index)];
        // One open question about a chosen item rules out all its empty folders, because a
        // baseline has to rest on a listing that was finished and confirmed.
        if ((root.disposition != D::completed && root.disposition != D::empty) || root.setAsideDirectories != 0 ||
            root.folderSyncRecordOwed || root.verificationRefused || root.driveFoundGone)
            continue;
        // The chosen folder as its parent texts name it: without a trailing "/", so that a
        // root chosen as "/a/b/" is still the folder "/a/b" it names.
        std::string rootText = repairedUtf8(root.path);
        while (rootText.size() > 1 && rootText.ends_with('/'))
            rootText.pop_back();
        // The closing slash keeps siblings out: "/a/bc" does not start with "/a/b/". A root of "/"
        // already ends in one and must not get a second.
        const std::string rootSlash = rootText.ends_with('/') ? rootText : rootText + "/";
        for (const auto& [empty, folder] : empties) {
            // With root "/a", only "/a" covered and "/a/b/c" empty, "/a/b" is passed over and "/a"
            // becomes the baseline. If "/a" itself is the empty folder, its parent "/" lies
            // outside the root and nothing is recorded.
            for (std::string parent = parentFolderText(empty);;) {
                if (parent != rootText && !parent.starts_with(rootSlash))
                    break;
                if (covered.contains(parent)) {
                    baselines.insert(parent);
                    recorded[empty] = folder;
                    break;
                }
                if (parent == rootText)
                    break;
                parent = parentFolderText(parent);
            }
        }
    }
    return {baselines, recorded};
}

}  // namespace ovelmere
