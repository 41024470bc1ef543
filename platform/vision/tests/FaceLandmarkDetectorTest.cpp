#include "platform/vision/FaceLandmarkDetector.h"

#include <algorithm>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/vision/LocalVisionRequestHandler.h"

using namespace ovelmere::platform;

namespace {

double openness(const FaceLandmarkRegion& eye)
{
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const auto& p : eye.points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return (maxY - minY) / (maxX - minX);
}

}  // namespace

// The demo photo of the landmark package (placed by the setup beside the model) at thumbnail
// size: three faces, all with open eyes, one of them tilted.
TEST(FaceLandmarkDetector, FindsTheEyesMouthAndNoseOfEveryFaceOnTheDemoPhoto)
{
    cv::Mat bgr = cv::imread(OVELMERE_TEST_FACE_PHOTO, cv::IMREAD_COLOR);
    ASSERT_FALSE(bgr.empty()) << OVELMERE_TEST_FACE_PHOTO;
    cv::resize(bgr, bgr, cv::Size(800, int(800.0 * bgr.rows / bgr.cols)), 0, 0, cv::INTER_AREA);
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    const ModelStore models(OVELMERE_TEST_MODELS_DIR);
    LocalVisionRequestHandler handler(models);
    const VisionRequestKind requests[] = {VisionRequestKind::faceRectangles, VisionRequestKind::faceLandmarks};
    const auto performed = handler.perform({rgb.data, rgb.cols, rgb.rows, rgb.step, 3}, requests);
    ASSERT_FALSE(performed.error) << *performed.error;
    ASSERT_EQ(performed.results.faceRectangles.size(), 3U);
    ASSERT_EQ(performed.results.faceLandmarks.size(), 3U);
    for (const auto& face : performed.results.faceLandmarks) {
        ASSERT_TRUE(face.leftEye && face.rightEye && face.outerLips && face.innerLips && face.nose);
        EXPECT_EQ(face.leftEye->points.size(), 6U);
        EXPECT_EQ(face.outerLips->points.size(), 12U);
        // Open eyes read above the eyes-open threshold of culling (0.16).
        EXPECT_GE((openness(*face.leftEye) + openness(*face.rightEye)) / 2, 0.16);
        // The mouth lies below the eyes and the points sit inside their box.
        for (const auto& p : face.outerLips->points)
            EXPECT_LT(p.y, face.leftEye->points.front().y);
        for (const auto& p : face.nose->points) {
            EXPECT_GT(p.x, 0.0);
            EXPECT_LT(p.x, 1.0);
        }
    }
    // Levelled: the corners of each eye lie on one horizontal line.
    for (const auto& face : performed.results.faceLandmarks)
        EXPECT_NEAR(face.leftEye->points[0].y, face.leftEye->points[3].y, 1e-9);
}
