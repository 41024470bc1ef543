#include "app/gallery/GalleryThumbnailLoader.h"

#include <cstring>

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/gallery/ImageHelpers.h"
#include "app/thumbnails/OnePhotoThumbnail.h"
#include "app/thumbnails/ThumbnailCacheBuilder.h"
#include "app/thumbnails/ThumbnailDisplayRequest.h"
#include "app/thumbnails/ThumbnailLaneScheduler.h"

namespace ovelmere {

GalleryThumbnailLoader::GalleryThumbnailLoader(QObject* parent)
    : QObject(parent)
    , m_scheduler(ThumbnailLaneScheduler::shared())
{
    m_display.setMaxThreadCount(12);
    m_display.setObjectName(QStringLiteral("thumb-display"));
    m_generate.setMaxThreadCount(4);
    m_generate.setObjectName(QStringLiteral("gallery-gen"));
}

GalleryThumbnailLoader::~GalleryThumbnailLoader()
{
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
    for (int y = 0; y < image.height; ++y)
        std::memcpy(result.scanLine(y), image.pixel<uint8_t>(0, y), image.rowBytes());
    return result;
}

std::shared_ptr<ThumbnailDisplayRequest> GalleryThumbnailLoader::load(const coreapi::ImageRecord& record, double side,
                                                                      bool allowSourceWork)
{
    auto request = std::make_shared<ThumbnailDisplayRequest>();
    run(record, side, allowSourceWork, request);
    return request;
}

QCoro::Task<void> GalleryThumbnailLoader::run(coreapi::ImageRecord record, double side, bool allowSourceWork,
                                              std::shared_ptr<ThumbnailDisplayRequest> request)
{
    QPointer self(this);
    const std::string path = record.filePath;
    auto reading = QtConcurrent::run(&m_display, [path, request, &scheduler = m_scheduler]() -> QImage {
        if (request->isAbandoned())
            return {};
        DisplaySlot display(scheduler);
        std::optional<platform::RasterImage> cached = ThumbnailCacheBuilder::loadCachedThumbnail(path);
        return cached ? toQImage(std::move(*cached)) : QImage();
    });
    const QImage cached = co_await reading;
    if (!self || request->isAbandoned())
        co_return;
    if (!cached.isNull()) {
        emit thumbnailReady(path, cached);
        co_return;
    }
    if (!allowSourceWork)
        co_return;
    // No cache file, or one that cannot be decoded: make it from the photo and show what was written.
    auto making = runTileSourceWork(request, true, m_generate, [record, side]() -> QImage {
        OnePhotoThumbnailOptions options;
        options.side = side;
        options.force = true;
        const ThumbnailBuildOutcome outcome = makeThumbnail(record, options);
        (void)outcome;
        std::optional<platform::RasterImage> written = ThumbnailCacheBuilder::loadCachedThumbnail(record.filePath);
        return written ? toQImage(std::move(*written)) : QImage();
    }, m_scheduler);
    const std::optional<QImage> made = co_await making;
    if (!self || !made || request->isAbandoned())
        co_return;
    if (made->isNull())
        emit thumbnailUnavailable(path);
    else
        emit thumbnailReady(path, *made);
}

}  // namespace ovelmere
