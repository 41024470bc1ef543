/*
 * Checks that segmentation is refused with a distinct message in two cases: model files that are
 * absent and model files that exist but cannot be loaded. Each test fills its own temporary
 * directory and resets the module's process-wide state before and after, since a remembered
 * refusal would otherwise reach the next test.
 */
#include "app/editor/QXSAMDelineation.h"

#include <fstream>

#include <gtest/gtest.h>

#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using namespace QXSAMDelineation;

TEST(QXSAMDelineation, MissingPackagesRefuseEveryCompositionForTheProcess)
{
    resetForTesting();
    testing::TempDir models;
    std::ofstream(models / "SAM2_1SmallImageEncoderFLOAT16.onnx") << "x";  // one of three is not enough
    Diagnostics diagnostics;
    // The seed grid {0, 1, 1, 0} has two set cells, so the diagnostics report 2 even though no
    // mask is composed.
    EXPECT_FALSE(composeFamilyMask(models.path(), Family::water, {0, 1, 1, 0}, diagnostics).has_value());
    EXPECT_EQ(diagnostics.reason, "SAM 2.1 packages are missing from the application bundle.");
    EXPECT_EQ(diagnostics.seedGridPixels, 2);
    EXPECT_FALSE(diagnostics.deliveredComposed);
    // Decided once: adding the files later changes nothing in this process.
    std::ofstream(models / "SAM2_1SmallPromptEncoderFLOAT16.onnx") << "x";
    std::ofstream(models / "SAM2_1SmallMaskDecoderFLOAT16.onnx") << "x";
    EXPECT_EQ(loadModels(models.path()).message, "SAM 2.1 packages are missing from the application bundle.");
    resetForTesting();
}

TEST(QXSAMDelineation, PackagesThatDoNotLoadRefuseWithTheLoadMessage)
{
    resetForTesting();
    testing::TempDir models;
    // All three names exist here, so the check for missing files passes and the failure comes from
    // loading their contents.
    for (const char* name : {kImageEncoder, kPromptEncoder, kMaskDecoder})
        std::ofstream(models / (std::string(name) + ".onnx")) << "not a model";
    const SAMModelState state = loadModels(models.path());
    EXPECT_EQ(state.kind, SAMModelState::Kind::failed);
    EXPECT_EQ(state.message, "SAM 2.1 packages could not be loaded.");
    resetForTesting();
}

}  // namespace
}  // namespace ovelmere
