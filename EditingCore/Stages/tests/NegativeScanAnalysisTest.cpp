#include "EditingCore/Stages/NegativeScanAnalysis.h"

#include <algorithm>

#include <cmath>

#include <gtest/gtest.h>

#include "EditingCore/Image/SrgbTransfer.h"
#include "EditingCore/Stages/NegativeConversionStages.h"

using namespace ovelmere::editing;

namespace {

// A synthetic negative: scene values ramp over the frame; each channel transmits
// base x 10^(-density x value^contrast). The log-density conversion normalises each channel's
// range, so only unequal contrasts leave a colour cast in the mid-tones.
FloatImage negative(std::array<float, 3> base, std::array<float, 3> density, std::array<float, 3> contrast = {1, 1, 1},
                    int width = 96, int height = 64)
{
    FloatImage scan(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float v = 0.05F + 0.9F * static_cast<float>(x + y * width) / static_cast<float>(width * height);
            float t[3];
            for (int c = 0; c < 3; ++c) {
                const auto k = static_cast<std::size_t>(c);
                t[c] = base[k] * std::pow(10.0F, -density[k] * std::pow(v, contrast[k]));
            }
            scan.set(x, y, {t[0], t[1], t[2], 1});
        }
    return scan;
}

FloatImage orangeNegative()
{
    return negative({0.85F, 0.55F, 0.35F}, {1.0F, 1.15F, 1.4F}, {1.0F, 1.25F, 0.8F});
}

}  // namespace

TEST(AnalyzeNegativeScan, DetectsColourAndBlackAndWhiteFilm)
{
    const auto colour = analyzeNegativeScan(orangeNegative(), NegativeAnalysisOptions());
    ASSERT_TRUE(colour.ok());
    EXPECT_EQ(colour.value->detectedFilmType, FilmType::colorNegative);
    EXPECT_GT(colour.value->red.tBase, colour.value->blue.tBase);
    EXPECT_LT(colour.value->red.tWhite, colour.value->red.tBase);
    EXPECT_FALSE(colour.value->luminance.gammaOverride);

    const auto grey = analyzeNegativeScan(negative({0.7F, 0.7F, 0.7F}, {1.2F, 1.2F, 1.2F}), NegativeAnalysisOptions());
    ASSERT_TRUE(grey.ok());
    EXPECT_EQ(grey.value->detectedFilmType, FilmType::blackAndWhite);
    EXPECT_FALSE(grey.value->red.gammaOverride);

    EXPECT_EQ(analyzeNegativeScan(FloatImage(), NegativeAnalysisOptions()).error, EngineFailure{EngineError::analysisFailed});
}

TEST(AnalyzeNegativeScan, SolvesGammasOnlyForColourFilmOutsideTheTechnicalProfile)
{
    const auto automatic = analyzeNegativeScan(orangeNegative(), NegativeAnalysisOptions());
    ASSERT_TRUE(automatic.ok());
    ASSERT_TRUE(automatic.value->red.gammaOverride);
    for (const auto& gamma : {automatic.value->red.gammaOverride, automatic.value->green.gammaOverride, automatic.value->blue.gammaOverride}) {
        EXPECT_GE(*gamma, 0.35);
        EXPECT_LE(*gamma, 1.1);
    }

    NegativeAnalysisOptions options;
    options.filmType = FilmType::blackAndWhite;
    const auto asBlackAndWhite = analyzeNegativeScan(orangeNegative(), options);
    EXPECT_EQ(asBlackAndWhite.value->detectedFilmType, FilmType::colorNegative);
    EXPECT_FALSE(asBlackAndWhite.value->red.gammaOverride);

    options = NegativeAnalysisOptions();
    options.profile = ConversionProfile::technical;
    EXPECT_FALSE(analyzeNegativeScan(orangeNegative(), options).value->blue.gammaOverride);
}

