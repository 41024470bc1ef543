/*
 * Runs the face detector over photos, drawn night scenes and flat grey images, and checks that a
 * missing model surfaces as an error text; one more test pins that the image classifier returns no
 * labels. The photos and night scenes go through one helper that rescales them, so the same
 * picture is tried at several thumbnail widths. The night scenes come from numbered seeds, and a
 * change in the number or order of random draws turns each seed into another scene.
 */
#include "platform/vision/FaceRectangleDetector.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/testing/TempDir.h"
#include "platform/vision/ImageClassifier.h"

using namespace ovelmere::platform;

namespace {

// Rescales the picture to the given width, height in proportion, and counts the faces found. A
// failed detection records a test failure before it counts as 0, so a test that expects no faces
// cannot pass on an error.
size_t facesIn(FaceRectangleDetector& detector, const cv::Mat& rgb, int width)
{
    cv::Mat resized;
    cv::resize(rgb, resized, cv::Size(width, int(double(width) * rgb.rows / rgb.cols)), 0, 0, cv::INTER_AREA);
    const auto faces = detector.detect({resized.data, resized.cols, resized.rows, resized.step, 3});
    EXPECT_TRUE(faces.has_value()) << detector.lastError();
    return faces ? faces->size() : 0;
}

// A night street without people: lit windows under large out-of-focus lights, the kind of
// light pattern the full-range model alone takes for small faces.
cv::Mat nightLights(uint32_t seed)
{
    std::mt19937 random(seed);
    // The standard fixes the sequence of std::mt19937 for a seed but not the results of its
    // distributions; a plain remainder keeps the drawn numbers independent of the library.
    const auto below = [&](uint32_t n) { return int(random() % n); };
    constexpr int kWidth = 960, kHeight = 640;
    cv::Mat scene(kHeight, kWidth, CV_8UC3, cv::Scalar(20 + below(20), 12 + below(15), 8 + below(15)));
    for (int building = 0; building < 8; ++building) {
        // Roofs lie between rows 128 and 447. A building may run past the right edge, where OpenCV
        // clips it.
        const int x = below(kWidth), width = 50 + below(160), top = kHeight / 5 + below(kHeight / 2);
        cv::rectangle(scene, {x, top, width, kHeight - top}, cv::Scalar(20 + below(20), 15 + below(20), 15 + below(20)),
                      -1);
        const int window = 3 + below(8);
        // Windows stand on a grid of twice their size, and about four in ten are lit.
        for (int y = top + 4; y < kHeight; y += 2 * window)
            for (int column = x + 3; column < x + width - window; column += 2 * window)
                if (below(10) < 4)
                    cv::rectangle(scene, {column, y, window, window + below(3)},
                                  cv::Scalar(200 + below(55), 170 + below(80), 80 + below(100)), -1);
    }
    // Each disc is drawn on a copy and blended back at 60 %, so overlapping lights mix instead of
    // hiding each other. Outside the disc the copy equals the scene and the blend changes nothing.
    for (int light = 0; light < 80; ++light) {
        cv::Mat lit = scene.clone();
        cv::circle(lit, {below(kWidth), below(kHeight)}, 8 + below(40),
                   cv::Scalar(150 + below(106), 100 + below(156), below(256)), -1);
        cv::addWeighted(lit, 0.6, scene, 0.4, 0, scene);
    }
    // Sigma runs from 0.5 to 4.0 in steps of 0.5; the zero kernel size makes OpenCV derive the
    // size from sigma.
    cv::GaussianBlur(scene, scene, {0, 0}, 0.5 + below(8) / 2.0);
    return scene;
}

}  // namespace

TEST(FaceRectangleDetector, FindsEveryFaceOfTheDemoPhotosAtThumbnailSizes)
{
    const ModelStore models(OVELMERE_TEST_MODELS_DIR);
    FaceRectangleDetector detector(models);
    // Faces expected in sample1 to sample6, in that order; each count must hold at all three
    // widths.
    const size_t people[] = {3, 3, 3, 4, 5, 4};
    for (int sample = 1; sample <= 6; ++sample) {
        cv::Mat rgb = cv::imread(std::string(OVELMERE_TEST_FACE_API_DEMO) + "/sample" + std::to_string(sample) + ".jpg");
        ASSERT_FALSE(rgb.empty());
        cv::cvtColor(rgb, rgb, cv::COLOR_BGR2RGB);
        for (const int width : {320, 640, 1024})
            EXPECT_EQ(facesIn(detector, rgb, width), people[sample - 1]) << "sample" << sample << " at " << width << " px";
    }
}

TEST(FaceRectangleDetector, NightLightsWithoutPeopleHaveNoFaces)
{
    const ModelStore models(OVELMERE_TEST_MODELS_DIR);
    FaceRectangleDetector detector(models);
    for (const uint32_t seed : {8u, 12u, 14u, 22u, 26u, 29u, 32u, 38u})
        for (const int width : {320, 640})
            EXPECT_EQ(facesIn(detector, nightLights(seed), width), 0U) << "scene " << seed << " at " << width << " px";
}

TEST(FaceRectangleDetector, AFacelessImageHasNoFaces)
{
    const ModelStore models(OVELMERE_TEST_MODELS_DIR);
    FaceRectangleDetector detector(models);
    for (const int channels : {3, 4}) {
        std::vector<uint8_t> pixels(size_t(320) * 200 * channels, 128);
        const RgbImageView image{pixels.data(), 320, 200, size_t(320) * channels, channels};
        const auto faces = detector.detect(image);
        ASSERT_TRUE(faces.has_value()) << detector.lastError();
        EXPECT_TRUE(faces->empty());
    }
}

TEST(FaceRectangleDetector, AMissingModelIsReportedNotThrown)
{
    ovelmere::testing::TempDir empty;
    const ModelStore models(empty.path());
    FaceRectangleDetector detector(models);
    std::vector<uint8_t> pixels(16 * 16 * 3, 0);
    // An absent result means failure, unlike the present but empty list that an image without
    // faces gives.
    EXPECT_FALSE(detector.detect({pixels.data(), 16, 16, 48, 3}).has_value());
    EXPECT_NE(detector.lastError().find("blazeface_back_256"), std::string::npos);
}

TEST(ImageClassifier, AnswersWithNoLabels)
{
    std::vector<uint8_t> pixels(16 * 16 * 3, 0);
    EXPECT_TRUE(ImageClassifier().classify({pixels.data(), 16, 16, 48, 3}).empty());
}
