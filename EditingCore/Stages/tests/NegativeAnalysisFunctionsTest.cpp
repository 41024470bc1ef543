#include "EditingCore/Stages/NegativeAnalysisFunctions.h"

#include <cmath>

#include <gtest/gtest.h>

#include "EditingCore/Image/SrgbTransfer.h"

using namespace ovelmere::editing;

namespace {

ChannelPoints points(double white, double base)
{
    return {white, base, {}};
}

FilmBaseSample sample(double r, double g, double b)
{
    return {StoredRect{0, 0, 0.1, 0.1}, r, g, b};
}

// Finds the bright square of the image it is shown and reports it as a face, bottom-left origin.
std::optional<std::vector<DetectedFace>> brightSquareDetector(const FloatImage& image)
{
    int minX = image.width(), minY = image.height(), maxX = -1, maxY = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.at(x, y).r > 0.5F) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    if (maxX < 0)
        return std::vector<DetectedFace>{};
    const double w = image.width(), h = image.height();
    const RectD box{minX / w, 1 - (maxY + 1) / h, (maxX + 1 - minX) / w, (maxY + 1 - minY) / h};
    return std::vector<DetectedFace>{{box, 0.9}};
}

}  // namespace

TEST(ChannelPoints, PercentileWalk)
{
    std::vector<int64_t> single(1024, 0);
    single[300] = 500;
    const ChannelPoints one = channelPoints(single, 500, 1024);
    EXPECT_DOUBLE_EQ(one.tWhite, 300 / 1023.0);
    EXPECT_DOUBLE_EQ(one.tBase, 1.2 * one.tWhite);  // same bin: the base is lifted to 1.2 x white
    EXPECT_FALSE(one.gammaOverride);

    std::vector<int64_t> small(1024, 0);
    small[600] = 150;  // below 200 pixels the low target is 0
    EXPECT_DOUBLE_EQ(channelPoints(small, 150, 1024).tWhite, 0.0001);

    std::vector<int64_t> spread(1024, 0);
    spread[10] = 5;     // 0.5 % of 1000
    spread[100] = 989;  // 994 so far: the high target (995) is reached only at bin 900
    spread[900] = 6;
    const ChannelPoints wide = channelPoints(spread, 1000, 1024);
    EXPECT_DOUBLE_EQ(wide.tWhite, 10 / 1023.0);
    EXPECT_DOUBLE_EQ(wide.tBase, 900 / 1023.0);

    // Counts that never reach the high target (a total larger than the histogram holds).
    const ChannelPoints shortWalk = channelPoints(spread, 5000, 1024);
    EXPECT_DOUBLE_EQ(shortWalk.tBase, 1.0);
}

TEST(RefineLuminancePoints, MovesTheBaseByAtMostAThirdOfAStop)
{
    const ChannelPoints base = points(0.1, 0.5);
    const auto accepted = refineLuminancePoints(base, sample(0.15, 0.15, 0.15));  // exactly 0.3 x base
    ASSERT_TRUE(accepted.ok());
    EXPECT_NEAR(accepted.value->tBase, 0.5 * std::exp2(-0.35), 1e-12);
    EXPECT_EQ(refineLuminancePoints(base, sample(0.1499, 0.1499, 0.1499)).error, EngineFailure{FilmBaseSampleError::tooDense});
    EXPECT_EQ(refineLuminancePoints(base, sample(std::nan(""), 0.5, 0.5)).error, EngineFailure{FilmBaseSampleError::tooDense});

    const auto brighter = refineLuminancePoints(points(0.1, 0.2), sample(0.8, 0.8, 0.8));
    EXPECT_NEAR(brighter.value->tBase, 0.2 * std::exp2(0.35), 1e-12);
    EXPECT_EQ(refineLuminancePoints(points(0.1, 0.9), sample(3.6, 3.6, 3.6)).value->tBase, 0.999999);
}

