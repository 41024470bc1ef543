/*
 * Drives the notices window through its real widgets: switching documents inside one window,
 * turning raw values into documents, and switching through the accessibility interfaces a screen
 * reader uses. The two window tests create the application, show a document, then compare the
 * window, its segments and its text view after a step. State carries over from step to step, so
 * the checks depend on their order; the controller is local to a test, so nothing passes between
 * tests.
 */
#include "app/help/LicenseAgreementWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QScrollBar>
#include <QTextDocument>
#include <QTest>

#include "app/help/tests/HelpTestSupport.h"

using namespace ovelmere::help;

TEST(LicenseAgreementWindow, OneWindowSwitchesDocumentsInPlace)
{
    // Qt needs an application object before the first widget is built, so this comes before the
    // controller shows anything.
    ovelmere::help::testing::ensureApplication();
    LicenseWindowController controller;
    controller.show(LicenseDocument::licenseAgreement);
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "License Agreement");
    EXPECT_EQ(window->size(), QSize(700, 720));
    EXPECT_TRUE(controller.view()->segment(LicenseDocument::licenseAgreement)->isChecked());
    EXPECT_TRUE(controller.view()->textView()->toPlainText().startsWith("OVELMERE"));

    // A position and size unlike the default 700 by 720, so a second show that rebuilt or placed
    // the window again would fail the comparison with the saved geometry.
    window->move(70, 80);
    window->resize(600, 500);
    const QRect place = window->geometry();
    controller.show(LicenseDocument::acknowledgments);
    EXPECT_EQ(controller.window(), window) << "the open window is reused";
    EXPECT_EQ(window->windowTitle(), "Acknowledgments");
    EXPECT_EQ(window->geometry(), place) << "kept where the reader put it";
    EXPECT_TRUE(controller.view()->segment(LicenseDocument::acknowledgments)->isChecked());
    EXPECT_EQ(controller.view()->textView()->toPlainText(), LicenseWindowSupport::text(LicenseDocument::acknowledgments));

    // The text column: 620 wide at most, centred in the width the scroll bar leaves, from the top
    // of each document shown.
    window->resize(1000, 500);
    // Layout can arrive as posted events after a resize; they are run here so the viewport is
    // measured at its new size.
    QApplication::processEvents();
    LicenseTextView* text = controller.view()->textView();
    EXPECT_EQ(text->viewport()->width(), 620);
    const int bar = text->verticalScrollBar()->width();
    // Compares the gap left of the column with the gap right of it. right() is the last pixel
    // inside, hence the extra 1. In a view 1000 wide with a 14 wide bar, a column at x 183 ends at
    // pixel 802, and 1000 - 14 - 802 - 1 gives 183 again. The tolerance of 1 covers an odd
    // remainder.
    EXPECT_LE(std::abs(text->viewport()->x() - (text->width() - bar - text->viewport()->geometry().right() - 1)), 1);
    EXPECT_EQ(text->document()->documentMargin(), 0);
    // One pixel more changes whether the spare width is even or odd, so both cases are met
    // whatever the bar's width.
    window->resize(1001, 500);
    QApplication::processEvents();
    EXPECT_EQ(text->viewport()->width(), 620) << "an odd pixel to spare goes to a side, not the column";
    // Scrolled away from the top first; otherwise the zero expected after the click would prove
    // nothing.
    text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum() / 2);
    QTest::mouseClick(controller.view()->segment(LicenseDocument::componentNotices), Qt::LeftButton);
    EXPECT_EQ(text->verticalScrollBar()->value(), 0) << "a switch shows the new text from its top";
    EXPECT_EQ(window->windowTitle(), "Component Notices");
    EXPECT_TRUE(controller.view()->textView()->isReadOnly());

    controller.close();
    QApplication::processEvents();
    EXPECT_EQ(controller.window(), nullptr);
    // The closed window was 1001 by 500, so finding the default size again shows that its geometry
    // was not kept.
    controller.show(LicenseDocument::componentNotices);
    EXPECT_NE(controller.window(), nullptr);
    EXPECT_EQ(controller.window()->size(), QSize(700, 720)) << "a new window; nothing of the closed one carries over";
}

