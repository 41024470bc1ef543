/*
 * Checks how name suggestions are gathered from keywords and persons, and how typed text then
 * narrows that list. The functions work on plain values, so no application or catalogue is needed.
 */
#include "app/faces/FaceNameSuggestions.h"

#include <gtest/gtest.h>

namespace ovelmere::faces {
namespace {

// Joins the levels with the unit separator character, so {"People", "Anna"} becomes People, 0x1F,
// Anna.
coreapi::KeywordNode keyword(std::string label, std::vector<std::string> levels)
{
    std::string path;
    for (size_t index = 0; index < levels.size(); ++index)
        path += (index == 0 ? std::string() : std::string(1, '\x1F')) + levels[index];
    return {std::move(label), path};
}

// "Ann" and the person "Ann " merge into one entry once trimmed. "Deep" lies a level too low,
// "Zed" has a lower-case root, and the blank person is dropped.
TEST(FaceNameSuggestions, KnownNamesAreDirectPeopleKeywordsAndPersons)
{
    const std::vector<coreapi::KeywordNode> keywords{
        keyword("Anna", {"People", "Anna"}),
        keyword("Ann", {"People", "Ann"}),
        keyword("Deep", {"People", "Family", "Deep"}),
        keyword("People", {"People"}),
        keyword("Zed", {"people", "Zed"}),
    };
    std::vector<coreapi::PersonSummaryRecord> persons(3);
    persons[0].personName = "Ann ";
    persons[1].personName = "  ";
    persons[2].personName = "bob";
    EXPECT_EQ(faceNameSuggestionLabels(keywords, persons),
              (std::vector<QString>{QStringLiteral("Ann"), QStringLiteral("Anna"), QStringLiteral("bob")}));
}

TEST(FaceNameSuggestions, TypingNarrowsByPrefixAndLeavesOutTheExactName)
{
    const std::vector<QString> labels{QStringLiteral("Anders"), QStringLiteral("anna"), QStringLiteral("Bob")};
    EXPECT_EQ(nameSuggestions(labels, QStringLiteral(" an ")),
              (std::vector<QString>{QStringLiteral("Anders"), QStringLiteral("anna")}));
    EXPECT_TRUE(nameSuggestions(labels, QStringLiteral("anna")).empty());
    // Prefixes ignore case but the exact-name test does not, so "Anna" still offers "anna".
    EXPECT_EQ(nameSuggestions(labels, QStringLiteral("Anna")), std::vector<QString>{QStringLiteral("anna")});
    EXPECT_EQ(nameSuggestions(labels, QStringLiteral("   ")), labels);
}

}  // namespace
}  // namespace ovelmere::faces
