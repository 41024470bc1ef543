#include "app/launch/DialogButtonStyles.h"

#include <QEnterEvent>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;

TEST(AppNeutralIconButton, PaintsItsStateInFixedGreys)
{
    ovelmere::testing::ensureApplication();
    AppNeutralIconButton button;
    button.show();
    const auto grey = [](double level) { return QColor::fromRgbF(level, level, level); };
    EXPECT_EQ(button.backgroundColor(), grey(0.82));
    EXPECT_EQ(button.borderWidth(), 1);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.isHovering());
    EXPECT_EQ(button.backgroundColor(), grey(0.91));
    button.setDown(true);
    EXPECT_EQ(button.backgroundColor(), grey(0.72));
    button.setDown(false);
    button.setEnabled(false);
    EXPECT_EQ(button.backgroundColor(), grey(0.74)) << "hovering does not change a disabled button";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.isHovering());
}

TEST(DialogButtonStyles, MarkThePrimaryAndCancelButtons)
{
    ovelmere::testing::ensureApplication();
    QPushButton proceed("Rebuild");
    QPushButton cancel("Cancel");
    applyPrimaryDialogButtonStyle(proceed);
    applyCancelDialogButtonStyle(cancel);
    EXPECT_TRUE(proceed.styleSheet().contains("rgb(65,105,225)"));
    EXPECT_TRUE(cancel.styleSheet().contains("rgb(58,58,58)"));
    EXPECT_TRUE(cancel.styleSheet().contains("underline")) << "Cancel underlines on hover";
}
