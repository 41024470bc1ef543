#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <qcoro/qcorotask.h>

#include "app/gallery/common/ImageHelpers.h"
#include "app/gallery/grid/GalleryGridModel.h"
#include "app/gallery/grid/GalleryGridView.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/gallery/tests/GalleryTestCatalogue.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"

// The fixture the PhotosView tests share.
namespace ovelmere::testing {

namespace fs = std::filesystem;

// A catalogue of real JPEG files, made through the core. Photo i is captured i seconds after
// the first, so the catalogue shows the highest number first.
class PhotosViewFixture : public ovelmere::testing::GalleryCatalogueFixture {
protected:
    std::string pathOf(int number) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.jpg", number);
        return (m_folders.root() / "roll" / name).string();
    }

    // Writes `count` red JPEGs in "roll" and catalogues them; with `cached`, each also gets a
    // green cache PNG.
    void addPhotos(int count, bool cached)
    {
        m_ids = GalleryCatalogueFixture::addPhotos(roll("roll", count));
        ASSERT_EQ(m_ids.size(), static_cast<size_t>(count));
        for (int number = 0; cached && number < count; ++number) {
            const std::string path = pathOf(number);
            ASSERT_TRUE(writeThumbnailPNG(solidImage(32, 24, 20, 230, 20), ThumbnailCacheBuilder::cacheURL(path), std::nullopt));
        }
    }

    // Catalogues files already on disk (no capture dates): names and their extensions.
    std::vector<int64_t> catalogue(const std::vector<std::string>& paths)
    {
        std::vector<coreapi::ImageMetadata> metadata;
        for (const std::string& path : paths) {
            coreapi::ImageMetadata photo;
            photo.filePath = path;
            photo.fileName = fs::path(path).filename().string();
            photo.fileExtension = fs::path(path).extension().string().substr(1);
            photo.fileSize = fs::exists(path) ? fs::file_size(path) : 0;
            photo.createdTimestamp = 1700000000;
            photo.modifiedTimestamp = 1700000000;
            metadata.push_back(photo);
        }
        auto ingesting = coreapi::ingestMetadataWithResult(std::move(metadata));
        return QCoro::waitFor(ingesting).imageIds;
    }

    int rowOf(const PhotosView& view, const std::string& path) const
    {
        const auto& records = view.currentPageImages();
        for (size_t row = 0; row < records.size(); ++row)
            if (records[row].filePath == path)
                return static_cast<int>(row);
        return -1;
    }

    QPoint pointIn(const PhotosView& view, int row, QPointF inTile) const
    {
        const QRect tile = view.grid()->visualRect(view.gridModel()->index(row));
        return tile.topLeft() + inTile.toPoint();
    }

    // The catalogue id of photo `number`.
    int64_t idOf(int number)
    {
        auto reading = coreapi::getImagesForIds(m_ids);
        for (const coreapi::ImageRecord& record : QCoro::waitFor(reading))
            if (record.filePath == pathOf(number))
                return record.id;
        return -1;
    }

    std::vector<std::string> namesOf(const std::vector<coreapi::ImageRecord>& records) const
    {
        std::vector<std::string> names;
        for (const coreapi::ImageRecord& record : records)
            names.push_back(record.fileName);
        return names;
    }

    std::vector<std::string> expectedNames(int first, int count) const
    {
        std::vector<std::string> names;
        for (int number = first; number > first - count; --number)
            names.push_back(fs::path(pathOf(number)).filename().string());
        return names;
    }

    // Every tile the grid holds near its viewport shows a thumbnail (a page with photos has some).
    bool nearThumbnailsShown(const PhotosView& view) const
    {
        const std::vector<int> rows = view.grid()->preparedRows();
        for (int row : rows)
            if (view.gridModel()->thumbnail(row).isNull())
                return false;
        return !rows.empty() || view.gridModel()->rowCount() == 0;
    }

    std::vector<int64_t> m_ids;
};

}  // namespace ovelmere::testing
