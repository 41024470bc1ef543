/*
 * Words Folder Sync's alerts and shows them as application-modal message boxes. The functions that
 * return a FolderSyncAlertText assemble strings and open no window; the show functions and
 * confirmFolderSync pass that text to runAlert, which blocks until the box closes. The order of
 * the button titles ties the two halves together: the first declines or merely closes, and
 * confirmFolderSync takes index 1 as consent.
 */
#include "app/folders/sync/FolderSyncDialogs.h"

#include <algorithm>
#include <functional>

#include <QFile>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

namespace ovelmere {
namespace {

// Uses the default locale's digit grouping, for example 1200 as "1,200" under US English; should
// the locale give nothing, the plain digits stand in.
QString grouped(int64_t number)
{
    const QString text = QLocale().toString(static_cast<qlonglong>(number));
    return text.isEmpty() ? QString::number(number) : text;
}

QString plural(int64_t count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

QString shownPath(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

QString withTilde(const std::string& path, const std::string& home)
{
    // The slash added to home keeps siblings out: with home "/home/u", "/home/u/Pics" becomes
    // "~/Pics" while "/home/u2" stays whole. An empty home would match every absolute path, so it
    // is ruled out first.
    if (!home.empty() && home != "/" && (path == home || path.starts_with(home + "/")))
        return QStringLiteral("~") + shownPath(path.substr(home.size()));
    return shownPath(path);
}

// At most eight "• " lines, then how many more.
QString bulletList(const std::vector<std::string>& paths, const std::function<QString(int64_t)>& number)
{
    QStringList lines;
    for (size_t index = 0; index < paths.size() && index < 8; ++index)
        lines << QStringLiteral("• ") + shownPath(paths[index]);
    QString list = lines.join('\n');
    // Ten paths give eight lines and "…and 2 more". The caller supplies the number format: the
    // confirmation groups digits, the unavailable alert does not.
    if (paths.size() > 8)
        list += QStringLiteral("\n…and ") + number(static_cast<int64_t>(paths.size() - 8)) + QStringLiteral(" more");
    return list;
}

// `chosen`, when given, receives the index in `text.buttons` of the clicked title, or 0 when the
// clicked button is not among them. `text.buttons` must hold at least one title, because front()
// is taken unconditionally.
void runAlert(const FolderSyncAlertText& text, QMessageBox::Icon icon, QWidget* parent, int* chosen)
{
    QMessageBox box(icon, QString(), text.message, QMessageBox::NoButton, parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.setInformativeText(text.informative);
    box.setAccessibleName(text.message);
    // The box may arrange its buttons by role, so the pointers are kept in title order to turn the
    // click back into an index.
    std::vector<QPushButton*> buttons;
    for (const QString& title : text.buttons)
        buttons.push_back(box.addButton(title, buttons.empty() ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
    // Return and Escape both start out on the first button, so neither confirms a removal or a
    // large add by default.
    box.setDefaultButton(buttons.front());
    box.setEscapeButton(buttons.front());
    box.exec();
    if (chosen) {
        const auto found = std::find(buttons.begin(), buttons.end(), box.clickedButton());
        *chosen = found == buttons.end() ? 0 : static_cast<int>(found - buttons.begin());
    }
}

}  // namespace

FolderSyncAlertText syncBlockedAlertText()
{
    return {.message = QStringLiteral("Sync can't start right now"),
            .informative = QStringLiteral("A backup or restore is using your library. Nothing was changed. Wait for it "
                                          "to finish, then sync again."),
            .buttons = {QStringLiteral("OK")}};
}

FolderSyncAlertText nothingToSyncAlertText()
{
    return {.message = QStringLiteral("No folder changes to sync"),
            .informative = QStringLiteral("No photo or video was added to or removed from the folders in your library "
                                          "since they were last synced. Nothing was changed."),
            .buttons = {QStringLiteral("OK")}};
}

bool folderSyncNeedsConfirmation(int64_t addCount, size_t removalCount)
{
    // A single removal is enough to ask; additions alone ask from 1000 on, as 999 still passes.
    return removalCount > 0 || addCount > kLargeFolderSyncAdd;
}

// `largeAdd` is set by the caller and not derived from `addCount` here, so the two must agree for
// the text to fit its numbers. The paragraphs keep a fixed order: folders, duration, removals,
// what cancelling means. Each is left out when its condition fails.
FolderSyncAlertText confirmationAlertText(const FolderSyncConfirmation& c)
{
    const auto removalCount = static_cast<int64_t>(c.removals.size());
    const QString prefix = c.syncAll ? QStringLiteral("Sync All") : QStringLiteral("Sync");
    FolderSyncAlertText text;
    if (!c.largeAdd)
        text.message = QStringLiteral("Sync folder changes?");
    else if (removalCount == 0)
        text.message = prefix + QStringLiteral(" will add ") + grouped(c.addCount) + QStringLiteral(" files");
    else
        text.message = prefix + QStringLiteral(" will add ") + grouped(c.addCount) + QStringLiteral(" files and remove ")
                       + grouped(removalCount) + QStringLiteral(" catalog record") + plural(removalCount);

    QStringList paragraphs;
    if (c.largeAdd && c.addsByFolder.size() > 1) {
        // The map is ordered by path, so it is copied to be sorted by count. The stable sort
        // leaves folders with equal counts in path order.
        std::vector<std::pair<std::string, int64_t>> folders(c.addsByFolder.begin(), c.addsByFolder.end());
        std::stable_sort(folders.begin(), folders.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        QStringList lines;
        for (size_t index = 0; index < folders.size() && index < 3; ++index)
            lines << QStringLiteral("  ") + withTilde(folders[index].first, c.homeFolder) + QStringLiteral(" — ")
                         + grouped(folders[index].second);
        paragraphs << QStringLiteral("Most of them are under:\n") + lines.join('\n');
    }
    if (c.largeAdd)
        paragraphs << QStringLiteral("Cataloging them will take ") + c.durationText
                          + QStringLiteral(". While it runs you can keep using Ovelmere, but Sync and Import are "
                                           "unavailable; you can pause it from the status bar and the rest stays "
                                           "pending. Afterwards, thumbnails and analysis for the new files run in the "
                                           "background, which takes longer and can also be paused.");
    if (removalCount > 0) {
        // A large add already has its count in the message, so this sentence then speaks of
        // removals alone. Otherwise 3 adds and 1 removal read "Sync will add 3 new photos and
        // remove 1 catalog record whose file is no longer on disk".
        const QString addPart = c.largeAdd || c.addCount <= 0
                                    ? QString()
                                    : QStringLiteral("add ") + grouped(c.addCount) + QStringLiteral(" new photo")
                                          + plural(c.addCount) + QStringLiteral(" and ");
        paragraphs << QStringLiteral("Sync will ") + addPart + QStringLiteral("remove ") + grouped(removalCount)
                          + QStringLiteral(" catalog record") + plural(removalCount) + QStringLiteral(" whose file")
                          + (removalCount == 1 ? QStringLiteral(" is") : QStringLiteral("s are"))
                          + QStringLiteral(" no longer on disk:\n\n") + bulletList(c.removals, grouped)
                          + QStringLiteral("\n\nFiles on disk are never touched — only catalog records. Keywords, "
                                           "ratings, flags, color labels and rotation are kept, and come back if the "
                                           "files return to the same place and you import them again. Face-to-person "
                                           "assignments and stacks you made by hand do not come back.");
    }
    if (c.largeAdd)
        paragraphs << QStringLiteral("If you cancel, nothing changes: the files stay pending and their green badges "
                                     "remain.");
    text.informative = paragraphs.join(QStringLiteral("\n\n"));
    // Cancel must stay first, since runAlert makes that button the default and escape answer, and
    // the consenting title second, since confirmFolderSync tests for 1.
    text.buttons = {QStringLiteral("Cancel"), removalCount == 0
                                                  ? QStringLiteral("Add ") + grouped(c.addCount) + QStringLiteral(" Files")
                                                  : QStringLiteral("Sync")};
    return text;
}

FolderSyncAlertText foldersUnavailableAlertText(const std::vector<std::string>& folders)
{
    const auto plain = [](int64_t number) { return QString::number(number); };
    return {.message = folders.size() == 1 ? QStringLiteral("One folder can't be synced right now")
                                           : QString::number(folders.size()) + QStringLiteral(" folders can't be synced right now"),
            .informative = bulletList(folders, plain)
                           + QStringLiteral("\n\nThe drive may be disconnected or access may be missing. Nothing was "
                                            "changed for these folders — reconnect or grant access, then sync again."),
            .buttons = {QStringLiteral("OK")}};
}

void showSyncBlockedAlert(QWidget* parent)
{
    runAlert(syncBlockedAlertText(), QMessageBox::Information, parent, nullptr);
}

bool confirmFolderSync(const FolderSyncConfirmation& confirmation, QWidget* parent)
{
    int chosen = 0;
    runAlert(confirmationAlertText(confirmation), QMessageBox::Question, parent, &chosen);
    return chosen == 1;
}

void showFoldersUnavailableAlert(const std::vector<std::string>& folders, QWidget* parent)
{
    runAlert(foldersUnavailableAlertText(folders), QMessageBox::Warning, parent, nullptr);
}

void showNothingToSyncAlert(QWidget* parent)
{
    runAlert(nothingToSyncAlertText(), QMessageBox::Information, parent, nullptr);
}

}  // namespace ovelmere
