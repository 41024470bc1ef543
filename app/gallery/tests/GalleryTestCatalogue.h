#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QStringList>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/gallery/common/ImageHelpers.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/ovelmerecore/ContinuationHandleMap.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/settings/PreferenceDefaults.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::testing {

inline platform::RasterImage solidImage(int width, int height, uint8_t red, uint8_t green, uint8_t blue)
{
    platform::RasterImage image = platform::RasterImage::make(width, height, platform::PixelType::uint8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = image.pixel<uint8_t>(x, y);
            pixel[0] = red;
            pixel[1] = green;
            pixel[2] = blue;
            pixel[3] = 255;
        }
    return image;
}

inline bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A menu's item titles in order, "-" for a separator.
inline QStringList titlesOf(const QMenu& menu)
{
    QStringList titles;
    for (QAction* action : menu.actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return titles;
}

// The menu's item of that title; nothing when it has none.
inline QAction* actionNamed(const QMenu& menu, const QString& title)
{
    for (QAction* action : menu.actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

// One photo of a test catalogue: a folder below the fixture's root, a file name and its
// capture date-time ("2024:05:01 10:00:00").
struct TestPhoto {
    std::string folder;
    std::string name;
    std::string captured;
};

// A real catalogue in temporary user folders, with preferences registered for the gallery.
class GalleryCatalogueFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        m_preferences = std::make_unique<platform::Preferences>(m_folders.root() / "preferences.json");
        m_preferences->registerDefaults(registeredPreferenceDefaultsObject());
        auto opening = coreapi::initializeCatalogue((m_folders.root() / "catalogue.db").string());
        ASSERT_TRUE(QCoro::waitFor(opening));
    }

    // A view made in a test may leave a catalogue read in flight; the program must not end under it.
    void TearDown() override
    {
        EXPECT_TRUE(waitUntil([] { return coreapi::continuationHandleMap().size() == 0; }))
            << "catalogue calls still in flight";
        QCoreApplication::processEvents();
    }

    std::string pathOf(const TestPhoto& photo) const { return (m_folders.root() / photo.folder / photo.name).string(); }
    std::string folderPath(const std::string& folder) const { return (m_folders.root() / folder).string(); }

    // Catalogues the photos; with `files`, each is first written as a small red JPEG.
    std::vector<int64_t> addPhotos(const std::vector<TestPhoto>& photos, bool files = true)
    {
        std::vector<coreapi::ImageMetadata> metadata;
        for (const TestPhoto& photo : photos) {
            const std::string path = pathOf(photo);
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            if (files) {
                EXPECT_TRUE(platform::writeImage(solidImage(64, 48, 220, 20, 20), path, {}).ok());
            }
            coreapi::ImageMetadata record;
            record.filePath = path;
            record.fileName = photo.name;
            record.fileExtension = std::filesystem::path(photo.name).extension().string().substr(1);
            record.fileSize = files ? std::filesystem::file_size(path) : 1000;
            record.createdTimestamp = 1700000000;
            record.modifiedTimestamp = 1700000000;
            record.captureDatetime = photo.captured;
            metadata.push_back(record);
        }
        // Large catalogues go through the bulk ingest, which is quicker by far.
        if (metadata.size() > 1000) {
            auto ingesting = coreapi::ingestMetadataBulk(std::move(metadata));
            const coreapi::IngestBulkResult result = QCoro::waitFor(ingesting);
            EXPECT_EQ(result.insertedCount, photos.size());
            return result.imageIds;
        }
        auto ingesting = coreapi::ingestMetadataWithResult(std::move(metadata));
        const coreapi::IngestMetadataResult result = QCoro::waitFor(ingesting);
        EXPECT_EQ(result.insertedCount, photos.size());
        return result.imageIds;
    }

    // `count` photos in `folder`, IMG_0000.jpg up, captured one second apart on `day`.
    std::vector<TestPhoto> roll(const std::string& folder, int count, const std::string& day = "2024:01:01")
    {
        std::vector<TestPhoto> photos;
        for (int number = 0; number < count; ++number) {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%04d.jpg", number);
            char captured[40];
            std::snprintf(captured, sizeof captured, "%s %02d:%02d:%02d", day.c_str(), number / 3600, number / 60 % 60,
                          number % 60);
            photos.push_back({folder, name, captured});
        }
        return photos;
    }

    IsolatedUserFolders m_folders;
    std::unique_ptr<platform::Preferences> m_preferences;
};

}  // namespace ovelmere::testing
