#include "app/culling/SubjectAnalysis.h"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "app/culling/tests/FakeVisionHandler.h"

using namespace ovelmere;
using editing::FocusRect;
using platform::VisionRequestKind;

namespace {

// A 400 × 300 raster whose left half is noise of growing amplitude from top to bottom and whose
// right half is flat: regions differ in sharpness.
GreyRaster noisyRaster()
{
    GreyRaster raster{400, 300, std::vector<uint8_t>(400 * 300, 128)};
    std::mt19937 random(7);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 200; ++x) {
            const int amplitude = 10 + y / 3;
            std::uniform_int_distribution<int> noise(-amplitude, amplitude);
            raster.pixels[size_t(y) * 400 + size_t(x)] = uint8_t(std::clamp(128 + noise(random), 0, 255));
        }
    return raster;
}

double varianceOf(const GreyRaster& raster, const FocusRect& region)
{
    return *editing::FocusPixelMath::laplacianVariance(raster.pixels, raster.width, raster.height, region);
}

platform::FaceLandmarkRegion eye(double width, double height)
{
    return {{{0.3, 0.6}, {0.3 + width, 0.6}, {0.3 + width / 2, 0.6 + height}}};
}

}  // namespace

TEST(SubjectSharpness, TakesTheLowerQuartileOfTheEightLargestRegions)
{
    const GreyRaster raster = noisyRaster();
    const std::vector<FocusRect> four = {{0, 0, 60, 60}, {0, 200, 60, 60}, {0, 60, 60, 60}, {0, 120, 60, 60}};
    std::vector<double> values;
    for (const auto& region : four)
        values.push_back(varianceOf(raster, region));
    std::sort(values.begin(), values.end());
    EXPECT_EQ(SubjectAnalysis::subjectSharpness(four, raster), values[1]);
    EXPECT_EQ(SubjectAnalysis::subjectSharpness({four[0], four[1], four[2]}, raster),
              std::min({varianceOf(raster, four[0]), varianceOf(raster, four[1]), varianceOf(raster, four[2])}));

    // Nine noisy regions, the smallest of them flat: it is the ninth by area and is not measured.
    std::vector<FocusRect> nine;
    for (int i = 0; i < 8; ++i)
        nine.push_back({0, double(i * 30), 100, 50 + double(i)});
    nine.push_back({250, 100, 48, 48});
    std::vector<double> eight;
    for (int i = 0; i < 8; ++i)
        eight.push_back(varianceOf(raster, nine[size_t(i)]));
    std::sort(eight.begin(), eight.end());
    EXPECT_EQ(SubjectAnalysis::subjectSharpness(nine, raster), eight[2]);

    // Under 48 pixels on a side is not measured at all.
    EXPECT_FALSE(SubjectAnalysis::subjectSharpness({{0, 0, 47, 200}, {0, 0, 200, 40}}, raster));
}

TEST(SubjectAnalysis, ExpandsNormalisedBoxesIntoClippedPixelRegions)
{
    // A box left of centre in the upper half (origin lower left) of a 200 × 100 raster.
    const platform::VisionRect box{0.25, 0.5, 0.25, 0.25};
    EXPECT_EQ(SubjectAnalysis::expandedRegion(box, 0, 200, 100), (FocusRect{50, 25, 50, 25}));
    // Grown by half its size on each side: 25 … 125 across, 12.5 … 62.5 down, widened to whole pixels.
    EXPECT_EQ(SubjectAnalysis::expandedRegion(box, 0.5, 200, 100), (FocusRect{25, 12, 100, 51}));
    // Grown past the edges, then clipped.
    EXPECT_EQ(SubjectAnalysis::expandedRegion({0, 0, 1, 1}, 0.5, 200, 100), (FocusRect{0, 0, 200, 100}));
}

TEST(SubjectAnalysis, EyeOpennessAndBlinkRisk)
{
    EXPECT_DOUBLE_EQ(*SubjectAnalysis::eyeOpenness(eye(0.4, 0.1)), 0.25);
    EXPECT_FALSE(SubjectAnalysis::eyeOpenness(platform::FaceLandmarkRegion{{{0.5, 0.1}, {0.5, 0.9}}}));
    EXPECT_FALSE(SubjectAnalysis::eyeOpenness(std::nullopt));
    EXPECT_NEAR(*SubjectAnalysis::blinkRisk(0.14), 0.5, 1e-12);
    EXPECT_EQ(SubjectAnalysis::blinkRisk(0.12), 1.0);
    EXPECT_EQ(SubjectAnalysis::blinkRisk(0.16), 0.0);
    EXPECT_EQ(SubjectAnalysis::blinkRisk(0.05), 1.0);
    EXPECT_FALSE(SubjectAnalysis::blinkRisk(std::nullopt));
}

