#include "platform/vision/FaceRectangleDetector.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/testing/TempDir.h"
#include "platform/vision/ImageClassifier.h"

using namespace ovelmere::platform;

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
    EXPECT_FALSE(detector.detect({pixels.data(), 16, 16, 48, 3}).has_value());
    EXPECT_NE(detector.lastError().find("blazeface_back_256"), std::string::npos);
}

TEST(ImageClassifier, AnswersWithNoLabels)
{
    std::vector<uint8_t> pixels(16 * 16 * 3, 0);
    EXPECT_TRUE(ImageClassifier().classify({pixels.data(), 16, 16, 48, 3}).empty());
}
