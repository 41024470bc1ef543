/*
 * Removes the catalog rows under the chosen folders and then the cached thumbnails of the rows
 * that are really gone. removeFoldersFromCatalogue counts, asks and takes the mutation;
 * runFolderRemoval then lists every folder, removes the rows and lists again. The difference
 * between the two listings, not the removal call, decides which thumbnails go and whether the user
 * is told of leftovers. The mutation is held from before the first listing until the listeners
 * have been told.
 */
#include "app/folders/actions/SourceFolderRemoval.h"

#include <chrono>
#include <map>
#include <set>

#include <QFile>
#include <QMessageBox>
#include <QPushButton>

#include "app/folders/actions/SourceCountFormatter.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/infrastructure/process/ConsoleLine.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {
namespace {

// Keeps the alert at a readable height: with 11 folders, 8 are listed, followed by "…and 3 more".
constexpr size_t kListedPaths = 8;

// The steady clock doesn't jump when the system time is set. Its value has no meaning alone; only
// the difference of two readings does.
double uptimeSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void printRemovalLine(const std::string& text)
{
    printConsoleLine("[removeFromCatalogue] " + text);
}

// Both the listing before the removal and the one after it come through here with the same
// filters, so their difference can only stem from rows that changed. The prefix is taken by value
// to stay alive while the coroutine is suspended.
QCoro::Task<coreapi::FilePathsResult> listRows(std::string prefix)
{
    auto listing = coreapi::getFilePathsForFilters(prefix, "", false, false, coreapi::MediaType::both);
    co_return co_await std::move(listing);
}

void showInformation(QWidget* window, const QString& title, const QString& text)
{
    QMessageBox alert(QMessageBox::Information, title, title, QMessageBox::NoButton, window);
    alert.setInformativeText(text);
    alert.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    alert.exec();
}

// Cancel is both the default and the escape button, so Return and Escape leave the catalog alone.
// Only a press of Remove gives true.
bool confirmRemoval(QWidget* window, int64_t total, const std::vector<std::string>& paths, const std::string& name)
{
    const QString message = folderRemovalMessage(total, paths, name);
    QMessageBox alert(QMessageBox::Warning, message, message, QMessageBox::NoButton, window);
    alert.setInformativeText(folderRemovalInformativeText(paths));
    QPushButton* cancel = alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* remove = alert.addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
    alert.setDefaultButton(cancel);
    alert.setEscapeButton(cancel);
    alert.exec();
    return alert.clickedButton() == remove;
}

// Expects the mutation to be held already and the removing state to be set; it ends both itself.
QCoro::Task<void> runFolderRemoval(std::vector<std::string> prefixes, EditorSaveDestinationCoordinator::ExternalCatalogueMutation mutation,
                                   SourceFolderRemovalServices services)
{
    const double started = uptimeSeconds();
    // Holds an entry only for folders whose rows could be listed; the others are removed as well
    // but left out of the check and the thumbnail cleanup.
    std::map<std::string, std::vector<std::string>> before;
    size_t listed = 0;
    // All listings finish before the first removal. With nested folders, removing "/a/" first
    // would leave nothing to list under "/a/b/".
    for (const std::string& prefix : prefixes) {
        auto listing = listRows(prefix);
        const coreapi::FilePathsResult rows = co_await std::move(listing);
        if (!rows.ok) {
            printRemovalLine("cache cleanup skipped for " + prefix + ": its rows could not be listed (" +
                             rows.errorMessage.value_or("no reason given") + ")");
            continue;
        }
        listed += rows.paths.size();
        before[prefix] = rows.paths;
    }
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.2f", uptimeSeconds() - started);
    printRemovalLine("path lift: " + std::to_string(listed) + " path(s) under " + std::to_string(prefixes.size()) +
                     " folder(s) in " + elapsed + " s");

    for (const std::string& prefix : prefixes) {
        // A removal brought by the services replaces the core's own. Neither branch looks at a
        // result, since the second listing tells what happened.
        if (services.removeRows) {
            auto removing = services.removeRows(prefix);
            co_await std::move(removing);
        } else {
            auto removing = coreapi::removeImagesForFilters(prefix, "");
            co_await std::move(removing);
        }
    }

    std::vector<std::string> removed;
    int64_t kept = 0;
    for (const auto& [prefix, paths] : before) {
        if (paths.empty())
            continue;
        // If this second listing fails, it is unknown which rows are gone, so the folder's
        // thumbnails are kept and none of its rows are reported as left over.
        auto listing = listRows(prefix);
        const coreapi::FilePathsResult after = co_await std::move(listing);
        if (!after.ok) {
            printRemovalLine("cache cleanup skipped for " + prefix + ": the removal could not be verified (" +
                             after.errorMessage.value_or("no reason given") + ")");
            continue;
        }
        // `true` is right here because a failed second listing has already been skipped. With 10
        // rows before and 3 still listed, the 7 missing ones are returned and 3 are added to
        // `kept`.
        const std::vector<std::string> gone =
            RemovedRecordCacheHygiene::pathsNeedingThumbnailCleanup(paths, true, after.paths);
        kept += static_cast<int64_t>(paths.size() - gone.size());
        removed.insert(removed.end(), gone.begin(), gone.end());
    }
    if (!removed.empty() && services.cacheURL) {
        auto cleaning = RemovedRecordCacheHygiene::removeCachedThumbnails(removed, services.cacheURL);
        co_await std::move(cleaning);
    }
    // The state, the listeners and the mutation are settled before the alert below, so an open
    // alert neither blocks other catalog work nor leaves the row shown as being removed.
    if (services.setRemoving)
        services.setRemoving(false);
    if (services.catalogueDidChange)
        services.catalogueDidChange();
    if (services.coordinator)
        services.coordinator->endExternalCatalogueMutation(mutation);
    // A removal the core refused or rolled back leaves rows in place; never finish as if it had not.
    if (kept > 0) {
        printRemovalLine(std::to_string(kept) + " row(s) are still catalogued after the removal");
        SourceCountFormatter& counts = SourceCountFormatter::shared();
        // The total is rebuilt from both parts: 3 kept and 7 removed read as "3 of 10".
        showInformation(services.window, QStringLiteral("Some catalog rows were not removed"),
                        counts.string(kept) + QStringLiteral(" of ") +
                            counts.string(static_cast<int64_t>(kept + static_cast<int64_t>(removed.size()))) +
                            QStringLiteral(" catalog rows under these folders are still in the catalog. No files on "
                                           "disk were changed. Choose Remove from Catalog again to retry."));
    }
}

}  // namespace

