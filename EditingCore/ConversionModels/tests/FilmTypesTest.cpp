/*
 * Pins down the value types behind film analysis: how numbers match detents and clamp, how enum
 * values are spelled on screen and in JSON, and how the options record is stored and read back.
 * The record keeps its raw numbers, and limits apply when an effective value is read.
 */
#include "EditingCore/ConversionModels/FilmTypes.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace ovelmere::editing;

TEST(PreSaturationDetents, FindDetentsAndClampValues)
{
    // The match has a tolerance, so an error of 1e-10 still finds the detent, while 1.1 matches
    // none.
    EXPECT_EQ(PreSaturation::detent(1.2000000001), PreSaturationDetent::strong);
    EXPECT_EQ(PreSaturation::detent(0.6), PreSaturationDetent::low);
    EXPECT_FALSE(PreSaturation::detent(1.1).has_value());
    EXPECT_EQ(PreSaturation::clampedValue(2), 1.4);
    // NaN has no nearest limit, so it becomes the neutral 1.0 rather than 0.6 or 1.4.
    EXPECT_EQ(PreSaturation::clampedValue(std::nan("")), 1.0);
    EXPECT_EQ(PreSaturation::clampedValue(0.1), 0.6);
    EXPECT_EQ(PreSaturation::value(PreSaturationDetent::gentle), 0.8);
}

TEST(FilmTypeNames, DisplayNamesAndStrictRawValues)
{
    EXPECT_EQ(displayName(FilmType::blackAndWhite), "Black & White");
    EXPECT_EQ(displayName(FilmType::automatic), "Auto");
    EXPECT_EQ(displayName(InputSource::cameraRaw), "Camera RAW");
    EXPECT_EQ(displayName(ConversionProfile::cleanLab), "Clean Lab");
    EXPECT_EQ(enumFromRawValue<FilmType>("colorNegative"), FilmType::colorNegative);
    EXPECT_FALSE(enumFromRawValue<FilmType>("colornegative").has_value());
    EXPECT_FALSE(enumFromRawValue<ConversionProfile>("Neutral").has_value());
}

TEST(AnalysisOptionsJson, FiveRequiredKeysAndAnOptionalSample)
{
    const NegativeAnalysisOptions defaults;
    const Json encoded = defaults.toJson();
    // Comparing text also fixes the key order, and shows that an unset sample is left out instead
    // of written as null.
    EXPECT_EQ(encoded.dump(),
              R"({"inputSource":"automatic","filmType":"automatic","profile":"neutral","preSaturation":1.0,)"
              R"("edgeExclusion":0.1})");
    EXPECT_EQ(NegativeAnalysisOptions::fromJson(encoded), defaults);

    NegativeAnalysisOptions sampled;
    sampled.filmBaseSample = FilmBaseSample{{0.1, 0.1, 0.2, 0.2}, 0.8, 0.6, 0.4};
    EXPECT_EQ(NegativeAnalysisOptions::fromJson(sampled.toJson()), sampled);

    Json noEdge = encoded;
    noEdge.erase("edgeExclusion");
    EXPECT_THROW(NegativeAnalysisOptions::fromJson(noEdge), JsonDecodingError);
    Json badSample = encoded;
    badSample["filmBaseSample"] = Json::parse(R"({"red": 1})");
    EXPECT_THROW(NegativeAnalysisOptions::fromJson(badSample), JsonDecodingError);  // present but malformed
    Json nullSample = encoded;
    nullSample["filmBaseSample"] = nullptr;
    // An explicit null reads as no sample, unlike the malformed object above, which throws.
    EXPECT_FALSE(NegativeAnalysisOptions::fromJson(nullSample).filmBaseSample.has_value());
}

TEST(AnalysisOptionsEffective, ClampsOnlyWhenRead)
{
    NegativeAnalysisOptions options;
    options.edgeExclusion = 0.4;
    options.preSaturation = std::nan("");
    EXPECT_EQ(options.effectiveEdgeExclusion(), 0.25);
    EXPECT_EQ(options.effectivePreSaturation(), 1.0);
    // Reading the effective value gave 0.25 but left the stored 0.4 untouched.
    EXPECT_EQ(options.edgeExclusion, 0.4);
    options.edgeExclusion = -1;
    EXPECT_EQ(options.effectiveEdgeExclusion(), 0);
    options.edgeExclusion = std::nan("");
    // NaN yields the default 0.1, not one of the limits 0 and 0.25.
    EXPECT_EQ(options.effectiveEdgeExclusion(), 0.1);
}

TEST(FilmRecordsEquality, SignedZeroesHashAlike)
{
    const FilmBaseSample a{{0, 0, 1, 1}, 0.0, 0.5, 0.5};
    // The negative zeroes sit both in the nested rectangle and in a channel, so both levels of the
    // hash are exercised.
    const FilmBaseSample b{{-0.0, 0, 1, 1}, -0.0, 0.5, 0.5};
    EXPECT_EQ(a, b);
    EXPECT_EQ(hashOf(a), hashOf(b));
    EXPECT_THROW(StoredRect::fromJson(Json::parse(R"({"x": 0, "y": 0, "width": 1})")), JsonDecodingError);
}
