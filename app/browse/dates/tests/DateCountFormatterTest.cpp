/*
 * Checks that the shared formatter groups digits by the default locale and rebuilds its own locale
 * only when that default changes.
 */
#include "app/browse/dates/DateCountFormatter.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace ovelmere;

TEST(DateCountFormatter, GroupsDigitsInTheCurrentLocaleAndFollowsALocaleChange)
{
    // A default-constructed QLocale takes the default of the moment, which is put back at the end.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    DateCountFormatter& formatter = DateCountFormatter::shared();
    EXPECT_EQ(formatter.format(1234567), QStringLiteral("1,234,567"));
    // The formatter is shared, so its counter may start anywhere; the checks compare against this
    // value.
    const int generation = formatter.localeGeneration();
    EXPECT_EQ(formatter.format(0), QStringLiteral("0"));
    EXPECT_EQ(formatter.format(-42), QStringLiteral("-42"));
    EXPECT_EQ(formatter.localeGeneration(), generation) << "the same locale is reused";

    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(formatter.format(1234567), QStringLiteral("1.234.567"));
    EXPECT_EQ(formatter.localeGeneration(), generation + 1);
    EXPECT_EQ(formatter.format(4000), QStringLiteral("4.000"));
    EXPECT_EQ(formatter.localeGeneration(), generation + 1) << "the rebuilt locale is kept";
    QLocale::setDefault(previous);
}
