/*
 * Shows folder panels in which the user points at drives Ovelmere cannot read yet, and hands back
 * the picked paths as file-system bytes. Both public functions use one helper that sets up and
 * runs the dialog; they differ in message, start folder and number of picks. The one-drive variant
 * also loops, checking its pick against the folder it needs and offering another try. Nothing is
 * granted or saved here: the result is a plain list of paths.
 */
#include "app/wholemachine/drives/WholeMachineDriveAccessPanel.h"

#include <unistd.h>

#include <QAbstractItemView>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>

#include "app/folders/access/GrantRegistry.h"
#include "app/folders/access/RequiredGrantPrompts.h"
#include "app/wholemachine/drives/WholeMachineCloudOfferCounts.h"
#include "platform/volumes/MountTable.h"

namespace ovelmere {

namespace {

std::vector<std::string> runDrivePanel(QWidget* parent, const std::string& message, const QString& start,
                                       bool several = true)
{
    // The non-native panel has no message area: the message is its title.
    QFileDialog dialog(parent, QString::fromStdString(message), start);
    // Set before the label and view calls below: the list and tree views searched for there are
    // children of Qt's own dialog, and a native panel would offer none of them.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFilter(dialog.filter() | QDir::Hidden);
    if (several)
        dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Ctrl-click, or Ctrl+A"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Grant Access"));
    dialog.setAccessibleName(QStringLiteral("Choose drives to allow"));
    // The non-native panel picks one folder unless its views allow more.
    const auto mode = several ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection;
    // Both view types are set because the panel can switch between list and detail display, and
    // each view keeps its own selection mode.
    for (auto* view : dialog.findChildren<QListView*>())
        view->setSelectionMode(mode);
    for (auto* view : dialog.findChildren<QTreeView*>())
        view->setSelectionMode(mode);
    std::vector<std::string> picked;
    if (dialog.exec() != QDialog::Accepted)
        return picked;
    for (const QString& folder : dialog.selectedFiles())
        picked.push_back(QFile::encodeName(folder).toStdString());
    return picked;
}

}  // namespace

std::vector<std::string> askForDriveAccess(QWidget* parent, const std::vector<WholeMachineVolume>& drives)
{
    // Stays empty when no mount root exists; Qt then opens the panel at the current working
    // directory.
    QString start;
    for (const std::string& root : platform::removableMountRoots())
        if (::access(root.c_str(), F_OK) == 0) {
            start = QFile::decodeName(QByteArray::fromStdString(root));
            break;
        }
    return runDrivePanel(parent, wholeMachineDriveAccessMessage(drives), start);
}

std::vector<std::string> askForOneDriveAccess(QWidget* parent, const WholeMachineVolume& drive,
                                              const std::string& covering)
{
    const std::string needed = covering.empty() ? drive.rootPath : covering;
    const QString shownAs = QStringLiteral("\u201C") + QFile::decodeName(QByteArray::fromStdString(drive.displayName)) +
                            QStringLiteral("\u201D (the whole drive)");
    std::vector<std::string> chosen;
    while (true) {
        const std::vector<std::string> picked = runDrivePanel(
            parent, wholeMachineOneDriveAccessMessage(drive), QFile::decodeName(QByteArray::fromStdString(drive.rootPath)),
            false);
        if (picked.empty())
            return chosen;
        // Picks are kept even when the check below fails, so a wrong folder followed by the right
        // one returns both, the wrong one first.
        chosen.insert(chosen.end(), picked.begin(), picked.end());
        // The check runs on the path without its trailing slash, so a pick of /media/disk/ is
        // compared as /media/disk.
        const std::string folder = WholeMachineVolumeInventory::normalizedRoot(picked.front());
        if (GrantRegistry::isCovered(needed, {folder}))
            return chosen;
        QMessageBox alert(QMessageBox::Warning, QStringLiteral("Scan Everything"),
                          QStringLiteral("That folder doesn\u2019t contain these photos"), QMessageBox::NoButton, parent);
        alert.setInformativeText(RequiredGrantPrompts::wrongFolderBody(folder, shownAs));
        alert.setAccessibleName(alert.text());
        QPushButton* again = alert.addButton(QStringLiteral("Choose Folder\u2026"), QMessageBox::AcceptRole);
        QPushButton* skip = alert.addButton(QStringLiteral("Skip"), QMessageBox::RejectRole);
        alert.setDefaultButton(again);
        // Escape counts as Skip, so dismissing the alert ends the loop instead of opening the
        // panel again.
        alert.setEscapeButton(skip);
        alert.exec();
        if (alert.clickedButton() != again)
            return chosen;
    }
}

}  // namespace ovelmere