TEST(SubjectAnalysis, NormalizesKeywords)
{
    const std::string longLabel(81, 'a');
    const auto kept = SubjectAnalysis::normalizedKeywords(
        {"Golden_Retriever", "golden-retriever", "  Sea \n  Shore ", "", longLabel, std::string(80, 'b'),
         "unit\x1Fseparator", "SEA SHORE"});
    EXPECT_EQ(kept, (std::vector<std::string>{"golden retriever", "sea shore", std::string(80, 'b')}));
}

TEST(SubjectAnalysis, AFailedBatchIsRetriedRequestByRequest)
{
    ovelmere::testing::FakeVisionHandler vision;
    vision.results.faceRectangles = {{{0.1, 0.1, 0.5, 0.6}, 0.9F}};
    vision.results.classifications = {{"beach", 0.9F}};
    vision.failing = {VisionRequestKind::classification};
    const GreyRaster raster = noisyRaster();
    std::vector<uint8_t> pixels(size_t(400) * 300 * 4, 100);
    const auto enrichment =
        SubjectAnalysis::enrichWithVision(vision, {pixels.data(), 400, 300, 1600, 4}, raster);
    EXPECT_EQ(vision.calls.load(), 9);  // the batch, then each of the eight alone
    EXPECT_EQ(enrichment.availability.count, 1);
    EXPECT_EQ(enrichment.availability.text, vision.errorText);
    EXPECT_EQ(enrichment.face.count, 1);
    EXPECT_TRUE(enrichment.face.score);
    EXPECT_TRUE(enrichment.sceneKeywords.empty());
}

TEST(SubjectAnalysis, FacesMatchQualityAndLandmarksByOverlap)
{
    ovelmere::testing::FakeVisionHandler vision;
    const platform::VisionRect face{0.0, 0.0, 0.5, 0.5};
    vision.results.faceRectangles = {{face, 0.8F}};
    // IoU exactly 0.5 (half the face box): not matched, but still counted in the figures.
    vision.results.faceCaptureQuality = {{{0.0, 0.0, 0.5, 0.25}, 0.7F}};
    platform::FaceLandmarksObservation landmarks{.boundingBox = face, .confidence = 0.8F};
    landmarks.leftEye = eye(0.2, 0.028);   // 0.14
    landmarks.rightEye = eye(0.2, 0.028);
    landmarks.outerLips = platform::FaceLandmarkRegion{{{0.5, 0.2}, {0.2, 0.25}, {0.8, 0.25}, {0.2, 0.3}}};
    vision.results.faceLandmarks = {landmarks};
    const GreyRaster raster = noisyRaster();
    std::vector<uint8_t> pixels(size_t(400) * 300 * 4, 100);
    const auto enrichment = SubjectAnalysis::enrichWithVision(vision, {pixels.data(), 400, 300, 1600, 4}, raster);
    ASSERT_EQ(enrichment.face.observations.size(), 1U);
    const FaceObservationDraft& draft = enrichment.face.observations.front();
    EXPECT_FALSE(draft.faceCaptureQuality);
    EXPECT_FLOAT_EQ(float(*enrichment.face.qualityBest), 0.7F);
    EXPECT_FLOAT_EQ(float(*enrichment.face.qualityAverage), 0.7F);
    EXPECT_NEAR(*draft.eyesOpenScore, 0.14, 1e-9);
    EXPECT_NEAR(*draft.blinkRiskScore, 0.5, 1e-9);
    EXPECT_EQ(enrichment.face.eyesOpenCount, 0);
    EXPECT_EQ(enrichment.face.blinkRiskCount, 0);
    EXPECT_TRUE(draft.faceFocusScore);
    // Lip points map through the face box: leftmost (0.2, 0.25) of the first tie, rightmost (0.8, 0.25).
    EXPECT_DOUBLE_EQ(*draft.mouthLeftX, 0.1);
    EXPECT_DOUBLE_EQ(*draft.mouthLeftY, 0.125);
    EXPECT_DOUBLE_EQ(*draft.mouthRightX, 0.4);
    EXPECT_DOUBLE_EQ(*draft.leftEyeX, 0.5 * (0.3 + 0.1));

    // Faces whose eyes cannot be measured leave both eye counts absent; no faces gives 0 and 0.
    vision.results.faceLandmarks.clear();
    const auto unmeasured = SubjectAnalysis::enrichWithVision(vision, {pixels.data(), 400, 300, 1600, 4}, raster);
    EXPECT_FALSE(unmeasured.face.eyesOpenCount);
    EXPECT_FALSE(unmeasured.face.blinkRiskCount);
    vision.results.faceRectangles.clear();
    const auto faceless = SubjectAnalysis::enrichWithVision(vision, {pixels.data(), 400, 300, 1600, 4}, raster);
    EXPECT_EQ(faceless.face.eyesOpenCount, 0);
    EXPECT_EQ(faceless.face.blinkRiskCount, 0);
    EXPECT_EQ(faceless.face.count, 0);
}

