/*
 * Gives the browse tests a catalogue to read: SetUp opens a database under the test's own folders,
 * and addPhotos writes small JPEG files beside it and ingests them through the core API. The core
 * calls are coroutine tasks, which QCoro::waitFor runs to their end from plain test code. SetUp
 * has to succeed before addPhotos runs, because ingesting needs the open catalogue.
 */
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/browse/view/BrowseView.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/settings/PreferenceDefaults.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/imageio/RasterImage.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::testing {

// Checks `done` before the first pass, so a condition that already holds returns true without
// handling events. The limit is only looked at between passes.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // The 20 ms bound one pass, so a steady stream of events cannot keep the loop from its
        // deadline.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A fresh catalogue in isolated user folders, with preferences holding the browse defaults,
// and real JPEG files catalogued through the core.
class BrowseCatalogueFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        m_preferences = std::make_unique<platform::Preferences>(m_folders.root() / "preferences.json");
        m_preferences->registerDefaults(registeredPreferenceDefaultsObject());
        auto opening = coreapi::initializeCatalogue((m_folders.root() / "catalogue.db").string());
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against a
        // catalogue that did not open.
        ASSERT_TRUE(QCoro::waitFor(opening));
    }

    static platform::RasterImage solid(int width, int height, uint8_t red, uint8_t green, uint8_t blue)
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

    std::filesystem::path rollFolder() const { return m_folders.root() / "roll"; }

    // One real JPEG per capture time, catalogued; its ids in the same order. A capture time
    // may be empty (no capture date).
    std::vector<int64_t> addPhotos(const std::vector<std::string>& captureTimes, const std::string& stem = "IMG")
    {
        std::filesystem::create_directories(rollFolder());
        std::vector<coreapi::ImageMetadata> metadata;
        for (size_t index = 0; index < captureTimes.size(); ++index) {
            char name[64];
            // Index 1 with the stem "IMG" gives IMG_00001.jpg. Numbering restarts at 0 on each
            // call, so a second batch in one test needs another stem to get paths of its own.
            std::snprintf(name, sizeof name, "%s_%05zu.jpg", stem.c_str(), index);
            const std::string path = (rollFolder() / name).string();
            EXPECT_TRUE(platform::writeImage(solid(24, 16, 200, 40, 40), path, {}).ok());
            coreapi::ImageMetadata photo;
            photo.filePath = path;
            photo.fileName = name;
            photo.fileExtension = "jpg";
            photo.fileSize = std::filesystem::file_size(path);
            photo.createdTimestamp = 1700000000;
            photo.modifiedTimestamp = 1700000000;
            if (!captureTimes[index].empty())
                photo.captureDatetime = captureTimes[index];
            metadata.push_back(photo);
        }
        auto ingesting = coreapi::ingestMetadataWithResult(std::move(metadata));
        const coreapi::IngestMetadataResult result = QCoro::waitFor(ingesting);
        // EXPECT rather than ASSERT, since GoogleTest's fatal assertions only work in functions
        // returning void.
        EXPECT_EQ(result.insertedCount, captureTimes.size());
        return result.imageIds;
    }

    // `count` photos captured one second apart on 2024:01:01.
    std::vector<int64_t> addPhotos(int count)
    {
        std::vector<std::string> times;
        for (int number = 0; number < count; ++number) {
            char captured[32];
            // Number 3725 gives 01:02:05. Counts up to 86400 stay within the one day.
            std::snprintf(captured, sizeof captured, "2024:01:01 %02d:%02d:%02d", number / 3600, number / 60 % 60,
                          number % 60);
            times.push_back(captured);
        }
        return addPhotos(times);
    }

    // Declared before the preferences, so it is destroyed after them and their folder outlives
    // them.
    IsolatedUserFolders m_folders;
    std::unique_ptr<platform::Preferences> m_preferences;
};

}  // namespace ovelmere::testing
