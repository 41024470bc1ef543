/*
 * Checks the lookup tables that carry a negative into a positive domain for sharpening and back,
 * and the image operations built on them. Expected entries are recomputed here from the density
 * and exponent formulas, so a changed constant in the tables shows up as a differing entry. The
 * last test runs the whole path: map the negative, change the positive, then composite the change
 * back into the negative.
 */
#include "EditingCore/ModelPasses/SharpenDomain.h"

#include <cmath>

#include <gtest/gtest.h>

namespace ovelmere::editing::SharpenDomain {
namespace {

NegativeAutoAnalysis analysisWith(ChannelPoints luminance, ChannelPoints colour)
{
    NegativeAutoAnalysis analysis;
    analysis.luminance = luminance;
    analysis.red = analysis.green = analysis.blue = colour;
    // Green gets its own base, so a table taken from the wrong channel can be noticed even when
    // one set of points is passed for all colours.
    analysis.green.tBase = colour.tBase * 0.9;
    return analysis;
}

// Clamps to 0..1 and rounds to a 16-bit code; 0.5 becomes 32768.
std::uint16_t entry(double value) { return value <= 0 ? 0 : std::uint16_t(std::llround(std::min(value, 1.0) * 65535)); }

TEST(SharpenDomain, BlackAndWhiteTakesTheLuminanceForEveryChannel)
{
    const NegativeAutoAnalysis analysis = analysisWith({0.05, 0.8, std::nullopt}, {0.1, 0.9, std::nullopt});
    const LUTSet mono = forwardLUTs(analysis, FilmType::blackAndWhite);
    EXPECT_EQ(mono[0], mono[1]);
    EXPECT_EQ(mono[1], mono[2]);
    EXPECT_EQ(channelPoints(analysis, FilmType::blackAndWhite)[1], analysis.luminance);
    const LUTSet colour = forwardLUTs(analysis, FilmType::colorNegative);
    EXPECT_NE(colour[0], colour[1]);
    // The automatic film type keeps separate channels, as colour negative does.
    EXPECT_EQ(channelPoints(analysis, FilmType::automatic)[1], analysis.green);
    // One entry for each 16-bit code, so a code can index a table without a range check.
    for (const LUTSet& tables : {mono, colour, inverseLUTs(analysis, FilmType::colorNegative)})
        for (const auto& table : tables)
            EXPECT_EQ(table.size(), 65536u);
}

TEST(SharpenDomain, TablesFollowTheDensityAndExponentRules)
{
    // tWhite above tBase: the density range is 0.05.
    const ChannelPoints flat{0.9, 0.5, std::nullopt};
    const LUTSet forward = linearForwardLUTs(analysisWith(flat, flat), FilmType::blackAndWhite);
    // Code 30000 is a transmission of about 0.458. Its density below the base of 0.5 is about
    // 0.038, which over the range of 0.05 gives n of about 0.77 and a table value of about 0.83.
    const double n = std::clamp(std::log10(0.5 / (30000.0 / 65535)) / 0.05, 0.0, 1.0);
    EXPECT_EQ(forward[0][30000], entry((std::pow(n, 0.6) - 0.12) / 0.88));
    // Linear forward 65535 is 0 when the base is at most 1.
    EXPECT_EQ(forward[0][65535], 0);

    // A gamma of 0.5: the encoded inverse uses the exponent 2, the linear one 5 / 3 still.
    const ChannelPoints curved{0.05, 0.8, 0.5};
    const NegativeAutoAnalysis analysis = analysisWith(curved, curved);
    const double range = std::log10(0.8 / 0.05);
    const auto transmission = [&](double exponent) {
        // This undoes the forward steps in reverse order: the 0.88 and 0.12 scaling, then the
        // exponent, then the density. For code 20000 the exponent 5 / 3 gives about 0.45 and the
        // exponent 2 about 0.53.
        return 0.8 * std::pow(10.0, -range * std::clamp(std::pow(20000.0 / 65535 * 0.88 + 0.12, exponent), 0.0, 1.0));
    };
    const double linear = transmission(1.6666666666666667);
    EXPECT_EQ(linearInverseLUTs(analysis, FilmType::blackAndWhite)[0][20000], entry(linear));
    const double t = transmission(2.0);
    // The standard sRGB encoding, with its straight segment near black.
    const double encoded = t <= 0.0031308 ? 12.92 * t : 1.055 * std::pow(t, 1 / 2.4) - 0.055;
    EXPECT_EQ(inverseLUTs(analysis, FilmType::blackAndWhite)[0][20000], entry(encoded));
}

TEST(SharpenDomain, TheImageOperationsMapANegativeAndPutBackOnlyAChange)
{
    const ChannelPoints points{0.05, 0.9, std::nullopt};
    const NegativeAutoAnalysis analysis = analysisWith(points, points);
    const auto negative = std::make_shared<FloatImage>(4, 3, Rgba{0.3f, 0.2f, 0.1f, 1});
    // This value lies between two 16-bit codes, so a trip through the tables would alter it. It
    // shows that composited leaves unchanged pixels alone instead of converting them back.
    negative->pixel(1, 1)[0] = 0.123456f;

    const ModelPassResult<ImageHandle> positive = mapped(negative, analysis, FilmType::colorNegative).get();
    ASSERT_TRUE(positive.ok());
    const LUTSet forward = linearForwardLUTs(analysis, FilmType::colorNegative);
    EXPECT_NEAR((*positive.value)->pixel(0, 0)[0], forward[0][std::size_t(std::lround(0.3 * 65535))] / 65535.0f, 1e-6);
    EXPECT_EQ((*positive.value)->pixel(0, 0)[3], 1.0f);
    ASSERT_TRUE(encodedMapped(negative, analysis, FilmType::colorNegative).get().ok());

    // One pixel of the processed positive is brighter: only it moves, every other float stays as it was.
    auto processed = std::make_shared<FloatImage>(**positive.value);
    processed->pixel(2, 1)[1] = std::min(1.0f, processed->pixel(2, 1)[1] + 0.2f);
    const ModelPassResult<ImageHandle> back = composited(negative, processed, *positive.value, analysis, FilmType::colorNegative).get();
    ASSERT_TRUE(back.ok());
    const ImageHandle result = *back.value;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 4; ++c) {
                const bool moved = x == 2 && y == 1 && c == 1;
                EXPECT_TRUE(moved || result->pixel(x, y)[c] == negative->pixel(x, y)[c]) << x << "," << y << "," << c;
            }
    EXPECT_LT(result->pixel(2, 1)[1], 0.2f);  // a brighter positive is a denser negative

    // A width of 3 against 4 must be refused through the result's failure, not by an exception.
    auto narrow = std::make_shared<FloatImage>(3, 3, Rgba{0.5f, 0.5f, 0.5f, 1});
    const ModelPassResult<ImageHandle> refused = composited(negative, narrow, *positive.value, analysis, FilmType::colorNegative).get();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure->message, "Sharpen domain buffers could not be created");
}

}  // namespace
}  // namespace ovelmere::editing::SharpenDomain
