/*
 * Checks person region segmentation with tiny generated ONNX models whose classes follow from
 * pixel colour, so the expected masks can be worked out by hand. A temporary folder receives the
 * model file, the service is made from that folder, and a synthetic photograph with its person
 * mask is analysed. The last test goes through the runtime store, which returns failures as values
 * in an outcome, where the service throws them.
 */
#include "EditingCore/ModelPasses/PersonRegionSegmentation.h"

#include <gtest/gtest.h>

#include "EditingCore/Image/SrgbTransfer.h"
#include "platform/ml/testing/TinyOnnxModels.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::editing {
namespace {

using Service = PersonRegionSegmentationService;

// Class scores from colour: class 1 (hair) 6 r, class 4 (clothes) 6 g, class 5 6 b, class 0 a
// constant 0, the skin classes -10; values arrive in -1..1.
void writeColourClassifier(const std::filesystem::path& file, const char* output = "Identity")
{
    // Each row of weights belongs to a colour channel and each column to a class. Pure red arrives
    // as (1, -1, -1), so class 1 scores 6, classes 4 and 5 score -6 and class 0 scores 0; a
    // softmax over these gives class 1 about 0.997, above the 0.95 expected below.
    testing::writePixelClassifierModel(file, "input_29", output, 256,
                                       {{0, 6, 0, 0, 0, 0}, {0, 0, 0, 0, 6, 0}, {0, 0, 0, 0, 0, 6}},
                                       {0, 0, -10, -10, 0, 0});
}

// A 200 x 100 blue photograph with an 80 x 60 person: red above (hair), green below (clothes).
struct Scene {
    FloatImage positive{200, 100, {0, 0, 1, 1}};
    ByteMask person{200, 100, std::vector<std::uint8_t>(200 * 100, 0)};
    Scene()
    {
        // The person covers columns 60 to 139 and rows 20 to 79. The colour changes at row 50, so
        // 30 of its 60 rows are red and hair should be half of the person.
        for (int y = 20; y < 80; ++y)
            for (int x = 60; x < 140; ++x) {
                positive.set(x, y, y < 50 ? Rgba{1, 0, 0, 1} : Rgba{0, 1, 0, 1});
                person.bytes[std::size_t(y) * 200 + std::size_t(x)] = 255;
            }
    }
};

std::uint8_t at(const ByteMask& mask, int x, int y)
{
    return mask.bytes[std::size_t(y) * std::size_t(mask.width) + std::size_t(x)];
}

TEST(PersonRegionSegmentation, RegionsComeFromTheModelAndStayInsideThePerson)
{
    testing::TempDir models;
    writeColourClassifier(models / "MediaPipeSelfieMulticlass.onnx");
    ASSERT_TRUE(Service::isModelAvailable(models.path()));
    const auto service = Service::make(models.path());
    ASSERT_NE(service, nullptr);
    const Scene scene;
    // 450 is a quarter turn beyond a full one. The expectations are the same for every rotation
    // because the masks must come back in the photograph's own orientation.
    for (const int64_t rotation : {0, 90, -90, 450}) {
        SCOPED_TRACE(rotation);
        const Service::Analysis analysis = service->analyze(scene.positive, scene.person, rotation);
        EXPECT_EQ(analysis.availableRegions(), (std::set<PersonRegion>{PersonRegion::hair, PersonRegion::clothes}));
        ASSERT_EQ(analysis.evidence.size(), 4u);
        EXPECT_FALSE(analysis.evidence.at(PersonRegion::bodySkin).accepted);
        // No pixel wins this class, so its mean must be a plain 0; dividing by the empty count
        // would give NaN, which compares unequal to 0.
        EXPECT_EQ(analysis.evidence.at(PersonRegion::facialSkin).modelPixelCount, 0);
        EXPECT_EQ(analysis.evidence.at(PersonRegion::facialSkin).meanWinningProbability, 0);
        const Service::RegionEvidence& hair = analysis.evidence.at(PersonRegion::hair);
        EXPECT_TRUE(hair.accepted);
        EXPECT_NEAR(hair.fractionOfPerson, 0.5, 0.05);
        EXPECT_GT(hair.meanWinningProbability, 0.95);
        // Masks at the positive's size and orientation, never outside the person.
        const ByteMask& hairMask = analysis.masks.at(PersonRegion::hair);
        const ByteMask& clothesMask = analysis.masks.at(PersonRegion::clothes);
        ASSERT_EQ(hairMask.width, 200);
        ASSERT_EQ(hairMask.height, 100);
        EXPECT_EQ(at(hairMask, 100, 30), 255);
        EXPECT_EQ(at(hairMask, 100, 70), 0);
        EXPECT_EQ(at(clothesMask, 100, 70), 255);
        EXPECT_EQ(at(clothesMask, 100, 30), 0);
        EXPECT_EQ(at(hairMask, 30, 30), 0);
        // The red block starts at (60, 20): one pixel inside its corner must be fully set and one
        // pixel outside it clear, even though the model works on a 256-pixel grid.
        EXPECT_EQ(at(hairMask, 61, 21), 255);
        EXPECT_EQ(at(hairMask, 59, 21), 0);
    }
}

TEST(PersonRegionSegmentation, TheModelIsFoundInTheModuleBundleBesideTheModelsFolder)
{
    testing::TempDir root;
    std::filesystem::create_directories(root / "models");
    std::filesystem::create_directories(root / "resources" / "EditingCore_EditingCore.bundle");
    // The bundle folder already exists here, but without the model file it must not count.
    EXPECT_FALSE(Service::isModelAvailable(root / "models"));
    writeColourClassifier(root / "resources" / "EditingCore_EditingCore.bundle" / "MediaPipeSelfieMulticlass.onnx");
    EXPECT_TRUE(Service::isModelAvailable(root / "models"));
    EXPECT_NE(Service::make(root / "models"), nullptr);
}

TEST(PersonRegionSegmentation, BadInputAndBadOutputAreRefusedWithTheirTexts)
{
    testing::TempDir models;
    writeColourClassifier(models / "MediaPipeSelfieMulticlass.onnx");
    const auto service = Service::make(models.path());
    ASSERT_NE(service, nullptr);
    const Scene scene;
    // Gives the kind of the service's own error, or nothing if the call returns normally, so a
    // missing refusal fails the comparison. Other exception types pass through and fail the test.
    const auto errorOf = [](const auto& run) -> std::optional<Service::ServiceError> {
        try {
            run();
        } catch (const Service::Error& error) {
            return error.kind();
        }
        return std::nullopt;
    };
    EXPECT_EQ(errorOf([&] { service->analyze(scene.positive, scene.person, 45); }), Service::ServiceError::badInput);
    EXPECT_EQ(errorOf([&] { service->analyze(scene.positive, ByteMask{10, 10, std::vector<std::uint8_t>(100, 255)}, 0); }),
              Service::ServiceError::badInput);
    // 20000 zero bytes fit the photograph exactly but mark nobody, which is bad input. An empty
    // byte list under the right dimensions is reported differently, as a failed conversion.
    EXPECT_EQ(errorOf([&] { service->analyze(scene.positive, ByteMask{200, 100, std::vector<std::uint8_t>(20000, 0)}, 0); }),
              Service::ServiceError::badInput);
    EXPECT_EQ(errorOf([&] { service->analyze(scene.positive, ByteMask{200, 100, {}}, 0); }),
              Service::ServiceError::imageConversionFailed);

    testing::TempDir other;
    // The output name is checked during analysis, not on loading: make succeeds and analyze
    // refuses.
    writeColourClassifier(other / "MediaPipeSelfieMulticlass.onnx", "logits");
    const auto wrongOutput = Service::make(other.path());
    ASSERT_NE(wrongOutput, nullptr);
    try {
        wrongOutput->analyze(scene.positive, scene.person, 0);
        ADD_FAILURE() << "a model without the Identity output was accepted";
    } catch (const Service::Error& error) {
        EXPECT_EQ(error.kind(), Service::ServiceError::badOutput);
        EXPECT_STREQ(error.what(), "The People region model returned an unexpected result.");
    }
}

TEST(PersonRegionSegmentation, AMissingModelIsTriedOnceAndEveryAnalysisSaysItIsUnavailable)
{
    testing::TempDir models;
    PersonRegionRuntimeStore store(models.path());
    // Constructing the store loads nothing; the first analysis does.
    EXPECT_FALSE(store.attemptedLoad());
    const Scene scene;
    const Service::Outcome first = store.analyze(scene.positive, scene.person, 0).get();
    EXPECT_FALSE(first.analysis.has_value());
    EXPECT_EQ(first.error, Service::ServiceError::modelUnavailable);
    EXPECT_EQ(first.message, "The People region model is unavailable.");
    EXPECT_TRUE(store.attemptedLoad());
    // The file appearing later changes nothing: the load is not tried again.
    writeColourClassifier(models / "MediaPipeSelfieMulticlass.onnx");
    EXPECT_EQ(store.analyze(scene.positive, scene.person, 0).get().error, Service::ServiceError::modelUnavailable);

    testing::TempDir present;
    writeColourClassifier(present / "MediaPipeSelfieMulticlass.onnx");
    PersonRegionRuntimeStore loaded(present.path());
    const Service::Outcome outcome = loaded.analyze(scene.positive, scene.person, 0).get();
    ASSERT_TRUE(outcome.analysis.has_value()) << outcome.message;
    EXPECT_TRUE(outcome.analysis->availableRegions().contains(PersonRegion::hair));
}

}  // namespace
}  // namespace ovelmere::editing
