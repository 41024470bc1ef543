/*
 * Tests the text view that shows inline help text with links. One test follows its height as the
 * width changes and checks which link string reaches the callback after a click; the other reads
 * character formats back from the document to see how styled runs look. Both need the application
 * object before a widget is made.
 */
#include "app/help/HelpLinkedText.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTextCursor>

#include "app/help/HelpStyle.h"
#include "app/help/tests/HelpTestSupport.h"

using namespace ovelmere::help;

TEST(HelpLinkedText, HandsClickedLinksOnAsWrittenAndGrowsToItsWrappedHeight)
{
    ovelmere::help::testing::ensureApplication();
    QStringList opened;
    const HelpInlineText text = parseInlineText(
        "Open [Topic-ID](ovelmere-help://Topic-ID#Part) here, then read on with more words so that the line wraps "
        "when the view is narrow, and `code` too.",
        1);
    HelpLinkedText view(text, helpFont(15), QColor(228, 228, 228), 6, [&](const QString& link) { opened.append(link); });
    EXPECT_EQ(view.measuredHeight(), 1) << "nothing is measured before a width is given";

    view.resize(600, 1);
    view.show();
    // Showing and resizing take effect through events, so these must run before the height is
    // read.
    QApplication::processEvents();
    const int wide = view.measuredHeight();
    EXPECT_GT(wide, 1);
    view.resize(200, view.height());
    QApplication::processEvents();
    EXPECT_GT(view.measuredHeight(), wide) << "narrower text wraps onto more lines";

    QTextCursor cursor(view.document());
    // The document holds only the visible text: "Open " takes positions 0 to 4, so the link starts
    // at 5 and 7 lies within it.
    cursor.setPosition(7);  // inside "Topic-ID"
    const QPoint onLink = view.cursorRect(cursor).center();
    // The click goes to the viewport, since cursorRect gives viewport coordinates.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, onLink);
    ASSERT_EQ(opened.size(), 1);
    // QUrl turns the host part of a link into lower case, so the string cannot simply be taken
    // from the clicked URL.
    EXPECT_EQ(opened[0], "ovelmere-help://Topic-ID#Part") << "the topic id keeps its letter case";

    // A press that never became a click does not stand in for a link opened from the keyboard.
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, onLink);
    emit view.anchorClicked(QUrl("ovelmere-help://other-topic"));
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1], "ovelmere-help://other-topic");
}

TEST(HelpLinkedText, StyleRunsAsLinkedTextDoes)
{
    ovelmere::help::testing::ensureApplication();
    const HelpInlineText text = parseInlineText("A [link](https://example.com), *soft*, **bold**, ~~gone~~ and `code`.", 1);
    const auto formatOf = [](const HelpLinkedText& view, const QString& word) {
        QTextCursor found = view.document()->find(word);
        EXPECT_FALSE(found.isNull()) << word.toStdString();
        QTextCursor inside(view.document());
        // charFormat describes the character before the cursor, so the cursor must stand one past
        // the word's start; at the start itself it would report the text in front.
        inside.setPosition(found.selectionStart() + 1);
        return inside.charFormat();
    };
    struct Case { double bodySize; double codeSize; };
    // The second size reaches the lower bound: 10 - 2 would be 8, and 9 is used.
    for (const Case c : {Case{15, 13}, Case{10, 9}}) {
        SCOPED_TRACE(c.bodySize);
        HelpLinkedText view(text, helpFont(c.bodySize), QColor(228, 228, 228), 6, [](const QString&) {});
        EXPECT_DOUBLE_EQ(formatOf(view, "code").fontPointSize(), c.codeSize) << "2 points smaller, 9 at the least";
        EXPECT_GE(formatOf(view, "bold").fontWeight(), QFont::DemiBold);
        EXPECT_FALSE(formatOf(view, "soft").fontItalic()) << "emphasis keeps the block's font";
        EXPECT_FALSE(formatOf(view, "gone").fontStrikeOut());
    }
}
