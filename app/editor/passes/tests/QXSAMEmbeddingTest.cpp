/*
 * Checks the encoder step alone: the largest magnitude of its output, the cache of encodings by
 * analysis key, and the switch that turns SAM off for the process. The encoder is a tiny model
 * that multiplies its input by a set factor, so the magnitude follows directly from the grey of a
 * uniform proxy. Encodings and the load result both outlive a single call, so keys are random, and
 * the tests that load models reset that state before and after.
 */
#include "app/editor/passes/QXSAMEmbedding.h"

#include <cmath>
#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "platform/ml/testing/TinyOnnxModels.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::QXSAMDelineation {
namespace {

editing::QXSceneAnalysisKey newKey(int64_t width = 64, int64_t height = 48)
{
    return {editing::Uuid::random(), width, height, "test-analysis"};
}

editing::SceneImage uniformProxy(int64_t width, int64_t height, uint8_t value)
{
    // All bytes start at the grey value, then each fourth one is set to 255, so alpha does not
    // change with the grey.
    editing::SceneImage image{width, height, std::vector<uint8_t>(std::size_t(width * height * 4), value)};
    for (std::size_t i = 3; i < image.rgba.size(); i += 4)
        image.rgba[i] = 255;
    return image;
}

TEST(QXSAMEmbedding, TheLargestMagnitudeIsInfiniteForNothingOrAnyNonFiniteValue)
{
    constexpr float infinity = std::numeric_limits<float>::infinity();
    // An empty output counts as infinite, not as 0, so it lies above a finite bound just as a
    // broken one does.
    EXPECT_EQ(maximumMagnitude({}), infinity);
    EXPECT_EQ(maximumMagnitude({1, -3, 2}), 3);
    // A plain maximum could pass over NaN, as ordered comparisons with it are false; here it is
    // caught along with infinity.
    EXPECT_EQ(maximumMagnitude({1, std::nanf("")}), infinity);
    EXPECT_EQ(maximumMagnitude({-infinity, 0}), infinity);
}

TEST(QXSAMEmbedding, TheCacheKeepsTheFourMostRecentlyUsedKeys)
{
    std::vector<editing::QXSceneAnalysisKey> keys;
    for (int i = 0; i < 5; ++i)
        keys.push_back(newKey());
    // encoderSeconds carries the index, so a later lookup shows which entry came back.
    for (int i = 0; i < 4; ++i)
        storeEmbedding(keys[std::size_t(i)], Embedding{{}, {}, {}, double(i)});
    ASSERT_TRUE(cachedEmbedding(keys[0]));  // now the most recent
    // From oldest to newest the keys are now 1, 2, 3, 0, so a fifth entry pushes out key 1.
    storeEmbedding(keys[4], Embedding{{}, {}, {}, 4});
    EXPECT_FALSE(cachedEmbedding(keys[1]));
    EXPECT_EQ(cachedEmbedding(keys[0])->encoderSeconds, 0);
    storeEmbedding(keys[0], Embedding{{}, {}, {}, 9});  // replaced, not doubled
    EXPECT_EQ(cachedEmbedding(keys[0])->encoderSeconds, 9);
    EXPECT_TRUE(cachedEmbedding(keys[4]));
}

TEST(QXSAMEmbedding, EncodesOnceAKeyAndSwitchesSAMOffAboveTheSanityBound)
{
    testing::TempDir models;
    testing::writeSAMImageEncoderModel(models / (std::string(kImageEncoder) + ".onnx"), 0.25f);
    // A load needs all three files. This test encodes but does not decode, so the other two just
    // have to load.
    testing::writeImageTileModel(models / (std::string(kPromptEncoder) + ".onnx"), 8, 0);
    testing::writeImageTileModel(models / (std::string(kMaskDecoder) + ".onnx"), 8, 0);
    resetForTesting();
    const SAMModelState loaded = loadModels(models.path());
    ASSERT_EQ(loaded.kind, SAMModelState::Kind::loaded) << loaded.message;

    // Grey 200 × 0.25 = 50: on the bound, accepted and cached. A panorama is squashed to the square.
    const editing::QXSceneAnalysisKey key = newKey(400, 100);
    const std::optional<Embedding> first = encodeImage(loaded, key, uniformProxy(400, 100, 200));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->imageEmbedding.shape, (std::vector<int64_t>{1, 3, 64, 64}));
    EXPECT_EQ(first->featsS0.shape, (std::vector<int64_t>{1, 3, 256, 256}));
    EXPECT_EQ(maximumMagnitude(first->imageEmbedding.values), 50.0f);
    // A black image would give 0 if it were encoded, so the 50 below can only come from the cache.
    const std::optional<Embedding> again = encodeImage(loaded, key, uniformProxy(400, 100, 0));
    ASSERT_TRUE(again);  // the cached encoding, whatever the image now holds
    EXPECT_EQ(again->encoderSeconds, first->encoderSeconds);
    EXPECT_EQ(maximumMagnitude(again->imageEmbedding.values), 50.0f);

    // Grey 201 gives 50.25: SAM is off for the process, with the bound's message.
    EXPECT_FALSE(encodeImage(loaded, newKey(), uniformProxy(64, 48, 201)));
    // The files are unchanged and loaded before, yet the load now reports failed: the switch is
    // remembered until a reset.
    const SAMModelState after = loadModels(models.path());
    EXPECT_EQ(after.kind, SAMModelState::Kind::failed);
    EXPECT_EQ(after.message, kSanityBoundMessage);
    resetForTesting();
}

TEST(QXSAMEmbedding, AnEncoderOfAnotherSignatureGivesNothingAndLogsNothing)
{
    struct Case {
        const char* what;
        void (*writeEncoder)(const std::filesystem::path&);
    };
    // But for what it lacks, each encoder would run on the proxy.
    const Case cases[] = {
        {"no image input", [](const std::filesystem::path& file) { testing::writeSAMImageEncoderModel(file, 1, "pixels"); }},
        {"no feats_s0 or feats_s1",
         [](const std::filesystem::path& file) { testing::writeImageTileModel(file, kEncoderSide, 0, false, "image_embedding"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir models;
        c.writeEncoder(models / (std::string(kImageEncoder) + ".onnx"));
        testing::writeImageTileModel(models / (std::string(kPromptEncoder) + ".onnx"), 8, 0);
        testing::writeImageTileModel(models / (std::string(kMaskDecoder) + ".onnx"), 8, 0);
        // Without a reset in each round the second case would be given the first case's encoder.
        resetForTesting();
        const SAMModelState loaded = loadModels(models.path());
        ASSERT_EQ(loaded.kind, SAMModelState::Kind::loaded) << loaded.message;
        ::testing::internal::CaptureStderr();
        const std::optional<Embedding> embedding = encodeImage(loaded, newKey(), uniformProxy(64, 48, 100));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(embedding);
        EXPECT_EQ(loadModels(models.path()).kind, SAMModelState::Kind::loaded);  // not switched off
    }
    resetForTesting();
}

}  // namespace
}  // namespace ovelmere::QXSAMDelineation
