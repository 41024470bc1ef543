/*
 * Exercises the request handler from outside: saliency on a drawn image, all request kinds with no
 * model or cascade file present, and the face request with the test models. The second case
 * separates two kinds of request: those that lack a model must stay silent, while saliency, which
 * needs no file, still yields its one observation.
 */
#include "platform/vision/LocalVisionRequestHandler.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/testing/TempDir.h"

using namespace ovelmere::platform;

namespace {

// Holds each VisionRequestKind; a kind added to the enum is covered by these tests once it is
// listed here too.
constexpr VisionRequestKind kEveryRequest[] = {
    VisionRequestKind::faceRectangles,  VisionRequestKind::faceCaptureQuality, VisionRequestKind::faceLandmarks,
    VisionRequestKind::animals,         VisionRequestKind::foregroundInstanceMask, VisionRequestKind::saliency,
    VisionRequestKind::animalBodyPose,  VisionRequestKind::classification,
};

// A dark 160 × 120 RGB image with one bright square at columns 100-139, rows 20-59.
std::vector<uint8_t> squareImage()
{
    std::vector<uint8_t> pixels(size_t(160) * 120 * 3, 20);
    for (int y = 20; y < 60; ++y)
        for (int x = 100; x < 140; ++x)
            for (int c = 0; c < 3; ++c)
                pixels[(size_t(y) * 160 + x) * 3 + c] = 230;
    return pixels;
}

}  // namespace

TEST(LocalVisionRequestHandler, FindsOneSalientObjectAroundABrightSquare)
{
    const auto pixels = squareImage();
    const auto boxes = LocalVisionRequestHandler::salientObjects({pixels.data(), 160, 120, 160 * 3, 3});
    ASSERT_FALSE(boxes.empty());
    // Normalised with its origin at the lower left: the square's centre (0.75, 0.667) lies in the
    // box, which stays in the upper right and does not cover the dark rest.
    const VisionRect& box = boxes.front();
    // The square spans x from 0.625 to 0.875 and, with y flipped, from 1 - 60/120 = 0.5 to 1 -
    // 20/120 = 0.833. The checks leave room for a box looser than that.
    EXPECT_LT(box.x, 0.75);
    EXPECT_GT(box.x + box.width, 0.75);
    EXPECT_LT(box.y, 0.667);
    EXPECT_GT(box.y + box.height, 0.667);
    EXPECT_GT(box.x, 0.4);
    EXPECT_GT(box.y, 0.2);
}

TEST(LocalVisionRequestHandler, RequestsWithoutAModelAnswerNothingAndNoError)
{
    ovelmere::testing::TempDir empty;
    const ModelStore models(empty.path());
    // The empty folder stands in for the cascade folder as well, which keeps a cat cascade
    // installed on the machine out of the test.
    LocalVisionRequestHandler handler(models, empty.path());
    const auto pixels = squareImage();
    const auto performed = handler.perform({pixels.data(), 160, 120, 160 * 3, 3}, kEveryRequest);
    EXPECT_FALSE(performed.error);
    EXPECT_TRUE(performed.results.faceRectangles.empty());
    EXPECT_TRUE(performed.results.faceLandmarks.empty());
    EXPECT_TRUE(performed.results.faceCaptureQuality.empty());
    EXPECT_TRUE(performed.results.animals.empty());
    EXPECT_TRUE(performed.results.foregroundInstances.empty());
    EXPECT_TRUE(performed.results.animalBodyPoses.empty());
    EXPECT_TRUE(performed.results.classifications.empty());
    // The one observation stands for the whole image; the boxes are in its salientObjects list.
    EXPECT_EQ(performed.results.saliency.size(), 1U);

    // A 3 × 3 image is too small for any request, and still no error.
    std::vector<uint8_t> tiny(9 * 4, 128);
    // This image has four channels, so a row is 3 * 4 = 12 bytes.
    const auto small = handler.perform({tiny.data(), 3, 3, 12, 4}, kEveryRequest);
    EXPECT_FALSE(small.error);
    EXPECT_TRUE(small.results.saliency.empty());
}

TEST(LocalVisionRequestHandler, RunsTheFaceModelWhenItIsThere)
{
    const ModelStore models(OVELMERE_TEST_MODELS_DIR);
    LocalVisionRequestHandler handler(models);
    std::vector<uint8_t> grey(size_t(200) * 200 * 4, 128);
    const VisionRequestKind faces[] = {VisionRequestKind::faceRectangles};
    const auto performed = handler.perform({grey.data(), 200, 200, 800, 4}, faces);
    EXPECT_FALSE(performed.error);
    EXPECT_TRUE(performed.results.faceRectangles.empty());
}