TEST(LicenseAgreementWindow, DocumentsComeOnlyFromTheirRawValues)
{
    // The match is exact: the title with its space and the name with a capital first letter both
    // give no document.
    EXPECT_EQ(LicenseWindowSupport::fromRawValue("componentNotices"), LicenseDocument::componentNotices);
    EXPECT_EQ(LicenseWindowSupport::fromRawValue("Component Notices"), std::nullopt);
    EXPECT_EQ(LicenseWindowSupport::fromRawValue("ComponentNotices"), std::nullopt);
    for (LicenseDocument document : LicenseWindowSupport::kAllDocuments) {
        const QString text = LicenseWindowSupport::text(document);
        EXPECT_GT(text.size(), 2000) << LicenseWindowSupport::title(document).toStdString();
        EXPECT_FALSE(text.endsWith(u'\n'));
    }
}

// What a screen reader does: presses or toggles a segment through its accessible interface and
// reads the whole document through the text's.
TEST(LicenseAgreementWindow, AccessibleActionsSwitchSegmentsAndTheWholeTextIsExposed)
{
    ovelmere::help::testing::ensureApplication();
    LicenseWindowController controller;
    controller.show(LicenseDocument::licenseAgreement);
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);

    // The order matters: the start is the license agreement and no case names the document already
    // shown, so an action that did nothing would be caught.
    struct Case { LicenseDocument document; bool viaToggle; };
    const Case cases[] = {
        {LicenseDocument::componentNotices, false},
        {LicenseDocument::acknowledgments, true},
        {LicenseDocument::licenseAgreement, false},
        {LicenseDocument::componentNotices, true},
    };
    for (const Case& c : cases) {
        const QString title = LicenseWindowSupport::title(c.document);
        SCOPED_TRACE(title.toStdString() + (c.viaToggle ? " by toggle" : " by press"));
        // Qt's accessibility cache owns the interface, so nothing here deletes it.
        QAccessibleInterface* segment = QAccessible::queryAccessibleInterface(controller.view()->segment(c.document));
        ASSERT_NE(segment, nullptr);
        QAccessibleActionInterface* actions = segment->actionInterface();
        ASSERT_NE(actions, nullptr);
        const QString action = c.viaToggle ? QAccessibleActionInterface::toggleAction() : QAccessibleActionInterface::pressAction();
        ASSERT_TRUE(actions->actionNames().contains(action));
        actions->doAction(action);
        // An accessible press may take effect after doAction returns, so the model is waited for
        // before the title and segments are checked.
        EXPECT_TRUE(ovelmere::help::testing::waitUntil([&] { return controller.model()->document() == c.document; }));
        EXPECT_EQ(window->windowTitle(), title);
        EXPECT_TRUE(controller.view()->segment(c.document)->isChecked());
        // Read through the interface fetched before the action, which must report the present
        // state and not the one it was created with.
        EXPECT_TRUE(segment->state().checked);

        QAccessibleInterface* text = QAccessible::queryAccessibleInterface(controller.view()->textView());
        ASSERT_NE(text, nullptr);
        const QString whole = LicenseWindowSupport::text(c.document);
        EXPECT_EQ(text->text(QAccessible::Value), whole);
        QAccessibleTextInterface* reading = text->textInterface();
        ASSERT_NE(reading, nullptr);
        // Both sides count UTF-16 units, so the numbers compare directly even for characters
        // outside the basic plane.
        EXPECT_EQ(reading->characterCount(), whole.size());
        EXPECT_EQ(reading->text(0, reading->characterCount()), whole);
        if (c.document != LicenseDocument::licenseAgreement) {
            EXPECT_GT(whole.size(), 100'000) << "long enough to show a cut";
        }
    }
    controller.close();
}
