/*
 * Checks how Markdown text is cut into blocks and how inline markup becomes styled runs. The first
 * test reduces each parse result to a short string through kinds, so a whole document can be
 * compared with one table entry. The second looks at the text that blocks keep, and the third at
 * the runs that parseInlineText returns, including their colours, sizes and links.
 */
#include "app/help/HelpBlock.h"

#include <gtest/gtest.h>

using namespace ovelmere::help;
using Kind = HelpBlock::Kind;

namespace {

// Writes one word per block, with the numbers that matter for its kind: a table of two headers and
// one row becomes "table2x1", and a list of three items "ul3".
QString kinds(const std::vector<HelpBlock>& blocks)
{
    QStringList names;
    for (const HelpBlock& block : blocks) {
        switch (block.kind) {
        case Kind::heading: names.append(QStringLiteral("h%1").arg(block.level)); break;
        case Kind::paragraph: names.append("p"); break;
        case Kind::image: names.append("img"); break;
        case Kind::codeBlock: names.append("code"); break;
        case Kind::blockquote: names.append("quote"); break;
        case Kind::unorderedList: names.append(QStringLiteral("ul%1").arg(block.items.size())); break;
        case Kind::orderedList: names.append(QStringLiteral("ol%1").arg(block.items.size())); break;
        case Kind::table: names.append(QStringLiteral("table%1x%2").arg(block.headers.size()).arg(block.rows.size())); break;
        case Kind::rule: names.append("rule"); break;
        }
    }
    return names.join(' ');
}

}  // namespace

TEST(HelpBlock, SplitsBodiesIntoBlocks)
{
    struct Case {
        const char* body;
        const char* blocks;
    };
    // A table needs a well-formed delimiter line under its header, and one that directly follows
    // paragraph text stays part of the paragraph. Headings, quotes and rules do end a paragraph. A
    // blank line ends a list, so "- a", blank, "- b" gives two lists of one item.
    const Case cases[] = {
        {"", ""},
        {"\n  \n\t\n", ""},
        {"#Tight", "p"},
        {"#", "p"},
        {"####### Seven", "p"},
        {"### Three ###", "h3"},
        {"---\n***\n___\n-----", "rule rule rule rule"},
        {"--\n", "p"},
        {"- - -", "ul1"},
        {"-*-", "p"},
        {"text\n---", "p rule"},
        {"```swift\n  indented\n```\nafter", "code p"},
        {"```\nnever closed\n# not a heading", "code"},
        {"```\n```", "code"},
        {"![Shot](images/shot.png)", "img"},
        {"![a]b](x.png)", "p"},
        {"![a](x(1).png)", "p"},
        {"see ![a](x.png)", "p"},
        {"| A | B |\n|---|:-:|\n| 1 | 2 |\nafter", "table2x1 p"},
        {"| A | B |\n||---|", "p"},
        {"a | b\n---", "p rule"},
        {"| A | B |\n|---|---|\n| 1 | 2 | 3 |\n| 4 |", "table2x2"},
        {"> one\n>\n> two", "quote"},
        {"- a\n  more\n- b", "ul2"},
        {"- a\n\n- b", "ul1 ul1"},
        {"- a\n1. b", "ul1 ol1"},
        {"3. a\n7. b", "ol2"},
        {"\xef\xbc\x91. full width\n\xc2\xbd. half", "ol2"},
        {"\xe4\xb8\x89. ideographic three", "ol1"},
        {"\xf0\x9d\x9f\x8f. mathematical one\n\xf0\x9d\x9f\x90\xf0\x9d\x9f\x90. twenty-two", "ol2"},
        {"1.tight\n1) paren\n. dot", "p"},
        {"para\n# Head\n> q", "p h1 quote"},
        {"para line\n| A | B |\n|---|---|", "p"},
        {"- item\n![x](y.png)\n| c |", "ul1"},
    };
    for (const Case& c : cases) {
        // The trace prints the Markdown body on failure, since the compared strings show only
        // block kinds.
        SCOPED_TRACE(c.body);
        // The bodies hold raw UTF-8 bytes for digits outside ASCII, so they must be decoded before
        // parsing.
        EXPECT_EQ(kinds(HelpBlock::parse(QString::fromUtf8(c.body), 1)), QString::fromUtf8(c.blocks));
    }
}