// `total` counts rows while `paths` counts folders. The name appears only for a single folder;
// several are given by their number.
QString folderRemovalMessage(int64_t total, const std::vector<std::string>& paths, const std::string& name)
{
    const QString count = SourceCountFormatter::shared().string(total);
    if (paths.size() == 1)
        return QStringLiteral("Remove ") + count + QStringLiteral(" catalog ") +
               (total == 1 ? QStringLiteral("row") : QStringLiteral("rows")) + QStringLiteral(" under “") +
               QFile::decodeName(name.c_str()) + QStringLiteral("”?");
    return QStringLiteral("Remove ") + count + QStringLiteral(" catalog rows under ") + QString::number(paths.size()) +
           QStringLiteral(" folders?");
}

QString folderRemovalInformativeText(const std::vector<std::string>& paths)
{
    QString listing;
    for (size_t index = 0; index < paths.size() && index < kListedPaths; ++index)
        listing += (index ? QStringLiteral("\n") : QString()) + QFile::decodeName(paths[index].c_str());
    if (paths.size() > kListedPaths)
        listing += QStringLiteral("\n…and ") + QString::number(paths.size() - kListedPaths) + QStringLiteral(" more");
    return QStringLiteral("This removes catalog rows beneath:\n") + listing +
           QStringLiteral("\n\nNo files on disk are deleted or modified. Keywords, ratings, flags, color labels and "
                          "rotation are kept, and come back if you import these files again from the same place. "
                          "Focus, face and similar-photo analysis is discarded and rebuilt on the next pass — but "
                          "face-to-person assignments and stacks you made by hand do not come back.");
}

QCoro::Task<void> removeFoldersFromCatalogue(std::vector<std::string> prefixes, std::vector<std::string> paths,
                                             std::string name, SourceFolderRemovalServices services)
{
    int64_t total = 0;
    for (const std::string& prefix : prefixes) {
        auto counting = coreapi::getImageCountInDirectory(prefix, false, false);
        total += co_await std::move(counting);
    }
    // Nothing to remove ends silently. The mutation is taken only after the answer, so it isn't
    // held while the user is deciding.
    if (total < 1 || !confirmRemoval(services.window, total, paths, name))
        co_return;
    // An empty optional means the coordinator refused; when there is no coordinator, a
    // default-made mutation lets the removal go on.
    const std::optional<EditorSaveDestinationCoordinator::ExternalCatalogueMutation> mutation =
        services.coordinator ? services.coordinator->beginExternalCatalogueMutation()
                             : std::optional(EditorSaveDestinationCoordinator::ExternalCatalogueMutation{});
    if (!mutation) {
        showInformation(services.window, QStringLiteral("Can’t remove these catalog rows yet"),
                        QStringLiteral("The catalog is being updated by another operation. Wait for it to finish, "
                                       "then choose Remove from Catalog again."));
        co_return;
    }
    // Set only once the mutation is granted, so a refusal can't leave the folder marked as being
    // removed. runFolderRemoval clears it.
    if (services.setRemoving)
        services.setRemoving(true);
    auto running = runFolderRemoval(std::move(prefixes), *mutation, std::move(services));
    co_await std::move(running);
}

}  // namespace ovelmere
