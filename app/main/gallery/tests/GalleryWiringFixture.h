/*
 * Launches the whole application against isolated user folders and hands each test its gallery,
 * plus helpers that fill the catalogue. The helpers that add photos write files and ingest
 * matching records straight through the core API; showPage then tells the gallery that the
 * catalogue changed and waits until its page has settled. Rows and records are read from that
 * settled page, so look them up after showPage. Drawn pictures are checked by sampling a pixel and
 * comparing it with a tolerance.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QColor>
#include <gtest/gtest.h>

#include "app/browse/panes/DetailImageRegion.h"
#include "app/browse/panes/DetailPanelView.h"
#include "app/cloud/testing/CloudPlaceholderFiles.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/gallery/tests/GalleryTestCatalogue.h"
#include "app/launch/MainWindow.h"
#include "app/main/application/OvelmereApp.h"
#include "app/main/tests/LaunchedApplication.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/imageio/ImageWriter.h"

namespace ovelmere::gallerywiringtest {

using ovelmere::testing::solidImage;
using ovelmere::testing::waitUntil;

// The application launched offscreen in isolated user folders, with a few real photos catalogued.
class GalleryWiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        ovelmere::testing::ensureApplication();
        // The terminate callback does nothing, so a quit request handled through it does not end
        // the test process.
        m_app = std::make_unique<OvelmereApp>(OvelmereApp::Options{.terminate = [] {}});
        ASSERT_TRUE(ovelmere::testing::startAndAwaitLaunch(*m_app)) << "the launch ends";
        m_photos = m_app->mainWindow().findChild<PhotosView*>();
        ASSERT_TRUE(m_photos);
    }

    // Writes solid JPEGs of these colours into "roll" and catalogues them.
    std::vector<int64_t> addPhotos(const std::vector<QColor>& colours)
    {
        std::vector<coreapi::ImageMetadata> metadata;
        const std::filesystem::path roll = m_folders.root() / "roll";
        std::filesystem::create_directories(roll);
        // Numbering restarts at 0 on each call, so a second call in one test writes over IMG_0.jpg
        // and its successors.
        for (size_t number = 0; number < colours.size(); ++number) {
            const std::filesystem::path path = roll / ("IMG_" + std::to_string(number) + ".jpg");
            const QColor& colour = colours[number];
            // EXPECT rather than ASSERT: a fatal assertion needs a void function, and this one
            // returns ids.
            EXPECT_TRUE(platform::writeImage(solidImage(96, 64, static_cast<uint8_t>(colour.red()),
                                                        static_cast<uint8_t>(colour.green()),
                                                        static_cast<uint8_t>(colour.blue())),
                                             path.string(), {})
                            .ok());
            coreapi::ImageMetadata photo;
            photo.filePath = path.string();
            photo.fileName = path.filename().string();
            photo.fileExtension = "jpg";
            photo.fileSize = std::filesystem::file_size(path);
            photo.pixelWidth = 96;
            photo.pixelHeight = 64;
            photo.createdTimestamp = 1700000000;
            photo.modifiedTimestamp = 1700000000;
            // The number is the last digit of the seconds: photo 3 is taken at 10:00:03. Pass ten
            // colours at most, since number 10 would give "10:00:010".
            photo.captureDatetime = "2024:05:01 10:00:0" + std::to_string(number);
            metadata.push_back(photo);
        }
        auto ingesting = coreapi::ingestMetadataWithResult(std::move(metadata));
        return QCoro::waitFor(ingesting).imageIds;
    }

    // The count is that of the page, not of the catalogue: five photos at two a page need
    // showPage(2). A failure here ends only this helper, and the test's next line still runs.
    void showPage(size_t photos)
    {
        m_photos->catalogueDidChange();
        ASSERT_TRUE(waitUntil([&] { return !m_photos->isLoading() && m_photos->currentPageImages().size() == photos; }))
            << "the gallery shows the catalogued photos";
    }

    // Catalogues "cloud/IMG_9.jpg", a provider's placeholder: its size stands, none of its bytes
    // are here. Answers the folder, or an empty path when the file system keeps no mark.
    std::filesystem::path catalogueOnlineOnlyPhoto(const std::string& captured = {})
    {
        const std::filesystem::path cloud = m_folders.root() / "cloud";
        std::filesystem::create_directories(cloud);
        const std::filesystem::path placeholder = cloud / "IMG_9.jpg";
        std::ofstream(placeholder).flush();
        // Extends the empty file to its full size without writing content, which is why it has to
        // be created first.
        std::filesystem::resize_file(placeholder, 4'000'000);
        if (!ovelmere::testing::markCloudPlaceholder(placeholder))
            return {};
        coreapi::ImageMetadata photo;
        photo.filePath = placeholder.string();
        photo.fileName = "IMG_9.jpg";
        photo.fileExtension = "jpg";
        photo.fileSize = 4'000'000;
        photo.pixelWidth = 64;
        photo.pixelHeight = 48;
        photo.captureDatetime = captured;
        auto ingesting = coreapi::ingestMetadataWithResult({photo});
        // A failed ingest also answers an empty path, so an empty answer does not always mean the
        // mark was refused.
        if (QCoro::waitFor(ingesting).imageIds.size() != 1u)
            return {};
        return cloud;
    }

    // The index is a position on the current page, or -1 when the name is not on it.
    int rowOf(const std::string& name) const
    {
        const std::vector<coreapi::ImageRecord>& records = m_photos->currentPageImages();
        for (size_t row = 0; row < records.size(); ++row)
            if (records[row].fileName == name)
                return static_cast<int>(row);
        return -1;
    }

    // The colour in the middle of the detail panel's picture as drawn.
    QColor pictureCentre(DetailPanelView& panel) const
    {
        // Before a picture is laid out this gives an invalid colour, whose channels read 0. It
        // would pass for a very dark colour, so wait for one with a bright channel.
        DetailImageRegion* region = panel.imageRegion();
        const QRectF picture = region->pictureRect();
        if (picture.isEmpty())
            return {};
        return region->grab().toImage().pixelColor(picture.center().toPoint());
    }

    // Declared before m_app, hence destroyed after it: the folders outlast the application using
    // them.
    ovelmere::testing::IsolatedUserFolders m_folders;
    std::unique_ptr<OvelmereApp> m_app;
    // Borrowed from the main window's object tree and valid only while m_app lives.
    PhotosView* m_photos = nullptr;
};

// JPEG is lossy and pictures are scaled, so each channel may be off by up to 39: a red of 181
// matches 220, 180 does not.
inline bool near(const QColor& seen, const QColor& wanted)
{
    return std::abs(seen.red() - wanted.red()) < 40 && std::abs(seen.green() - wanted.green()) < 40 &&
           std::abs(seen.blue() - wanted.blue()) < 40;
}

}  // namespace ovelmere::gallerywiringtest
