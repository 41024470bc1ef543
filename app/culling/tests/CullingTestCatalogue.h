#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/imageio/RasterImage.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::testing {

inline void ensureCullingApplication()
{
    static int argc = 1;
    static char name[] = "AppCullingTests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
}

inline bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// One photo to catalogue: its folder under the fixture root, capture text and camera.
struct TestPhotoFile {
    std::string folder = "roll";
    std::string name{};
    std::string captured{};  // empty: none
    std::string camera = "X100";
};

// A fresh catalogue in isolated user folders; photos are catalogued through the core and their
// thumbnails written into the thumbnail cache by the tests.
class CullingCatalogueFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureCullingApplication();
        m_preferences = std::make_unique<platform::Preferences>(m_folders.root() / "preferences.json");
        auto opening = coreapi::initializeCatalogue((m_folders.root() / "catalogue.db").string());
        ASSERT_TRUE(QCoro::waitFor(opening));
    }

    std::string pathOf(const TestPhotoFile& file) const { return (m_folders.root() / file.folder / file.name).string(); }

    std::vector<int64_t> addPhotos(const std::vector<TestPhotoFile>& files)
    {
        std::vector<coreapi::ImageMetadata> metadata;
        for (const TestPhotoFile& file : files) {
            coreapi::ImageMetadata photo;
            photo.filePath = pathOf(file);
            photo.fileName = file.name;
            photo.fileExtension = "jpg";
            photo.fileSize = 1000;
            photo.createdTimestamp = 1700000000;
            photo.modifiedTimestamp = 1700000000;
            if (!file.captured.empty())
                photo.captureDatetime = file.captured;
            if (!file.camera.empty())
                photo.cameraModel = file.camera;
            metadata.push_back(photo);
        }
        auto ingesting = coreapi::ingestMetadataWithResult(std::move(metadata));
        const coreapi::IngestMetadataResult result = QCoro::waitFor(ingesting);
        EXPECT_EQ(result.insertedCount, files.size());
        return result.imageIds;
    }

    // `count` photos named IMG_00000.jpg on, captured `stepSeconds` apart from 12:00:00.
    std::vector<int64_t> addSeries(int count, int stepSeconds = 2, const std::string& folder = "roll",
                                   const std::string& stem = "IMG")
    {
        std::vector<TestPhotoFile> files;
        for (int i = 0; i < count; ++i) {
            const int seconds = 12 * 3600 + i * stepSeconds;
            char name[64], captured[32];
            std::snprintf(name, sizeof name, "%s_%05d.jpg", stem.c_str(), i);
            std::snprintf(captured, sizeof captured, "2024:05:01 %02d:%02d:%02d", seconds / 3600 % 24,
                          seconds / 60 % 60, seconds % 60);
            files.push_back({.folder = folder, .name = name, .captured = captured});
        }
        return addPhotos(files);
    }

    static void writeThumbnail(const std::string& photoPath, const platform::RasterImage& image)
    {
        const auto cached = ThumbnailCacheBuilder::cacheURL(photoPath);
        std::filesystem::create_directories(cached.parent_path());
        ASSERT_TRUE(platform::writeImage(image, cached, {.format = platform::ImageFileFormat::png}).ok());
    }

    // Records a complete focus result for each photo, which makes it a grouping candidate.
    static void markFocusComplete(const std::vector<int64_t>& ids, const std::string& version)
    {
        std::vector<coreapi::FocusAnalysisResult> results;
        for (int64_t id : ids) {
            coreapi::FocusAnalysisResult result;
            result.id = id;
            result.focusScore = 100;
            result.focusBasis = "whole_image";
            result.algorithmVersion = version;
            result.analysisRunId = "FIXTURE";
            result.status = "complete";
            result.focusWholeImageScore = 100;
            result.faceCount = 0;
            results.push_back(result);
        }
        auto writing = coreapi::updateFocusAnalysisResults(std::move(results));
        const auto written = QCoro::waitFor(writing);
        EXPECT_EQ(written.updated, ids.size());
    }

    IsolatedUserFolders m_folders;
    std::unique_ptr<platform::Preferences> m_preferences;
};

// A synthetic scene of coloured shapes chosen by `seed`, moved `shift` pixels to the right, with
// light sensor noise of its own `noiseSeed`: frames of one seed look alike, other seeds do not.
inline platform::RasterImage scene(unsigned seed, int shift = 0, unsigned noiseSeed = 0, int width = 192,
                                   int height = 144)
{
    std::mt19937 random(seed);
    cv::Mat canvas(height, width, CV_8UC3);
    std::uniform_int_distribution<int> colour(0, 255);
    const cv::Scalar top(colour(random), colour(random), colour(random));
    const cv::Scalar bottom(colour(random), colour(random), colour(random));
    for (int y = 0; y < height; ++y)
        canvas.row(y).setTo(top * (1.0 - double(y) / height) + bottom * (double(y) / height));
    std::uniform_int_distribution<int> px(0, width - 1), py(0, height - 1), size(8, 48);
    for (int shape = 0; shape < 7; ++shape) {
        const cv::Scalar fill(colour(random), colour(random), colour(random));
        const cv::Point at(px(random) + shift, py(random));
        if (shape % 2 == 0)
            cv::circle(canvas, at, size(random), fill, cv::FILLED, cv::LINE_AA);
        else
            cv::rectangle(canvas, cv::Rect(at.x, at.y, size(random) * 2, size(random)), fill, cv::FILLED);
    }
    std::mt19937 grain(noiseSeed + 1000);
    std::normal_distribution<double> noise(0, 3);
    platform::RasterImage image = platform::RasterImage::make(width, height, platform::PixelType::uint8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const cv::Vec3b& p = canvas.at<cv::Vec3b>(y, x);
            uint8_t* out = image.pixel<uint8_t>(x, y);
            for (int c = 0; c < 3; ++c)
                out[c] = uint8_t(std::clamp(int(p[c] + noise(grain)), 0, 255));
            out[3] = 255;
        }
    return image;
}

}  // namespace ovelmere::testing
