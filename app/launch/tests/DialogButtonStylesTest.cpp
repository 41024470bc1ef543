/*
 * Checks the colours, borders and style sheets that buttons show in their various states. The icon
 * button is driven by real events and property changes and then asked for its current colour and
 * border, so no pixels are compared. The dialog buttons are styled by a function call and judged
 * by the text of the resulting sheet. The application has to exist before the first widget is
 * made.
 */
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
    // sendEvent delivers the event at once, so the hover state can be read on the next line
    // without moving the real pointer.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.isHovering());
    EXPECT_EQ(button.backgroundColor(), grey(0.91));
    // Pressed wins over hover: the pointer still counts as inside, yet the level goes from 0.91 to
    // 0.72.
    button.setDown(true);
    EXPECT_EQ(button.backgroundColor(), grey(0.72));
    button.setDown(false);
    button.setEnabled(false);
    EXPECT_EQ(button.backgroundColor(), grey(0.74)) << "hovering does not change a disabled button";
    QEvent leave(QEvent::Leave);
    // The leave has to clear the hover state even while the button is disabled, or it would look
    // hovered once enabled again.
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

// Pressed, the whole button shows at 0.8: its text and whichever fill it has, the hover fill
// (the accent colour) too; disabled, neither hover nor press changes its look.
TEST(DialogButtonStyles, PressedShowsTheFillItHasAtFourFifths)
{
    ovelmere::testing::ensureApplication();
    QPushButton proceed("Rebuild");
    QPushButton cancel("Cancel");
    applyPrimaryDialogButtonStyle(proceed);
    applyCancelDialogButtonStyle(cancel);
    // Read from the palette because the accent depends on the platform and theme.
    const QColor accent = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
    // 204 is 0.8 of 255, the alpha of a held button.
    const QString accentHeld =
        QStringLiteral("rgba(%1,%2,%3,204)").arg(accent.red()).arg(accent.green()).arg(accent.blue());
    const QString primary = proceed.styleSheet();
    // While a hovered button is held down both states apply, and the combined selector is more
    // specific than either alone, so it decides the fill.
    EXPECT_TRUE(primary.contains(QStringLiteral("QPushButton:hover:pressed { background: ") + accentHeld))
        << primary.toStdString();
    EXPECT_TRUE(primary.contains("QPushButton:pressed { color: rgba(255,255,255,204); background: rgba(65,105,225,204)"));
    EXPECT_TRUE(primary.contains("QPushButton:disabled { color: rgb(90,90,90); background: rgba(255,255,255,26)"));
    const QString dismiss = cancel.styleSheet();
    EXPECT_TRUE(dismiss.contains("QPushButton:hover:pressed { background: rgba(74,74,74,204)")) << dismiss.toStdString();
    EXPECT_TRUE(dismiss.contains("QPushButton:pressed { color: rgba(224,224,224,204)"));
}

TEST(AppNeutralIconButton, TheFocusBorderFollowsItsWindowsFocusWidget)
{
    ovelmere::testing::ensureApplication();
    QWidget window;
    auto* button = new AppNeutralIconButton(&window);
    auto* other = new QPushButton(&window);
    window.show();
    // setFocus makes the button its window's focus widget even if the window system has not
    // activated the window yet, so the check need not wait for activation.
    button->setFocus();
    EXPECT_EQ(button->borderWidth(), 2);
    EXPECT_EQ(button->borderColor(), QApplication::palette().color(QPalette::Active, QPalette::Highlight));
    other->setFocus();
    EXPECT_EQ(button->borderWidth(), 1);
    EXPECT_EQ(button->borderColor(), QColor::fromRgbF(0.48, 0.48, 0.48));
}
