/*
 * Hands one photo to an external editor application. open checks that the application is
 * installed, lets target swap a JPEG or HEIF for its RAW counterpart, takes a local copy if the
 * services offer that, has prepareLocalFile see to the file's state on disk, and then launches.
 * Each step can end the run, and failures found here reach the user through ask. The coroutines
 * take their arguments by value, because a caller's references might not last across a suspension.
 */
#include "app/editor/window/VantelleLauncher.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <utility>
#include <limits>

#include <QFile>
#include <QMessageBox>
#include <QPushButton>

#include "app/cloud/CloudFileClass.h"
#include "app/cloud/CloudMaterializeEngine.h"
#include "app/cloud/SinglePhotoDownload.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/log/Logger.h"

namespace ovelmere::VantelleLauncher {

namespace {

namespace fs = std::filesystem;

const QString kOK = QStringLiteral("OK");

// The record's own extension wins; an empty or missing one is taken from the path without its dot,
// so "a/b.JPG" gives "JPG". Case is left alone, as fileKind normalizes it.
std::string extensionOf(const coreapi::ImageRecord& record)
{
    if (record.fileExtension && !record.fileExtension->empty())
        return *record.fileExtension;
    std::string extension = fs::path(record.filePath).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    return extension;
}

QString fileNameOf(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(fs::path(path).filename().string()));
}

QString ask(const Services& services, const QString& title, const QString& text, const QStringList& buttons)
{
    if (services.ask)
        return services.ask(title, text, buttons);
    QMessageBox alert(QMessageBox::Warning, title, title, QMessageBox::NoButton, services.window ? services.window() : nullptr);
    alert.setInformativeText(text);
    alert.setAccessibleName(title);
    for (int index = 0; index < buttons.size(); ++index) {
        QPushButton* button =
            alert.addButton(buttons[index], index == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        button->setAccessibleName(buttons[index]);
        if (index == 0)
            alert.setDefaultButton(button);
    }
    alert.exec();
    return alert.clickedButton() ? alert.clickedButton()->text() : QString();
}

}  // namespace

FileKind fileKind(const std::string& extension)
{
    const std::string trimmed = platform::normalizedExtension(extension);
    if (trimmed.empty())
        return FileKind::none;
    switch (coreapi::classifyImageKind(trimmed)) {
    case coreapi::ImageKind::jpeg: return FileKind::jpeg;
    case coreapi::ImageKind::heif: return FileKind::heif;
    case coreapi::ImageKind::raw: return FileKind::raw;
    case coreapi::ImageKind::dng: return FileKind::dng;
    case coreapi::ImageKind::psd:
    case coreapi::ImageKind::tiff:
    // These formats share one kind because target treats them alike: it hands them over without
    // looking for a counterpart.
    case coreapi::ImageKind::png: return FileKind::otherImage;
    default: return FileKind::none;
    }
}

std::optional<platform::DesktopApplication> usableApplicationURL()
{
    return platform::applicationWithDesktopId(kDesktopId);
}

// Only a JPEG or HEIF is looked up, and only a counterpart of kind raw replaces it; a DNG
// counterpart does not. Otherwise the same record comes back with its extension filled in.
QCoro::Task<coreapi::ImageRecord> target(coreapi::ImageRecord record)
{
    const FileKind kind = fileKind(extensionOf(record));
    record.fileExtension = extensionOf(record);
    if (kind != FileKind::jpeg && kind != FileKind::heif)
        co_return record;
    auto finding = coreapi::findDuplicateImages(record.filePath);
    std::optional<coreapi::ImageRecord> counterpart = co_await std::move(finding);
    if (!counterpart || fileKind(extensionOf(*counterpart)) != FileKind::raw)
        co_return record;
    counterpart->fileExtension = extensionOf(*counterpart);
    co_return *counterpart;
}

// True lets open go on to the launch. With false, the user has already been told why or has called
// it off.
QCoro::Task<bool> prepareLocalFile(std::string path, coreapi::ImageRecord record, Services services)
{
    // Named before the await: GCC 12 double-frees a capturing lambda built inside a co_await expression.
    auto classifying = runOnBlockingMetadataQueue([path] {
        const CloudFileClass fileClass = classifyFileForAction(path);
        // The second check is made just for files classed as local.
        return std::pair(fileClass, fileClass == CloudFileClass::local ? unallocatedLocalFileDetail(path) : std::nullopt);
    });
    const auto [kind, sparse] = co_await std::move(classifying);
    // Has to come before the switch, which would accept this file because its class is local.
    if (sparse) {
        ask(services, QStringLiteral("This photo can’t be edited"), QString::fromStdString(*sparse), {kOK});
        co_return false;
    }
    switch (kind) {
    // An absent file passes as well, so true does not promise that the file exists.
    case CloudFileClass::local:
    case CloudFileClass::absent:
        co_return true;
    case CloudFileClass::damagedOrNeverUploaded:
        ask(services, QStringLiteral("This photo can’t be edited"),
            QStringLiteral("The file on disk is 0 bytes. There is nothing to download."), {kOK});
        co_return false;
    case CloudFileClass::unknownAllocation:
        ask(services, QStringLiteral("This photo can’t be edited right now"),
            QStringLiteral("Ovelmere couldn’t read this file’s status on disk, so it left it alone."), {kOK});
        co_return false;
    case CloudFileClass::placeholder:
        break;
    }
    const QString download = QStringLiteral("Download");
    // Anything but the download label, including a dismissed box, counts as a no.
    if (ask(services, QStringLiteral("Download this photo to edit it?"), QStringLiteral("This photo is online only."),
            {download, QStringLiteral("Cancel")}) != download)
        co_return false;
    // Stays empty for a size of 0 or one too large for int64_t, so such a size is not passed on as
    // a real count.
    std::optional<int64_t> bytes;
    if (record.fileSize > 0 && record.fileSize <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        bytes = static_cast<int64_t>(record.fileSize);
    SinglePhotoDownloadTracker& tracker = SinglePhotoDownloadTracker::shared();
    const std::shared_ptr<SinglePhotoDownload> listed = tracker.begin(path, bytes, false);
    auto downloading = downloadSinglePhoto(listed);
    const CloudMaterializeOutcome outcome = co_await std::move(downloading);
    // Ends the listing begun above before the outcome is looked at, so the early returns below
    // cannot leave it behind.
    tracker.finish(listed);
    if (outcome.kind == CloudMaterializeOutcome::Kind::cancelled)
        co_return false;
    // notPlaceholder counts as success: the file no longer needed downloading. A cancelled
    // download has returned above without a message.
    if (outcome.kind != CloudMaterializeOutcome::Kind::materialized &&
        outcome.kind != CloudMaterializeOutcome::Kind::notPlaceholder) {
        showOpenFailure(services, fileNameOf(path),
                        QStringLiteral("The download didn’t finish, so the photo wasn’t opened. Check it in your cloud "
                                       "app, then try again."));
        co_return false;
    }
    // Reached only after the download step; files that were local from the start do not trigger
    // it.
    if (services.materialized)
        services.materialized(record);
    co_return true;
}

QCoro::Task<void> open(coreapi::ImageRecord record, Services services)
{
    // Tested before the counterpart search and any download, so no one waits for a file that
    // cannot be opened.
    if (!usableApplicationURL()) {
        showOpenFailure(services, QString::fromStdString(record.fileName), QString::fromUtf8(kNotInstalled));
        co_return;
    }
    auto choosing = target(record);
    const coreapi::ImageRecord handed = co_await std::move(choosing);
    // Without localFiles, the chosen photo's own path is used.
    std::vector<std::string> files{handed.filePath};
    if (services.localFiles) {
        const QString name = QString::fromStdString(handed.fileName);
        // Captures copies, so a message can still be shown if it arrives after a suspension.
        auto copying = services.localFiles({handed}, [services, name](const std::string& message) {
            showOpenFailure(services, name, QString::fromStdString(message));
        });
        files = co_await std::move(copying);
    }
    if (files.empty())
        co_return;  // the copy-out told the user, or the download was called off
    const std::string file = files.front();
    auto preparing = prepareLocalFile(file, handed, services);
    if (!co_await std::move(preparing))
        co_return;
    // Looked up again because a prompt or a download may have taken long enough for the
    // application to be removed.
    const std::optional<platform::DesktopApplication> application = usableApplicationURL();
    if (!application) {
        showOpenFailure(services, fileNameOf(file), QString::fromUtf8(kNotInstalled));
        co_return;
    }
    platform::Logger(std::string(platform::kAppLogSubsystem), "Editor")
        .notice("[VantelleLauncher] opening " + file + " with " + application->desktopFile.string());
    const platform::LaunchStatus launched = platform::launchDesktopApplication(*application, file);
    // A started launch ends quietly; a failed one shows the error text it came with.
    if (!launched)
        showOpenFailure(services, fileNameOf(file), QFile::decodeName(QByteArray::fromStdString(launched.error)));
}

void showOpenFailure(const Services& services, const QString& fileName, const QString& message)
{
    ask(services, QStringLiteral("Vantelle could not open ") + fileName + QStringLiteral("."), message, {kOK});
}

}  // namespace ovelmere::VantelleLauncher
