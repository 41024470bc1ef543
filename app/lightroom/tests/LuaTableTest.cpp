/*
 * Checks which table texts LuaTable accepts, what it turns them into and what it refuses. Values
 * without a key land in `items` in source order, and those with a key land in `keyed`. The first
 * test builds its expected table with text() and rule() and compares it whole, so a stray or
 * missing entry fails too. parse() gives only a table or nothing, while read() also tells a
 * refusal for depth from a refusal for syntax.
 */
#include "app/lightroom/LuaTable.h"

#include <gtest/gtest.h>

namespace ovelmere {
namespace {

LuaValue text(const char* s)
{
    return LuaValue{std::string(s)};
}

LuaValue rule(const char* criteria, const char* operation, double value)
{
    // A rule has named entries only, so `items` stays empty; a positional value read by mistake
    // would break the equality.
    LuaTable table;
    table.keyed.emplace("criteria", text(criteria));
    table.keyed.emplace("operation", text(operation));
    table.keyed.emplace("value", LuaValue{value});
    return LuaValue{std::move(table)};
}

TEST(LuaTable, ReadsARuleTableWithOrWithoutItsNameAndCommas)
{
    const char* named = "s = {\n"
                        "\t{\n\t\tcriteria = \"rating\",\n\t\toperation = \">\",\n\t\tvalue = 3,\n\t},\n"
                        "\t{ criteria = \"pick\", operation = \"==\", value = 1, },\n"
                        "\tcombine = \"intersect\",\n"
                        "}\n";
    // Commas, the leading name and the line-ending style must make no difference, and reading ends
    // at the closing brace, so the word after it is ignored.
    const char* bare = "{ { criteria = \"rating\" operation = \">\" value = 3 }\r\n"
                       "  { criteria = \"pick\" operation = \"==\" value = 1 } combine = \"intersect\" } trailing";
    LuaTable expected;
    expected.items = {rule("rating", ">", 3), rule("pick", "==", 1)};
    expected.keyed.emplace("combine", text("intersect"));

    const auto fromNamed = LuaTable::parse(named);
    ASSERT_TRUE(fromNamed);
    EXPECT_EQ(*fromNamed, expected);
    const auto fromBare = LuaTable::parse(bare);
    ASSERT_TRUE(fromBare);
    EXPECT_EQ(*fromBare, expected);
}

TEST(LuaTable, ReadsScalarsKeysAndEscapesOfTheSubset)
{
    // A repeated key keeps its last value (a is 2), and a number before `=` becomes a text key
    // ("10"). Of the escapes, \n and \t become control characters, while any other used here
    // yields the character after the backslash, so \r reads as the letter r.
    const auto table = LuaTable::parse(
        "{ a = 1, a = 2, true, false, flag = true, 5, 10 = \"ten\", n = 1.5e3, m = -0.25, "
        "q = \"say \\\"hi\\\"\\n\\t\\r\\\\\", \"caf\u00e9\", \u00e9t\u00e9 = 1 }");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->keyed.at("a"), LuaValue{2.0});
    EXPECT_EQ(table->keyed.at("flag"), LuaValue{true});
    EXPECT_EQ(table->keyed.at("10"), text("ten"));
    EXPECT_EQ(table->keyed.at("n"), LuaValue{1500.0});
    EXPECT_EQ(table->keyed.at("m"), LuaValue{-0.25});
    EXPECT_EQ(table->keyed.at("q"), text("say \"hi\"\n\tr\\"));
    EXPECT_EQ(table->keyed.at("\u00e9t\u00e9"), LuaValue{1.0});
    EXPECT_EQ(table->items, (std::vector<LuaValue>{LuaValue{true}, LuaValue{false}, LuaValue{5.0}, text("caf\u00e9")}));
}

TEST(LuaTable, RefusesEverythingOutsideTheSubset)
{
    // 1e999 is well formed but too large for a double, so range is checked as well as syntax.
    const char* refused[] = {
        "s = { value = nil }",
        "s = { [1] = 2 }",
        "s = { a = 1; b = 2 }",
        "s = { a = 1 -- note\n }",
        "return { a = 1 }",
        "s = { a = 2.5.1 }",
        "s = { a = 1e }",
        "s = { a = - }",
        "s = { a = +1 }",
        "s = { a = .5 }",
        "s = { a = 0x10 }",
        "s = { a = 1e999 }",
        "s = { a = \"open",
        "s = { a = \"trailing backslash\\",
        "s = { a = 1",
        "s = \"text\"",
        "",
        "   ",
    };
    // A syntax refusal must leave the depth flag unset.
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(LuaTable::parse(text));
        EXPECT_FALSE(LuaTable::read(text).nestedTooDeeply);
    }
}

std::string nested(int depth)
{
    // A depth of 3 gives `s = {{{}}}`: the outermost table counts as level 1.
    return "s = " + std::string(static_cast<size_t>(depth), '{') + std::string(static_cast<size_t>(depth), '}');
}

TEST(LuaTable, RefusesTablesNestedPastTheBoundWithoutRecursingIntoThem)
{
    const LuaTableRead deepest = LuaTable::read(nested(LuaTable::maxDepth));
    ASSERT_TRUE(deepest.table);
    EXPECT_FALSE(deepest.nestedTooDeeply);
    // Steps down maxDepth - 1 times from the outermost table, so the last one reached is the
    // innermost and must be empty.
    const LuaTable* inner = &*deepest.table;
    for (int level = 1; level < LuaTable::maxDepth; ++level) {
        ASSERT_EQ(inner->items.size(), 1u) << level;
        inner = inner->items.front().table();
        ASSERT_TRUE(inner) << level;
    }
    EXPECT_TRUE(inner->items.empty());

    // 50,000 levels overflowed the stack of a reader without the bound.
    for (const int depth : {LuaTable::maxDepth + 1, 50'000}) {
        SCOPED_TRACE(depth);
        const LuaTableRead refused = LuaTable::read(nested(depth));
        EXPECT_FALSE(refused.table);
        EXPECT_TRUE(refused.nestedTooDeeply);
    }
}

}  // namespace
}  // namespace ovelmere
