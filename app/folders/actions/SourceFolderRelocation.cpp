/*
 * Moves the catalog's record of a folder to where its photos now lie, or restores read access when
 * they never moved. relocateSourceFolder drives it: it lists the recorded paths, asks for a folder
 * until one lines up or the user gives up, then weighs how many sampled photos exist under the
 * root it derived. Disk checks run on the blocking metadata queue and thumbnail moves on the copy
 * queue, so both get their data by value. Recorded paths are cut by the length of the old folder
 * path, so each must start with that path, held here without its trailing slash.
 */
#include "app/folders/actions/SourceFolderRelocation.h"

#include <cmath>
#include <filesystem>
#include <sys/stat.h>

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/folders/access/FolderAccessGrant.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/launch/DestructiveConfirmation.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {
namespace {

constexpr size_t kAlignmentSample = 25;
constexpr size_t kFullCountLimit = 2000;
// From this share up, re-pointing goes ahead without a question; between kCloseRatio and here the
// user must confirm. Of 200 photos tested, 196 pass silently and 195 bring up the question.
constexpr double kAcceptRatio = 0.98;
// Below this share a new root is turned down as a mismatch. Of 200 photos tested, 169 are turned
// down and 170 go on to the confirmation.
constexpr double kCloseRatio = 0.85;

// Empty parts are dropped, so leading, trailing and doubled slashes leave no trace: "/a//b/" gives
// "a" and "b", while "" and "/" give an empty list.
std::vector<std::string> components(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The result has no leading slash, and an empty range gives "", so callers put the "/" in front
// themselves.
std::string joined(std::vector<std::string>::const_iterator begin, std::vector<std::string>::const_iterator end)
{
    std::string text;
    for (auto part = begin; part != end; ++part)
        text += (text.empty() ? "" : "/") + *part;
    return text;
}

// lstat does not follow a link in the last place, so a dangling link counts as present. Any
// failure, a denied permission included, counts as absent.
bool pathExists(const std::string& path)
{
    struct stat facts {};
    return ::lstat(path.c_str(), &facts) == 0;
}

// The last path component for use in messages; "/" has none, so the whole path is shown instead.
QString displayName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    return QFile::decodeName((last.empty() ? path : last).c_str());
}

// "/a/b" gives "/a" and "/a" gives "/". A path without a slash gives "", which the caller takes as
// having no start folder.
std::string parentPath(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A modal alert in the warning style; the answer is the index of the button chosen, -1 for none.
int ask(QWidget* window, const QString& message, const QString& text, const QStringList& buttons, int confirm = 0)
{
    QMessageBox alert(QMessageBox::Warning, message, message, QMessageBox::NoButton, window);
    alert.setInformativeText(text);
    std::vector<QPushButton*> added;
    for (const QString& title : buttons)
        added.push_back(alert.addButton(title, QMessageBox::ActionRole));
    // `buttons` must not be empty and `confirm` must be a valid index into it; neither is checked
    // here.
    alert.setDefaultButton(added[static_cast<size_t>(confirm)]);
    // Escape is bound only when the last title is exactly "Cancel", so a list that offers Cancel
    // must put it last and spell it this way.
    if (buttons.back() == QStringLiteral("Cancel"))
        alert.setEscapeButton(added.back());
    alert.exec();
    for (size_t index = 0; index < added.size(); ++index)
        if (alert.clickedButton() == added[index])
            return static_cast<int>(index);
    return -1;
}

// Stands in when the services bring no chooser of their own. Paths cross between Qt and the file
// system through encodeName and decodeName, so both directions use the same encoding.
std::optional<std::string> chooseInPanel(const QString& message, const std::optional<std::string>& start)
{
    QFileDialog panel(nullptr, message, start ? QFile::decodeName(start->c_str()) : QString());
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly);
    panel.setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    panel.setAccessibleName(message);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    return QFile::encodeName(panel.selectedFiles().front()).toStdString();
}

// `root` stays empty when no sampled path was found; `tried` then tells the user how many were
// compared.
struct AlignedRoot {
    std::optional<std::string> root{};
    size_t tried = 0;
};

// Probes the sampled paths in turn and takes the first root that any of them yields. One hit is
// enough, because countPresentPhotos tests that root against a larger sample afterwards. Photos
// missing from the new place therefore don't block the match as long as one sampled photo is
// there.
AlignedRoot findAlignedRoot(const std::string& chosenRoot, const std::string& oldPath,
                            const std::vector<std::string>& paths)
{
    // With nothing recorded there is nothing to compare, so the chosen folder is accepted as it
    // stands.
    if (paths.empty())
        return {chosenRoot, 0};
    const std::vector<size_t> sample = relocationAlignmentSample(paths.size());
    for (size_t index = 0; index < sample.size(); ++index)
        if (std::optional<std::string> root = alignedRoot(paths[sample[index]], oldPath, chosenRoot, pathExists))
            return {std::move(root), index + 1};
    return {std::nullopt, sample.size()};
}

// Swaps the old prefix for the new root: with oldPath "/old/Trip" and root "/new",
// "/old/Trip/a.jpg" is looked up as "/new/a.jpg". Returns the number found and the number tested,
// which is smaller than the number of paths for large folders.
std::pair<int64_t, int64_t> countPresentPhotos(const std::vector<std::string>& paths, const std::string& oldPath,
                                               const std::string& root)
{
    int64_t present = 0;
    const std::vector<size_t> sample = relocationCountSample(paths.size());
    for (const size_t index : sample)
        present += pathExists(root + paths[index].substr(oldPath.size())) ? 1 : 0;
    return {present, static_cast<int64_t>(sample.size())};
}

// The cache location is derived from the photo's path, so a re-pointed photo would no longer find
// its thumbnail under the old name. Unlike the checks above, this goes through every recorded
// path.
void moveCachedThumbnailsNow(const std::vector<std::string>& paths, const std::string& oldPath, const std::string& root,
                             const RemovedRecordCacheHygiene::CacheURL& cacheURL)
{
    for (const std::string& path : paths) {
        const std::filesystem::path from = cacheURL(path);
        if (!pathExists(from.string()))
            continue;
        const std::filesystem::path to = cacheURL(root + path.substr(oldPath.size()));
        std::error_code ignored;
        // A file already at the new name is cleared first. The error code keeps both calls from
        // throwing: a failed rename costs that one thumbnail its move and does not stop the
        // others.
        std::filesystem::remove(to, ignored);
        std::filesystem::rename(from, to, ignored);
    }
}

// Ends the case where the root is the recorded folder: only the grant is saved and no catalog call
// is made. Listeners hear of it only after the grant was saved. Without an access service this
// takes the failure branch.
void restoreAccess(const std::string& oldPath, const std::string& chosen, int64_t present, int64_t tested,
                   const SourceFolderRelocationServices& services)
{
    const bool granted = services.access && services.access->registry().relocate(chosen, services.access->stores());
    if (!granted) {
        ask(services.window, QStringLiteral("Couldn’t restore access"),
            QStringLiteral("Ovelmere verified the photos are here, but saving the permission failed. Try Grant Access "
                           "from the folder’s right-click menu, or relaunch and try again."),
            {QStringLiteral("OK")});
        return;
    }
    if (services.folderAccessDidChange)
        services.folderAccessDidChange({chosen});
    QString text = QStringLiteral("These photos never moved. Ovelmere had lost permission to read “") +
                   displayName(oldPath) + QStringLiteral("”, and choosing it just now restored that permission");
    // A folder without recorded photos has nothing tested, so the count is left out of the
    // message.
    if (tested > 0)
        text += QStringLiteral(" — ") + QString::number(present) + QStringLiteral(" of ") + QString::number(tested) +
                QStringLiteral(" photos are accounted for at this location");
    ask(services.window, QStringLiteral("Access restored"), text + QStringLiteral(". Nothing in your catalog was changed."),
        {QStringLiteral("OK")});
}

// Carries out the move once the root is settled. The catalog changes first, and thumbnails, grants
// and listeners follow only if that succeeded. The parameters are taken by value because the
// coroutine still uses them after it has been suspended.
QCoro::Task<void> repointSourceFolder(std::vector<std::string> paths, std::string oldPath, std::string chosen,
                                      std::string root, SourceFolderRelocationServices services)
{
    const QString failed = QStringLiteral("Couldn't re-point this folder");
    // Without a coordinator a default-made mutation takes its place, so an empty optional has one
    // meaning: the coordinator refused because the catalog is busy.
    const std::optional<EditorSaveDestinationCoordinator::ExternalCatalogueMutation> mutation =
        services.coordinator ? services.coordinator->beginExternalCatalogueMutation()
                             : std::optional(EditorSaveDestinationCoordinator::ExternalCatalogueMutation{});
    if (!mutation) {
        ask(services.window, failed,
            QStringLiteral("The catalog is being updated by another operation. Wait for it to finish, then choose the "
                           "new location again."),
            {QStringLiteral("OK")});
        co_return;
    }
    // The coordinator may be destroyed while this coroutine is suspended; the QPointer then reads
    // as null and the release is skipped.
    QPointer<EditorSaveDestinationCoordinator> coordinator = services.coordinator;
    auto relocating = coreapi::relocateFilePathPrefix(oldPath, root);
    const coreapi::RelocateResult result = co_await std::move(relocating);
    if (!result.ok) {
        ask(services.window, failed,
            result.message.empty() ? QStringLiteral("The catalog was not changed.") : QString::fromStdString(result.message),
            {QStringLiteral("OK")});
        // This exit has to hand the mutation back too, or the coordinator would go on treating the
        // catalog as busy.
        if (coordinator)
            coordinator->endExternalCatalogueMutation(*mutation);
        co_return;
    }
    if (services.cacheURL) {
        auto moving = QtConcurrent::run(&blockingCopyQueue(), [paths, oldPath, root, cacheURL = services.cacheURL] {
            moveCachedThumbnailsNow(paths, oldPath, root, cacheURL);
        });
        co_await std::move(moving);
    }
    // The grant is stored for the folder the user chose, which may lie below the root. The old
    // grant is dropped only when the two paths differ, because otherwise this would delete the one
    // just saved.
    if (services.access) {
        services.access->registry().relocate(chosen, services.access->stores());
        if (trimmedFolderPath(chosen) != trimmedFolderPath(oldPath))
            services.access->registry().removeStoredGrant(oldPath, services.access->stores());
    }
    // Both listeners run while the mutation is still held; it is handed back as the last step.
    if (services.catalogueDidChange)
        services.catalogueDidChange();
    if (services.sourceLocationDidRelocate)
        services.sourceLocationDidRelocate(root);
    if (coordinator)
        coordinator->endExternalCatalogueMutation(*mutation);
}

}  // namespace

// The step is rounded up so that the sample spans the whole list instead of its first 25 entries.
// For 60 paths the step is 84 / 25 = 3, which gives 20 positions from 0 to 57; for 26 it is 2,
// which gives 13.
std::vector<size_t> relocationAlignmentSample(size_t count)
{
    std::vector<size_t> sample;
    const size_t step = count <= kAlignmentSample ? 1 : (count + kAlignmentSample - 1) / kAlignmentSample;
    for (size_t index = 0; index < count && sample.size() < kAlignmentSample; index += step)
        sample.push_back(index);
    return sample;
}

// The step is rounded down, so a sampled list yields 200 positions or somewhat more: 2001 paths
// give step 10 and 201 positions, 2199 give 220.
std::vector<size_t> relocationCountSample(size_t count)
{
    std::vector<size_t> sample;
    const size_t step = count <= kFullCountLimit ? 1 : count / 200;
    for (size_t index = 0; index < count; index += step)
        sample.push_back(index);
    return sample;
}

// Lets the user pick a folder too deep. Take oldRoot "/old/Trip", the path "/old/Trip/2024/a.jpg"
// and the choice "/new/2024". Level 0 probes "/new/2024/2024/a.jpg" and fails. At level 1 the
// chosen folder's last part equals the first relative part, so "/new/2024/a.jpg" is probed, and if
// it exists the root is "/new".
std::optional<std::string> alignedRoot(const std::string& path, const std::string& oldRoot,
                                       const std::string& chosenRoot, const PathExists& exists)
{
    // The prefix is cut by length without being compared, so the caller must pass a path that lies
    // under oldRoot. A path no longer than oldRoot yields nothing.
    const std::vector<std::string> relative = components(path.size() > oldRoot.size() ? path.substr(oldRoot.size()) : "");
    const std::vector<std::string> chosen = components(chosenRoot);
    if (relative.empty())
        return std::nullopt;
    // The file name is never matched against a folder, hence the minus one. The empty check above
    // must come first, or the subtraction would wrap around.
    const size_t limit = std::min(chosen.size(), relative.size() - 1);
    // Choosing "/" would otherwise produce candidates that start with two slashes.
    const std::string base = chosenRoot == "/" ? "" : chosenRoot;
    // Level 0 comes first, so the chosen folder itself wins over a folder above it when both would
    // fit.
    for (size_t level = 0; level <= limit; ++level) {
        // Compares the last `level` parts of the chosen folder with the first `level` parts of the
        // recorded path; only an overlap makes climbing that far plausible.
        if (level > 0 && !std::equal(chosen.end() - static_cast<ptrdiff_t>(level), chosen.end(), relative.begin()))
            continue;
        const std::string candidate = base + "/" + joined(relative.begin() + static_cast<ptrdiff_t>(level), relative.end());
        if (exists(candidate))
            return "/" + joined(chosen.begin(), chosen.end() - static_cast<ptrdiff_t>(level));
    }
    return std::nullopt;
}

std::string trimmedFolderPath(std::string path)
{
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

QCoro::Task<void> relocateSourceFolder(std::string path, SourceFolderRelocationServices services)
{
    const std::string oldPath = trimmedFolderPath(std::move(path));
    if (!services.chooseFolder)
        services.chooseFolder = chooseInPanel;
    // The added slash keeps siblings out: "/a/Trip/" does not match photos under "/a/Trip2".
    auto listing = coreapi::getFilePathsForFilters(oldPath + "/", "", false, false, coreapi::MediaType::both);
    const coreapi::FilePathsResult catalogued = co_await std::move(listing);
    if (!catalogued.ok) {
        // Going on as if the folder held nothing would re-point its rows without any check.
        ask(services.window, QStringLiteral("Couldn't re-point this folder"),
            QStringLiteral("Ovelmere could not read the photos recorded under “") + displayName(oldPath) +
                QStringLiteral("” from the catalog, so nothing was changed. Try again in a moment."),
            {QStringLiteral("OK")});
        co_return;
    }
    const std::vector<std::string>& paths = catalogued.paths;
    const QString panelMessage =
        QStringLiteral("Choose the new location for the photos in “") + displayName(oldPath) + QStringLiteral("”.");
    // The panel opens at the parent, since the folder itself may be gone. If the parent is missing
    // too, no start folder is passed.
    const std::string parent = parentPath(oldPath);
    const std::optional<std::string> start = !parent.empty() && pathExists(parent) ? std::optional(parent) : std::nullopt;
    const QStringList pickOrCancel{QStringLiteral("Pick Another Folder"), QStringLiteral("Cancel")};

    while (true) {
        const std::optional<std::string> chosenPath = services.chooseFolder(panelMessage, start);
        if (!chosenPath)
            co_return;
        const std::string chosen = trimmedFolderPath(*chosenPath);
        auto lining = runOnBlockingMetadataQueue([chosen, oldPath, paths] { return findAlignedRoot(chosen, oldPath, paths); });
        const AlignedRoot aligned = co_await std::move(lining);
        if (!aligned.root) {
            const int answer = ask(
                services.window, QStringLiteral("Couldn't line this folder up"),
                QStringLiteral("Ovelmere compared ") + QString::number(aligned.tried) + QStringLiteral(" of the ") +
                    QString::number(paths.size()) + QStringLiteral(" photos recorded under “") + displayName(oldPath) +
                    QStringLiteral("” against “") + displayName(chosen) +
                    QStringLiteral("” and couldn't find any of them there, at any level. Either this isn't the folder "
                                   "those photos are in, or the ones it checked haven't been put back yet."),
                pickOrCancel);
            // Index 0 is "Pick Another Folder" and loops back to the panel. Cancel (1) and a
            // closed alert (-1) both end here with nothing changed.
            if (answer == 0)
                continue;
            co_return;
        }
        const std::string root = *aligned.root;
        auto counting = runOnBlockingMetadataQueue([paths, oldPath, root] { return countPresentPhotos(paths, oldPath, root); });
        const auto [present, tested] = co_await std::move(counting);
        const double ratio = tested > 0 ? static_cast<double>(present) / static_cast<double>(tested) : 1.0;
        const QString counts = QString::number(present) + QStringLiteral(" of ") + QString::number(tested);

        // The photos are where the catalog says, so only access can be the problem. Picking a
        // subfolder can lead here as well, when alignedRoot climbs back up to the recorded folder.
        if (root == oldPath) {
            // No mismatch test applies here: even with 20 of 200 photos left this is the right
            // folder, so the user is only asked whether to go on.
            if (tested > 0 && ratio < kAcceptRatio) {
                const int answer = ask(
                    services.window, QStringLiteral("Right folder, missing photos"),
                    QStringLiteral("This is the folder the catalog points at, but only ") + counts +
                        QStringLiteral(" checked photos are still here. Ovelmere can restore its permission to read the "
                                       "folder — the missing photos will show up in Folder Sync."),
                    {QStringLiteral("Restore Access"), QStringLiteral("Cancel")});
                if (answer != 0)
                    co_return;
            }
            restoreAccess(oldPath, chosen, present, tested, services);
            co_return;
        }
        // This has to come before the confirmation below, which would otherwise also catch the low
        // shares and offer to re-point to the wrong folder.
        if (tested > 0 && ratio < kCloseRatio) {
            const int answer = ask(services.window, QStringLiteral("Folder mismatch"),
                                   QStringLiteral("Only ") + counts +
                                       QStringLiteral(" expected photos were found here — this doesn't look like the "
                                                      "right folder."),
                                   pickOrCancel);
            if (answer == 0)
                continue;
            co_return;
        }
        if (tested > 0 && ratio < kAcceptRatio) {
            // Return picks another folder: only the button itself re-points.
            const DestructiveConfirmSpec confirm = DestructiveConfirmPolicy::folderRelocation(
                static_cast<int64_t>(present), static_cast<int64_t>(tested), static_cast<int64_t>(paths.size()));
            // Answer 0 goes back to the panel and 1 re-points; anything else ends without a
            // change.
            const int answer = confirm.run(services.window);
            if (answer == 0)
                continue;
            if (answer != 1)
                co_return;
        }
        // `services` may be moved away here because the function returns right after and the loop
        // doesn't run again.
        auto repointing = repointSourceFolder(paths, oldPath, chosen, root, std::move(services));
        co_await std::move(repointing);
        co_return;
    }
}

}  // namespace ovelmere
