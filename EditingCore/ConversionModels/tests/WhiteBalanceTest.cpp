/*
 * Holds the white balance value types to their outward contract: the exact sentence for each
 * listed error, the JSON shape, and equality with its matching hash. The JSON tests decode from
 * text and also round-trip through a Json value, comparing whole structs, so a member dropped on
 * either side shows up as inequality.
 */
#include "EditingCore/ConversionModels/WhiteBalance.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

using namespace ovelmere::editing;

TEST(WhiteBalanceErrorTexts, AreTheFixedSentences)
{
    struct Case {
        WhiteBalanceError error;
        const char* text;
    };
    const Case cases[] = {
        {WhiteBalanceError::insufficientSupport, "Not enough valid pixels. Pick farther inside the image."},
        {WhiteBalanceError::tooDark, "That area is too dark for a stable white balance."},
        {WhiteBalanceError::clipped, "That area contains clipped highlights. Pick a detailed gray or white."},
        {WhiteBalanceError::tooSaturated, "That area is too colorful. Pick a neutral gray or white."},
        {WhiteBalanceError::nonFinite, "That sample could not be measured reliably."},
        {WhiteBalanceError::nonConvergent,
         "That area cannot be neutralized within the available Temperature and Tint range."},
        {WhiteBalanceError::noReliableAutomaticEvidence, "No reliable neutral area was found in this image."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorDescription(c.error), c.text);
}

TEST(WhiteBalanceJson, SolutionDecodesMemberWiseAndRefusesUnknownStatus)
{
    const char* text =
        R"({"temperature": 0, "tint": 0, "beforeNeutralError": 1, "afterNeutralError": 1, "iterations": 3,)"
        R"( "status": "converged"})";
    const WhiteBalanceSolution solution = WhiteBalanceSolution::fromJson(Json::parse(text));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(solution, (WhiteBalanceSolution{0, 0, 1, 1, 3, WhiteBalanceSolveStatus::converged}));

    std::string capitalised = text;
    // Changes one letter, so the text stays valid JSON and "Converged" can fail only on the case
    // of the status.
    capitalised.replace(capitalised.find("converged"), 1, "C");
    EXPECT_THROW(WhiteBalanceSolution::fromJson(Json::parse(capitalised)), JsonDecodingError);
    // Absent members must raise an error; they are not filled in with defaults.
    EXPECT_THROW(WhiteBalanceSolution::fromJson(Json::parse(R"({"temperature": 0})")), JsonDecodingError);
}

TEST(WhiteBalanceJson, AutomaticResultRoundTrips)
{
    const WhiteBalancePatchMeasurement measurement{0.25, 0.75, 9, 253, 240, 230, 3, 0.0125, 0.18, 2.5,
                                                   {0.2, 0.18, 0.15}, 2.5};
    const AutomaticWhiteBalanceResult result{
        measurement, {12.5, -4.25, 9.5, 1.25, 17, WhiteBalanceSolveStatus::boundaryRejected}};
    const Json encoded = result.toJson();
    EXPECT_EQ(AutomaticWhiteBalanceResult::fromJson(encoded), result);
    // The twelve initialisers above map to twelve JSON members, with the three rgb numbers nested
    // under one of them.
    EXPECT_EQ(encoded["measurement"].size(), 12u);
    EXPECT_EQ(encoded["solution"]["status"], "boundaryRejected");
}

TEST(WhiteBalanceEquality, SignedZeroAndNaN)
{
    WhiteBalancePatchMeasurement a;
    WhiteBalancePatchMeasurement b;
    // -0.0 equals 0.0 but has a different sign bit, so a hash taken from the raw bits would give
    // equal values different hashes.
    b.clippedFraction = -0.0;
    EXPECT_EQ(a, b);
    EXPECT_EQ(hashOf(a), hashOf(b));
    b.rgb.green = std::nan("");
    // NaN is unequal to itself, so one NaN channel makes the whole measurement unequal even to
    // itself.
    EXPECT_NE(b, b);
}
