#include "app/query/QueryScoreSlider.h"

#include <cmath>

#include <QLabel>
#include <gtest/gtest.h>

#include "app/launch/BeveledSizeSlider.h"
#include "app/infrastructure/testing/ModalAlerts.h"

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

TEST(QueryScoreSlider, WidensWithTheTextScaleTheSliderOnlyUpToAQuarter)
{
    ovelmere::testing::ensureApplication();
    struct Case {
        double scale;
        int sliderWidth;
        int scoreWidth;
    };
    const Case cases[] = {{1.0, 180, 34}, {1.1, 198, 37}, {1.55, 225, 53}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        QueryScoreSlider control(70, QStringLiteral("help"), c.scale);
        EXPECT_EQ(control.slider()->width(), c.sliderWidth);
        EXPECT_EQ(control.shownScore()->width(), c.scoreWidth);
    }
}
