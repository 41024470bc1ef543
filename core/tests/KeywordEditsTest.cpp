// Keyword path edits on the process catalogue: the hierarchy stays whole and the visible view
// shows exactly the active rows.
#include "keywords/KeywordEdits.h"

#include <gtest/gtest.h>

#include "CurationCatalogueFixture.h"
#include "keywords/KeywordReads.h"
#include "platform/log/testing/LogLines.h"

namespace ovelmere::core {
namespace {

using V = std::vector<std::string>;

// Runs before any test opens the process catalogue.
TEST(KeywordEditsClosed, AnswerZeroWithTheLine)
{
    platform::testing::startLogLines();
    EXPECT_EQ(assignKeywordForIds({1}, {"A"}), 0u);
    EXPECT_EQ(removeKeywordForIds({1}, "A"), 0u);
    EXPECT_EQ(renameKeyword({"A"}, "B"), 0u);
    EXPECT_TRUE(keywordsForImage(1).empty());
    EXPECT_EQ(platform::testing::takeLogLines(), "Catalogue not initialized\nCatalogue not initialized\nCatalogue not initialized\nCatalogue not initialized\n");
}

class KeywordEdits : public testing::CurationCatalogue {
protected:
    V visiblePaths(int64_t id)
    {
        V out;
        for (const KeywordRow& row : keywordsForImage(id))
            out.push_back(slash(row.path));
        return out;
    }
    static std::string slash(std::string path)
    {
        for (char& c : path)
            if (c == '\x1f')
                c = '/';
        return path;
    }
};

TEST_F(KeywordEdits, AssignMaterialisesEveryLevelOnceAndWidensOrigin)
{
    const int64_t a = photo("/p/a.jpg");
    const int64_t video = photo("/p/v.mov", "other", true);
    EXPECT_EQ(assignKeywordForIds({a}, {" A ", "B"}), 2u);
    EXPECT_EQ(assignKeywordForIds({a}, {"A", "B"}), 0u);
    EXPECT_EQ(assignKeywordForIds({a}, {"A", "C"}), 1u);
    EXPECT_EQ(visiblePaths(a), (V{"A", "A/B", "A/C"}));
    EXPECT_EQ(keywordsForImage(a)[1].label, "B");

    // An automatic row gains the user bit; a hidden row stays hidden beside a new active one.
    keywordRow(a, "Auto", 1, 2);
    keywordRow(a, "Gone", 0, 1);
    EXPECT_EQ(assignKeywordForIds({a}, {"Auto"}), 1u);
    EXPECT_EQ(assignKeywordForIds({a}, {"Gone"}), 1u);
    EXPECT_EQ(rowsOf(a), (V{"A:1:1", "A/B:1:1", "A/C:1:1", "Auto:1:3", "Gone:0:1", "Gone:1:1"}));

    EXPECT_EQ(assignKeywordForIds({video}, {"Clip"}), 1u);
    EXPECT_TRUE(value<bool>("SELECT is_video FROM keyword WHERE image_id = ?", {video}));

    // Several photos at once, one named twice: each level is inserted or widened once per photo.
    const int64_t b = photo("/p/b.jpg");
    keywordRow(b, "Trip", 1, 2);
    EXPECT_EQ(assignKeywordForIds({a, b, a}, {"Trip", "Day"}), 4u);
    EXPECT_EQ(rowsOf(b), (V{"Trip:1:3", "Trip/Day:1:1"}));
    EXPECT_EQ(visiblePaths(a), (V{"A", "A/B", "A/C", "Auto", "Gone", "Trip", "Trip/Day"}));

    platform::testing::startLogLines();
    for (const V& bad : {V{}, V{"A", ""}, V{"A", "  "}, V{"A", "x\x1fy"}})
        EXPECT_EQ(assignKeywordForIds({a}, bad), 0u);
    EXPECT_NE(platform::testing::takeLogLines().find("assign_keyword_for_ids: empty or invalid segments"),
              std::string::npos);
}

TEST_F(KeywordEdits, RemoveAndRestoreActOnTheSubtreeOfTheNamedPhotosOnly)
{
    const int64_t a = photo("/p/a.jpg");
    const int64_t b = photo("/p/b.jpg");
    for (int64_t id : {a, b}) {
        assignKeywordForIds({id}, {"A", "B", "C"});
        assignKeywordForIds({id}, {"AB"});
    }
    EXPECT_EQ(removeKeywordForIds({a}, "A"), 3u);
    EXPECT_EQ(visiblePaths(a), (V{"AB"}));
    EXPECT_EQ(visiblePaths(b), (V{"A", "A/B", "A/B/C", "AB"}));
    EXPECT_EQ(hiddenKeywordsForImage(a).size(), 3u);
    EXPECT_TRUE(hiddenKeywordsForImage(a)[0].hiddenAt.has_value());

    // A descendant hidden on its own comes back with its node.
    EXPECT_EQ(removeKeywordForIds({b}, sep("A/B/C")), 1u);
    EXPECT_EQ(restoreKeywordForIds({a, b}, "A"), 4u);
    EXPECT_EQ(visiblePaths(a), (V{"A", "A/B", "A/B/C", "AB"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword WHERE hidden_at IS NOT NULL"), 0);

    EXPECT_EQ(removeKeywordForIds({}, "A"), 0u);
    EXPECT_EQ(removeKeywordForIds({a}, ""), 0u);
}

TEST_F(KeywordEdits, HiddenAndReassignedPathShowsOnceInEachList)
{
    const int64_t a = photo("/p/a.jpg");
    assignKeywordForIds({a}, {"A"});
    removeKeywordForIds({a}, "A");
    assignKeywordForIds({a}, {"A"});
    ASSERT_EQ(keywordsForImage(a).size(), 1u);
    EXPECT_FALSE(keywordsForImage(a)[0].hiddenAt);
    ASSERT_EQ(hiddenKeywordsForImage(a).size(), 1u);
    EXPECT_EQ(hiddenKeywordsForImage(a)[0].status, 0);
}

TEST_F(KeywordEdits, RenameMovesTheNodeAndItsSubtreeOnEveryPhoto)
{
    const int64_t p1 = photo("/p/1.jpg");
    const int64_t p2 = photo("/p/2.jpg");
    const int64_t p3 = photo("/p/3.jpg");
    for (int64_t id : {p1, p2, p3})
        assignKeywordForIds({id}, {"A", "B"});
    assignKeywordForIds({p1}, {"A", "B", "C"});
    keywordRow(p2, "A/B", 1, 6);
    exec("UPDATE keyword SET origin = 2 WHERE image_id = ? AND path = ? AND origin = 1", {p2, sep("A/B")});

    EXPECT_EQ(renameKeyword({"A", "B"}, " X "), 5u);  // p2 carried A/B twice
    EXPECT_EQ(visiblePaths(p1), (V{"A", "A/X", "A/X/C"}));
    EXPECT_EQ(visiblePaths(p3), (V{"A", "A/X"}));
    const std::vector<KeywordRow> p1rows = keywordsForImage(p1);
    EXPECT_EQ(p1rows[1].label, "X");
    EXPECT_EQ(p1rows[2].label, "C");
    // The moved rows keep their origin; p2's two active A/B rows become one A/X row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword_visible WHERE image_id = ? AND path = ?", {p2, sep("A/X")}), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword WHERE status = 0 AND (path = ? OR path = ?)",
                    {sep("A/B"), sep("A/B/C")}),
              5);

    platform::testing::startLogLines();
    EXPECT_EQ(renameKeyword({"A", "X"}, "   "), 0u);
    EXPECT_EQ(renameKeyword({"A", ""}, "Y"), 0u);
    const std::string lines = platform::testing::takeLogLines();
    EXPECT_NE(lines.find("rename_keyword: invalid new label"), std::string::npos);
    EXPECT_NE(lines.find("rename_keyword: invalid segment"), std::string::npos);
    // Renaming to the current label changes nothing.
    EXPECT_EQ(renameKeyword({"A", "X"}, "X"), 0u);
    EXPECT_EQ(visiblePaths(p3), (V{"A", "A/X"}));
}

TEST_F(KeywordEdits, ReparentAddsMissingAncestorsAndKeepsOldParents)
{
    const int64_t user = photo("/p/u.jpg");
    const int64_t face = photo("/p/f.jpg");
    const int64_t has = photo("/p/h.jpg");
    assignKeywordForIds({user}, {"A", "B"});
    keywordRow(face, "A", 1, 4);
    keywordRow(face, "A/B", 1, 4);
    assignKeywordForIds({has}, {"A", "B"});
    assignKeywordForIds({has}, {"Z"});

    EXPECT_EQ(reparentKeyword({"A", "B"}, {"Z", "Y"}), 3u);
    EXPECT_EQ(rowsOf(user), (V{"A:1:1", "A/B:0:1", "Z:1:1", "Z/Y:1:1", "Z/Y/B:1:1"}));
    EXPECT_EQ(rowsOf(face), (V{"A:1:4", "A/B:0:4", "Z:1:0", "Z/Y:1:0", "Z/Y/B:1:4"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword WHERE image_id = ? AND path = 'Z'", {has}), 1);

    EXPECT_EQ(reparentKeyword({"Z", "Y", "B"}, {}), 3u);
    EXPECT_EQ(visiblePaths(user), (V{"A", "B", "Z", "Z/Y"}));

    // Moving a node under itself, its own subtree or its current parent changes nothing.
    platform::testing::startLogLines();
    EXPECT_EQ(reparentKeyword({"Z"}, {"Z", "Y"}), 0u);
    EXPECT_EQ(reparentKeyword({"Z"}, {"Z"}), 0u);
    EXPECT_EQ(reparentKeyword({"Z"}, {"Q", ""}), 0u);
    EXPECT_EQ(reparentKeyword({"Z", "Y"}, {"Z"}), 0u);
    EXPECT_EQ(reparentKeyword({"B"}, {}), 0u);
    EXPECT_EQ(platform::testing::takeLogLines(), "reparent_keyword: a keyword cannot move under itself\n"
                                                 "reparent_keyword: a keyword cannot move under itself\n"
                                                 "reparent_keyword: invalid segment\n");
    EXPECT_EQ(visiblePaths(user), (V{"A", "B", "Z", "Z/Y"}));

    // The moved rows go below the trimmed parent levels the photo is given.
    EXPECT_EQ(reparentKeyword({"B"}, {" Q ", "R"}), 3u);
    EXPECT_EQ(visiblePaths(user), (V{"A", "Q", "Q/R", "Q/R/B", "Z", "Z/Y"}));
}

TEST_F(KeywordEdits, MovingOntoAPathThePhotoCarriesKeepsOneRowWithBothOrigins)
{
    const int64_t a = photo("/p/a.jpg");
    keywordRow(a, "Trip", 1, 1);
    keywordRow(a, "Trip/Rome", 1, 1);
    keywordRow(a, "Journey", 1, 2);
    EXPECT_EQ(renameKeyword({"Trip"}, "Journey"), 2u);
    EXPECT_EQ(rowsOf(a), (V{"Journey:1:3", "Journey/Rome:1:1", "Trip:0:1", "Trip/Rome:0:1"}));

    keywordRow(a, "Places/Rome", 1, 4);
    EXPECT_EQ(reparentKeyword({"Journey", "Rome"}, {"Places"}), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword_visible WHERE image_id = ? AND path = ? AND origin = 5",
                    {a, sep("Places/Rome")}),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword_visible WHERE image_id = ? AND path = ?", {a, sep("Places/Rome")}), 1);
}

TEST_F(KeywordEdits, PathsThatOnlyShareLeadingCharactersAreNotDescendants)
{
    const int64_t a = photo("/p/a.jpg");
    assignKeywordForIds({a}, {"Trip"});
    assignKeywordForIds({a}, {"Trips", "Rome"});
    EXPECT_EQ(renameKeyword({"Trip"}, "Journey"), 1u);
    EXPECT_EQ(visiblePaths(a), (V{"Journey", "Trips", "Trips/Rome"}));
}

}  // namespace
}  // namespace ovelmere::core
