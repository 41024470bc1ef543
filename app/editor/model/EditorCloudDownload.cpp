/*
 * Asks the user whether to fetch a photo that is online only, runs the download and returns
 * whether the original is now local. While the download is awaited it is published in
 * m_materializeDownload, which is how cancelMaterialize reaches it from outside the coroutine. The
 * model may be destroyed during either wait, the dialog or the download, so a QPointer is tested
 * after both before a member is touched.
 */
#include "app/editor/model/FloatingImageEditorModel.h"

#include <limits>

#include <QMessageBox>
#include <QPushButton>

#include "app/cloud/CloudMaterializeEngine.h"
#include "app/cloud/SinglePhotoDownload.h"
#include "app/editor/model/EditorServices.h"

namespace ovelmere {

QCoro::Task<bool> FloatingImageEditorModel::offerCloudDownload(std::optional<std::string> assetIdentifier, std::string path)
{
    QPointer<FloatingImageEditorModel> self(this);
    m_materializeCancelled = false;
    const bool isApple = assetIdentifier.has_value();
    bool accepted = false;
    {
        // Gone before the download is awaited: the window, its parent, may close meanwhile.
        QMessageBox alert(QMessageBox::Warning, QStringLiteral("Download this photo to edit it?"),
                          QStringLiteral("Download this photo to edit it?"), QMessageBox::NoButton, m_hostWindow);
        alert.setInformativeText(isApple ? QStringLiteral("This photo is stored only in iCloud, not on this computer.")
                                         : QStringLiteral("This photo is online only."));
        alert.setAccessibleName(alert.text());
        QPushButton* download = alert.addButton(QStringLiteral("Download"), QMessageBox::AcceptRole);
        download->setAccessibleName(download->text());
        QPushButton* cancel = alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        cancel->setAccessibleName(cancel->text());
        alert.setDefaultButton(download);
        alert.setEscapeButton(cancel);
        alert.exec();
        accepted = alert.clickedButton() == download;
    }
    if (!self)
        co_return false;
    // Declining sets the same flag as cancelling a running download, so both read alike
    // afterwards.
    if (!accepted) {
        m_materializeCancelled = true;
        co_return false;
    }
    // The size is handed on only when it is known and fits a signed 64-bit count: a recorded size
    // of 0 leaves it empty.
    std::optional<int64_t> bytes;
    if (m_record.fileSize >= 1 && m_record.fileSize < static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        bytes = static_cast<int64_t>(m_record.fileSize);
    // A photo library's original comes through that library's own download, which this system
    // lacks: the download answers it failed.
    m_materializeDownload = std::make_shared<SinglePhotoDownload>(path, bytes, isApple);
    emit materializeDownloadChanged();
    auto downloading = downloadSinglePhoto(m_materializeDownload);
    const CloudMaterializeOutcome outcome = co_await std::move(downloading);
    if (!self)
        co_return false;
    const bool local = outcome.kind == CloudMaterializeOutcome::Kind::materialized ||
                       outcome.kind == CloudMaterializeOutcome::Kind::notPlaceholder;
    if (local && m_services.originalDownloaded)
        m_services.originalDownloaded(m_record);
    // Cleared before the signal, so a slot that reads the member finds no download.
    m_materializeDownload.reset();
    emit materializeDownloadChanged();
    co_return local;
}

void FloatingImageEditorModel::cancelMaterialize()
{
    // Set even when no download is running, in which case there is nothing else to cancel.
    m_materializeCancelled = true;
    if (m_materializeDownload)
        m_materializeDownload->requestCancel();
}

}  // namespace ovelmere
