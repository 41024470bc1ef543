/*
 * Drives the face sheet's click catcher and buttons with real Qt widgets and synthetic mouse
 * events. The catcher's callback is counted to show that it runs on the press, while the buttons
 * are checked through their size hints and the colours that look() reports for each state.
 */
#include "app/faces/FaceSheetControls.h"

#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include "app/faces/FaceSheetPalette.h"
#include "app/faces/tests/FaceTestSupport.h"

namespace ovelmere::faces {
namespace {

TEST(FaceSheetControls, TheClickCatcherAnswersEveryButtonOnceAtThePress)
{
    // Qt needs a QApplication before any widget is constructed, so this call has to come first.
    testing::ensureApplication();
    int first = 0, second = 0;
    FaceRecognitionClickCatcher catcher([&] { ++first; });
    catcher.resize(100, 100);
    catcher.show();
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
        QTest::mousePress(&catcher, button, {}, QPoint(50, 50));
    // No button has been released yet, so the three calls come from the presses alone.
    EXPECT_EQ(first, 3);
    QTest::mouseRelease(&catcher, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseMove(&catcher, QPoint(60, 60));
    EXPECT_EQ(first, 3) << "releases and moves call nothing";
    // A double click: press, release, then the double-click press.
    QTest::mousePress(&catcher, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseRelease(&catcher, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseDClick(&catcher, Qt::LeftButton, {}, QPoint(50, 50));
    // The count goes from 3 to 5: one for the plain press and one for the double-click press,
    // which Qt delivers as a separate event type.
    EXPECT_EQ(first, 5) << "a double click is two presses";
    // The new callback replaces the old one, so first stays at 5.
    catcher.setOnClick([&] { ++second; });
    QTest::mousePress(&catcher, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(first, 5);
    EXPECT_EQ(second, 1);
}

TEST(FaceSheetControls, ButtonsKeepTheirMinimumSizeAndColoursByState)
{
    testing::ensureApplication();
    namespace P = FaceSheetPalette;
    FaceRecognitionButton primary(QStringLiteral("Search"), FaceRecognitionButton::Role::primary);
    FaceRecognitionButton secondary(QStringLiteral("Cancel"), FaceRecognitionButton::Role::secondary);
    EXPECT_GE(primary.sizeHint().width(), 88);
    EXPECT_GE(secondary.sizeHint().width(), 82);
    EXPECT_GE(primary.sizeHint().height(), 32);
    EXPECT_EQ(primary.look().fill, P::selection());
    EXPECT_EQ(primary.look().text, QColor(Qt::white));
    // Disabled and down are set together to pin their precedence: the disabled colours win.
    primary.setEnabled(false);
    primary.setDown(true);
    EXPECT_EQ(primary.look().fill, P::control()) << "a disabled button shows no pressed fill";
    EXPECT_EQ(primary.look().text, P::disabledText());
    EXPECT_EQ(primary.look().outline, P::hairline());
    secondary.setDown(true);
    EXPECT_EQ(secondary.look().fill, P::controlPressed());
    EXPECT_EQ(secondary.look().text, P::primaryText());
    FaceRecognitionButton longer(QStringLiteral("Move 1,234 faces to Someone With A Long Name"),
                                 FaceRecognitionButton::Role::primary);
    // The hint must exceed the bare text width, so a long label grows the button past its minimum.
    EXPECT_GT(longer.sizeHint().width(), longer.fontMetrics().horizontalAdvance(longer.text()))
        << "the label keeps its ideal width";
}

}  // namespace
}  // namespace ovelmere::faces
