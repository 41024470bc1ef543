#include "EditingCore/ModelPasses/InstanceSegmentation.h"

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "platform/ml/testing/TinyOnnxModels.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::editing {
namespace {

// Instance 0 where a pixel is red, instance 1 where it is green; the other six planes never hold one.
void writeColourInstanceModel(const std::filesystem::path& file)
{
    std::vector<std::vector<float>> weights(8, {0, 0, 0});
    std::vector<float> bias(8, -1);
    weights[0] = {2, 0, 0};
    weights[1] = {0, 2, 0};
    testing::writeChannelMixModel(file, "masks", SegmentationService::kModelSide, weights, bias);
}

// A 400 x 200 black photograph: a green figure on the left, a red one on the right.
FloatImage twoFigures()
{
    FloatImage photo(400, 200, {0, 0, 0, 1});
    for (int y = 40; y < 180; ++y) {
        for (int x = 40; x < 120; ++x)
            photo.set(x, y, {0, 1, 0, 1});
        for (int x = 240; x < 360; ++x)
            photo.set(x, y, {1, 0, 0, 1});
    }
    return photo;
}

ByteMask maskOf(int width, int height, std::vector<std::uint8_t> bytes)
{
    return ByteMask{width, height, std::move(bytes)};
}

TEST(InstanceSegmentation, MaskBytesAnchorsOrderAndHitTests)
{
    // 0.5 is outside (127), 0.502 inside (128); 1 and above 255; nothing positive 0.
    const float values[] = {0.5f, 0.502f, 1.0f, 3.0f, -1.0f, 0.999f, 0, 0};
    const ByteMask bytes = maskFromFloats(values, 3, 2, 4);
    EXPECT_EQ(bytes.bytes, (std::vector<std::uint8_t>{127, 128, 255, 0, 254, 0}));

    // Inside pixels (1, 0), (2, 0), (1, 1) of a 4 x 2 mask.
    const ByteMask small = maskOf(4, 2, {0, 200, 128, 0, 0, 255, 127, 0});
    const std::optional<SemanticInstanceAnchor> anchor = maskAnchor(small);
    ASSERT_TRUE(anchor.has_value());
    EXPECT_DOUBLE_EQ(anchor->bounds.x, 0.25);
    EXPECT_DOUBLE_EQ(anchor->bounds.width, 0.5);
    EXPECT_DOUBLE_EQ(anchor->bounds.height, 1.0);
    EXPECT_DOUBLE_EQ(anchor->centroid.x, (1.5 + 2.5 + 1.5) / 3 / 4);
    EXPECT_DOUBLE_EQ(anchor->centroid.y, (0.5 + 0.5 + 1.5) / 3 / 2);
    EXPECT_DOUBLE_EQ(anchor->areaFraction, 3.0 / 8);
    EXPECT_FALSE(maskAnchor(blankMask(4, 2)).has_value());

    // A face between two people touching both bounds belongs to both.
    const StoredRect left{0.1, 0.1, 0.3, 0.8}, right{0.5, 0.1, 0.3, 0.8};
    const StoredRect between{0.35, 0.2, 0.2, 0.1};
    EXPECT_TRUE(faceBelongsTo(between, left));
    EXPECT_TRUE(faceBelongsTo(between, right));
    EXPECT_FALSE(faceBelongsTo({0.85, 0.2, 0.1, 0.1}, left));

    // Left to right, then top to bottom within 1e-6, then by index.
    std::vector<SemanticMaskInstance> instances(4);
    const double edges[][2] = {{0.5, 0.1}, {0.2, 0.3}, {0.2 + 5e-7, 0.1}, {0.2, 0.3}};
    const int64_t indices[] = {0, 3, 2, 1};
    for (std::size_t i = 0; i < 4; ++i) {
        instances[i].index = indices[i];
        instances[i].anchor.bounds = {edges[i][0], edges[i][1], 0.1, 0.1};
    }
    sortInstances(instances);
    std::vector<int64_t> order;
    for (const SemanticMaskInstance& instance : instances)
        order.push_back(instance.index);
    EXPECT_EQ(order, (std::vector<int64_t>{2, 1, 3, 0}));

    // x = 1 tests the last column; x = -0.2 column 0.
    std::vector<SemanticMaskInstance> hits(2);
    hits[0].mask = maskOf(4, 1, {0, 0, 0, 255});
    hits[1].mask = maskOf(4, 1, {255, 0, 0, 255});
    EXPECT_EQ(instanceAt({1.0, 0.5}, hits), &hits[0]);
    EXPECT_EQ(instanceAt({-0.2, 0.5}, hits), &hits[1]);
    EXPECT_EQ(instanceAt({0.4, 0.5}, hits), nullptr);
}

TEST(InstanceSegmentation, PeopleAreListedLeftFirstWithTheirFaces)
{
    testing::TempDir models;
    writeColourInstanceModel(models / "PersonInstanceSegmentation.onnx");
    // One face on each figure, one between them touching neither.
    const std::vector<StoredRect> faces{{0.65, 0.25, 0.1, 0.1}, {0.15, 0.25, 0.05, 0.1}, {0.4, 0.0, 0.05, 0.05}};
    SegmentationService service(models.path(), [&](const FloatImage&, std::string&) { return std::optional(faces); });
    const SemanticInstanceAnalysis people = service.instanceAnalysis(twoFigures(), MaskKind::person, true).get().analysis.value();
    EXPECT_EQ(people.detectedFaceCount, 3);
    ASSERT_EQ(people.instances.size(), 2u);
    // The green figure (instance 1) is on the left, so it comes first.
    EXPECT_EQ(people.instances[0].index, 1);
    EXPECT_EQ(people.instances[1].index, 0);
    EXPECT_NEAR(people.instances[0].anchor.bounds.x, 0.1, 0.01);
    EXPECT_NEAR(people.instances[0].anchor.areaFraction, 80.0 * 140 / (400 * 200), 0.01);
    EXPECT_EQ(people.instances[0].anchor.faceBounds, (std::vector<StoredRect>{faces[1]}));
    EXPECT_EQ(people.instances[1].anchor.faceBounds, (std::vector<StoredRect>{faces[0]}));
    ASSERT_EQ(people.allInstancesMask.width, 400);
    EXPECT_GE(people.allInstancesMask.bytes[100 * 400 + 80], 128);
    EXPECT_GE(people.allInstancesMask.bytes[100 * 400 + 300], 128);
    EXPECT_EQ(people.allInstancesMask.bytes[100 * 400 + 200], 0);
    const SemanticMaskInstance* hit = instanceAt({0.75, 0.5}, people.instances);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->index, 0);
}

