/*
 * Sets up one modal file dialog for each kind of library import. Both choosers configure their own
 * panel and hand it to runPanel, which shows it and turns the choice into a path.
 */
#include "app/infrastructure/notices/LibraryImportPanels.h"

#include <QFile>
#include <QFileDialog>

namespace ovelmere {
namespace {

std::optional<std::filesystem::path> runPanel(QFileDialog& panel)
{
    panel.setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    // exec() blocks in its own event loop until the panel closes. Accepting with nothing selected
    // counts as a cancel, which also keeps front() valid below.
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(QFile::encodeName(panel.selectedFiles().front()).toStdString());
}

}  // namespace

std::optional<std::filesystem::path> chooseApplePhotosLibrary(QWidget* parent)
{
    QFileDialog panel(parent, QStringLiteral("Select an Apple Photos library (.photoslibrary) to import"));
    panel.setAccessibleName(QStringLiteral("Select an Apple Photos library to import"));
    // Our own panel: the platform's cannot take a folder and a file in one mode.
    panel.setOption(QFileDialog::DontUseNativeDialog, true);
    panel.setFileMode(QFileDialog::Directory);
    // AllEntries lists files beside the folders, and Hidden adds hidden ones.
    panel.setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    return runPanel(panel);
}

std::optional<std::filesystem::path> chooseLightroomCatalog(QWidget* parent)
{
    QFileDialog panel(parent, QStringLiteral("Select a Lightroom Classic catalog (.lrcat) to import"));
    panel.setAccessibleName(QStringLiteral("Select a Lightroom Classic catalog to import"));
    // The panel tests type into the name field of Qt's own dialog, which a native panel does not
    // offer.
    panel.setOption(QFileDialog::DontUseNativeDialog, true);
    panel.setFileMode(QFileDialog::ExistingFile);
    panel.setNameFilter(QStringLiteral("Lightroom Classic catalogs (*.lrcat)"));
    return runPanel(panel);
}

}  // namespace ovelmere
