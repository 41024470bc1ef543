#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/records/FileImportRecords.h"

namespace ovelmere::testing {

// The catalogue row of a JPEG at `path` of `fileSize` bytes (1: the "x" the tests write, so
// that Folder Sync finds the file unchanged).
inline coreapi::ImageMetadata jpegRow(const std::string& path, uint64_t fileSize = 1)
{
    return {.filePath = path,
            .fileSize = fileSize,
            .fileName = std::filesystem::path(path).filename().string(),
            .fileExtension = "jpg"};
}

// Catalogues one JPEG row in the open catalogue; its id, or nothing after a failed check.
inline std::optional<int64_t> catalogueJpeg(const std::string& path, uint64_t fileSize = 1)
{
    auto inserting = coreapi::upsertEditorSavedImage(jpegRow(path, fileSize), true);
    const coreapi::EditorSavedImageCatalogueResult inserted = QCoro::waitFor(inserting);
    EXPECT_TRUE(inserted.imageId) << inserted.message;
    return inserted.imageId;
}

// Catalogues the JPEG rows in one bulk ingest; an empty list writes nothing.
inline void catalogueJpegsInBulk(const std::vector<std::string>& paths)
{
    std::vector<coreapi::ImageMetadata> batch;
    for (const std::string& path : paths)
        batch.push_back(jpegRow(path));
    if (batch.empty())
        return;
    auto ingesting = coreapi::ingestMetadataBulk(std::move(batch));
    EXPECT_TRUE(QCoro::waitFor(ingesting).ok);
}

// Folder Sync's cataloguing step without the scan service: each path catalogued through the
// core, counted as processed and imported when the core gave it an id.
inline QCoro::Task<ImportResult> catalogueThroughCore(std::vector<std::string> paths)
{
    ImportResult result;
    for (const std::string& path : paths) {
        auto inserting = coreapi::upsertEditorSavedImage(jpegRow(path), true);
        const auto inserted = co_await std::move(inserting);
        result.processed += inserted.imageId ? 1 : 0;
        result.imported += inserted.imageId ? 1 : 0;
    }
    co_return result;
}

}  // namespace ovelmere::testing