TEST(SubjectAnalysis, AnimalsNeedADogOrCatLabelOfAQuarterConfidence)
{
    ovelmere::testing::FakeVisionHandler vision;
    vision.results.animals = {
        {{0.0, 0.0, 0.4, 0.5}, {{"Dog", 0.2F}}},
        {{0.0, 0.3, 0.4, 0.5}, {{"DOG", 0.9F}, {"cat", 0.3F}, {"horse", 0.9F}}},
    };
    const GreyRaster raster = noisyRaster();
    std::vector<uint8_t> pixels(size_t(400) * 300 * 4, 100);
    const auto enrichment = SubjectAnalysis::enrichWithVision(vision, {pixels.data(), 400, 300, 1600, 4}, raster);
    EXPECT_EQ(enrichment.animal.keywords, (std::vector<std::string>{"dog", "cat"}));
    ASSERT_TRUE(enrichment.animal.score);
    EXPECT_EQ(*enrichment.animal.score,
              varianceOf(raster, SubjectAnalysis::expandedRegion({0.0, 0.3, 0.4, 0.5}, 0.12, 400, 300)));
}

// Animal heads from body pose, the foreground instance and the scene labels, each as its own
// measure over the raster.
TEST(SubjectAnalysis, AnimalHeadsForegroundAndSceneLabels)
{
    ovelmere::testing::FakeVisionHandler vision;
    // Two confident head joints 10 pixels apart at (100, 150) and (110, 150); a weak nose and a
    // paw far off are not counted. A pose with a single confident joint gives no region.
    vision.results.animalBodyPoses = {
        {{{"left_eye", {0.25, 0.5}, 0.9F}, {"right_eye", {0.275, 0.5}, 0.8F}, {"nose", {0.9, 0.9}, 0.2F},
          {"left_front_paw", {0.95, 0.05}, 0.9F}}},
        {{{"nose", {0.8, 0.2}, 0.9F}}},
    };
    platform::InstanceMaskObservation mask{.width = 4, .height = 3, .mask = std::vector<uint8_t>(12, 0)};
    mask.mask[1 * 4 + 1] = 1;
    vision.results.foregroundInstances = {mask};
    // The first five labels of at least 0.55 are taken; an empty one is dropped, not replaced.
    vision.results.classifications = {{"Outdoor", 0.9F}, {"low", 0.5F},   {"Sky_Blue", 0.8F}, {"___", 0.9F},
                                      {"sky-blue", 0.7F}, {"tree", 0.6F}, {"grass", 0.95F}};
    const GreyRaster raster = noisyRaster();
    std::vector<uint8_t> pixels(size_t(400) * 300 * 4, 100);
    const auto enrichment = SubjectAnalysis::enrichWithVision(vision, {pixels.data(), 400, 300, 1600, 4}, raster);
    // Span 10 → 64 pixels, the head 1.5 times that: 96 × 96 around (105, 150).
    ASSERT_TRUE(enrichment.animalPoseScore);
    EXPECT_EQ(*enrichment.animalPoseScore, varianceOf(raster, {57, 102, 96, 96}));
    ASSERT_TRUE(enrichment.foregroundScore);
    EXPECT_EQ(*enrichment.foregroundScore, varianceOf(raster, {100, 100, 100, 100}));
    EXPECT_EQ(enrichment.sceneKeywords, (std::vector<std::string>{"outdoor", "sky blue", "tree"}));
    EXPECT_FALSE(enrichment.saliencyScore);
    EXPECT_EQ(enrichment.availability.count, 0);

    // A mask that holds fewer values than its size says gives no foreground score.
    vision.results.foregroundInstances = {{.width = 4000, .height = 3000, .mask = std::vector<uint8_t>(12, 1)}};
    EXPECT_FALSE(SubjectAnalysis::enrichWithVision(vision, {pixels.data(), 400, 300, 1600, 4}, raster).foregroundScore);
}
