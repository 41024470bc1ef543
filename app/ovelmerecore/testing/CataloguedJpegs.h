#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere::testing {

// What a scan would catalogue for a JPEG at `path`, which need not exist: 1,000 bytes, made and
// changed at 1700000000.
inline coreapi::ImageMetadata jpegMetadata(const std::string& path)
{
    coreapi::ImageMetadata photo;
    photo.filePath = path;
    photo.fileName = std::filesystem::path(path).filename().string();
    photo.fileExtension = "jpg";
    photo.fileSize = 1000;
    photo.createdTimestamp = 1700000000;
    photo.modifiedTimestamp = 1700000000;
    return photo;
}

// Catalogues those JPEGs through the scan's ingest into the open catalogue; their ids in order.
inline std::vector<int64_t> catalogueJpegs(const std::vector<std::string>& paths)
{
    std::vector<coreapi::ImageMetadata> metadata;
    for (const std::string& path : paths)
        metadata.push_back(jpegMetadata(path));
    auto ingesting = coreapi::ingestMetadataWithResult(std::move(metadata));
    return QCoro::waitFor(ingesting).imageIds;
}

}  // namespace ovelmere::testing
