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

TEST(FileByteCount, UsesTheLocalesDecimalSeparator)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(fileByteCountText(24'100'000), "24,1 MB");
    EXPECT_EQ(fileByteCountText(1'234'567'890), "1,23 GB");
    EXPECT_EQ(fileByteCountText(24'000'000), "24 MB");
    QLocale::setDefault(before);
}
