#include "app/wholemachine/drives/WholeMachineDriveAccessPanel.h"

#include <unistd.h>

#include <QAbstractItemView>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QTreeView>

#include "app/wholemachine/drives/WholeMachineCloudOfferCounts.h"
#include "platform/volumes/MountTable.h"

namespace ovelmere {

namespace {

std::vector<std::string> runDrivePanel(QWidget* parent, const std::string& message, const QString& start)
{
    // The non-native panel has no message area: the message is its title.
    QFileDialog dialog(parent, QString::fromStdString(message), start);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFilter(dialog.filter() | QDir::Hidden);
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Ctrl-click, or Ctrl+A"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Grant Access"));
    dialog.setAccessibleName(QStringLiteral("Choose drives to allow"));
    // The non-native panel picks one folder unless its views allow more.
    for (auto* view : dialog.findChildren<QListView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (auto* view : dialog.findChildren<QTreeView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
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
    QString start;
    for (const std::string& root : platform::removableMountRoots())
        if (::access(root.c_str(), F_OK) == 0) {
            start = QFile::decodeName(QByteArray::fromStdString(root));
            break;
        }
    return runDrivePanel(parent, wholeMachineDriveAccessMessage(drives), start);
}

std::vector<std::string> askForOneDriveAccess(QWidget* parent, const WholeMachineVolume& drive)
{
    return runDrivePanel(parent, wholeMachineOneDriveAccessMessage(drive),
                         QFile::decodeName(QByteArray::fromStdString(drive.rootPath)));
}

}  // namespace ovelmere
