#include "app/gallery/search/PersonFaceTiles.h"

#include <filesystem>

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/faces/FaceCrop.h"
#include "app/gallery/common/ImageHelpers.h"
#include "app/gallery/grid/GalleryThumbnailLoader.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"

namespace ovelmere {

std::map<QString, QImage> personFaceTiles(const std::vector<coreapi::PersonRepresentativeFaceRecord>& records,
                                          int side)
{
    std::map<QString, QImage> tiles;
    for (const coreapi::PersonRepresentativeFaceRecord& record : records) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(ThumbnailCacheBuilder::cacheURL(record.analyzedFilePath), error))
            continue;
        std::optional<platform::RasterImage> cached = ThumbnailCacheBuilder::loadCachedThumbnail(record.analyzedFilePath);
        if (!cached)
            continue;
        const QImage picture = GalleryThumbnailLoader::toQImage(eightBitImage(std::move(*cached)));
        if (picture.isNull())
            continue;
        const QRectF box(record.boundingBoxX, record.boundingBoxY, record.boundingBoxWidth, record.boundingBoxHeight);
        std::optional<faces::PreparedFaceCrop> crop = faces::prepareFaceCrop(picture, side, box);
        if (!crop || crop->image.isNull())
            continue;
        tiles.insert_or_assign(QString::fromStdString(record.personName), std::move(crop->image));
    }
    return tiles;
}

QCoro::Task<std::map<QString, QImage>> loadPersonFaceTiles(int side)
{
    auto reading = coreapi::personRepresentativeFaces();
    std::vector<coreapi::PersonRepresentativeFaceRecord> records = co_await reading;
    if (records.empty())
        co_return std::map<QString, QImage>{};
    co_return co_await QtConcurrent::run(
        [records = std::move(records), side] { return personFaceTiles(records, side); });
}

}  // namespace ovelmere
