#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "app/folders/access/FolderAccessRequest.h"

namespace ovelmere {

class FolderAccessGrant;

// The folder prompts for photos no active grant covers: a panel per folder, a check that the
// chosen folder covers the photos, and the alerts when it does not. Main thread; every prompt
// is modal.
class RequiredGrantPrompts {
public:
    // An alert: title, body and buttons; the index of the chosen button.
    using Alert = std::function<int(const QString& title, const QString& body, const QStringList& buttons)>;
    // The folders to ask for, given the photos no grant covers.
    using FoldersNeedingAccess = std::function<std::vector<std::string>(const std::vector<std::string>& photos)>;

    RequiredGrantPrompts(FolderAccessGrant& grants, FoldersNeedingAccess foldersNeedingAccess,
                         FolderAccessPanel panel = {}, Alert alert = {});

    static QString panelMessage(const std::string& folder);
    static QString wrongFolderBody(const std::string& chosen, const QString& needed);
    static QString unreadablePhotosTitle(const std::string& folder);
    static QString unreadablePhotosBody(const std::string& folder, int64_t count, const QString& lead);
    static QStringList unreadablePhotosButtons(int64_t count);

    // The chosen folder, stored and (when access starts) registered; nothing when cancelled.
    std::optional<std::string> promptForAccess(const std::string& folder, const std::optional<QString>& message = {});
    // Asks folder by folder for the photos no grant covers; true when the granted paths changed,
    // which the grants then announce as a thumbnail-cache change.
    bool promptForMissingAccess(const std::vector<std::string>& photos);
    // One folder until a photo is covered: true then (or without photos), false on cancel or "Skip".
    bool promptUntilReadable(const std::string& folder, const std::vector<std::string>& photos,
                             const std::optional<QString>& message = {}, const std::optional<QString>& shownAs = {});

    // The alert for photos that cannot be read: 0 "Choose Folder…", 1 "Remove … from Catalog",
    // 2 "Keep Without Access".
    int unreadablePhotosAlert(const std::string& folder, int64_t count, const QString& lead);
    // Asks folder by folder for the photos no grant covers, offering to remove their catalogue
    // entries; the folders whose entries the user chose to remove (the caller removes them).
    std::vector<std::string> promptForUnreadablePhotos(const std::vector<std::string>& photos);
    // Stores a folder the user granted and starts access; nothing on success, else the text to show.
    std::optional<QString> activateGrantedFolder(const std::string& folder);

private:
    bool anyCovered(const std::vector<std::string>& photos) const;

    FolderAccessGrant& m_grants;
    FoldersNeedingAccess m_foldersNeedingAccess;
    FolderAccessPanel m_panel;
    Alert m_alert;
};

}  // namespace ovelmere
