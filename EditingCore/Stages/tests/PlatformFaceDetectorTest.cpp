/*
 * Checks the adapter that turns the platform face detector into the search function used by the
 * negative analysis, both without a model and with the bundled one.
 */
#include "EditingCore/Stages/PlatformFaceDetector.h"

#include <gtest/gtest.h>

#include "platform/ml/ModelStore.h"
#include "platform/testing/TempDir.h"
#include "platform/vision/FaceRectangleDetector.h"

using namespace ovelmere;
using namespace ovelmere::editing;

TEST(PlatformFaceDetector, MissingModelFindsNoFacesWithoutFailingTheSearch)
{
    ovelmere::testing::TempDir folder;
    const platform::ModelStore models(folder.path());
    auto detector = std::make_shared<platform::FaceRectangleDetector>(models);
    const FaceRectangleDetector search = platformFaceDetector(detector);
    const FloatImage image(64, 48, {0.5F, 0.4F, 0.3F, 1});
    // An empty optional means that detection failed, while an empty list means that it ran and
    // found nobody. The orientation search accepts a failure and simply gains no faces from it.
    EXPECT_FALSE(search(image));  // a failed detection, reported as such
    EXPECT_TRUE(detectFaceRectangles(image, search).empty());
    // A null detector still yields a callable function, one that reports failure.
    EXPECT_FALSE(platformFaceDetector(nullptr)(image));
}

TEST(PlatformFaceDetector, RunsTheBundledModelOnAPlainImage)
{
    const platform::ModelStore models(OVELMERE_TEST_MODELS_DIR);
    // Without this check a missing model would look like a failed detection and break the
    // assertion below.
    if (!models.has(platform::FaceRectangleDetector::kModelResource))
        GTEST_SKIP() << "the face model is not installed beside the tests";
    auto detector = std::make_shared<platform::FaceRectangleDetector>(models);
    const auto faces = platformFaceDetector(detector)(FloatImage(128, 96, {0.5F, 0.5F, 0.5F, 1}));
    ASSERT_TRUE(faces);
    EXPECT_TRUE(faces->empty());
}
