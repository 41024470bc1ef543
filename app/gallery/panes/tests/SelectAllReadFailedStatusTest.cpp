#include "app/gallery/panes/SelectAllReadFailedStatus.h"

#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/widgets/TextScale.h"

using namespace ovelmere;

TEST(SelectAllReadFailedStatus, ItsPaddingSpacingAndTextFollowTheTextScale)
{
    ovelmere::testing::ensureApplication();
    int dismissed = 0;
    SelectAllReadFailedStatus strip(1.0, [&dismissed] { ++dismissed; });
    auto* row = strip.findChild<QWidget*>(QStringLiteral("selectAllReadFailedRow"));
    ASSERT_NE(row, nullptr);
    EXPECT_NE(strip.findChild<QFrame*>(QStringLiteral("selectAllReadFailedDivider")), nullptr) << "a divider on top";
    EXPECT_EQ(row->palette().color(QPalette::Window), QColor(81, 81, 81));
    EXPECT_TRUE(row->autoFillBackground()) << "the row is drawn on its opaque grey";
    EXPECT_EQ(row->layout()->contentsMargins(), QMargins(12, 7, 12, 7));
    EXPECT_EQ(row->layout()->spacing(), 8);
    auto* text = strip.findChild<QLabel*>(QStringLiteral("selectAllReadFailedText"));
    ASSERT_NE(text, nullptr);
    EXPECT_DOUBLE_EQ(text->font().pointSizeF(), 12);

    strip.setTextScale(1.5);
    EXPECT_EQ(row->layout()->contentsMargins(), QMargins(18, 11, 18, 11)) << "7 × 1.5 rounds to 11";
    EXPECT_EQ(row->layout()->spacing(), 12);
    EXPECT_DOUBLE_EQ(text->font().pointSizeF(), scaledFontPointSize(TextStyle::callout, 1.5));

    auto* dismiss = strip.findChild<QPushButton*>(QStringLiteral("selectAllReadFailedDismiss"));
    ASSERT_NE(dismiss, nullptr);
    EXPECT_EQ(dismiss->accessibleName(), "Dismiss");
    EXPECT_EQ(dismiss->toolTip(), "Dismiss this message.");
    dismiss->click();
    EXPECT_EQ(dismissed, 1);
}
