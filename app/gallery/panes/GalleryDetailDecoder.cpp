/*
 * Produces one still picture for a photo or video on a background queue and publishes it on the
 * object's own thread. `start` creates a request token and launches a coroutine, which runs the
 * static `detailImage` as queued work and then checks that its token is still the current one.
 * Replacing, resetting or destroying abandons the token, so a late result is dropped without
 * cancelling the coroutine itself.
 */
#include "app/gallery/panes/GalleryDetailDecoder.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include <QPointer>

#include "app/gallery/common/ImageHelpers.h"
#include "app/gallery/grid/GalleryThumbnailLoader.h"
#include "app/scan/common/CloudFileClass.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/lanes/ThumbnailDisplayRequest.h"
#include "platform/imageio/ImageSource.h"

namespace ovelmere {

namespace {

constexpr int kDetailPixels = 4096;
constexpr double kPosterSide = 1024;  // a poster frame is at most 2 × side: 2048

bool isVideoPath(const std::string& path)
{
    // The dot stays on here, so the names compared below include it.
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".mov" || extension == ".mp4" || extension == ".m4v" || extension == ".mxf";
}

// Gives a null image when no cached thumbnail can be decoded.
QImage cachedThumbnail(const std::string& path)
{
    std::optional<platform::RasterImage> cached = decodedImage(ThumbnailCacheBuilder::cacheURL(path));
    return cached ? GalleryThumbnailLoader::toQImage(std::move(*cached)) : QImage();
}

}  // namespace

GalleryDetailDecoder::GalleryDetailDecoder(QObject* parent)
    : QObject(parent)
{
}

GalleryDetailDecoder::~GalleryDetailDecoder()
{
    if (m_request)
        m_request->abandon();
}

QImage GalleryDetailDecoder::detailImage(const std::string& path, int32_t rotation, bool skipCloudCheck)
{
    if (!skipCloudCheck) {
        const CloudFileClass where = classifyCloudFile(path);
        if (where == CloudFileClass::placeholder || where == CloudFileClass::unknownAllocation)
            return cachedThumbnail(path);  // the file is not read: that would download it
    }
    // Videos return before the rotation step, so the stored rotation is not applied to a poster
    // frame.
    if (isVideoPath(path)) {
        std::optional<platform::RasterImage> poster = videoPosterFrame(path, kPosterSide);
        return poster ? GalleryThumbnailLoader::toQImage(std::move(*poster)) : cachedThumbnail(path);
    }
    platform::DecodeResult decoded = platform::decodeImage(path, {.maxPixelSize = kDetailPixels});
    if (!decoded.ok())
        return cachedThumbnail(path);
    platform::RasterImage image = eightBitImage(std::move(*decoded.image));
    // If turning fails, the unturned picture is still returned.
    if (rotation != 0)
        if (std::optional<platform::RasterImage> turned = rotatedImage(image, rotation))
            image = std::move(*turned);
    return GalleryThumbnailLoader::toQImage(std::move(image));
}

void GalleryDetailDecoder::start(const coreapi::ImageRecord& record, bool skipCloudCheck)
{
    if (m_request)
        m_request->abandon();
    m_request = std::make_shared<ThumbnailDisplayRequest>();
    m_decodingPath = record.filePath;
    // Set here so that the new result matches unless `setShownPath` names another photo meanwhile.
    m_shownPath = record.filePath;
    decode(m_request, record.filePath, record.rotation, skipCloudCheck);
}

// Emits no signal and leaves the shown path as it was.
void GalleryDetailDecoder::reset()
{
    if (m_request)
        m_request->abandon();
    m_request.reset();
    m_decodingPath.reset();
    m_image = QImage();
}

// The arguments are taken by value because the coroutine outlives the call that started it.
QCoro::Task<void> GalleryDetailDecoder::decode(std::shared_ptr<ThumbnailDisplayRequest> request, std::string path,
                                               int32_t rotation, bool skipCloudCheck)
{
    QPointer self(this);
    // Named before co_await: GCC 12 double-frees a capturing lambda built inside a co_await expression.
    const auto work = [path, rotation, skipCloudCheck] { return detailImage(path, rotation, skipCloudCheck); };
    std::optional<QImage> image = co_await runQueuedDisplayWork(request, thumbnailDisplayQueue(), work);
    // `self` must be tested first: the object may have been destroyed during the wait, and the
    // later tests read its members.
    if (!self || request->isAbandoned() || request != m_request || m_shownPath != path)
        co_return;  // superseded: a newer decode or another photo owns the panel
    // Work that returned nothing publishes a null image, which clears the former picture.
    m_image = image.value_or(QImage());
    // Cleared before the signal, so a slot already sees that no decode is running.
    m_decodingPath.reset();
    m_request.reset();
    emit imageChanged(QString::fromStdString(path));
}

}  // namespace ovelmere
