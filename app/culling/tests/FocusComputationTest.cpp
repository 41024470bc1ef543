/*
 * Checks how a raster, or the cached thumbnail behind a photo path, becomes a focus score, a basis
 * and a draft record. Most tests set the results of a fake vision handler first, pass seeded noise
 * to FocusMeasure::computeFocus and then look at the basis and scores; three go on to
 * makeFocusAnalysisDraft to see what an absent, complete or failed measurement is turned into. One
 * test uses the local vision layer on photos read from disk instead. Scores are compared with one
 * another, apart from the exact zero of a blank picture, so the scale of the measure can change
 * without touching these tests.
 */
#include "app/culling/FocusComputation.h"

#include <cstring>
#include <random>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/culling/LocalCullingVision.h"
#include "app/culling/tests/FakeVisionHandler.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using platform::RasterImage;

namespace {

// Opaque grey noise: neighbouring pixels differ strongly, which gives a high focus score to
// compare against. The fixed default seed makes two calls of the same size return the same picture
// within a build.
RasterImage noiseImage(int width, int height, unsigned seed = 3)
{
    RasterImage image = RasterImage::make(width, height, platform::PixelType::uint8);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> level(0, 255);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = image.pixel<uint8_t>(x, y);
            // One draw goes to all three colours, so the luma of a pixel is the level drawn.
            pixel[0] = pixel[1] = pixel[2] = uint8_t(level(random));
            // Full alpha keeps the level unchanged when the pixel is laid over black.
            pixel[3] = 255;
        }
    return image;
}

// Gives the soft counterpart of a sharp picture, with the same size and pixel type.
RasterImage blurred(const RasterImage& image)
{
    RasterImage out = image;
    // The Mat is a header over out's bytes and owns no memory, so out must stay in place while it
    // is used. Rows are taken as packed, four bytes per pixel with no padding.
    cv::Mat mat(image.height, image.width, CV_8UC4, out.bytes.data());
    // A zero kernel size lets OpenCV derive it from the sigma of 3.0. Source and destination have
    // the same size and type, so nothing is reallocated and the result lands in out.
    cv::GaussianBlur(mat, mat, cv::Size(0, 0), 3.0);
    return out;
}

}  // namespace

// Worked values: 0.299 × 255 = 76.2 gives 76, 0.587 × 255 = 149.7 gives 150 and 0.114 × 255 =
// 29.07 gives 29. White at alpha 128 over black gives 128.
TEST(FocusMeasure, GreyRasterIsRoundedRec601LumaOverBlack)
{
    RasterImage image = RasterImage::make(4, 3, platform::PixelType::uint8);
    const uint8_t pixels[][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 128}};
    for (int i = 0; i < 4; ++i)
        std::copy(pixels[i], pixels[i] + 4, image.pixel<uint8_t>(i, 0));
    const auto raster = FocusMeasure::greyRaster(image);
    ASSERT_TRUE(raster);
    EXPECT_EQ(raster->pixels[0], 76);
    EXPECT_EQ(raster->pixels[1], 150);
    EXPECT_EQ(raster->pixels[2], 29);
    EXPECT_EQ(raster->pixels[3], 128);
    // A raster 2 pixels wide is refused although it is 5 high: the limit is on the sides, not on
    // the pixel count.
    EXPECT_FALSE(FocusMeasure::greyRaster(RasterImage::make(2, 5, platform::PixelType::uint8)));
}

TEST(FocusMeasure, WiderSamplesMeasureAsTheirEightBitForm)
{
    ovelmere::testing::FakeVisionHandler vision;
    const RasterImage narrow = noiseImage(64, 48);
    RasterImage wide = RasterImage::make(64, 48, platform::PixelType::uint16);
    RasterImage floats = RasterImage::make(64, 48, platform::PixelType::float32);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 4; ++c) {
                const uint8_t level = narrow.pixel<uint8_t>(x, y)[c];
                // 257 is 65535 / 255, so the widening is exact: 0 stays 0, 200 becomes 51400 and
                // 255 becomes 65535.
                wide.pixel<uint16_t>(x, y)[c] = uint16_t(level * 257);
                floats.pixel<float>(x, y)[c] = float(level) / 255.0f;
            }
    const auto expected = FocusMeasure::greyRaster(narrow);
    const auto focus = FocusMeasure::computeFocus(narrow, vision);
    ASSERT_TRUE(expected && focus);
    for (const RasterImage* image : {&wide, &floats}) {
        const auto raster = FocusMeasure::greyRaster(*image);
        ASSERT_TRUE(raster);
        // The grey levels must match exactly, not nearly; this is what lets the scores below be
        // compared with EXPECT_EQ.
        EXPECT_EQ(raster->pixels, expected->pixels);
        const auto measured = FocusMeasure::computeFocus(*image, vision);
        ASSERT_TRUE(measured);
        EXPECT_EQ(measured->score, focus->score);
    }
}