TEST(AnalyzeNegativeScan, EdgeExclusionIsClamped)
{
    // A frame of clear film around the picture makes the exclusion matter.
    FloatImage framed = orangeNegative();
    for (int y = 0; y < framed.height(); ++y)
        for (int x = 0; x < framed.width(); ++x)
            if (x < 20 || y < 14 || x >= framed.width() - 20 || y >= framed.height() - 14)
                framed.set(x, y, {0.85F, 0.55F, 0.35F, 1});
    auto analyse = [&](double exclusion) {
        NegativeAnalysisOptions options;
        options.edgeExclusion = exclusion;
        return *analyzeNegativeScan(framed, options).value;
    };
    EXPECT_EQ(analyse(0.4), analyse(0.25));
    EXPECT_EQ(analyse(-1), analyse(0));
    EXPECT_EQ(analyse(std::nan("")), analyse(0.1));
    EXPECT_NE(analyse(0), analyse(0.25));
}

TEST(SolveNegativeGammas, NeedsMidGreyContentAndStopsWhenConverged)
{
    // Only film base and dense highlights: no print values between 0.2 and 0.8.
    FloatImage twoTone(64, 64, {0.85F, 0.55F, 0.35F, 1});
    for (int y = 0; y < 64; ++y)
        for (int x = 32; x < 64; ++x)
            twoTone.set(x, y, {0.0085F, 0.0055F, 0.0035F, 1});
    const ChannelPoints red{0.0085, 0.85, {}}, green{0.0055, 0.55, {}}, blue{0.0035, 0.35, {}};
    EXPECT_FALSE(solveNegativeGammas(twoTone, red, green, blue, 0.1, 1));

    // A neutral negative converges on the first pass: the face search (pass 2) never runs.
    const FloatImage neutral = negative({0.85F, 0.55F, 0.35F}, {1.2F, 1.2F, 1.2F});
    const auto analysis = analyzeNegativeScan(neutral, NegativeAnalysisOptions());
    int searches = 0;
    const auto gammas = solveNegativeGammas(neutral, analysis.value->red, analysis.value->green, analysis.value->blue, 0.1, 1,
                                            [&](const FloatImage&) {
                                                ++searches;
                                                return std::optional<std::vector<DetectedFace>>(std::vector<DetectedFace>{});
                                            });
    EXPECT_FALSE(gammas);
    EXPECT_EQ(searches, 0);

    // A cast takes more passes; faces are searched once, in four orientations.
    const auto cast = analyzeNegativeScan(orangeNegative(), NegativeAnalysisOptions());
    searches = 0;
    EXPECT_TRUE(solveNegativeGammas(orangeNegative(), cast.value->red, cast.value->green, cast.value->blue, 0.1, 1,
                                    [&](const FloatImage&) {
                                        ++searches;
                                        return std::optional<std::vector<DetectedFace>>(std::vector<DetectedFace>{});
                                    }));
    EXPECT_EQ(searches, 4);
}

TEST(AnalyzeNegativeScan, StoredFilmBaseSample)
{
    NegativeAnalysisOptions options;
    const StoredRect rect{0.1, 0.1, 0.1, 0.1};
    for (const FilmBaseSample& bad : {FilmBaseSample{rect, std::nan(""), 0.5, 0.3}, FilmBaseSample{rect, 1.0, 0.5, 0.3},
                                      FilmBaseSample{rect, 0.8, 0.0, 0.3}, FilmBaseSample{StoredRect{0.1, 0.1, 0, 0.1}, 0.8, 0.5, 0.3}}) {
        options.filmBaseSample = bad;
        EXPECT_EQ(analyzeNegativeScan(orangeNegative(), options).error, EngineFailure{FilmBaseSampleError::invalidStoredSample});
    }
    options.filmBaseSample = FilmBaseSample{rect, 0.0001, 0.0001, 0.0001};
    EXPECT_EQ(analyzeNegativeScan(orangeNegative(), options).error, EngineFailure{FilmBaseSampleError::tooDense});

    options.filmBaseSample = FilmBaseSample{rect, 0.8, 0.56, 0.36};
    const auto refined = analyzeNegativeScan(orangeNegative(), options);
    ASSERT_TRUE(refined.ok());
    EXPECT_EQ(refined.value->detectedFilmType, FilmType::colorNegative);
    const auto plain = analyzeNegativeScan(orangeNegative(), NegativeAnalysisOptions());
    EXPECT_NE(refined.value->red.tBase, plain.value->red.tBase);
    EXPECT_EQ(refined.value->red.tWhite, plain.value->red.tWhite);

    // A neutral sample on a grey scan refines the luminance base only.
    options.filmBaseSample = FilmBaseSample{rect, 0.6, 0.6, 0.6};
    const auto grey = analyzeNegativeScan(negative({0.7F, 0.7F, 0.7F}, {1.2F, 1.2F, 1.2F}), options);
    ASSERT_TRUE(grey.ok());
    EXPECT_EQ(grey.value->detectedFilmType, FilmType::blackAndWhite);
    EXPECT_NEAR(grey.value->luminance.tBase, 0.6, 0.02);
}