TEST(RefineChannelPoints, LimitsTheSpreadAndKeepsLuminance)
{
    const ColorChannelPoints bases{points(0.05, 0.4), points(0.05, 0.4), points(0.05, 0.4)};
    // Sample channels 2^0.35 and 2^-0.35 apart from the middle one: the spread is 0.7 stops.
    const double up = std::exp2(0.35), down = std::exp2(-0.35);
    const auto refined = refineChannelPoints(bases, sample(0.4 * up, 0.4, 0.4 * down));
    ASSERT_TRUE(refined.ok());
    const ColorChannelPoints& r = *refined.value;
    EXPECT_NEAR(luma(r.red.tBase, r.green.tBase, r.blue.tBase), 0.4, 1e-12);
    // Half strength: red and blue move about 0.175 stops (before the luminance rescale).
    EXPECT_NEAR(std::log2(r.red.tBase / r.blue.tBase), 0.35, 1e-9);
    EXPECT_EQ(r.red.tWhite, 0.05);

    EXPECT_EQ(refineChannelPoints(bases, sample(0.1, 0.1, 0.1)).error, EngineFailure{FilmBaseSampleError::tooDense});
    // Bases at 1 (a clipped scan): every candidate keeps a channel at 1.
    const ColorChannelPoints clippedBases{points(0.05, 1), points(0.05, 1), points(0.05, 1)};
    EXPECT_EQ(refineChannelPoints(clippedBases, sample(0.5, 0.5, 0.5)).error,
              EngineFailure{FilmBaseSampleError::invalidStoredSample});
}

TEST(SolveChannelGamma, KeepsGammaAtRatioOneAndGuardsTheRange)
{
    for (double g : {0.4, 0.6, 1.0})
        for (double v : {0.05, 0.5, 0.9})
            EXPECT_NEAR(solveChannelGamma(g, v, 1.0), g, 1e-12) << g << " " << v;
    EXPECT_EQ(solveChannelGamma(0.6, 0.999, 1.2), 0.6);
    // A higher wanted print value needs a lower gamma.
    EXPECT_LT(solveChannelGamma(0.6, 0.5, 1.2), 0.6);
    // Ratios beyond 1.4 act as 1.4.
    EXPECT_EQ(solveChannelGamma(0.6, 0.5, 3.0), solveChannelGamma(0.6, 0.5, 1.4));
    // A tiny wanted value uses the fixed floor log and clamps.
    EXPECT_EQ(solveChannelGamma(0.6, 0.01, 0.7), std::clamp(std::log(0.1376) / std::log(std::pow(0.88 * 0.01 + 0.12, 1 / 0.6)), 0.35, 1.1));
}

TEST(DetectFaceRectangles, MapsEveryOrientationBackAndKeepsTheFirst)
{
    FloatImage image(40, 20, {0, 0, 0, 1});
    for (int y = 3; y < 7; ++y)
        for (int x = 5; x < 9; ++x)
            image.set(x, y, {1, 1, 1, 1});
    // Each orientation alone maps the face back to the same source rectangle.
    for (int only = 0; only < 4; ++only) {
        SCOPED_TRACE(only);
        int call = 0;
        const auto faces = detectFaceRectangles(image, [&](const FloatImage& view) -> std::optional<std::vector<DetectedFace>> {
            if (call++ != only)
                return std::nullopt;  // a failed detection contributes nothing
            return brightSquareDetector(view);
        });
        ASSERT_EQ(faces.size(), 1U);
        EXPECT_NEAR(faces[0].x, 5, 1e-9);
        EXPECT_NEAR(faces[0].y, 3, 1e-9);
        EXPECT_NEAR(faces[0].width, 4, 1e-9);
        EXPECT_NEAR(faces[0].height, 4, 1e-9);
    }
    EXPECT_EQ(detectFaceRectangles(image, brightSquareDetector).size(), 1U);

    // Low confidence is dropped; no detector finds nothing.
    const auto unsure = detectFaceRectangles(image, [](const FloatImage& view) {
        auto faces = brightSquareDetector(view);
        faces->front().confidence = 0.5;
        return faces;
    });
    EXPECT_TRUE(unsure.empty());
    EXPECT_TRUE(detectFaceRectangles(image, {}).empty());
}
