/*
 * Checks how report text is sorted into prose and table lines, grouped into blocks and shown by
 * the widget. Lines that depend on column alignment must keep it and scroll sideways, while prose
 * wraps to the width. The first two tests call static functions and need no application; the last
 * builds a real widget.
 */
#include "app/wholemachine/sheet/WholeMachineReportBody.h"

#include <QLabel>
#include <QScrollArea>

#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;
using Block = WholeMachineReportBody::Block;
using Kind = Block::Kind;

TEST(WholeMachineReportBody, ClassifiesLines)
{
    struct Case {
        const char* line;
        bool table;
    };
    // A run of spaces or a tab inside a line suggests a column, but the tail decides: "Short tail
    // here" has 15 characters and counts as a table cell, while the 35 of "A much longer tail than
    // twenty-five" make it prose. Indentation and trailing spaces alone do not make a column.
    const Case cases[] = {
        {"", false},
        {"     ", false},
        {"\u2550\u2550\u2550\u2550", true},
        {"   \u2500\u2500 \u2500", true},
        {"Photo count    12345", true},
        {"Photo count    /Users/someone/Pictures/Library", false},
        {"It stopped.  Short tail here", true},
        {"It stopped.  A much longer tail than twenty-five", false},
        {"  indented words with single spaces", false},
        {"trailing spaces after the column     ", false},
        {"Label  \tvalue\t", true},
        {"  Card                  Not connected", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(WholeMachineReportBody::isTableLine(c.line), c.table);
    }
}

TEST(WholeMachineReportBody, SplitsIntoAlternatingBlocks)
{
    // Empty text still gives one prose block holding one empty line, not an empty list.
    EXPECT_EQ(WholeMachineReportBody::blocks(""), (std::vector<Block>{{Kind::prose, {""}}}));
    EXPECT_EQ(WholeMachineReportBody::blocks("A  1\nprose\nB  2"),
              (std::vector<Block>{{Kind::table, {"A  1"}}, {Kind::prose, {"prose"}}, {Kind::table, {"B  2"}}}));
    EXPECT_EQ(WholeMachineReportBody::blocks("text\n\u2550\u2550\ntext\nA  1\n"),
              (std::vector<Block>{{Kind::prose, {"text"}}, {Kind::table, {"\u2550\u2550"}},
                                  {Kind::prose, {"text"}}, {Kind::table, {"A  1"}}, {Kind::prose, {""}}}));
    // A zero-width space follows each slash, giving a long path places to wrap.
    EXPECT_EQ(WholeMachineReportBody::proseText({"see /a/b"}), QStringLiteral("see /\u200ba/\u200bb"));
}

TEST(WholeMachineReportBody, TablesScrollSidewaysAndProseWraps)
{
    ovelmere::testing::ensureApplication();
    // 209 characters, far wider than the 400 pixels given to the body below.
    const std::string wide = "Label" + std::string(200, ' ') + "  12";
    WholeMachineReportBody body("Intro with /a/long/path\n" + wide, 1.1);
    body.resize(400, 300);
    const auto scrolls = body.findChildren<QScrollArea*>();
    ASSERT_EQ(scrolls.size(), 1);
    auto* table = qobject_cast<QLabel*>(scrolls[0]->widget());
    ASSERT_TRUE(table);
    EXPECT_FALSE(table->wordWrap());
    EXPECT_EQ(table->text(), QString::fromStdString(wide));
    // Drawn fixed-pitch, or asked for as such where the platform's fixed font is proportional.
    EXPECT_TRUE(QFontInfo(table->font()).fixedPitch() ||
                (table->font().fixedPitch() && table->font().styleHint() == QFont::TypeWriter &&
                 table->font().families().contains(QStringLiteral("monospace"))));
    QLabel* prose = nullptr;
    // The search also reaches the label inside the scroll area, so the table's own label has to be
    // left out.
    for (QLabel* label : body.findChildren<QLabel*>())
        if (label != table)
            prose = label;
    ASSERT_TRUE(prose);
    EXPECT_TRUE(prose->wordWrap());
    EXPECT_TRUE(prose->text().contains(QStringLiteral("/\u200blong")));
    EXPECT_FALSE(body.accessibleName().isEmpty());
}
