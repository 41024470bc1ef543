/*
 * Heals dots on small grey images and reads single pixels back to tell which path treated a spot.
 * The spot's optional engine tag picks the path: a tag built from the inpainter's version leads to
 * the inpainter if the image is large enough, while a missing tag or the donor tag leads to the
 * engine's clone heal. Painting, healing and sampling share one spot list, with positions as
 * fractions of the image size. The compositor works on the engine object it is given, so the
 * engine is declared first and outlives it.
 */
#include "app/editor/passes/QXHealCompositor.h"

#include <gtest/gtest.h>

#include "EditingCore/ModelPasses/ClassicalTileModels.h"
#include "EditingCore/ModelPasses/MLTileRuntime.h"
#include "EditingCore/ModelPasses/testing/HealSpots.h"
#include "platform/ml/testing/TinyOnnxModels.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using editing::FloatImage;
using editing::HealSpot;
using editing::ImageHandle;

HealSpot spot(double x, double y, std::optional<std::string> engine, int64_t stroke)
{
    return testing::healSpot(x, y, std::move(engine), stroke);
}

// Grey with a white dot under each spot centre.
ImageHandle dotted(int width, int height, const std::vector<HealSpot>& spots)
{
    // Positions are fractions, so x = 0.5 on a width of 900 centres the dot on pixel 450 and
    // whitens 448 to 452. Nothing is clamped, so a spot has to lie at least two pixels inside the
    // frame.
    auto image = std::make_shared<FloatImage>(width, height, editing::Rgba{0.1f, 0.1f, 0.1f, 1});
    for (const HealSpot& s : spots)
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                float* p = image->pixel(int(s.x * width) + dx, int(s.y * height) + dy);
                p[0] = p[1] = p[2] = 1.0f;
            }
    return image;
}

// Truncates the position just as dotted does, so it reads the dot's centre pixel. Red alone is
// enough because dots and ground are both neutral.
float redAt(const ImageHandle& image, const HealSpot& s) { return image->pixel(int(s.x * image->width()), int(s.y * image->height()))[0]; }

editing::ImageHandle baked(QXHealCompositor& compositor, const ImageHandle& source, const std::vector<HealSpot>& spots)
{
    // get() blocks until the bake ends. A failure becomes an exception, which GoogleTest reports
    // as a failed test; a test that expects a failure calls bakedImage itself.
    auto result = compositor.bakedImage(source, spots).get();
    if (!result.ok())
        throw std::runtime_error(result.failure->message);
    return *result.value;
}

TEST(QXHealCompositor, ModelSpotsGoToTheInpainterAndOthersToTheCloneHeal)
{
    testing::TempDir models;
    testing::writeImageTileModel(models / "LaMa.onnx", 512, 0.5f, true);  // brightens what it fills
    auto lama = editing::MLTileRuntime::make(models.path(), editing::MLTileRuntime::inpaintingInfo());
    ASSERT_NE(lama, nullptr);
    editing::ConversionEngine engine(false);
    QXHealCompositor compositor(engine, lama);

    const std::string tag = lama->modelVersion() + editing::kFullFeatherWideSuffix;
    const std::vector<HealSpot> spots{spot(0.2, 0.3, tag, 1), spot(0.5, 0.5, std::nullopt, 2), spot(0.8, 0.7, tag, 3)};
    const ImageHandle source = dotted(900, 700, spots);
    const ImageHandle healed = baked(compositor, source, spots);
    EXPECT_GT(redAt(healed, spots[0]), 0.5f);  // filled by the model: its +0.5 shows
    EXPECT_GT(redAt(healed, spots[2]), 0.5f);
    EXPECT_LT(redAt(healed, spots[1]), 0.5f);  // the clone heal copied grey over the dot
    // A donor spot is copied and levelled, never inpainted.
    const std::vector<HealSpot> donor{spot(0.3, 0.5, std::string(editing::kDonorLevelEngine), 1)};
    EXPECT_LT(redAt(baked(compositor, dotted(900, 700, donor), donor), donor[0]), 0.5f);
    EXPECT_NEAR(healed->pixel(10, 10)[0], 0.1f, 0.002f);
    // The handles themselves are compared: with no spots the bake gives back the very image it was
    // handed, not a copy.
    EXPECT_EQ(baked(compositor, source, {}), source);

    // Too narrow for the model: model spots are cloned.
    const std::vector<HealSpot> narrowSpots{spot(0.5, 0.5, tag, 1)};
    // 511 is one pixel short of the model's 512-pixel tile, while 700 rows are enough, so the
    // width alone decides.
    const ImageHandle narrow = dotted(511, 700, narrowSpots);
    EXPECT_LT(redAt(baked(compositor, narrow, narrowSpots), narrowSpots[0]), 0.5f);
}

