/*
 * Asks the user for access to folders whose photos cannot be read yet, and registers what is
 * granted. promptForMissingAccess picks out the uncovered photos and runs promptUntilReadable for
 * each folder that needs access; that loop shows the panel through promptForAccess and warns when
 * the choice covers none of the folder's photos. The panel and the alert are replaceable
 * functions, and the grants object holds the activated roots that every coverage check reads.
 */
#include "app/folders/RequiredGrantPrompts.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>

#include "app/folders/FolderAccessGrant.h"
#include "app/infrastructure/ConsoleLine.h"
#include "app/infrastructure/DestinationFolderChoice.h"
#include "platform/bookmarks/Bookmark.h"

namespace ovelmere {
namespace {

QString shown(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// Returns the position of the clicked button in `buttons`. A box closed without one of them counts
// as the last button, so callers put the declining choice last: with two buttons that gives 1.
int runWarning(const QString& title, const QString& body, const QStringList& buttons)
{
    QMessageBox box(QMessageBox::Warning, QString(), title);
    box.setWindowModality(Qt::ApplicationModal);
    box.setInformativeText(body);
    box.setAccessibleName(title);
    std::vector<QAbstractButton*> added;
    // `added` is still empty when the first role is chosen, so the first button accepts and the
    // later ones reject.
    for (const QString& text : buttons)
        added.push_back(box.addButton(text, added.empty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    box.exec();
    const auto found = std::find(added.begin(), added.end(), box.clickedButton());
    return found == added.end() ? static_cast<int>(added.size()) - 1 : static_cast<int>(found - added.begin());
}

std::vector<std::string> photosUnder(const std::string& folder, const std::vector<std::string>& photos)
{
    std::vector<std::string> under;
    for (const std::string& photo : photos)
        if (GrantRegistry::isCovered(photo, {folder}))
            under.push_back(photo);
    return under;
}

}  // namespace

// An empty `panel` or `alert` selects the real dialog.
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

// Returns nothing only when the user chose no folder. A chosen folder is returned even if its
// access could not be started, so a result alone does not prove the photos are readable;
// promptUntilReadable checks that separately.
std::optional<std::string> RequiredGrantPrompts::promptForAccess(const std::string& folder,
                                                                 const std::optional<QString>& message)
{
    const std::optional<std::string> chosen =
        m_panel(message.value_or(panelMessage(folder)), QStringLiteral("Grant Access"), folder, nullptr);
    if (!chosen || chosen->empty())
        return std::nullopt;
    const bool saved = m_grants.stores().saveAccessGrant(*chosen);
    // Registration comes after this check, so a folder whose access did not start is not entered
    // as an active grant.
    if (!platform::startAccess(*chosen).ok()) {
        printConsoleLine("Granted folder but failed to start security-scoped access: " + *chosen,
                         platform::LogLevel::warning);
        return chosen;
    }
    // Only a grant that was stored goes through registerActivatedRoot and updates the backup
    // shelf. One that could not be stored is still registered as active, by the other route.
    if (saved) {
        m_grants.registerActivatedRoot(*chosen);
        m_grants.stores().updateBackupShelf({}, {}, {*chosen});
    } else {
        m_grants.registry().registerActiveGrant(*chosen, true, false);
    }
    return chosen;
}

// One covered photo is enough. An empty list gives false, which is why promptUntilReadable tests
// for it first.
bool RequiredGrantPrompts::anyCovered(const std::vector<std::string>& photos) const
{
    return std::any_of(photos.begin(), photos.end(), [&](const std::string& photo) {
        return GrantRegistry::isCovered(photo, m_grants.activatedRoots());
    });
}

// True once a choice covers at least one of `photos`, or after any choice when `photos` is empty.
// False when the user cancels the panel or declines to choose again.
bool RequiredGrantPrompts::promptUntilReadable(const std::string& folder, const std::vector<std::string>& photos,
                                               const std::optional<QString>& message,
                                               const std::optional<QString>& shownAs)
{
    while (true) {
        const std::optional<std::string> chosen = promptForAccess(folder, message);
        if (!chosen)
            return false;
        if (photos.empty() || anyCovered(photos))
            return true;
        const int answer = m_alert(QStringLiteral("That folder doesn’t contain these photos"),
                                   wrongFolderBody(*chosen, shownAs.value_or(shown(folder))),
                                   {QStringLiteral("Choose Folder…"), QStringLiteral("Skip")});
        // Position 0 is "Choose Folder…" in the list above, so the order of the buttons decides
        // whether the panel opens again.
        if (answer != 0)
            return false;
    }
}

// Returns whether the set of activated roots changed, not whether every photo became readable.
bool RequiredGrantPrompts::promptForMissingAccess(const std::vector<std::string>& photos)
{
    // This must be a copy taken before any prompt, as the last line compares it with the roots
    // afterwards.
    const std::set<std::string> before = m_grants.activatedRoots();
    std::vector<std::string> missing;
    for (const std::string& photo : photos)
        if (!GrantRegistry::isCovered(photo, before))
            missing.push_back(photo);
    if (missing.empty())
        return false;
    // The result is ignored, so skipping one folder still leads on to the next. Each folder is
    // judged only by the missing photos beneath it, not by those of other folders.
    for (const std::string& folder : m_foldersNeedingAccess(missing))
        promptUntilReadable(folder, photosUnder(folder, missing));
    return m_grants.activatedRoots() != before;
}

}  // namespace ovelmere
