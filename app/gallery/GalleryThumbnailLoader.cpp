/*
 * Turns photo records into tile images in two stages on two thread pools. `load()` starts the
 * coroutine `run()` and hands back the request; the first stage reads the cache file, and only
 * when that gives no image may the second make one from the photo. The static helpers do the
 * blocking work and take the fence as a parameter, while `run()` emits the result on the loader's
 * own thread. A null image is how the helpers say that there is nothing to show.
 */
#include "app/gallery/GalleryThumbnailLoader.h"

#include <cstring>

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/gallery/GalleryThumbnailWriteFence.h"
#include "app/gallery/ImageHelpers.h"
#include "app/thumbnails/OnePhotoThumbnail.h"
#include "app/thumbnails/ThumbnailCacheBuilder.h"
#include "app/thumbnails/ThumbnailDisplayRequest.h"
#include "app/thumbnails/ThumbnailLaneScheduler.h"

namespace ovelmere {

GalleryThumbnailLoader::GalleryThumbnailLoader(QObject* parent)
    : GalleryThumbnailLoader(GalleryThumbnailWriteFence::shared(), parent)
{
}

GalleryThumbnailLoader::GalleryThumbnailLoader(GalleryThumbnailWriteFence& fence, QObject* parent)
    : QObject(parent)
    , m_scheduler(ThumbnailLaneScheduler::shared())
    , m_fence(fence)
{
    m_display.setMaxThreadCount(12);
    m_display.setObjectName(QStringLiteral("thumb-display"));
    m_generate.setMaxThreadCount(4);
    m_generate.setObjectName(QStringLiteral("gallery-gen"));
}

GalleryThumbnailLoader::~GalleryThumbnailLoader()
{
    // The jobs must end before the pools they run on go. The rest of `run()` resumes later through
    // the event loop and then finds `self` null.
    waitForIdle();
}

void GalleryThumbnailLoader::waitForIdle()
{
    m_display.waitForDone();
    m_generate.waitForDone();
}

QImage GalleryThumbnailLoader::toQImage(platform::RasterImage image)
{
    if (image.empty())
        return {};
    if (image.pixelType != platform::PixelType::uint8)
        image = eightBitImage(std::move(image));
    QImage result(image.width, image.height, QImage::Format_RGBA8888);
    // After the conversion a row must hold four bytes per pixel, as the target format does: 320
    // pixels copy 1280 bytes.
    for (int y = 0; y < image.height; ++y)
        std::memcpy(result.scanLine(y), image.pixel<uint8_t>(0, y), image.rowBytes());
    return result;
}

QImage GalleryThumbnailLoader::cachedThumbnailIfCurrent(GalleryThumbnailWriteFence& fence, const std::string& photoPath)
{
    const std::filesystem::path cacheFile = ThumbnailCacheBuilder::cacheURL(photoPath);
    std::error_code error;
    if (!std::filesystem::exists(cacheFile, error))
        return {};
    // The ticket is taken before the read and checked after it; taken later, it would miss a
    // replacement that began in between.
    const auto ticket = fence.ordinaryWriteTicket(cacheFile);
    if (!ticket)
        return {};
    std::optional<platform::RasterImage> cached = ThumbnailCacheBuilder::loadCachedThumbnail(photoPath);
    // The editor may have begun replacing the file while it was read.
    if (!cached || !fence.isCurrent(*ticket))
        return {};
    return toQImage(std::move(*cached));
}

QImage GalleryThumbnailLoader::makeThumbnailUnderFence(GalleryThumbnailWriteFence& fence,
                                                       const coreapi::ImageRecord& record, double side)
{
    const auto ticket = fence.ordinaryWriteTicket(ThumbnailCacheBuilder::cacheURL(record.filePath));
    if (!ticket)
        return {};  // the editor is replacing this file
    if (fence.backupSnapshotActive())
        return cachedThumbnailIfCurrent(fence, record.filePath);
    // The build writes as it goes, so the whole of it runs as the fenced write.
    const bool written = fence.performOrdinaryWrite(*ticket, [&] {
        OnePhotoThumbnailOptions options;
        options.side = side;
        // `run()` also gets here with a cache file that exists but could not be decoded, so the
        // build is forced.
        options.force = true;
        return makeThumbnail(record, options) == ThumbnailBuildOutcome::built;
    });
    // A snapshot can begin between the check above and the write, so it is looked for once more
    // before giving up.
    if (!written)
        return fence.backupSnapshotActive() ? cachedThumbnailIfCurrent(fence, record.filePath) : QImage();
    std::optional<platform::RasterImage> made = ThumbnailCacheBuilder::loadCachedThumbnail(record.filePath);
    return made ? toQImage(std::move(*made)) : QImage();
}

QImage GalleryThumbnailLoader::fitted(QImage image, int pixels)
{
    if (image.isNull())
        return image;
    // An 800 by 400 image fitted to 200 becomes 200 by 100. A limit of zero or less leaves the
    // size alone.
    if (pixels > 0 && (image.width() > pixels || image.height() > pixels))
        image = image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The format the raster painter draws without converting on every frame.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

std::shared_ptr<ThumbnailDisplayRequest> GalleryThumbnailLoader::load(const coreapi::ImageRecord& record, double side,
                                                                      int displayPixels, bool allowSourceWork)
{
    auto request = std::make_shared<ThumbnailDisplayRequest>();
    // QCoro tasks start at once and go on when the task object is dropped, so the returned task
    // need not be kept.
    run(record, side, displayPixels, allowSourceWork, request);
    return request;
}

QCoro::Task<void> GalleryThumbnailLoader::run(coreapi::ImageRecord record, double side, int displayPixels,
                                              bool allowSourceWork,
                                              std::shared_ptr<ThumbnailDisplayRequest> request)
{
    QPointer self(this);
    const std::string path = record.filePath;
    auto reading = QtConcurrent::run(&m_display, [path, displayPixels, request, &scheduler = m_scheduler,
                                                  &fence = m_fence]() -> QImage {
        // The request may be abandoned while it waits in the queue; checked first, it takes no
        // display slot and reads no file.
        if (request->isAbandoned())
            return {};
        DisplaySlot display(scheduler);
        return fitted(cachedThumbnailIfCurrent(fence, path), displayPixels);
    });
    const QImage cached = co_await reading;
    if (!self || request->isAbandoned())
        co_return;
    if (!cached.isNull()) {
        emit thumbnailReady(path, cached);
        co_return;
    }
    // Without source work a missing cache file ends in silence: neither signal is emitted.
    if (!allowSourceWork)
        co_return;
    // No cache file, or one that cannot be decoded: make it from the photo and show what was written.
    auto making = runTileSourceWork(request, true, m_generate, [record, side, displayPixels, &fence = m_fence]() -> QImage {
        return fitted(makeThumbnailUnderFence(fence, record, side), displayPixels);
    }, m_scheduler);
    const std::optional<QImage> made = co_await making;
    // No value ends without a signal, while a null image means that the work gave nothing to show,
    // which is reported below.
    if (!self || !made || request->isAbandoned())
        co_return;
    if (made->isNull())
        emit thumbnailUnavailable(path);
    else
        emit thumbnailReady(path, *made);
}

}  // namespace ovelmere