TEST(InstanceSegmentation, SubjectMasksEmptyPhotosAndFailures)
{
    testing::TempDir models;
    writeColourInstanceModel(models / "ForegroundInstanceSegmentation.onnx");
    SegmentationService service(models.path(), [](const FloatImage&, std::string&) { return std::optional(std::vector<StoredRect>{}); });
    // The subject mask asks for no individual instances.
    const SegmentationService::Outcome subject = service.subjectMask(twoFigures()).get();
    ASSERT_TRUE(subject.analysis.has_value()) << subject.message;
    EXPECT_TRUE(subject.analysis->instances.empty());
    EXPECT_FALSE(subject.analysis->detectedFaceCount.has_value());
    EXPECT_GE(subject.analysis->allInstancesMask.bytes[100 * 400 + 300], 128);
    // Nothing found: no instances and an all-zero mask of the photograph's size.
    const SemanticInstanceAnalysis empty =
        service.instanceAnalysis(FloatImage(300, 100, {0, 0, 1, 1}), MaskKind::object, true).get().analysis.value();
    EXPECT_TRUE(empty.instances.empty());
    EXPECT_EQ(empty.allInstancesMask, blankMask(300, 100));
    // Unserved kinds and a missing person model fail with the request's text.
    EXPECT_EQ(service.instanceAnalysis(twoFigures(), MaskKind::sky, true).get().message, "Subject segmentation failed");
    EXPECT_EQ(service.instanceAnalysis(twoFigures(), MaskKind::person, true).get().message, "Subject segmentation failed");
}

TEST(InstanceSegmentation, TheSkyGrowIsQueuedBehindTheInstanceAnalyses)
{
    testing::TempDir models;
    writeColourInstanceModel(models / "ForegroundInstanceSegmentation.onnx");
    SegmentationService service(models.path(), [](const FloatImage&, std::string&) { return std::optional(std::vector<StoredRect>{}); });
    FloatImage sky(400, 300, {0.45f, 0.6f, 0.85f, 1});
    for (int y = 200; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            sky.set(x, y, {(x + y) % 2 ? 0.05f : 0.3f, 0.1f, 0.05f, 1});
    std::future<SegmentationService::Outcome> analysis = service.subjectMask(twoFigures());
    std::future<ByteMask> mask = service.skyMask(sky);
    // One queue, first in first out: the analysis queued first is done when the sky mask is.
    const ByteMask grown = mask.get();
    EXPECT_EQ(analysis.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(grown, skyRegionMask(sky));
    EXPECT_EQ(grown.width, 384);
    EXPECT_EQ(grown.bytes[10 * 384 + 190], 255);
}

}  // namespace
}  // namespace ovelmere::editing
