// Keyword vocabulary, manager rows and labels read from a real catalogue.
#include "keywords/KeywordReads.h"

#include <gtest/gtest.h>

#include "CurationCatalogueFixture.h"
#include "keywords/KeywordPaths.h"

namespace ovelmere::core {
namespace {

using V = std::vector<std::string>;

// Each level's path is its trimmed ancestors joined by \x1f. The literals are split because B and
// C are hex digits, which \x1f would otherwise swallow into the escape.
TEST(KeywordLevels, TrimEverySegmentAndRefuseInvalidOnes)
{
    EXPECT_EQ(keywordMaterializedRows({" Animals ", "\tBirds "}),
              (std::vector<KeywordLevel>{{"Animals", "Animals"}, {"Birds", "Animals\x1f" "Birds"}}));
    // One bad segment empties the whole answer, so a valid "A" before it is not returned on its
    // own. The ideographic space U+3000 counts as white space.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {}, {"A", ""}, {"A", " \u3000"}, {"A", "B\x1f" "C"}})
        EXPECT_TRUE(keywordMaterializedRows(bad).empty());
}

class KeywordReads : public testing::CurationCatalogue {
protected:
    void SetUp() override
    {
        CurationCatalogue::SetUp();
        a = photo("/p/a.jpg");
        b = photo("/p/b.jpg");
        keywordRow(a, "Animals", 1, 1);
        keywordRow(a, "Animals/Birds", 1, 3);
        keywordRow(b, "Animals", 0, 2);
        keywordRow(b, "Gone", 0, 1);
        keywordRow(a, "Trips", 0, 1);
        keywordRow(b, "Trips", 1, 1, true);
        keywordRow(b, "People", 1, 4);
    }

    V paths(const std::vector<KeywordNode>& nodes)
    {
        V out;
        for (const KeywordNode& node : nodes)
            out.push_back(node.path == sep("Animals/Birds") ? "Animals/Birds" : node.path);
        return out;
    }

    int64_t a = 0;
    int64_t b = 0;
};

TEST_F(KeywordReads, VocabularyIsActiveRowsByOrigin)
{
    EXPECT_EQ(paths(keywordVocabulary()), (V{"Animals", "Animals/Birds", "People", "Trips"}));
    EXPECT_EQ(paths(keywordVocabularyForOrigin("")), paths(keywordVocabulary()));
    EXPECT_EQ(paths(keywordVocabularyForOrigin("auto")), (V{"Animals/Birds"}));
    EXPECT_EQ(paths(keywordVocabularyForOrigin("face")), (V{"People"}));
    // The origin word is matched exactly. An unknown or differently cased word gives an empty list
    // instead of falling back to the unfiltered one, as "" does.
    for (const char* word : {"Face", "faces", "Both", "all"})
        EXPECT_TRUE(keywordVocabularyForOrigin(word).empty()) << word;
    EXPECT_EQ(keywordLabels(), (V{"Animals", "Birds", "People", "Trips"}));
}

TEST_F(KeywordReads, ManagerRowsCountHiddenAndCollectionRows)
{
    const std::vector<KeywordManagementRow> all = keywordManagementRows("both", true, true);
    ASSERT_EQ(all.size(), 5u);
    // Animals has an active row of origin 1 and a hidden one of origin 2: the origins combine to
    // 3, followed by 1 active, 1 hidden, 0 collection and 2 rows in total. Both rows of Trips have
    // origin 1, so its origin stays 1.
    EXPECT_EQ(all[0], (KeywordManagementRow{"Animals", "Animals", 3, 1, 1, 0, 2}));
    EXPECT_EQ(all[2], (KeywordManagementRow{"Gone", "Gone", 1, 0, 1, 0, 1}));
    EXPECT_EQ(all[4], (KeywordManagementRow{"Trips", "Trips", 1, 1, 1, 1, 2}));

    V names;
    for (const KeywordManagementRow& row : keywordManagementRows("", false, false))
        names.push_back(row.label);
    EXPECT_EQ(names, (V{"Animals", "Birds", "People"}));  // Gone is orphaned, Trips a collection

    // The origin filter applies before grouping.
    const std::vector<KeywordManagementRow> automatic = keywordManagementRows("auto", true, true);
    ASSERT_EQ(automatic.size(), 2u);
    // Photo a's row of origin 1 is dropped first, leaving b's hidden row of origin 2: 0 active, 1
    // hidden, 1 in total.
    EXPECT_EQ(automatic[0], (KeywordManagementRow{"Animals", "Animals", 2, 0, 1, 0, 1}));
    EXPECT_TRUE(keywordManagementRows("Both", true, true).empty());
}

TEST_F(KeywordReads, OrphanWithACollectionRowStaysListed)
{
    keywordRow(a, "Kept", 0, 1);
    // Both Kept rows are hidden, so the keyword counts as an orphan and is listed even with
    // collections left out. Trips differs because its collection row is active.
    keywordRow(b, "Kept", 0, 1, true);
    bool listed = false;
    for (const KeywordManagementRow& row : keywordManagementRows("both", true, false))
        listed = listed || row.path == "Kept";
    EXPECT_TRUE(listed);
}

}  // namespace
}  // namespace ovelmere::core
