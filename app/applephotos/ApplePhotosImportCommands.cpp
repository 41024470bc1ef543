#include "app/applephotos/ApplePhotosImportCommands.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

#include "app/applephotos/ApplePhotosImportSheet.h"
#include "app/applephotos/ApplePhotosSharedAlbumCleanup.h"

namespace ovelmere {

namespace {

bool confirmRemoval(const ApplePhotosExclusionSummary::Confirmation& question)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(QString::fromStdString(question.title));
    box.setInformativeText(QString::fromStdString(question.message));
    box.setAccessibleName(QString::fromStdString(question.title));
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* remove = box.addButton(QString::fromStdString(question.button), QMessageBox::DestructiveRole);
    box.exec();
    return box.clickedButton() == remove;
}

}  // namespace

ApplePhotosImportCommands::ApplePhotosImportCommands(std::function<QWidget*()> window, QObject* parent)
    : QObject(parent)
    , m_window(std::move(window))
{
    // TODO: the thumbnail lift from the library's previews is not wired yet; thumbnails then build
    // from the originals through the hand-off.
    ApplePhotosImportFollowUps followUps;
    followUps.removeSharedAlbumRecords = sharedAlbumCleanupStep({.confirm = &confirmRemoval, .removeCachedThumbnails = {}});
    m_coordinator = new ApplePhotosImportCoordinator(ApplePhotosImportCatalogue::core(), std::move(followUps), this);
}

void ApplePhotosImportCommands::chooseAndImport()
{
    if (isBusy(m_coordinator->phase()))
        return;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString chosen = QFileDialog::getExistingDirectory(m_window(), QStringLiteral("Import Apple Photos Library"),
                                                             pictures);
    if (chosen.isEmpty())
        return;
    m_coordinator->startImport(std::filesystem::path(QFile::encodeName(chosen).toStdString()));
    if (!m_sheet) {
        m_sheet = new ApplePhotosImportSheet(*m_coordinator, m_window());
        m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_sheet->open();
}

}  // namespace ovelmere
