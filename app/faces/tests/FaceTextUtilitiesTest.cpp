/*
 * Tests three small time helpers: parsing catalogue timestamps into seconds since 1970, wording a
 * cooldown, and reading when the process started. Refused timestamps come back empty rather than
 * as a guessed date.
 */
#include "app/faces/FaceTextUtilities.h"

#include <chrono>
#include <clocale>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace ovelmere::faces {
namespace {

TEST(FaceTextUtilities, CatalogueTimestampsAreUTCWithUpToSixFractionDigits)
{
    const double noon = 1709294400;  // 2024-03-01 12:00:00 UTC
    EXPECT_EQ(catalogueTimestampDate("2024-03-01 12:00:00"), noon);
    // A double near 1.7 billion resolves steps of about 0.24 microseconds, hence the wider
    // tolerance here than for 0.5, which is exact in binary.
    EXPECT_NEAR(*catalogueTimestampDate("2024-03-01 12:00:00.123456"), noon + 0.123456, 1e-6);
    EXPECT_NEAR(*catalogueTimestampDate("2024-03-01 12:00:00.5"), noon + 0.5, 1e-9);
    // Covers a point without digits, seven digits, a stray letter, a T separator, and dates or
    // times out of range, including second 60 and hour 24.
    for (const char* refused : {"2024-03-01 12:00:00.", "2024-03-01 12:00:00.1234567", "2024-03-01 12:00:00.12a",
                                "2024-03-01T12:00:00", "2024-02-30 12:00:00", "2024-03-01 12:61:00",
                                "2024-03-01 12:00:60", "2024-03-01 24:00:00", "yesterday", ""})
        EXPECT_FALSE(catalogueTimestampDate(refused)) << refused;

    // The fraction reads the same where the user's numbers write a decimal comma.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // The old locale name was copied into a string because later setlocale calls may overwrite the
    // returned buffer.
    for (const char* comma : {"de_DE.UTF-8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
        // A locale that is not installed is skipped.
        if (!std::setlocale(LC_NUMERIC, comma))
            continue;
        SCOPED_TRACE(comma);
        EXPECT_NEAR(*catalogueTimestampDate("2024-03-01 12:00:00.25"), noon + 0.25, 1e-9);
    }
    std::setlocale(LC_NUMERIC, before.c_str());
}

TEST(FaceTextUtilities, DurationsRoundToWholeSeconds)
{
    EXPECT_EQ(durationText(0), "no cooldown");
    EXPECT_EQ(durationText(-5), "no cooldown");
    EXPECT_EQ(durationText(std::nan("")), "no cooldown");
    // Halves round up, so 29.5 gives 30. A positive 0.4 rounds to 0 but still reads as a duration,
    // not as "no cooldown".
    EXPECT_EQ(durationText(29.5), "30 s");
    EXPECT_EQ(durationText(0.4), "0 s");
    EXPECT_EQ(durationText(10), "10 s");
}

TEST(FaceTextUtilities, TheProcessStartIsNoLaterThanNow)
{
    const auto started = processStartDate();
    ASSERT_TRUE(started);
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Allows a second of slack between the two clock readings.
    EXPECT_LE(*started, now + 1);
    EXPECT_GT(*started, now - 24 * 3600.0);
}

}  // namespace
}  // namespace ovelmere::faces
