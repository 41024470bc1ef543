/*
 * Words the launch's two restore notices and hands them to the presenter passed in. The first is a
 * plain warning whose answer is ignored. The second chooses its text by the half-swap stage, fills
 * the state's paths into the instructions, and reads the returned button index to decide whether
 * to ask the desktop's file manager, over D-Bus, to show the folders. No file is moved or deleted
 * here; putting things back is left to the user.
 */
#include "app/backup/RestoreLaunchAlerts.h"

#include <filesystem>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QUrl>

namespace ovelmere {

void presentRestoreDidNotStartAlert(const BackupAlertPresenter& alert)
{
    alert({.style = BackupAlert::Style::warning,
           .title = "The restore didn't start",
           .message = "Ovelmere was restarting to restore a backup, but the restore never began. Your catalog and "
                      "settings are exactly as they were.\n\nYou can try the restore again from Settings \u25B8 Backup."});
}

// Looks at the verdict's stage but not its kind, so the caller must pass a halfSwapped state; a
// stage other than backupInstalledPartially gets the second text.
void presentInterruptedRestoreAlert(const BackupAlertPresenter& alert, const RestoreSwapLaunchState& state)
{
    const bool partially = state.verdict.stage == RestoreSwapJournal::HalfSwapStage::backupInstalledPartially;
    std::string text;
    if (partially) {
        // The backup's catalog already stands at appDataPath here, so the steps move it aside
        // first: a folder cannot be renamed over another that has contents.
        text = "Ovelmere was replacing your catalog with a backup and stopped part way through. The backup's catalog is in "
               "place, but its settings and folder access were not installed yet. Nothing has been deleted. Your "
               "thumbnails were not involved and are where they have always been.\n\nYour previous catalog and settings "
               "are in:\n"
               + state.shelfPath + "\n\nThe rest of the backup is unpacked in:\n" + state.stagingPath
               + "\n\nOvelmere will not open a catalog until this is sorted out. Quit Ovelmere and keep both of these "
                 "folders.\n\nTo go back to what you had: move \""
               + state.appDataPath + "\" aside (it holds the backup's catalog), rename \"" + state.shelfPath
               + "/appdata\" to \"" + state.appDataPath + "\", then delete \"" + state.markerPath + "\".";
    } else {
        text = "Ovelmere was replacing your catalog with a backup and stopped part way through. Nothing has been deleted. "
               "Your thumbnails were not involved and are where they have always been.\n\nYour previous catalog and "
               "settings are in:\n"
               + state.shelfPath + "\n\nThe backup being restored is unpacked in:\n" + state.stagingPath
               + "\n\nOvelmere will not open a catalog until this is sorted out, so it cannot make an empty library by "
                 "mistake. Quit Ovelmere and keep both of these folders.\n\nTo put this back yourself: rename \""
               + state.shelfPath + "/appdata\" to \"" + state.appDataPath + "\", then delete \"" + state.markerPath + "\".";
    }
    text += " Show in the file manager selects all three. If you would rather not, note this message and get in touch before "
            "moving anything.";
    const int answer = alert({.style = BackupAlert::Style::critical,
                              .title = "A restore was interrupted",
                              .message = text,
                              .buttons = {"Quit", "Show in the file manager"},
                              .defaultButton = 0});
    // The answer is an index into `buttons`: 1 is "Show in the file manager", and any other value
    // ends here.
    if (answer != 1)
        return;
    QStringList uris;
    // Paths that are empty or no longer on disk are left out, and the error_code overload keeps a
    // failed lookup from throwing.
    for (const std::string& path : {state.shelfPath, state.stagingPath, state.markerPath}) {
        std::error_code error;
        if (!path.empty() && std::filesystem::exists(path, error))
            uris << QUrl::fromLocalFile(QString::fromStdString(path)).toString();
    }
    QString method = QStringLiteral("ShowItems");
    // With none of the three left, the application support folder itself is opened instead of
    // being selected in its parent, hence the other method name.
    if (uris.isEmpty() && !state.applicationSupportPath.empty()) {
        uris << QUrl::fromLocalFile(QString::fromStdString(state.applicationSupportPath)).toString();
        method = QStringLiteral("ShowFolders");
    }
    if (uris.isEmpty())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"), method);
    // Both methods take the URI list and a startup id, which stays empty.
    call << uris << QString();
    // NoBlock sends the call without waiting for a reply, so a missing or slow file manager does
    // not hold up the launch.
    QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
}

}  // namespace ovelmere
