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
    QApplication::processEvents();
    const int wide = view.measuredHeight();
    EXPECT_GT(wide, 1);
    view.resize(200, view.height());
    QApplication::processEvents();
    EXPECT_GT(view.measuredHeight(), wide) << "narrower text wraps onto more lines";

    QTextCursor cursor(view.document());
    cursor.setPosition(7);  // inside "Topic-ID"
    const QPoint onLink = view.cursorRect(cursor).center();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, onLink);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], "ovelmere-help://Topic-ID#Part") << "the topic id keeps its letter case";
}