TEST(FocusMeasure, ABlurredCopyScoresLowerThanTheSharpPhoto)
{
    ovelmere::testing::FakeVisionHandler vision;
    const RasterImage sharp = noiseImage(128, 96);
    const auto sharpFocus = FocusMeasure::computeFocus(sharp, vision);
    const auto softFocus = FocusMeasure::computeFocus(blurred(sharp), vision);
    ASSERT_TRUE(sharpFocus && softFocus);
    EXPECT_EQ(sharpFocus->basis, "whole_image");
    // The margin is a factor of ten, not just any drop: a sharp score of 500 would need a soft one
    // below 50.
    EXPECT_LT(softFocus->score * 10, sharpFocus->score);
}

TEST(FocusMeasure, TinyThumbnailsAreUnreadableAndFourByThreeIsMeasured)
{
    ovelmere::testing::FakeVisionHandler vision;
    const auto tiny = FocusMeasure::computeFocus(noiseImage(3, 3), vision);
    EXPECT_FALSE(tiny);
    // An absent measurement is still turned into a draft, so the photo gets a status and a face
    // count of 0 instead of no record.
    const FocusAnalysisDraft draft = FocusMeasure::makeFocusAnalysisDraft(9, kFocusAlgorithmVersion, tiny);
    EXPECT_EQ(draft.status, "unreadable");
    EXPECT_EQ(draft.focusBasis, "unknown");
    EXPECT_EQ(draft.faceCount, 0);
    EXPECT_FALSE(draft.focusScore);
    EXPECT_TRUE(FocusMeasure::computeFocus(noiseImage(4, 3), vision));
}

TEST(FocusMeasure, AFaceIsTheBasisWhateverTheOtherScores)
{
    ovelmere::testing::FakeVisionHandler vision;
    // On 320 × 240 pixels this face is 96 × 96, large enough to be measured. The salient box below
    // is larger, 144 × 192, and still must not become the basis.
    vision.results.faceRectangles = {{{0.05, 0.05, 0.3, 0.4}, 0.9F}};
    vision.results.saliency = {{{{0.5, 0.1, 0.45, 0.8}}}};
    const auto focus = FocusMeasure::computeFocus(noiseImage(320, 240), vision);
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->basis, "human_face");
    EXPECT_EQ(focus->score, focus->humanScore);
    // The saliency score has to be present as well; otherwise the face would have won for want of
    // a rival.
    EXPECT_TRUE(focus->saliencyScore);
    const FocusAnalysisDraft draft = FocusMeasure::makeFocusAnalysisDraft(4, kFocusAlgorithmVersion, focus);
    EXPECT_EQ(draft.status, "complete");
    EXPECT_EQ(draft.faceCount, 1);
    ASSERT_EQ(draft.faceObservations.size(), 1U);
    EXPECT_DOUBLE_EQ(draft.faceObservations.front().boundingBoxX, 0.05);
}

TEST(FocusMeasure, AFailedAnalysisRequestFailsThePhotoWithoutScores)
{
    ovelmere::testing::FakeVisionHandler vision;
    vision.failing = {platform::VisionRequestKind::faceRectangles};
    const auto focus = FocusMeasure::computeFocus(noiseImage(64, 64), vision);
    // A failed request still returns a value, unlike a raster that is too small. The draft is
    // where this becomes "failed" and where the scores are dropped, the whole-image one included.
    ASSERT_TRUE(focus);
    const FocusAnalysisDraft draft = FocusMeasure::makeFocusAnalysisDraft(4, kFocusAlgorithmVersion, focus);
    EXPECT_EQ(draft.status, "failed");
    EXPECT_EQ(draft.visionUnavailableRequestCount, 1);
    EXPECT_EQ(draft.visionErrorDescription, vision.errorText);
    EXPECT_FALSE(draft.focusScore);
    EXPECT_FALSE(draft.focusWholeImageScore);
    EXPECT_EQ(draft.faceCount, std::optional<int32_t>(0)) << "no face figures, as for an unreadable photo";
}

TEST(FocusMeasure, ReadsTheCachedThumbnailOfACataloguedPath)
{
    ovelmere::testing::IsolatedUserFolders folders;
    ovelmere::testing::FakeVisionHandler vision;
    // The test creates no file at this path. The path serves to find the thumbnail, so the result
    // below comes from the cached picture.
    const std::string photo = "/photos/roll/IMG_0001.JPG";
    EXPECT_FALSE(FocusMeasure::computeFocus(photo, vision)) << "no thumbnail yet";
    const auto cached = ThumbnailCacheBuilder::cacheURL(photo);
    // The cache folder has to exist before the picture is written into it.
    std::filesystem::create_directories(cached.parent_path());
    ASSERT_TRUE(platform::writeImage(noiseImage(64, 48), cached, {.format = platform::ImageFileFormat::png}).ok());
    const auto focus = FocusMeasure::computeFocus(photo, vision);
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->basis, "whole_image");
}