TEST(QXHealCompositor, TheClassicalStandInRemovesADot)
{
    editing::ConversionEngine engine(false);
    QXHealCompositor compositor(engine, std::make_shared<editing::ClassicalInpainter>());
    const std::string tag = editing::ClassicalInpainter::version() + editing::kFullFeatherWideSuffix;
    const std::vector<HealSpot> spots{spot(0.4, 0.4, tag, 1)};
    const ImageHandle healed = baked(compositor, dotted(800, 600, spots), spots);
    EXPECT_NEAR(redAt(healed, spots[0]), 0.1f, 0.02f);
}

TEST(QXHealCompositor, ADonorRunWithNothingToMeasureKeepsTheCloneHealExactly)
{
    editing::ConversionEngine engine(false);
    // No inpainter is needed here: one spot has no tag and the other has the donor tag, and both
    // go to the clone heal.
    QXHealCompositor compositor(engine, nullptr);
    // Levels that 16-bit samples cannot hold exactly.
    auto source = std::make_shared<FloatImage>(300, 200, editing::Rgba{0.1234567f, 0.3333333f, 0.7777777f, 1});
    // These spots lie outside the frame in x, in y or in both: x = 3.0 on a width of 300 is pixel
    // 900. That leaves the levelling without pixels to measure.
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{{3.0, 3.0}, {-2.0, 0.5}, {0.5, 9.0}}) {
        const ImageHandle cloned = baked(compositor, source, {spot(x, y, std::nullopt, 1)});
        const ImageHandle levelled = baked(compositor, source, {spot(x, y, std::string(editing::kDonorLevelEngine), 1)});
        // Equality is exact. On a scale of 65535 the red level would be 8090.73, so a round trip
        // through 16 bits would show up as a difference.
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(levelled->pixel(150, 100)[c], cloned->pixel(150, 100)[c]) << "spot at " << x << ", " << y;
    }
}

// An engine whose clone heal always fails.
class FailingHealEngine final : public editing::NegativeConversionEngine {
public:
    std::future<editing::EngineResult<editing::NegativeAutoAnalysis>> analyzeNegative(ImageHandle,
                                                                                      editing::NegativeAnalysisOptions) override
    {
        return failed<editing::NegativeAutoAnalysis>();
    }
    std::future<editing::EngineResult<ImageHandle>> render(ImageHandle, editing::NegativeConversionRecipe,
                                                           std::optional<editing::NegativeAutoAnalysis>) override
    {
        return failed<ImageHandle>();
    }
    std::future<editing::EngineResult<ImageHandle>> renderExportImage(ImageHandle, editing::NegativeConversionRecipe,
                                                                      std::optional<editing::NegativeAutoAnalysis>,
                                                                      std::optional<int>) override
    {
        return failed<ImageHandle>();
    }
    std::future<editing::EngineResult<ImageHandle>> renderHealedSource(ImageHandle, std::vector<HealSpot>) override
    {
        ++healCalls;
        return failed<ImageHandle>();
    }
    int healCalls = 0;

private:
    template <typename T>
    static std::future<editing::EngineResult<T>> failed()
    {
        // The value is set before the future is handed out, so the caller's get() returns at once.
        // The shared state outlives the local promise through the future.
        std::promise<editing::EngineResult<T>> promise;
        promise.set_value(editing::EngineResult<T>(editing::EngineError::renderFailed));
        return promise.get_future();
    }
};

TEST(QXHealCompositor, AFailedCloneHealEndsTheBakeWithTheEnginesOwnError)
{
    const std::vector<HealSpot> spots{spot(0.3, 0.5, std::nullopt, 1), spot(0.6, 0.5, std::string(editing::kDonorLevelEngine), 2)};
    // An untagged spot alone, a donor spot alone, then both. The donor run is expected to call the
    // clone heal too, which is why its count is 1 as well.
    for (const std::vector<HealSpot>& run : {std::vector<HealSpot>{spots[0]}, std::vector<HealSpot>{spots[1]}, spots}) {
        SCOPED_TRACE(run.size());
        FailingHealEngine engine;
        QXHealCompositor compositor(engine, std::make_shared<editing::ClassicalInpainter>());
        const auto result = compositor.bakedImage(dotted(800, 600, run), run).get();
        ASSERT_FALSE(result.ok());
        ASSERT_TRUE(result.failure->engineError.has_value());
        EXPECT_EQ(*result.failure->engineError, editing::EngineFailure{editing::EngineError::renderFailed});
        EXPECT_EQ(result.failure->message, editing::errorDescription(editing::EngineError::renderFailed));
        EXPECT_FALSE(result.failure->cancelled);
        EXPECT_EQ(engine.healCalls, 1);  // nothing else is tried after the first failing run
    }
}

}  // namespace
}  // namespace ovelmere
