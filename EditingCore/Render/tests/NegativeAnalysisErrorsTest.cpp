/*
 * Runs film-base sampling and negative analysis through a real ConversionEngine and checks both
 * the failures and the accepted results. Synthetic scans go in as image handles, each entry
 * returns a future, and get() waits for its EngineResult. A failed result is checked through its
 * error value, its editor text or both; a good one through its measured fields. Each test builds
 * its own engine, so nothing carries over between tests.
 */
#include <gtest/gtest.h>

#include "EditingCore/Engine/RenderEntries.h"
#include "EditingCore/Render/testing/RenderFixtures.h"
#include "EditingCore/Stages/EngineErrors.h"

namespace ovelmere::editing {
namespace {

using testing::flatImage;
using testing::handleOf;

// Clear orange film base with `clippedFraction` of its pixels blown to white.
FloatImage filmBase(int size, double clippedFraction)
{
    // Pixels are blown row by row from the top left: a fraction of 0.06 at size 200 whitens about
    // 2400 pixels, the first 12 rows.
    FloatImage image = flatImage(size, size, 0.8f, 0.45f, 0.25f);
    const auto clippedPixels = static_cast<int>(clippedFraction * size * size);
    for (int i = 0; i < clippedPixels; ++i)
        image.set(i % size, i / size, Rgba{1, 1, 1, 1});
    return image;
}

// Every film-base failure reaches the editor with its own text, from the engine's entries.
TEST(FilmBaseSampling, EachFailureCarriesItsText)
{
    const auto engine = std::make_unique<ConversionEngine>(true, FaceRectangleDetector{});
    // Red climbs from 0.2 at the left edge to 0.8 at the right while green and blue stay constant,
    // so unevenness is the one thing wrong with this scan.
    FloatImage uneven(200, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            uneven.set(x, y, Rgba{0.2f + 0.6f * x / 199, 0.45f, 0.25f, 1});
    struct Case {
        const char* name;
        FloatImage scan;
        RectD rect;
        FilmBaseSampleError error;
        std::string_view text;
    };
    // The first scan has a usable colour; its rectangle spans -0.1 to 0.05, and the part inside a
    // 100 pixel frame is 5 pixels wide.
    const std::vector<Case> cases{
        {"5 x 5 pixels after clipping to the frame", flatImage(100, 100, 0.8f, 0.45f, 0.25f), RectD{-0.1, -0.1, 0.15, 0.15},
         FilmBaseSampleError::rectangleTooSmall, "Drag over a larger patch of clear, unexposed film."},
        {"6 % blown pixels", filmBase(200, 0.06), RectD{0, 0, 1, 1}, FilmBaseSampleError::clipped,
         "That patch contains clipped black or white pixels. Choose film stock, not the light table or frame edge."},
        {"picture detail", uneven, RectD{0, 0, 1, 1}, FilmBaseSampleError::uneven,
         "That patch varies too much to be film base. Choose a clean, even area without picture detail, dust, or a frame edge."},
        {"dense content", flatImage(200, 200, 0.05f, 0.03f, 0.02f), RectD{0, 0, 1, 1}, FilmBaseSampleError::tooDense,
         "That patch looks like picture content rather than clear film. Choose an unexposed film border."},
    };
    for (const Case& c : cases) {
        const EngineResult<FilmBaseSample> result = engine->sampleFilmBase(handleOf(c.scan), c.rect).get();
        ASSERT_FALSE(result.ok()) << c.name;
        // std::get throws if the error belongs to another family, so this checks the kind of error
        // as well as its value.
        EXPECT_EQ(std::get<FilmBaseSampleError>(*result.error), c.error) << c.name;
        EXPECT_EQ(errorDescription(*result.error), c.text) << c.name;
    }
}

TEST(FilmBaseSampling, UsablePatchesGiveTheirMedianBase)
{
    const auto engine = std::make_unique<ConversionEngine>(true, FaceRectangleDetector{});
    const EngineResult<FilmBaseSample> clipped = engine->sampleFilmBase(handleOf(flatImage(1000, 1000, 0.8f, 0.45f, 0.25f)),
                                                                          RectD{-0.1, -0.1, 0.15, 0.15}).get();
    ASSERT_TRUE(clipped.ok());  // 50 x 50 pixels once clipped to the frame
    EXPECT_EQ(clipped.value->normalizedRect.x, 0);
    // -0.1 + 0.15 is not exactly 0.05 in doubles, hence a tolerance here and an exact comparison
    // for the clamped x.
    EXPECT_NEAR(clipped.value->normalizedRect.width, 0.05, 1e-12);
    EXPECT_NEAR(clipped.value->red, 0.8, 1e-3);
    // 4 % blown pixels pass where 6 % fail above, so the accepted share of clipping ends between
    // the two.
    EXPECT_TRUE(engine->sampleFilmBase(handleOf(filmBase(200, 0.04)), RectD{0, 0, 1, 1}).get().ok());
}

TEST(NegativeAnalysis, StoredSampleThatCannotBeUsedFailsTheAnalysis)
{
    const auto engine = std::make_unique<ConversionEngine>(true, FaceRectangleDetector{});
    const ImageHandle scan = handleOf(testing::negativeOf(testing::makeTestPositive(240, 160), {0.86, 0.56, 0.34}, 1.7));
    // Both ends of the 0 to 1 range are refused for red; green and blue stay the same in both
    // rounds.
    for (double red : {1.0, 0.0}) {
        NegativeAnalysisOptions options;
        options.filmBaseSample = FilmBaseSample{StoredRect{0, 0, 0.1, 0.1}, red, 0.5, 0.3};
        const EngineResult<NegativeAutoAnalysis> analysis = engine->analyzeNegative(scan, options).get();
        ASSERT_FALSE(analysis.ok());
        EXPECT_EQ(errorDescription(*analysis.error), "The stored film-base sample is invalid. Clear it and pick the film base again.");
    }
    NegativeAnalysisOptions asBlackAndWhite;
    asBlackAndWhite.filmType = FilmType::blackAndWhite;
    const EngineResult<NegativeAutoAnalysis> analysis = engine->analyzeNegative(scan, asBlackAndWhite).get();
    ASSERT_TRUE(analysis.ok());
    EXPECT_EQ(analysis.value->detectedFilmType, FilmType::colorNegative);  // the detected type, whatever was asked
    // Analysed as black and white, the red channel gets no gamma of its own, even though the scan
    // is detected as colour.
    EXPECT_FALSE(analysis.value->red.gammaOverride);
    const EngineResult<NegativeAutoAnalysis> empty = engine->analyzeNegative(handleOf(FloatImage()), {}).get();
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(errorDescription(*empty.error), "Scan analysis failed");
}

}  // namespace
}  // namespace ovelmere::editing
