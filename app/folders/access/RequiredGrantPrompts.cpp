/*
 * Asks the user for folders until photos become readable or the user gives up. The two flows over
 * many folders begin with the photos no activated root covers, let the injected function turn them
 * into folders, and take these one at a time through promptForAccess. That step stores the choice,
 * starts access and registers the folder, in this order. The flows then test coverage against the
 * activated roots instead of relying on the choice itself. A choice that reaches none of the
 * photos leads to an alert, whose first button opens the panel again.
 */
#include "app/folders/access/RequiredGrantPrompts.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>

#include "app/folders/access/FolderAccessGrant.h"
#include "app/infrastructure/files/DestinationFolderChoice.h"
#include "app/infrastructure/process/ConsoleLine.h"
#include "platform/bookmarks/Bookmark.h"

namespace ovelmere {
namespace {

// Decodes the path's bytes the way Qt decodes file names. The result is for display only: the
// panel and the stores still get the path as it was.
QString shown(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// Returns an index into `buttons`. A dialog that ends without one of them counts as the last
// button, which both alerts here use for the choice that changes nothing ("Skip", "Keep Without
// Access"), so a new list of buttons must keep such a choice last.
int runWarning(const QString& title, const QString& body, const QStringList& buttons)
{
    QMessageBox box(QMessageBox::Warning, QString(), title);
    box.setWindowModality(Qt::ApplicationModal);
    box.setInformativeText(body);
    box.setAccessibleName(title);
    // Kept in the caller's order, because the dialog may lay its buttons out by role in a
    // different one.
    std::vector<QAbstractButton*> added;
    for (const QString& text : buttons)
        added.push_back(box.addButton(text, added.empty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    box.exec();
    const auto found = std::find(added.begin(), added.end(), box.clickedButton());
    return found == added.end() ? static_cast<int>(added.size()) - 1 : static_cast<int>(found - added.begin());
}

// Uses the same coverage test as the checks against the activated roots, so the photos counted for
// a folder are those a grant of that folder would cover.
std::vector<std::string> photosUnder(const std::string& folder, const std::vector<std::string>& photos)
{
    std::vector<std::string> under;
    for (const std::string& photo : photos)
        if (GrantRegistry::isCovered(photo, {folder}))
            under.push_back(photo);
    return under;
}

}  // namespace

// An empty panel or alert falls back to the real dialog, so a caller can pass its own and run the
// flows without a window. `foldersNeedingAccess` has no fallback and must be callable, since
// calling an empty std::function throws.
RequiredGrantPrompts::RequiredGrantPrompts(FolderAccessGrant& grants, FoldersNeedingAccess foldersNeedingAccess,
                                           FolderAccessPanel panel, Alert alert)
    : m_grants(grants)
    , m_foldersNeedingAccess(std::move(foldersNeedingAccess))
    , m_panel(panel ? std::move(panel)
                    : FolderAccessPanel([](const QString& message, const QString& prompt, const std::string& directory,
                                           QWidget* over) { return chooseFolder(message, prompt, directory, over); }))
    , m_alert(alert ? std::move(alert) : Alert(runWarning))
{
}

QString RequiredGrantPrompts::panelMessage(const std::string& folder)
{
    return QStringLiteral("Ovelmere needs permission to read your photos in “") + shown(GrantRegistry::displayName(folder))
           + QStringLiteral("” to build thumbnails.");
}

QString RequiredGrantPrompts::wrongFolderBody(const std::string& chosen, const QString& needed)
{
    return QStringLiteral("You granted access to “") + shown(GrantRegistry::displayName(chosen))
           + QStringLiteral("”, but the photos are in:\n\n") + needed
           + QStringLiteral("\n\nChoose that folder (or one of its parent folders) so Ovelmere can read the photos.");
}

std::optional<std::string> RequiredGrantPrompts::promptForAccess(const std::string& folder,
                                                                 const std::optional<QString>& message)
{
    const std::optional<std::string> chosen =
        m_panel(message.value_or(panelMessage(folder)), QStringLiteral("Grant Access"), folder, nullptr);
    // An empty path is treated like a cancel, so nothing is stored for it.
    if (!chosen || chosen->empty())
        return std::nullopt;
    const bool saved = m_grants.stores().saveAccessGrant(*chosen);
    if (!platform::startAccess(*chosen).ok()) {
        printConsoleLine("Granted folder but failed to start security-scoped access: " + *chosen,
                         platform::LogLevel::warning);
        // The folder is returned although it was not registered, so callers can tell this from a
        // cancel. Unless another root covers one of their photos, their coverage check fails and
        // the alert names this folder.
        return chosen;
    }
    // Only a grant that reached the store is put on the backup shelf. One that could not be saved
    // is still registered as active, since its access has already started.
    if (saved) {
        m_grants.registerActivatedRoot(*chosen);
        m_grants.stores().updateBackupShelf({}, {}, {*chosen});
    } else {
        m_grants.registry().registerActiveGrant(*chosen, true, false);
    }
    return chosen;
}

QString RequiredGrantPrompts::unreadablePhotosTitle(const std::string& folder)
{
    return QStringLiteral("Photos under “") + shown(GrantRegistry::displayName(folder)) + QStringLiteral("” can’t be read");
}

// `lead` is the start of a sentence that the count completes: "Ovelmere has no access to" with a
// count of 1 gives "Ovelmere has no access to 1 imported photo under:".
QString RequiredGrantPrompts::unreadablePhotosBody(const std::string& folder, int64_t count, const QString& lead)
{
    return lead + QStringLiteral(" ") + QString::number(count) + QStringLiteral(" imported photo")
           + (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" under:\n\n") + shown(folder)
           + QStringLiteral("\n\nIf these files no longer exist at this location, you can remove their catalog entries "
                            "— no files on disk are touched. Their keywords, ratings, flags, color labels and rotation "
                            "are kept, and come back if the files return to this location and you import them again; "
                            "face-to-person assignments and stacks you made by hand do not. Or keep them and grant "
                            "access later from the Sources panel.");
}

QStringList RequiredGrantPrompts::unreadablePhotosButtons(int64_t count)
{
    return {QStringLiteral("Choose Folder…"), QStringLiteral("Remove ") + QString::number(count) + QStringLiteral(" from Catalog"),
            QStringLiteral("Keep Without Access")};
}

int RequiredGrantPrompts::unreadablePhotosAlert(const std::string& folder, int64_t count, const QString& lead)
{
    return m_alert(unreadablePhotosTitle(folder), unreadablePhotosBody(folder, count, lead),
                   unreadablePhotosButtons(count));
}

std::vector<std::string> RequiredGrantPrompts::promptForUnreadablePhotos(const std::vector<std::string>& photos)
{
    std::vector<std::string> toRemove;
    std::vector<std::string> missing;
    for (const std::string& photo : photos)
        if (!GrantRegistry::isCovered(photo, m_grants.activatedRoots()))
            missing.push_back(photo);
    if (missing.empty())
        return toRemove;
    for (const std::string& folder : m_foldersNeedingAccess(missing)) {
        const std::vector<std::string> under = photosUnder(folder, missing);
        const auto count = static_cast<int64_t>(under.size());
        while (true) {
            const std::optional<std::string> chosen = promptForAccess(folder);
            // One covered photo is enough to accept the choice, and a folder with no photos under
            // it accepts any choice. Coverage is read from the activated roots after the prompt,
            // so a folder whose access did not start does not count by itself.
            if (chosen && (under.empty() || anyCovered(under)))
                break;
            const QString lead = chosen ? QStringLiteral("You granted access to “") + shown(GrantRegistry::displayName(*chosen))
                                              + QStringLiteral("”, but that folder doesn’t reach")
                                        : QStringLiteral("Ovelmere has no access to");
            const int answer = unreadablePhotosAlert(folder, count, lead);
            if (answer == 0)
                continue;
            if (answer == 1)
                toRemove.push_back(folder);
            break;
        }
    }
    return toRemove;
}

// Stores before starting access, so a folder whose access fails to start stays stored. Unlike
// promptForAccess, it registers no root.
std::optional<QString> RequiredGrantPrompts::activateGrantedFolder(const std::string& folder)
{
    if (const std::optional<std::string> error = m_grants.stores().persistAccessGrant(folder))
        return QString::fromStdString(*error);
    if (!platform::startAccess(folder).ok())
        return QStringLiteral("The system granted the folder, but Ovelmere could not activate that permission for this "
                              "session.");
    return std::nullopt;
}

bool RequiredGrantPrompts::anyCovered(const std::vector<std::string>& photos) const
{
    return std::any_of(photos.begin(), photos.end(), [&](const std::string& photo) {
        return GrantRegistry::isCovered(photo, m_grants.activatedRoots());
    });
}

bool RequiredGrantPrompts::promptUntilReadable(const std::string& folder, const std::vector<std::string>& photos,
                                               const std::optional<QString>& message,
                                               const std::optional<QString>& shownAs)
{
    // Each round stores and registers its choice before the check, so a wrong folder stays granted
    // even when the user then skips.
    while (true) {
        const std::optional<std::string> chosen = promptForAccess(folder, message);
        if (!chosen)
            return false;
        if (photos.empty() || anyCovered(photos))
            return true;
        const int answer = m_alert(QStringLiteral("That folder doesn’t contain these photos"),
                                   wrongFolderBody(*chosen, shownAs.value_or(shown(folder))),
                                   {QStringLiteral("Choose Folder…"), QStringLiteral("Skip")});
        if (answer != 0)
            return false;
    }
}

bool RequiredGrantPrompts::promptForMissingAccess(const std::vector<std::string>& photos)
{
    // A copy taken before the first panel; the comparison after the prompts needs the roots as
    // they were.
    const std::set<std::string> before = m_grants.activatedRoots();
    std::vector<std::string> missing;
    for (const std::string& photo : photos)
        if (!GrantRegistry::isCovered(photo, before))
            missing.push_back(photo);
    if (missing.empty())
        return false;
    // The result is ignored: a cancel or "Skip" only ends this folder's turn, and the next folder
    // is still asked for.
    for (const std::string& folder : m_foldersNeedingAccess(missing))
        promptUntilReadable(folder, photosUnder(folder, missing));
    // Comparing whole sets leaves out prompts that added nothing, such as a cancelled one or a
    // folder that was already a root, so the thumbnail cache is not announced as changed for them.
    if (m_grants.activatedRoots() == before)
        return false;
    m_grants.postThumbnailCacheDidChange();
    return true;
}

}  // namespace ovelmere
