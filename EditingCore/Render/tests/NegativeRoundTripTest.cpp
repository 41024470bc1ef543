#include <gtest/gtest.h>

#include <cmath>

#include "EditingCore/Image/SrgbTransfer.h"
#include "EditingCore/Engine/RenderEntries.h"
#include "EditingCore/Render/testing/RenderFixtures.h"

namespace ovelmere::editing {
namespace {

using testing::handleOf;

// Mean and largest difference, in 8-bit codes, between a rendered bitmap and the positive,
// away from the chart's patch edges (the scan was never resampled, so edges match too).
testing::EncodedDifference differenceToPositive(const PreviewBitmap& bitmap, const FloatImage& positive)
{
    testing::EncodedDifference result;
    double total = 0;
    long count = 0;
    for (int y = 0; y < positive.height(); ++y)
        for (int x = 0; x < positive.width(); ++x)
            for (int c = 0; c < 3; ++c) {
                const double expected = srgbEncode(std::clamp<double>(positive.pixel(x, y)[c], 0, 1)) * 255;
                const double d = std::abs(bitmap.rgba[(static_cast<std::size_t>(y) * positive.width() + x) * 4 + c] - expected);
                total += d;
                result.maximum = std::max(result.maximum, d);
                ++count;
            }
    result.mean = total / static_cast<double>(count);
    return result;
}

struct Film {
    const char* name;
    bool grey;
    std::array<double, 3> base;
    double maxDensity;
    FilmType detected;
    double meanTolerance;     // 8-bit codes
    double maximumTolerance;  // colour film: the analysis estimates print gammas from the scan
};

class NegativeRoundTrip : public ::testing::TestWithParam<Film> {};

// A known positive, printed onto film with a tinted base and scanned, comes back from the default
// recipe: analysis finds the base and the white, and the conversion inverts the print curve.
TEST_P(NegativeRoundTrip, DefaultRecipeRendersThePositiveBack)
{
    const Film film = GetParam();
    const FloatImage positive = testing::makeTestPositive(480, 320, film.grey);
    const ImageHandle scan = handleOf(testing::negativeOf(positive, film.base, film.maxDensity));
    const auto engine = std::make_unique<ConversionEngine>(true, FaceRectangleDetector{});

    const EngineResult<NegativeAutoAnalysis> analysis = engine->analyzeNegative(scan, NegativeAnalysisOptions{}).get();
    ASSERT_TRUE(analysis.ok());
    EXPECT_EQ(analysis.value->detectedFilmType, film.detected);

    const NegativeConversionRecipe recipe;
    const EngineResult<PreviewBitmap> preview = renderPreview(*engine, scan, recipe, analysis.value, {}, 1).get();
    ASSERT_TRUE(preview.ok());
    ASSERT_EQ(preview.value->width, 480);
    ASSERT_EQ(preview.value->height, 320);
    const auto difference = differenceToPositive(*preview.value, positive);
    EXPECT_LT(difference.mean, film.meanTolerance) << film.name;
    EXPECT_LT(difference.maximum, film.maximumTolerance) << film.name;

    const EngineResult<ExportBitmap> exported = renderExport(*engine, scan, recipe, analysis.value, std::nullopt, {}).get();
    ASSERT_TRUE(exported.ok());
    ASSERT_EQ(exported.value->rgba.size(), std::size_t{480} * 320 * 4);
    // The export is the same render at 16 bits per channel.
    for (std::size_t i = 0; i < preview.value->rgba.size(); i += 997)
        EXPECT_NEAR(exported.value->rgba[i] / 257.0, preview.value->rgba[i], 0.51);
}

INSTANTIATE_TEST_SUITE_P(Films, NegativeRoundTrip,
                         ::testing::Values(Film{"colour", false, {0.86, 0.56, 0.34}, 1.7, FilmType::colorNegative, 3, 12},
                                           Film{"black and white", true, {0.78, 0.8, 0.83}, 1.9, FilmType::blackAndWhite, 2, 8}),
                         [](const auto& info) { return info.param.grey ? std::string("BlackAndWhite") : std::string("Colour"); });

TEST(RenderEntries, ExportLongEdgeLimitScalesBothSidesByTheSameFactor)
{
    const FloatImage image = testing::flatImage(600, 400, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(limitLongEdgeLanczos(image, 600).width(), 600);
    const FloatImage lessByOne = limitLongEdgeLanczos(image, 599);
    EXPECT_EQ(lessByOne.width(), 599);
    EXPECT_EQ(lessByOne.height(), 399);  // 400 x 599 / 600 = 399.33
    const FloatImage half = limitLongEdgeLanczos(image, 300);
    EXPECT_EQ(half.width(), 300);
    EXPECT_EQ(half.height(), 200);
    EXPECT_EQ(limitLongEdgeLanczos(image, 0).width(), 600);  // no caller passes 0: treated as no limit
}

TEST(RenderEntries, EmptySourceFailsWithThePreviewRenderText)
{
    const auto engine = std::make_unique<ConversionEngine>(true, FaceRectangleDetector{});
    const EngineResult<PreviewBitmap> preview = renderPreview(*engine, handleOf(FloatImage()), {}, std::nullopt, {}, 1).get();
    ASSERT_FALSE(preview.ok());
    EXPECT_EQ(errorDescription(*preview.error), "Preview render failed");
}

}  // namespace
}  // namespace ovelmere::editing
