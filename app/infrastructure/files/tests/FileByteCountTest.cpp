/*
 * Checks how byte counts are written as text: the choice of unit, the rounding, the limits on
 * units and the locale's separators and digits. The default locale belongs to the whole process,
 * so each test saves it, sets its own and puts the old one back at the end. The table rows use
 * EXPECT, so a failing row does not leave the test before that last step.
 */
#include "app/infrastructure/files/FileByteCount.h"

#include <limits>

#include <QLocale>
#include <gtest/gtest.h>

using namespace ovelmere;

TEST(FileByteCount, WritesDecimalUnitsRoundedToTheirShownDecimals)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case { int64_t bytes; const char* text; };
    // Kilobytes show no decimals, megabytes up to one, gigabytes and above up to two, with
    // trailing zeros dropped. Rounding comes before the final choice of unit: 999,950,000 is
    // 999.95 MB, which rounds to 1000.0 and so becomes "1 GB". The smallest value matters because
    // its magnitude does not fit in int64_t, so it cannot simply be negated.
    const Case cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1'000, "1 KB"},
        {1'499, "1 KB"},
        {2'500, "3 KB"},               // a half rounds up
        {999'499, "999 KB"},
        {999'500, "1 MB"},             // rounds to 1000 KB, so the next unit
        {1'050'000, "1.1 MB"},
        {24'000'000, "24 MB"},         // no ".0"
        {24'100'000, "24.1 MB"},
        {24'150'000, "24.2 MB"},
        {999'500'000, "999.5 MB"},     // one decimal still fits below 1000 MB
        {999'950'000, "1 GB"},
        {999'999'999, "1 GB"},
        {1'010'000'000, "1.01 GB"},    // a leading zero decimal stays
        {1'234'567'890, "1.23 GB"},
        {1'500'000'000'000'000, "1.5 PB"},
        {std::numeric_limits<int64_t>::max(), "9.22 EB"},
        {-1, "-1 bytes"},
        {-24'000'000, "-24 MB"},
        {std::numeric_limits<int64_t>::min(), "-9.22 EB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(fileByteCountText(c.bytes), c.text);
    }
    QLocale::setDefault(before);
}

TEST(FileByteCount, LimitedUnitsHoldSizesBelowTheSmallestAndBeyondTheLargest)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    constexpr auto B = ByteUnit::bytes;
    constexpr auto KB = ByteUnit::kilobytes;
    constexpr auto MB = ByteUnit::megabytes;
    constexpr auto GB = ByteUnit::gigabytes;
    struct Case { int64_t bytes; ByteUnit smallest; ByteUnit largest; const char* text; };
    // "Zero" is kept for an exact 0, while 1 byte held to kilobytes rounds to "0 KB". A size past
    // the largest unit stays there and gets grouping: 999.995 GB rounds to "1,000 GB". An exact 0
    // reads "Zero KB" even when only megabytes are allowed, and "Zero bytes" when only bytes are.
    const Case cases[] = {
        {0, KB, GB, "Zero KB"},
        {1, KB, GB, "0 KB"},                      // below a kilobyte, still in kilobytes
        {499, KB, GB, "0 KB"},
        {500, KB, GB, "1 KB"},
        {1'234, KB, GB, "1 KB"},
        {999'500, KB, GB, "1 MB"},                // the next unit while it is allowed
        {24'000'000, KB, GB, "24 MB"},
        {2'000'000'000, KB, GB, "2 GB"},
        {999'995'000'000, KB, GB, "1,000 GB"},    // rounds to 1000 GB and stays there
        {2'000'000'000'000, KB, GB, "2,000 GB"},
        {std::numeric_limits<int64_t>::max(), KB, GB, "9,223,372,036.85 GB"},
        {-2'000'000'000'000, KB, GB, "-2,000 GB"},
        {50'000, MB, MB, "0.1 MB"},
        {24'000'000'000, MB, MB, "24,000 MB"},
        {0, MB, MB, "Zero KB"},
        {1, B, B, "1 byte"},
        {1'234'567, B, B, "1,234,567 bytes"},
        {0, B, B, "Zero bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(fileByteCountText(c.bytes, c.smallest, c.largest), c.text);
    }
    QLocale::setDefault(before);
}

TEST(FileByteCount, UsesTheLocalesDecimalSeparatorAndGrouping)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Only the separators follow the locale; the unit names stay the same.
    EXPECT_EQ(fileByteCountText(24'100'000), "24,1 MB");
    EXPECT_EQ(fileByteCountText(1'234'567'890), "1,23 GB");
    EXPECT_EQ(fileByteCountText(24'000'000), "24 MB");
    EXPECT_EQ(fileByteCountText(std::numeric_limits<int64_t>::max(), ByteUnit::kilobytes, ByteUnit::gigabytes),
              "9.223.372.036,85 GB");
    // This locale has its own digits as well as its own decimal separator, so a fraction put
    // together from plain ASCII digits would show up here.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    EXPECT_EQ(fileByteCountText(24'100'000), "\u0662\u0664\u066B\u0661 MB") << "the fraction in the same digits";
    QLocale::setDefault(before);
}
