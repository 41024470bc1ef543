#include "EditingCore/ModelPasses/HealCompositor.h"

#include <gtest/gtest.h>

#include "EditingCore/ModelPasses/MLTileRuntime.h"
#include "EditingCore/ModelPasses/TileRaster.h"
#include "EditingCore/ModelPasses/testing/HealSpots.h"
#include "platform/ml/testing/TinyOnnxModels.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::editing {
namespace {

using testing::healSpot;

ImageHandle grey(int width, int height, float value)
{
    return std::make_shared<FloatImage>(width, height, Rgba{value, value, value, 1});
}

std::shared_ptr<MLTileRuntime> inpainter(const testing::TempDir& models, float offset)
{
    testing::writeImageTileModel(models / "LaMa.onnx", 512, offset, true);
    return MLTileRuntime::make(models.path(), MLTileRuntime::inpaintingInfo());
}

ImageHandle baked(HealCompositor& compositor, const ImageHandle& source, const std::vector<HealSpot>& spots,
                  std::optional<NegativeAutoAnalysis> analysis = std::nullopt, std::optional<FilmType> filmType = std::nullopt)
{
    ModelPassResult<ImageHandle> result = compositor.bakedImage(source, spots, std::move(analysis), filmType).get();
    if (!result.ok())
        throw std::runtime_error(result.failure->message);
    return *result.value;
}

NegativeAutoAnalysis negativeAnalysis()
{
    NegativeAutoAnalysis analysis;
    analysis.luminance = analysis.red = analysis.green = analysis.blue = {0.05, 0.9, std::nullopt};
    return analysis;
}

// The engine's compositor knows only the full-feather v2 ending: donor and v3 tags are inpainted
// with the core mask, whose edge the model leaves alone; v2 spots let it paint the whole feather.
TEST(HealCompositor, OnlyTheFullFeatherV2EndingPaintsTheFeatherAndEveryOtherTagIsInpainted)
{
    testing::TempDir models;
    const auto lama = inpainter(models, 0.5f);  // adds 0.5 where its mask is set
    ASSERT_NE(lama, nullptr);
    ConversionEngine engine(false);
    HealCompositor compositor(engine, lama);
    ASSERT_EQ(compositor.fullFeatherEngine(), lama->modelVersion() + "-heal-full-feather-v2");
    EXPECT_FALSE(HealCompositor(engine, nullptr).fullFeatherEngine());

    // 900 wide: a spot's radius is 9 pixels, its core disc 11 and its feather ends at 15.
    struct Case { std::optional<std::string> engine; bool paintsFeather; };
    const Case cases[] = {
        {std::string(kDonorLevelEngine), false},
        {lama->modelVersion() + "-heal-full-feather-v3", false},
        {std::string("inpainting"), false},
        {*compositor.fullFeatherEngine(), true},
    };
    const ImageHandle source = grey(900, 700, 0.1f);
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.engine);
        const ImageHandle healed = baked(compositor, source, {healSpot(0.3, 0.5, c.engine, 1)});
        EXPECT_GT(healed->pixel(270, 350)[0], 0.3f) << "the model painted the spot";
        const float feather = healed->pixel(283, 350)[0];
        if (c.paintsFeather)
            EXPECT_GT(feather, 0.2f);
        else
            EXPECT_NEAR(feather, 0.1f, 0.01f);
    }
    // No tag, or no room for the model: the clone heal leaves a plain grey as it is.
    EXPECT_NEAR(baked(compositor, source, {healSpot(0.3, 0.5, std::nullopt, 1)})->pixel(270, 350)[0], 0.1f, 0.01f);
    const ImageHandle narrow = grey(511, 700, 0.1f);
    EXPECT_NEAR(baked(compositor, narrow, {healSpot(0.3, 0.5, std::string(kDonorLevelEngine), 1)})->pixel(153, 350)[0], 0.1f,
                0.01f);
    EXPECT_EQ(baked(compositor, source, {}), source);
}

// Its changed rectangles: tagged spots by their tiles in the standard window (a 150-pixel spot
// needs 2 x 225 + 300), untagged ones by the clone margin.
TEST(HealCompositor, AffectedRectsFollowItsOwnRuns)
{
    HealSpot wide = healSpot(0.5, 0.5, std::string("m-heal-full-feather-v3"), 1);
    wide.radius = 150.0 / 4000;
    const std::vector<RectD> rects =
        HealCompositor::affectedRects({wide, healSpot(0.1, 0.1, std::string(kDonorLevelEngine), 2), healSpot(0.9, 0.9, std::nullopt, 3)},
                                      4000, 3000);
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[0].width, 750);
    EXPECT_EQ(rects[1].width, 512);
    EXPECT_EQ(rects[1].height, 512);
    EXPECT_LT(rects[2].width, 200);
    EXPECT_TRUE(HealCompositor::affectedRects({wide}, 0, 3000).empty());
}

TEST(HealCompositor, InAPositiveRenditionOnlyTheModelsChangeReachesTheNegative)
{
    testing::TempDir models;
    ConversionEngine engine(false);
    const ImageHandle source = grey(800, 700, 0.3f);
    const std::vector<HealSpot> spots{healSpot(0.5, 0.5, std::string("m-heal-full-feather-v2"), 1)};

    // A model that adds 0.5 in the positive: the negative gets denser where the plain path brightens.
    HealCompositor brightening(engine, inpainter(models, 0.5f));
    const float plain = baked(brightening, source, spots)->pixel(400, 350)[0];
    const ImageHandle positive = baked(brightening, source, spots, negativeAnalysis(), FilmType::colorNegative);
    EXPECT_GT(plain, 0.3f);
    const Raster16 raster = rasterFromImage(*source);
    const std::uint16_t o = raster.pixel(400, 350)[0];
    const SharpenDomain::LUTSet forward = SharpenDomain::forwardLUTs(negativeAnalysis(), FilmType::colorNegative);
    const SharpenDomain::LUTSet inverse = SharpenDomain::inverseLUTs(negativeAnalysis(), FilmType::colorNegative);
    const std::uint16_t b = forward[0][o];
    const auto k = std::uint16_t(std::lround(std::min(double(b) / 65535 + 0.5, 1.0) * 65535));
    const double expected = std::clamp(double(o) + inverse[0][k] - inverse[0][b], 0.0, 65535.0);
    EXPECT_NEAR(rasterFromImage(*positive).pixel(400, 350)[0], expected, 80);
    EXPECT_LT(positive->pixel(400, 350)[0], 0.3f);
    // An automatic film type, or no analysis, paints in the negative itself.
    EXPECT_NEAR(baked(brightening, source, spots, negativeAnalysis(), FilmType::automatic)->pixel(400, 350)[0], plain, 1e-6);

    // A model answering not-a-number leaves the negative's pixels as they were.
    testing::TempDir other;
    HealCompositor failing(engine, inpainter(other, std::nanf("")));
    const ImageHandle kept = baked(failing, source, spots, negativeAnalysis(), FilmType::blackAndWhite);
    EXPECT_NEAR(kept->pixel(400, 350)[0], 0.3f, 0.001f);
    EXPECT_NEAR(kept->pixel(10, 10)[0], 0.3f, 0.001f);
    // So does the plain path in the photo itself.
    const ImageHandle plainKept = baked(failing, source, spots);
    EXPECT_NEAR(plainKept->pixel(400, 350)[0], 0.3f, 0.001f);
    EXPECT_NEAR(plainKept->pixel(10, 10)[0], 0.3f, 0.001f);
}

}  // namespace
}  // namespace ovelmere::editing