TEST(AnalyzeNegativeScan, SolvedGammasNeutraliseTheMidTones)
{
    const FloatImage scan = orangeNegative();
    const NegativeAutoAnalysis solved = *analyzeNegativeScan(scan, NegativeAnalysisOptions()).value;
    NegativeAutoAnalysis plain = solved;
    plain.red.gammaOverride.reset();
    plain.green.gammaOverride.reset();
    plain.blue.gammaOverride.reset();
    // Mean red/blue imbalance (in stops) over the mid-tone rows of the converted positive.
    auto imbalance = [&](const NegativeAutoAnalysis& analysis) {
        const FloatImage positive = negativeConversionChain(scan, NegativeConversionRecipe(), analysis);
        double total = 0;
        int count = 0;
        for (int y = 24; y < 40; ++y)
            for (int x = 0; x < positive.width(); ++x) {
                const Rgba p = positive.at(x, y);
                total += std::abs(std::log2(std::max(p.r, 1e-4F) / std::max(p.b, 1e-4F)));
                ++count;
            }
        return total / count;
    };
    EXPECT_LT(imbalance(solved), 0.7 * imbalance(plain));
}

TEST(SolveNegativeGammas, SkinPriorFromFacesFoundOnThePrint)
{
    const FloatImage scan = orangeNegative();
    const NegativeAutoAnalysis points = *analyzeNegativeScan(scan, NegativeAnalysisOptions(), {}).value;
    // Reports one face, given as a box normalised to the upright view, and nothing when turned.
    auto faceAt = [](RectD box) {
        return [box, call = 0](const FloatImage&) mutable -> std::optional<std::vector<DetectedFace>> {
            if (call++ % 4 != 0)
                return std::vector<DetectedFace>{};
            return std::vector<DetectedFace>{{box, 0.9}};
        };
    };
    const auto solve = [&](const FaceRectangleDetector& detector) {
        return solveNegativeGammas(scan, points.red, points.green, points.blue, 0.1, 1, detector);
    };
    const auto withoutFaces = solve({});
    ASSERT_TRUE(withoutFaces);
    const auto withFace = solve(faceAt({0, 0, 1, 1}));
    ASSERT_TRUE(withFace);
    EXPECT_NE((*withFace)[0], (*withoutFaces)[0]);
    // A face too small to keep a pixel after the 22 % inset changes nothing.
    const auto tinyFace = solve(faceAt({0.5, 0.5, 1.0 / 96, 1.0 / 64}));  // one pixel of the 96 x 64 copy
    ASSERT_TRUE(tinyFace);
    EXPECT_EQ(*tinyFace, *withoutFaces);
}

TEST(SolveNegativeGammas, TheSkinPriorAveragesTheMiddlePairOfAnEvenCount)
{
    // A 24 x 24 print; the 21-pixel face box shrinks by 4.62 a side to columns and rows 4..15:
    // 144 skin pixels, half with red 0.5 and half 0.6 over green 0.4. The red median is the mean
    // of the middle pair, 0.55, so the ratio is 1.375 (the upper element would give 1.5).
    const int width = 24, height = 24;
    std::vector<double> print(static_cast<std::size_t>(width * height * 3), 0.0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double* p = print.data() + 3 * (y * width + x);
            p[0] = x < 10 ? 0.5 : 0.6;
            p[1] = 0.4;
            p[2] = 0.35;
        }
    const std::vector<RectD> faces{{0, 0, 21, 21}};
    EXPECT_NEAR(skinPriorCorrection(print, width, height, faces), 0.5 * std::log(std::sqrt(1.36 / (0.55 / 0.4))), 1e-12);

    // One pixel left after the inset: fewer than 40 skin pixels, no shift.
    EXPECT_EQ(skinPriorCorrection(print, width, height, {{4, 4, 2, 2}}), 0);
}