// The local analysis layer on real photos (the face-api demo photos whose faces the face model
// finds at thumbnail size): faces are the basis, a blurred copy scores lower, a blank thumbnail
// is measured as a whole image.
TEST(FocusMeasure, RealPhotosAreMeasuredOnTheirFaces)
{
    const auto vision = makeLocalCullingVision(OVELMERE_TEST_MODELS_DIR);
    for (int sample = 1; sample <= 3; ++sample) {
        SCOPED_TRACE("sample" + std::to_string(sample));
        cv::Mat bgr = cv::imread(std::string(OVELMERE_TEST_FACE_API_DEMO) + "/sample" + std::to_string(sample) + ".jpg");
        // cv::imread reports a missing or unreadable file by an empty Mat, and the size computed
        // next would divide by its zero columns.
        ASSERT_FALSE(bgr.empty());
        // Scales to 800 pixels wide and keeps the proportions: 1200 × 900 would become 800 × 600.
        // The 800.0 makes the division a floating-point one.
        cv::resize(bgr, bgr, cv::Size(800, int(800.0 * bgr.rows / bgr.cols)), 0, 0, cv::INTER_AREA);
        cv::Mat rgba;
        // OpenCV loads colours as BGR, while the raster is read as red, green, blue, alpha.
        cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
        RasterImage sharp = RasterImage::make(rgba.cols, rgba.rows, platform::PixelType::uint8);
        // One copy is enough because cvtColor has just allocated rgba without gaps between rows;
        // both sides hold four bytes per pixel.
        std::memcpy(sharp.bytes.data(), rgba.data, sharp.bytes.size());
        const auto focus = FocusMeasure::computeFocus(sharp, *vision);
        ASSERT_TRUE(focus);
        EXPECT_EQ(focus->basis, "human_face");
        EXPECT_GE(focus->faceCount, 1);
        EXPECT_EQ(focus->faceObservations.size(), size_t(focus->faceCount));
        EXPECT_TRUE(focus->faceObservations.front().leftEyeOpenScore) << "landmarks matched to the face";
        const auto soft = FocusMeasure::computeFocus(blurred(sharp), *vision);
        ASSERT_TRUE(soft);
        // Only the whole-image scores are compared, since they cover the same area in both
        // pictures whatever subject is found in the soft one.
        EXPECT_LT(soft->wholeImageScore, focus->wholeImageScore);
    }
    // No pixel is set after make. A picture without edges counts as measured with score zero,
    // unlike one that is too small, which gives no result.
    const auto blank = FocusMeasure::computeFocus(RasterImage::make(64, 48, platform::PixelType::uint8), *vision);
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->basis, "whole_image");
    EXPECT_EQ(blank->score, 0.0);
}

// The basis is the first subject present in a fixed order, whatever the values; the animal
// keywords come before the scene labels, once each.
TEST(FocusMeasure, TheBasisIsTheFirstSubjectPresent)
{
    struct Case {
        const char* name;
        platform::VisionResults results;
        const char* basis;
    };
    platform::VisionResults dogAndSmallFace;
    dogAndSmallFace.faceRectangles = {{{0.8, 0.8, 0.05, 0.05}, 0.9F}};  // 16 × 12 pixels, 21 × 16 expanded
    dogAndSmallFace.animals = {{{0.05, 0.05, 0.4, 0.5}, {{"dog", 0.9F}}}};
    // A mask of one by one pixel that is set marks the whole picture as foreground, whatever the
    // photo's size.
    dogAndSmallFace.foregroundInstances = {{.width = 1, .height = 1, .mask = {1}}};
    // "dog" is both an animal label and a scene label here, to show further down that it is listed
    // once.
    dogAndSmallFace.classifications = {{"dog", 0.9F}, {"beach", 0.8F}};
    platform::VisionResults salient;
    salient.saliency = {{{{0.1, 0.1, 0.5, 0.5}}}};
    platform::VisionResults smallSalient;
    smallSalient.saliency = {{{{0.1, 0.1, 0.1, 0.1}}}};  // 32 × 24 pixels, too small to measure
    const Case cases[] = {
        {"a dog beats a face too small to measure and the foreground", dogAndSmallFace, "animal"},
        {"salient objects of at least 48 pixels", salient, "saliency"},
        {"only small salient objects", smallSalient, "whole_image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ovelmere::testing::FakeVisionHandler vision;
        vision.results = c.results;
        const auto focus = FocusMeasure::computeFocus(noiseImage(320, 240), vision);
        ASSERT_TRUE(focus);
        EXPECT_EQ(focus->basis, c.basis);
        EXPECT_TRUE(focus->wholeImageScore);
    }
    ovelmere::testing::FakeVisionHandler vision;
    vision.results = dogAndSmallFace;
    const auto focus = FocusMeasure::computeFocus(noiseImage(320, 240), vision);
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->score, focus->animalScore);
    EXPECT_TRUE(focus->foregroundScore);
    // The small face leaves no human score, yet it is still counted and kept as an observation:
    // measuring and counting are separate.
    EXPECT_FALSE(focus->humanScore);
    EXPECT_EQ(focus->faceCount, 1);
    EXPECT_EQ(focus->faceObservations.size(), 1U);
    EXPECT_EQ(focus->autoKeywords, (std::vector<std::string>{"dog", "beach"}));
}