TEST(HelpBlock, KeepsTextAsTheRulesSay)
{
    // Closing hashes are not stripped: they stay in the heading's text.
    const auto heading = HelpBlock::parse("### Three ###", 1);
    EXPECT_EQ(plainText(heading[0].text), "Three ###");

    // The word after the opening fence is not part of the code, the indentation is kept, and no
    // newline follows the last line.
    const auto code = HelpBlock::parse("```sh\n  two spaces\nx\n```", 1);
    EXPECT_EQ(code[0].code, "  two spaces\nx");

    const auto image = HelpBlock::parse("![Shot](images/shot.png)\n![](bare.png)", 1);
    EXPECT_EQ(image[0].alt, "Shot");
    EXPECT_EQ(image[0].reference, "images/shot.png");
    EXPECT_EQ(image[1].alt, "");

    const auto quote = HelpBlock::parse("> one\n>\n> two", 1);
    EXPECT_EQ(plainText(quote[0].text), "one  two") << "the empty middle line leaves two spaces";

    // The marker takes one space with it, so the second space stays in the item. The continuation
    // line loses its indent and is joined with a single space.
    const auto list = HelpBlock::parse("-  spaced\n  continued\n- b", 1);
    EXPECT_EQ(plainText(list[0].items[0]), " spaced continued");

    const auto ordered = HelpBlock::parse("5. five\n9. nine", 1);
    EXPECT_EQ(plainText(ordered[0].items[1]), "nine");

    // A row may hold more cells than there are headers, so code that walks a row must not take its
    // length from the header.
    const auto table = HelpBlock::parse("| A | B |\n|---|:-:|\n| 1 | 2 | 3 |", 1);
    EXPECT_EQ(plainText(table[0].headers[1]), "B");
    ASSERT_EQ(table[0].rows[0].size(), 3u);
    EXPECT_EQ(plainText(table[0].rows[0][2]), "3");
}

TEST(HelpBlock, InlineMarkupBecomesStyledRuns)
{
    const HelpInlineText text =
        parseInlineText("Open **File** and `code` with [a link](ovelmere-help://topic#part) and *this*.", 1.15);
    EXPECT_EQ(plainText(text), "Open File and code with a link and this.");
    ASSERT_TRUE(hasLink(text));
    // These flags make the test fail when no run matches; without them the checks inside the loop
    // could be skipped unnoticed.
    bool sawCode = false;
    bool sawStrong = false;
    for (const HelpRun& run : text) {
        // The intent is a set of bits, so it is tested with a mask and not compared for equality.
        if (run.intent & helpCode) {
            sawCode = true;
            EXPECT_DOUBLE_EQ(run.codePointSize, 13 * 1.15);
            EXPECT_EQ(run.foreground, QColor(232, 184, 119));
            EXPECT_EQ(run.background, QColor(47, 47, 47));
        }
        if (run.text == "File")
            sawStrong = run.intent & helpStronglyEmphasized;
        if (run.text == "a link") {
            EXPECT_EQ(run.link, "ovelmere-help://topic#part");
            EXPECT_EQ(run.foreground, QColor(111, 155, 255));
        }
    }
    EXPECT_TRUE(sawCode);
    EXPECT_TRUE(sawStrong);

    // The size check also shows that the link and code markup merge into one run instead of
    // leaving empty runs around it.
    const HelpInlineText codeLink = parseInlineText("[`x`](y)", 1);
    ASSERT_EQ(codeLink.size(), 1u);
    EXPECT_EQ(codeLink[0].foreground, QColor(232, 184, 119)) << "a code run inside a link keeps the code colours";

    // An unclosed star stays as written, underscores inside a word do not start emphasis, and a
    // backslash before a star is dropped while the star is kept.
    EXPECT_EQ(plainText(parseInlineText("un*closed and snake_case_word \\*kept\\*", 1)),
              "un*closed and snake_case_word *kept*");
}
