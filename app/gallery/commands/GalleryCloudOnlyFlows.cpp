/*
 * Handles opening a photo in the detail panel and rotating it when its file may not be readable on
 * this disk. The file is classified on the metadata queue, and its class decides whether to ask
 * about a download, explain why the file can't be used, or go straight on; the panel flow deals
 * with a missing file before that. The work itself goes through the view and its optional hooks.
 * The view is held by QPointer and tested again after awaits and dialogs, because both let the
 * event loop run and the view may be gone.
 */
#include "app/gallery/commands/GalleryCloudOnlyFlows.h"

#include <filesystem>
#include <limits>
#include <string>

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "app/cloud/SinglePhotoDownload.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/infrastructure/process/ConsoleLine.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/common/CloudFileClass.h"
#include "app/scan/common/PhotosLibraryPaths.h"

namespace ovelmere::GalleryCloudOnlyFlows {

namespace {

const QString kDownload = QStringLiteral("Download");
const QString kCancel = QStringLiteral("Cancel");
const QString kOK = QStringLiteral("OK");

// The path is taken by value: the coroutine's frame then owns it across the await, where a
// reference could dangle.
QCoro::Task<CloudFileClass> classify(std::string path)
{
    // Named before the await: GCC 12 double-frees a capturing lambda built inside a co_await expression.
    auto classifying = runOnBlockingMetadataQueue([path] { return classifyFileForAction(path); });
    co_return co_await classifying;
}

// What stands in the way of reading a file that is on this disk: a sparse file says so.
QCoro::Task<std::optional<std::string>> sparseFileDetail(std::string path)
{
    auto reading = runOnBlockingMetadataQueue([path] { return unallocatedLocalFileDetail(path); });
    co_return co_await reading;
}

using DownloadKind = CloudMaterializeOutcome::Kind;

bool isOnDisk(DownloadKind kind)
{
    return kind == DownloadKind::materialized || kind == DownloadKind::notPlaceholder;
}

// The download an answer of "Download" starts: a photo library's original (`isApple`) or a
// provider's placeholder, as the branch that asked decided. A rotation's download is listed in the
// status strip; the detail panel's is its own and shows in the panel.
std::shared_ptr<SinglePhotoDownload> newDownload(const coreapi::ImageRecord& record, bool isApple, bool listed)
{
    // The size stays empty when it is 0 or doesn't fit a signed 64-bit value: 5000000 is passed
    // on, while 0 and 2^63 are not.
    std::optional<int64_t> bytes;
    if (record.fileSize > 0 && record.fileSize <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        bytes = static_cast<int64_t>(record.fileSize);
    if (listed)
        return SinglePhotoDownloadTracker::shared().begin(record.filePath, bytes, isApple);
    return std::make_shared<SinglePhotoDownload>(record.filePath, bytes, isApple);
}

// Runs the download and answers how it ended; a listed one leaves the status strip. A photo
// library's original cannot be downloaded here and fails with that reason on the console.
QCoro::Task<DownloadKind> runDownload(std::shared_ptr<SinglePhotoDownload> download)
{
    auto downloading = downloadSinglePhoto(download);
    const CloudMaterializeOutcome outcome = co_await std::move(downloading);
    // This runs before the error is looked at, so a failed or cancelled download leaves the list
    // as a finished one does.
    SinglePhotoDownloadTracker::shared().finish(download);
    if (outcome.error)
        printConsoleLine("Download of " + download->filePath() + " failed: " + *outcome.error,
                         platform::LogLevel::warning);
    co_return outcome.kind;
}

void decode(PhotosView& view, const coreapi::ImageRecord& record, bool skipCloudCheck)
{
    if (view.hooks().decodeDetailPanelImage)
        view.hooks().decodeDetailPanelImage(record, skipCloudCheck);
}

void loadVideoDetails(PhotosView& view, const coreapi::ImageRecord& record)
{
    if (view.hooks().loadDetailPanelVideoDetails)
        view.hooks().loadDetailPanelVideoDetails(record);
}

bool stillShows(const PhotosView& view, const std::string& path)
{
    // The user may have opened another photo while a download ran; the panel must not then receive
    // the old record's image.
    return view.detailPanelFilePath() == path;
}

// After a download question: the panel shows the record without an image, then the download
// runs when asked; a failed one is not reported and leaves the panel on the record. The panel
// shows the download, with its Cancel, until the follow-up of its end is done.
QCoro::Task<void> presentAfterQuestion(QPointer<PhotosView> view, coreapi::ImageRecord record, QString answer,
                                       bool isApple)
{
    // The view is used untested here because callers check it right before the call and the task
    // runs at once up to its first await.
    view->presentInDetailPanel(record, true);
    loadVideoDetails(*view, record);
    // Closing the dialog counts as a refusal, since only the exact button text starts the
    // download. The cloud check is left on because the file's bytes are still not here.
    if (answer != kDownload) {
        decode(*view, record, false);
        co_return;
    }
    // While this mark stands, rotateFromGallery refuses the same path.
    view->setMaterializing(record.filePath, true);
    const std::shared_ptr<SinglePhotoDownload> download = newDownload(record, isApple, false);
    view->showDetailPanelDownload(download);
    auto downloading = runDownload(download);
    const bool downloaded = isOnDisk(co_await std::move(downloading));
    if (!view)
        co_return;
    if (downloaded) {
        if (view->hooks().originalDownloaded)
            view->hooks().originalDownloaded(record);
        // A page still loading takes precedence: with page 3 shown and page 4 requested, 4 is
        // loaded, so the user isn't pulled back.
        co_await view->loadPage(view->requestedPage().value_or(view->currentPage()));
        if (!view)
            co_return;
    }
    if (stillShows(*view, record.filePath))
        decode(*view, record, downloaded);  // bytes on disk now need no second cloud check
    view->finishDetailPanelDownload(download);
    view->setMaterializing(record.filePath, false);
}

}  // namespace

// Shows a modal alert and returns the text of the clicked button, so callers compare it with the
// constant they passed. exec runs a nested event loop, which is why they test the view again
// afterwards.
QString ask(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons, bool informational)
{
    QMessageBox alert(informational ? QMessageBox::Information : QMessageBox::Warning, title, title,
                      QMessageBox::NoButton, parent);
    alert.setInformativeText(text);
    alert.setAccessibleName(title);
    alert.setWindowModality(Qt::ApplicationModal);
    // The first button is the default and a Cancel or sole button answers Escape: with Download
    // and Cancel, Enter downloads and Escape declines.
    for (int index = 0; index < buttons.size(); ++index) {
        QPushButton* button = alert.addButton(buttons[index], index == 0 ? QMessageBox::AcceptRole
                                                                         : QMessageBox::RejectRole);
        button->setAccessibleName(buttons[index]);
        if (index == 0)
            alert.setDefaultButton(button);
        if (buttons[index] == kCancel || buttons.size() == 1)
            alert.setEscapeButton(button);
    }
    alert.exec();
    return alert.clickedButton() ? alert.clickedButton()->text() : QString();
}

QCoro::Task<void> openInDetailPanel(QPointer<PhotosView> view, coreapi::ImageRecord record)
{
    if (!view)
        co_return;
    const std::string path = record.filePath;
    std::error_code error;
    // The error_code form reports a failed lookup as false instead of throwing, so a path that
    // can't be examined takes the missing-file branch. A directory at the path is treated the same
    // way.
    const bool exists = std::filesystem::exists(path, error);
    if (!exists || std::filesystem::is_directory(path, error)) {
        if (pathIsInsidePhotosLibrary(path)) {
            auto asking = coreapi::getExternalSourceId(record.id);
            const std::optional<std::string> externalID = co_await asking;
            if (!view)
                co_return;
            // Inside a photo library a download is offered when the core knows an external id;
            // otherwise the panel shows the record as it is.
            if (externalID && !externalID->empty()) {
                const QString answer = ask(view, QStringLiteral("Download this photo to view it?"),
                                           QStringLiteral("This photo is stored only in iCloud, not on this computer."),
                                           {kDownload, kCancel});
                if (view)
                    co_await presentAfterQuestion(view, record, answer, true);
                co_return;
            }
        }
        // With no file on disk there is nothing for a cloud check to look at, so it is skipped.
        view->presentInDetailPanel(record);
        decode(*view, record, true);
        loadVideoDetails(*view, record);
        co_return;
    }

    const CloudFileClass kind = co_await classify(path);
    if (!view)
        co_return;
    if (kind == CloudFileClass::placeholder) {
        const QString answer = ask(view, QStringLiteral("Download this photo to view it?"),
                                   QStringLiteral("This photo is online only."), {kDownload, kCancel});
        if (view)
            co_await presentAfterQuestion(view, record, answer, false);
        co_return;
    }
    bool alerted = false;
    std::optional<std::string> sparse;
    // The sparse check is made for the local class alone, because a file that looks present may
    // still lack allocated blocks.
    if (kind == CloudFileClass::local) {
        sparse = co_await sparseFileDetail(path);
        if (!view)
            co_return;
    }
    if (sparse) {
        ask(view, QStringLiteral("This photo can’t be opened"), QString::fromStdString(*sparse), {kOK});
        alerted = true;
    } else if (kind == CloudFileClass::damagedOrNeverUploaded) {
        ask(view, QStringLiteral("This photo can’t be opened"),
            QStringLiteral("The file on disk is 0 bytes. There is nothing to download."), {kOK});
        alerted = true;
    } else if (kind == CloudFileClass::unknownAllocation) {
        ask(view, QStringLiteral("This photo can’t be opened right now"),
            QStringLiteral("Ovelmere couldn’t read this file’s status on disk, so it left it alone."), {kOK});
        alerted = true;
    }
    if (!view)
        co_return;
    view->presentInDetailPanel(record);
    // The classification above already did the cloud check, so it is skipped unless an alert was
    // shown; after one, skipCloudCheck is false and the check stays on. An absent class, as when
    // the file vanished since the first test, gets no alert and ends here too.
    decode(*view, record, !alerted);
    loadVideoDetails(*view, record);
}

QCoro::Task<void> rotateFromGallery(QPointer<PhotosView> view, coreapi::ImageRecord record, bool left)
{
    // A second request for a path whose download is still running is dropped, so one download
    // leads to one rotation.
    if (!view || view->materializingPaths().contains(record.filePath))
        co_return;
    const CloudFileClass kind = co_await classify(record.filePath);
    if (!view)
        co_return;
    switch (kind) {
    case CloudFileClass::damagedOrNeverUploaded:
        ask(view, QStringLiteral("This photo can’t be rotated"),
            QStringLiteral("The file on disk is 0 bytes. There is nothing to download and nothing to rotate. Check "
                           "the file in your cloud app or your backup."),
            {kOK});
        co_return;
    case CloudFileClass::unknownAllocation:
        ask(view, QStringLiteral("This photo can’t be rotated right now"),
            QStringLiteral("Ovelmere couldn’t read this file’s status on disk, so it left it alone. Try again in a "
                           "moment."),
            {kOK});
        co_return;
    case CloudFileClass::placeholder: {
        const QString answer = ask(view, QStringLiteral("Download this photo to rotate it?"),
                                   QStringLiteral("This photo is online only. Rotating it requires downloading it first."),
                                   {kDownload, kCancel});
        if (!view || answer != kDownload)
            co_return;
        view->setMaterializing(record.filePath, true);
        auto downloading = runDownload(newDownload(record, false, true));
        const DownloadKind ended = co_await std::move(downloading);
        if (!view)
            co_return;
        if (isOnDisk(ended)) {
            if (view->hooks().rotatePhoto)
                co_await view->hooks().rotatePhoto(record, left);
        } else if (ended != DownloadKind::cancelled) {  // the user stopped it: nothing to say
            ask(view, QStringLiteral("Can’t rotate this photo yet"),
                QStringLiteral("The download didn’t finish, so the photo wasn’t rotated. Check it in your cloud app, "
                               "then try again."),
                {kOK}, true);
        }
        // The mark stays up through the rotation itself. The view is tested once more because both
        // the rotation and the alert can outlast it.
        if (view)
            view->setMaterializing(record.filePath, false);
        co_return;
    }
    // An absent file goes to the hook just like a local one, with no question or message here.
    case CloudFileClass::local:
    case CloudFileClass::absent:
        if (view->hooks().rotatePhoto)
            co_await view->hooks().rotatePhoto(record, left);
        co_return;
    }
}

}  // namespace ovelmere::GalleryCloudOnlyFlows
