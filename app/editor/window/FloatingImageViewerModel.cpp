/*
 * Finds out whether a photo's original can be shown, offers to download it if it is online only,
 * and decodes a display picture away from the main thread. The load coroutine runs the steps in
 * order: file check, possible download, video facts, counterpart, decode. Problems on the way are
 * recorded in m_fallbackReason, which also decides how freely the decoder may read the file.
 * Alerts and awaits let other events run, so the model can be destroyed meanwhile; a QPointer is
 * tested after them before members are touched again. The changed signal tells the window to
 * refresh as results arrive.
 */
#include "app/editor/window/FloatingImageViewerModel.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <utility>

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>
#include <QtConcurrent/qtconcurrenttask.h>
#include <qcoro/qcorofuture.h>

#include "app/cloud/CloudFileClass.h"
#include "app/cloud/CloudMaterializeEngine.h"
#include "app/cloud/SinglePhotoDownload.h"
#include "app/gallery/commands/GalleryOpenActions.h"
#include "app/gallery/common/ImageHelpers.h"
#include "app/gallery/grid/GalleryThumbnailLoader.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/common/PhotosLibraryPaths.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"
#include "platform/imageio/ImageSource.h"
#include "platform/prefs/Preferences.h"

namespace fs = std::filesystem;

namespace ovelmere {

namespace {

constexpr const char* kPlacementKey = "floatingViewerExifPlacement";
constexpr int kLongestSide = 4096;
constexpr double kDownloadWaitSeconds = 60;
constexpr int kDisplayPriority = 8;

// Goes by the extension alone: "Clip.MOV" gives ".MOV", then "MOV", then "mov", and counts as a
// video. A name without an extension does not.
bool isVideoPath(const std::string& path)
{
    std::string extension = fs::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    // The unsigned char parameter matters, as tolower is undefined for the negative values a plain
    // char can hold.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension == "mov" || extension == "mp4" || extension == "m4v" || extension == "mxf";
}

QImage toQImage(const platform::RasterImage& raster)
{
    return GalleryThumbnailLoader::toQImage(raster);
}

// With permission the file is not classified at all. Without it the class is looked up at decode
// time, and a placeholder or a file of unknown allocation is refused, which sends the decoder to
// the cached thumbnail.
bool fileMayBeRead(const std::string& path, bool mayReadCloudFile)
{
    if (mayReadCloudFile)
        return true;
    const CloudFileClass fileClass = classifyFileForAction(path);
    return fileClass != CloudFileClass::placeholder && fileClass != CloudFileClass::unknownAllocation;
}

}  // namespace

std::optional<FloatingViewerExifPlacement> floatingViewerExifPlacement(int64_t raw)
{
    // The bounds must follow the enum: a stored 2 gives right, while 3 or -1 gives none, which the
    // model's constructor turns into hidden.
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return static_cast<FloatingViewerExifPlacement>(raw);
}

// There is no way back to false; offerDownload makes a new flag for a new download.
void FloatingViewerMaterializeCancelFlag::cancel()
{
    std::lock_guard lock(m_lock);
    m_cancelled = true;
}

bool FloatingViewerMaterializeCancelFlag::isCancelled() const
{
    std::lock_guard lock(m_lock);
    return m_cancelled;
}

QImage cachedFloatingViewerThumbnail(const std::string& path)
{
    const std::optional<platform::RasterImage> cached = ThumbnailCacheBuilder::loadCachedThumbnail(path);
    return cached ? toQImage(*cached) : QImage();
}

// Tries the original first, and any refusal or failed decode falls through to the cached thumbnail
// with isOriginal false. That picture is null when nothing is cached, so callers must cope with an
// empty image.
FloatingViewerDecoded decodeFloatingViewerImage(const std::string& path, int32_t rotation, bool mayReadCloudFile)
{
    if (fileMayBeRead(path, mayReadCloudFile)) {
        if (isVideoPath(path)) {
            // Video frames are requested at 2048, half the limit for stills, and the catalogue
            // rotation is not applied to them here.
            if (std::optional<platform::RasterImage> frame = videoPosterFrame(path, kLongestSide / 2))
                return {.image = toQImage(*frame), .isOriginal = true};
        } else {
            platform::DecodeResult decoded = platform::decodeImage(path, {.maxPixelSize = kLongestSide});
            if (decoded.image) {
                platform::RasterImage image = std::move(*decoded.image);
                // If turning fails, the picture is kept as decoded rather than given up.
                if (rotation != 0)
                    if (std::optional<platform::RasterImage> turned = rotatedImage(image, rotation))
                        image = std::move(*turned);
                return {.image = toQImage(image), .isOriginal = true};
            }
        }
    }
    return {.image = cachedFloatingViewerThumbnail(path), .isOriginal = false};
}

// Blocks in a nested event loop, so the caller's objects may be gone when it returns. For
// "Download" and "Cancel" the result is 0 or 1; a click that matches none of the added buttons
// gives -1.
int runFloatingViewerAlert(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons)
{
    QMessageBox alert(QMessageBox::Warning, title, title, QMessageBox::NoButton, parent);
    alert.setInformativeText(text);
    alert.setAccessibleName(title);
    alert.setWindowModality(Qt::ApplicationModal);
    std::vector<QPushButton*> added;
    // The first button accepts and the rest reject, which gives Escape a button to stand for when
    // there is one to reject with.
    for (const QString& button : buttons)
        added.push_back(alert.addButton(button, added.empty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    if (!added.empty())
        alert.setDefaultButton(added.front());
    alert.exec();
    const auto chosen = std::find(added.begin(), added.end(), alert.clickedButton());
    return chosen == added.end() ? -1 : static_cast<int>(chosen - added.begin());
}

FloatingImageViewerModel::FloatingImageViewerModel(coreapi::ImageRecord record, FloatingViewerServices services,
                                                   QObject* parent)
    : QObject(parent), m_record(std::move(record)), m_services(std::move(services))
{
    m_isVideo = isVideoPath(m_record.filePath);
    if (m_services.preferences)
        m_exifPlacement = floatingViewerExifPlacement(m_services.preferences->integerValue(kPlacementKey))
                              .value_or(FloatingViewerExifPlacement::hidden);
    // Replaces an explicitly empty function, since calling one would throw.
    if (!m_services.alert)
        m_services.alert = runFloatingViewerAlert;
    if (m_services.preferences) {
        QPointer self(this);
        m_opening = new GalleryOpenActions(
            GalleryOpenActions::Host{.window = [self] { return self ? self->m_hostWindow : nullptr; },
                                     .editableFiles = m_services.editableFiles},
            *m_services.preferences, this);
    }
}

FloatingImageViewerModel::~FloatingImageViewerModel() = default;

void FloatingImageViewerModel::setExifPlacement(FloatingViewerExifPlacement placement)
{
    const bool differs = placement != m_exifPlacement;
    m_exifPlacement = placement;
    // Stored even when the placement is unchanged here, as another viewer may have written a
    // different one since.
    if (m_services.preferences)
        m_services.preferences->setInteger(kPlacementKey, static_cast<int64_t>(placement));
    if (differs)
        emit changed();
}

// Early exits happen only when the model is gone; otherwise the run reaches the decode, even after
// a refused download or an unreadable file. The path is copied so that the later steps and the
// worker need no member for it.
QCoro::Task<void> FloatingImageViewerModel::load()
{
    QPointer self(this);
    const std::string path = m_record.filePath;
    std::error_code error;
    // The error code overloads do not throw; a path whose status cannot be read counts as missing.
    const bool exists = fs::exists(path, error);
    const bool isFolder = exists && fs::is_directory(path, error);
    if (!exists || isFolder) {
        // A missing file elsewhere gets no question: it goes on to the decode, which falls back to
        // the thumbnail, and diagnose supplies the reason.
        if (pathIsInsidePhotosLibrary(path)) {
            auto asking = coreapi::getExternalSourceId(m_record.id);
            const std::optional<std::string> identifier = co_await std::move(asking);
            if (!self)
                co_return;
            if (identifier && !identifier->empty()) {
                co_await offerDownload(true);
                if (!self)
                    co_return;
            }
        }
    } else {
        // Touches the disk, so it runs on the blocking queue with its own copy of the path. The
        // second value is asked for just for a local file and, when present, is the text of the
        // alert below.
        const auto classify = [path] {
            const CloudFileClass found = classifyFileForAction(path);
            return std::pair(found, found == CloudFileClass::local ? unallocatedLocalFileDetail(path) : std::nullopt);
        };
        const auto [fileClass, sparse] = co_await runOnBlockingMetadataQueue(classify);
        if (!self)
            co_return;
        if (sparse) {
            m_services.alert(m_hostWindow, QStringLiteral("This photo can’t be opened"), QString::fromStdString(*sparse),
                             {QStringLiteral("OK")});
            if (!self)
                co_return;
            m_fallbackReason = FloatingViewerFallbackReason{.kind = FloatingViewerFallbackReason::Kind::originalUnreadable};
            emit changed();
        }
        switch (fileClass) {
        case CloudFileClass::placeholder:
            co_await offerDownload(false);
            if (!self)
                co_return;
            break;
        case CloudFileClass::damagedOrNeverUploaded:
        case CloudFileClass::unknownAllocation: {
            // Either way the original is left alone and counts as damaged.
            const bool empty = fileClass == CloudFileClass::damagedOrNeverUploaded;
            m_services.alert(m_hostWindow,
                             empty ? QStringLiteral("This photo can’t be opened")
                                   : QStringLiteral("This photo can’t be opened right now"),
                             empty ? QStringLiteral("The file on disk is 0 bytes. There is nothing to download.")
                                   : QStringLiteral("Ovelmere couldn’t read this file’s status on disk, so it left it alone."),
                             {QStringLiteral("OK")});
            if (!self)
                co_return;
            m_fallbackReason = FloatingViewerFallbackReason{.kind = FloatingViewerFallbackReason::Kind::cloudDamaged};
            emit changed();
            break;
        }
        case CloudFileClass::local:
        // Nothing to ask here. A file that vanished after the exists check is left to the decode
        // and its fallback.
        case CloudFileClass::absent: break;
        }
    }
    if (m_isVideo) {
        auto reading = coreapi::getVideoDetails(m_record.id);
        std::optional<coreapi::VideoDetails> details = co_await std::move(reading);
        if (!self)
            co_return;
        m_videoDetails = std::move(details);
        emit changed();
    }
    {
        auto finding = coreapi::findDuplicateImages(path);
        std::optional<coreapi::ImageRecord> counterpart = co_await std::move(finding);
        if (!self)
            co_return;
        m_counterpart = std::move(counterpart);
        // Hands the pair to the opening actions too, which exist only when there are preferences.
        if (m_counterpart && m_opening)
            m_opening->setCounterpart(path, *m_counterpart);
        emit changed();
    }
    const int32_t rotation = m_record.rotation;
    // Any reason set so far withdraws the permission, while a successful download leaves none and
    // the original is read without another check. The worker gets copies, so it never touches the
    // model.
    const bool mayRead = !m_fallbackReason.has_value();
    // A display request of very high priority on the display lane: an opened viewer is served
    // first, and while it decodes thumbnail builds are held back as for any gallery tile.
    auto decoding = QtConcurrent::task([path, rotation, mayRead] {
                        DisplaySlot display(ThumbnailLaneScheduler::shared());
                        return decodeFloatingViewerImage(path, rotation, mayRead);
                    })
                        .onThreadPool(thumbnailDisplayQueue())
                        .withPriority(kDisplayPriority)
                        .spawn();
    FloatingViewerDecoded decoded = co_await std::move(decoding);
    if (!self)
        co_return;
    m_displayImage = std::move(decoded.image);
    // An earlier reason, such as a declined download, is kept, as it says more than a diagnosis
    // made afterwards.
    if (!decoded.isOriginal && !m_fallbackReason)
        m_fallbackReason = FloatingViewerFallbackReason::diagnose(path, m_services.rememberedVolumeType);
    m_isDecoding = false;
    emit changed();
}

// Ends in one of two ways: no reason is set and load may read the original, or m_fallbackReason
// says why not. The alert returns 0 for "Download"; 1 and -1 both count as declined.
QCoro::Task<void> FloatingImageViewerModel::offerDownload(bool applePhotos)
{
    using Kind = FloatingViewerFallbackReason::Kind;
    QPointer self(this);
    const int answer = m_services.alert(
        m_hostWindow, QStringLiteral("Download this photo to view it?"),
        applePhotos ? QStringLiteral("This photo is stored only in iCloud, not on this computer.")
                    : QStringLiteral("This photo is online only."),
        {QStringLiteral("Download"), QStringLiteral("Cancel")});
    if (!self)
        co_return;
    if (answer != 0) {
        m_fallbackReason = FloatingViewerFallbackReason{.kind = Kind::cloudDeclined};
        emit changed();
        co_return;
    }
    // Shared with the callback below, so the flag outlives the model if the viewer is closed
    // during the download.
    auto flag = std::make_shared<FloatingViewerMaterializeCancelFlag>();
    m_cancelFlag = flag;
    std::optional<int64_t> bytes;
    // A size of 0 counts as unknown, and the upper bound keeps the conversion to a signed number
    // from overflowing.
    if (m_record.fileSize > 0 && m_record.fileSize < static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        bytes = static_cast<int64_t>(m_record.fileSize);
    m_materializeDownload = std::make_shared<SinglePhotoDownload>(m_record.filePath, bytes, applePhotos);
    // Its stop request reaches the pill's Cancel.
    connect(m_materializeDownload.get(), &SinglePhotoDownload::changed, this, &FloatingImageViewerModel::changed);
    emit changed();
    bool succeeded = false;
    // A photo library's originals come through its own download service, which this system lacks.
    if (!applePhotos && m_services.cloudRegistry) {
        auto materializing = materializeCloudPlaceholder(*m_services.cloudRegistry, m_record.filePath,
                                                         kDownloadWaitSeconds, [flag] { return flag->isCancelled(); });
        const CloudMaterializeOutcome outcome = co_await std::move(materializing);
        if (!self)
            co_return;
        // A file that turns out not to be a placeholder is already here, so it counts as success.
        succeeded = outcome.kind == CloudMaterializeOutcome::Kind::notPlaceholder ||
                    outcome.kind == CloudMaterializeOutcome::Kind::materialized;
    }
    if (succeeded) {
        if (m_services.originalDownloaded)
            m_services.originalDownloaded(m_record);
    } else {
        // A stop asked for by the user is reported as declined, not failed. The flag is looked at
        // only without success, so a download that finished despite Cancel still counts.
        m_fallbackReason = FloatingViewerFallbackReason{.kind = flag->isCancelled() ? Kind::cloudDeclined : Kind::cloudFailed};
    }
    // Clearing this makes isDownloading false, so it must precede the signal for the pill to go
    // away.
    m_materializeDownload.reset();
    m_cancelFlag.reset();
    emit changed();
}

// The flag is what the running download polls; requestCancel updates the object the pill shows.
// Without a download both are null and nothing happens.
void FloatingImageViewerModel::cancelMaterialize()
{
    if (m_cancelFlag)
        m_cancelFlag->cancel();
    if (m_materializeDownload)
        m_materializeDownload->requestCancel();
}

// True means the request was handed on, not that another program opened the file. The record is a
// parameter, so the counterpart can be opened as well.
bool FloatingImageViewerModel::openExternally(const coreapi::ImageRecord& record)
{
    if (!m_opening)
        return false;
    m_opening->openWithDefaultApplication(record);
    return true;
}

void FloatingImageViewerModel::revealInFileManager()
{
    if (m_opening)
        m_opening->revealInFileManager(m_record);
}

}  // namespace ovelmere
