/*
 * Checks how tile models are found, loaded and run, with tiny generated ONNX files in place of
 * real networks. A model's info and a folder lead to a runtime, or to null when the file is not
 * found. The runtime then takes flat float tiles of one fixed size and returns tiles of that size.
 * Wrong sizes surface as typed errors, while a failure inside the run keeps its own type. The last
 * test runs the classical classes, which take the same tiles but need no model file.
 */
#include "EditingCore/ModelPasses/MLTileRuntime.h"

#include <gtest/gtest.h>

#include "EditingCore/ModelPasses/ClassicalTileModels.h"
#include "platform/ml/testing/TinyOnnxModels.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::editing {
namespace {

// Three planes of 512 x 512 lie one after another, so channel c of pixel (x, y) is at c * kMask +
// y * 512 + x. A mask is a single plane, and its index is also that pixel's index in the first
// channel.
constexpr std::size_t kTile = 3 * 512 * 512;
constexpr std::size_t kMask = 512 * 512;

TEST(MLTileRuntime, VersionTagsAreFixed)
{
    // The heal compositor builds its engine tag from a runtime's model version, so changing such a
    // string changes the tags that spots are matched against.
    EXPECT_EQ(MLTileRuntime::denoiseModelVersion(), "scunet-color-real-psnr-fp16-512ov64-coreml-1");
    EXPECT_EQ(MLTileRuntime::sharpenModelVersion(), "nafnet-gopro-w64-fp16-512ov64-autopos-coreml-1");
    EXPECT_EQ(MLTileRuntime::inpaintingModelVersion(), "lama-fp16-coreml-1");
    // Equal addresses show that the accessor hands out one lasting string, not a new one for each
    // call.
    EXPECT_EQ(&MLTileRuntime::denoiseModelVersion(), &MLTileRuntime::denoiseModelVersion());
}

TEST(MLTileRuntime, MissingModelsAreUnavailableAndLoadNothing)
{
    testing::TempDir models;
    for (const TileModelInfo* info : {&MLTileRuntime::inpaintingInfo(), &MLTileRuntime::denoiseInfo(), &MLTileRuntime::sharpenInfo()}) {
        SCOPED_TRACE(info->resourceName);
        EXPECT_FALSE(MLTileRuntime::isAvailable(models.path(), *info));
        // A missing file gives a null pointer, not an exception, so callers have to test the
        // result before they use it.
        EXPECT_EQ(MLTileRuntime::make(models.path(), *info), nullptr);
    }
}

TEST(MLTileRuntime, FindsItsModelInTheModuleBundleBesideTheModelsFolder)
{
    testing::TempDir root;
    // The models folder exists but stays empty, so the bundle in the sibling resources folder is
    // the one place the model can come from.
    std::filesystem::create_directories(root / "models");
    std::filesystem::create_directories(root / "resources" / "EditingCore_EditingCore.bundle");
    testing::writeImageTileModel(root / "resources" / "EditingCore_EditingCore.bundle" / "SCUNet.onnx", 512, 0.25f);
    EXPECT_TRUE(MLTileRuntime::isAvailable(root / "models", MLTileRuntime::denoiseInfo()));
    EXPECT_NE(MLTileRuntime::make(root / "models", MLTileRuntime::denoiseInfo()), nullptr);
    // The bundle holds SCUNet alone. Finding one model there must not make another count as
    // available.
    EXPECT_FALSE(MLTileRuntime::isAvailable(root / "models", MLTileRuntime::sharpenInfo()));
}

TEST(MLTileRuntime, PassesValuesThroughAndLoadsConcurrently)
{
    testing::TempDir models;
    testing::writeImageTileModel(models / "SCUNet.onnx", 512, 0.25f);
    testing::writeImageTileModel(models / "NAFNet.onnx", 512, 0.0f);
    // Both loads are requested before either result is awaited, so they may overlap; calling get()
    // on the first before starting the second would lose that.
    auto denoise = MLTileRuntime::load(models.path(), MLTileRuntime::denoiseInfo());
    auto sharpen = MLTileRuntime::load(models.path(), MLTileRuntime::sharpenInfo());
    const auto denoiseRuntime = denoise.get();
    const auto sharpenRuntime = sharpen.get();
    ASSERT_NE(denoiseRuntime, nullptr);
    ASSERT_NE(sharpenRuntime, nullptr);
    std::vector<float> tile(kTile);
    for (std::size_t i = 0; i < tile.size(); ++i)
        tile[i] = float(i % 97) / 50.0f - 0.5f;  // outside 0..1 on purpose: nothing is clamped
    const std::vector<float> shifted = denoiseRuntime->predict(tile);
    ASSERT_EQ(shifted.size(), kTile);
    // The first, a middle and the last value are checked, so a shifted or shortened copy of the
    // tile would show.
    for (std::size_t i : {std::size_t(0), std::size_t(12345), kTile - 1})
        EXPECT_FLOAT_EQ(shifted[i], tile[i] + 0.25f);
    // With an offset of zero the values must come back bit for bit, hence the exact comparison.
    EXPECT_EQ(sharpenRuntime->predict(tile), tile);
}

TEST(MLTileRuntime, ShapeErrorsReadTheSameWhicheverModelRuns)
{
    testing::TempDir models;
    testing::writeImageTileModel(models / "SCUNet.onnx", 512, 0.0f);
    // This model's output is named "result". It still loads, and the mismatch shows up only when a
    // tile is run, as badOutput.
    testing::writeImageTileModel(models / "NAFNet.onnx", 512, 0.0f, false, "result");
    testing::writeImageTileModel(models / "LaMa.onnx", 512, 0.5f, true);
    const auto denoise = MLTileRuntime::make(models.path(), MLTileRuntime::denoiseInfo());
    const auto sharpen = MLTileRuntime::make(models.path(), MLTileRuntime::sharpenInfo());
    const auto inpainting = MLTileRuntime::make(models.path(), MLTileRuntime::inpaintingInfo());
    ASSERT_TRUE(denoise && sharpen && inpainting);

    // Kind and text are both compared. An exception of another type is not caught here and fails
    // the test by itself.
    const auto expectError = [](auto call, ModelPassErrorKind kind, const char* text) {
        try {
            call();
            ADD_FAILURE() << "no error, expected " << text;
        } catch (const ModelPassError& error) {
            EXPECT_EQ(error.kind(), kind);
            EXPECT_STREQ(error.what(), text);
        }
    };
    // One float too few is enough to be refused. The text speaks of inpainting for the denoise
    // model too, because the runtimes share their messages.
    expectError([&] { denoise->predict(std::vector<float>(kTile - 1)); }, ModelPassErrorKind::badInput,
                "Inpainting input had the wrong shape");
    expectError([&] { sharpen->predict(std::vector<float>(kTile)); }, ModelPassErrorKind::badOutput,
                "Inpainting model returned an unexpected result");
    // The image has the right size here, so the error can come only from the mask, which is one
    // value short.
    expectError([&] { inpainting->inpaint(std::vector<float>(kTile), std::vector<float>(kMask - 1)); },
                ModelPassErrorKind::badInput, "Inpainting input had the wrong shape");

    // A run the model refuses (here a mask it has no input for) reaches the caller as the
    // runtime's own error, not as a load failure.
    testing::TempDir maskless;
    testing::writeImageTileModel(maskless / "LaMa.onnx", 512, 0.0f);
    const auto refusing = MLTileRuntime::make(maskless.path(), MLTileRuntime::inpaintingInfo());
    ASSERT_TRUE(refusing);
    try {
        refusing->inpaint(std::vector<float>(kTile), std::vector<float>(kMask));
        ADD_FAILURE() << "the run did not fail";
    } catch (const ModelPassError& error) {
        // This handler has to stay ahead of the general one, which accepts whatever reaches it and
        // would let a rewrapped error pass.
        ADD_FAILURE() << "rewrapped as " << error.what();
    } catch (const std::exception&) {
    }

    std::vector<float> mask(kMask, 0.0f);
    mask[7] = 1.0f;
    const std::vector<float> painted = inpainting->inpaint(std::vector<float>(kTile, 0.1f), mask);
    // The masked value becomes 0.1 + 0.5 = 0.6 and its neighbour keeps 0.1, so the mask reaches
    // the model without being moved.
    EXPECT_FLOAT_EQ(painted[7], 0.6f);
    EXPECT_FLOAT_EQ(painted[8], 0.1f);
}

TEST(ClassicalTileModels, DenoiseSmoothsNoiseAndInpaintTouchesOnlyTheMask)
{
    std::vector<float> noisy(kTile);
    uint32_t state = 12345;
    for (float& value : noisy) {
        // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same noise on each
        // run. The upper 24 bits fit a float exactly and are scaled to within 0.04 of 0.5.
        state = state * 1664525u + 1013904223u;
        value = 0.5f + (float(state >> 8) / float(1u << 24) - 0.5f) * 0.08f;
    }
    // This is the variance, the mean of the squares less the square of the mean. The sums are
    // doubles because rounding in float over some 786,000 values could swamp so small a result.
    const auto spread = [](const std::vector<float>& values) {
        double sum = 0, squares = 0;
        for (float v : values) {
            sum += v;
            squares += double(v) * v;
        }
        const double mean = sum / double(values.size());
        return squares / double(values.size()) - mean * mean;
    };
    const std::vector<float> denoised = ClassicalDenoiseModel().predict(noisy);
    EXPECT_LT(spread(denoised), spread(noisy) * 0.5);

    std::vector<float> image(kTile, 0.2f);
    std::vector<float> mask(kMask, 0.0f);
    // A white square of 20 x 20 is set in all three planes on a 0.2 background, and the mask
    // covers exactly that square. The fill must therefore come from the surroundings, which brings
    // the centre back to about 0.2.
    for (int y = 200; y < 220; ++y)
        for (int x = 200; x < 220; ++x) {
            mask[std::size_t(y) * 512 + std::size_t(x)] = 1.0f;
            for (int c = 0; c < 3; ++c)
                image[c * kMask + std::size_t(y) * 512 + std::size_t(x)] = 1.0f;
        }
    const std::vector<float> painted = ClassicalInpainter().inpaint(image, mask);
    const std::size_t centre = 210 * 512 + 210;
    EXPECT_NEAR(painted[centre], 0.2f, 0.02f);
    EXPECT_EQ(painted[10], image[10]);
    // The classical model needs a version of its own, so that its results can be told from the
    // network's.
    EXPECT_NE(ClassicalDenoiseModel::version(), MLTileRuntime::denoiseModelVersion());
}

}  // namespace
}  // namespace ovelmere::editing
