/*
 * Checks how numeric filter values are shown and how typed text is read back into them. The two
 * directions use different units for some fields, since shares are held as fractions but shown and
 * typed as percentages. Values that cannot be shown give a dash, and text that cannot be read
 * gives nullopt, so neither direction passes a wrong number on.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/query/FilterSegment.h"
#include "app/query/NumericFieldText.h"

using namespace ovelmere;

TEST(NumericFieldText, ValueTexts)
{
    struct Case {
        NumericField field;
        double value;
        const char* text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // An exposure is shown as a fraction when it is one over a whole number: 0.004 is 1/250, but
    // 1/0.3 is about 3.33, so 0.3 stays "0.3s". Durations are rounded before they are split, so
    // 59.6 becomes 60 and reads "1:00", never "0:60"; 3723 is 3600 + 2 * 60 + 3, or "1:02:03".
    // Frame rates keep at most two decimals, so 30.004 reads "30 fps".
    const Case cases[] = {
        {NumericField::shutterSpeed, 0.004, "1/250"},   {NumericField::shutterSpeed, 0.3, "0.3s"},
        {NumericField::shutterSpeed, 2, "2s"},          {NumericField::shutterSpeed, 1.0 / 3, "1/3"},
        {NumericField::aperture, 2.8, "f/2.8"},         {NumericField::focalLength, 50, "50 mm"},
        {NumericField::iso, 12800, "12800"},            {NumericField::iso, 2'500'000, "2.5e+06"},
        {NumericField::iso, nan, "—"},                  {NumericField::faceQualityMin, 0.456, "45.6%"},
        {NumericField::faceQualityMin, 0.45, "45%"},    {NumericField::negativeConfidence, 0.875, "87.5"},
        {NumericField::negativeConfidence, 0.87, "87"}, {NumericField::duration, 59.6, "1:00"},
        {NumericField::duration, 3723, "1:02:03"},      {NumericField::duration, -1, "—"},
        {NumericField::frameRate, 29.97, "29.97 fps"},  {NumericField::frameRate, 30.004, "30 fps"},
        {NumericField::eyesOpenCount, 2.4, "2"},        {NumericField::focusQuality, 1e300, "—"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(valueText(c.field, c.value).toStdString(), c.text) << rawValue(c.field) << " " << c.value;
}

TEST(NumericFieldText, ParsesWhatTheUserTyped)
{
    struct Case {
        NumericField field;
        const char* text;
        std::optional<double> value;
    };
    const std::optional<double> none;
    // For shares the size of the number decides: "45" is a percentage and gives 0.45, while "0.45"
    // and "1" are taken as fractions. A percent sign settles it, so "1%" is 0.01. Counts and focus
    // quality must be whole and within their limits. The comma in "1,5" is refused instead of
    // being guessed at.
    const Case cases[] = {
        {NumericField::aperture, "F/2.8", 2.8},       {NumericField::aperture, "f2.8", 2.8},
        {NumericField::aperture, " 2.8\t", 2.8},      {NumericField::shutterSpeed, "1/250", 0.004},
        {NumericField::shutterSpeed, "1/0", none},    {NumericField::shutterSpeed, "0.5s", 0.5},
        {NumericField::shutterSpeed, "1/2/3", none},  {NumericField::shutterSpeed, "1 / 4", 0.25},
        {NumericField::faceQualityBest, "45", 0.45},  {NumericField::faceQualityBest, "45%", 0.45},
        {NumericField::faceQualityBest, "0.45", 0.45}, {NumericField::faceQualityBest, "1", 1.0},
        {NumericField::faceQualityBest, "1%", 0.01},  {NumericField::faceQualityBest, "150", none},
        {NumericField::negativeConfidence, "87", 0.87}, {NumericField::negativeConfidence, "120", none},
        {NumericField::focusQuality, "7", 7.0},       {NumericField::focusQuality, "7.5", none},
        {NumericField::focusQuality, "11", none},     {NumericField::eyesOpenCount, "0", 0.0},
        {NumericField::eyesOpenCount, "10001", none}, {NumericField::eyesOpenCount, "2.5", none},
        {NumericField::duration, "1:30", 90.0},       {NumericField::duration, "1:02:03", 3723.0},
        {NumericField::duration, "90s", 90.0},        {NumericField::duration, "1:2:3:4", none},
        {NumericField::iso, "0", none},               {NumericField::iso, "-100", none},
        {NumericField::iso, "", none},                {NumericField::iso, "   ", none},
        {NumericField::iso, "1e3", 1000.0},           {NumericField::iso, "inf", none},
        {NumericField::iso, "1,5", none},             {NumericField::focalLength, "35 MM", 35.0},
        {NumericField::frameRate, "29.97fps", 29.97},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.field)) + " \"" + c.text + "\"");
        const std::optional<double> parsed = parseValue(c.field, QString::fromUtf8(c.text));
        // Stops before the dereference below when only one side has a value.
        ASSERT_EQ(parsed.has_value(), c.value.has_value());
        if (parsed) {
            // Parsed values come from divisions such as 1/250, so a difference in the last bits is
            // allowed.
            EXPECT_DOUBLE_EQ(*parsed, *c.value);
        }
    }
}

TEST(NumericFieldText, TitlesAndKeysOfEveryField)
{
    // A field added to the enum's options fails here until this count is raised.
    EXPECT_EQ(allOptions<NumericField>().size(), 13u);
    EXPECT_EQ(menuTitle(NumericField::shutterSpeed), QStringLiteral("Shutter Speed"));
    EXPECT_EQ(sentenceTitle(NumericField::shutterSpeed), QStringLiteral("Shutter speed"));
    // Keys do not always follow the field's name: focusQuality is stored under focus_score, and
    // the frame rate kind has no underscore inside "framerate".
    EXPECT_EQ(columnKey(NumericField::focusQuality), QStringLiteral("focus_score"));
    EXPECT_EQ(predicateKind(NumericField::frameRate), QStringLiteral("framerate_num"));
    EXPECT_EQ(columnKey(NumericField::duration), QStringLiteral("duration_seconds"));
    EXPECT_TRUE(isCount(NumericField::blinkRiskCount));
    EXPECT_FALSE(isCount(NumericField::iso));
}
