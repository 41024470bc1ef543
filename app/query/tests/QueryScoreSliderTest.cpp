#include "app/query/QueryScoreSlider.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace ovelmere;

TEST(QueryScoreSlider, ParsesFormatsAndShowsScores)
{
    EXPECT_DOUBLE_EQ(QueryScoreSlider::parseScore(QStringLiteral("150"), 70), 100);
    EXPECT_DOUBLE_EQ(QueryScoreSlider::parseScore(QStringLiteral("abc"), 70), 70);
    EXPECT_DOUBLE_EQ(QueryScoreSlider::parseScore(QString(), 70), 70);
    EXPECT_EQ(QueryScoreSlider::formatScore(42.5), QStringLiteral("43"));
    EXPECT_EQ(QueryScoreSlider::formatScore(std::nan("")), QStringLiteral("0"));
    EXPECT_EQ(QueryScoreSlider::displayedScore(QStringLiteral("42.5"), 70), QStringLiteral("42.5"));
    EXPECT_EQ(QueryScoreSlider::displayedScore(QStringLiteral("150"), 70), QStringLiteral("100"));
    EXPECT_EQ(QueryScoreSlider::displayedScore(QStringLiteral("x"), 70), QStringLiteral("70"));
}
