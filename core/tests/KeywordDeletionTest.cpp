// Deleting keyword paths outright, and with them the persons their People keywords stood for.
#include "keywords/KeywordDeletion.h"

#include <gtest/gtest.h>

#include "CurationCatalogueFixture.h"
#include "platform/log/testing/LogLines.h"

namespace ovelmere::core {
namespace {

class KeywordDeletion : public testing::CurationCatalogue {
protected:
    void SetUp() override
    {
        CurationCatalogue::SetUp();
        a = photo("/p/a.jpg");
        b = photo("/p/b.jpg");
        for (const char* name : {"Ann", "Bob"})
            exec("INSERT INTO person (display_name, normalized_name) VALUES (?, lower(?))", {name, name});
        int index = 0;
        for (const char* name : {"ann", "bob"})
            exec("INSERT INTO person_face_assignment (face_observation_id, person_id, image_id, analyzed_image_id, "
                 "face_index, assignment_source) SELECT ?, id, ?, ?, 0, 'manual' FROM person WHERE normalized_name = ?",
                 {++index, a, a, name});
        keywordRow(a, "People", 1, 4);
        keywordRow(a, "People/Ann", 1, 4);
        keywordRow(a, "People/Bob", 0, 4);
        keywordRow(b, "People/  ANN", 1, 1);  // another spelling of Ann
        keywordRow(a, "Trips");
        keywordRow(a, "Trips/Rome", 0);
        keywordRow(b, "Trips2");
    }

    std::string persons() { return value<std::optional<std::string>>("SELECT string_agg(display_name, ',' ORDER BY display_name) FROM person").value_or(""); }

    int64_t a = 0;
    int64_t b = 0;
};

TEST_F(KeywordDeletion, DeletesTheSubtreeInEveryStatus)
{
    EXPECT_EQ(deleteKeywordPaths({" Trips ", "", "Nowhere"}), 2u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword WHERE path LIKE 'Trips%'"), 1);  // Trips2 is no descendant
    EXPECT_EQ(persons(), "Ann,Bob");
}

TEST_F(KeywordDeletion, APersonKeywordTakesItsPersonUnlessAnotherSpellingSurvives)
{
    EXPECT_EQ(deleteKeywordPaths({sep("People/Bob")}), 1u);
    EXPECT_EQ(persons(), "Ann");
    EXPECT_EQ(count("SELECT COUNT(*) FROM person_face_assignment"), 1);

    EXPECT_EQ(deleteKeywordPaths({sep("People/Ann")}), 1u);
    EXPECT_EQ(persons(), "Ann");  // "People/  ANN" still names her
    EXPECT_EQ(deleteKeywordPaths({sep("People/  ANN")}), 1u);
    EXPECT_EQ(persons(), "");
    EXPECT_EQ(count("SELECT COUNT(*) FROM person_face_assignment"), 0);
}

TEST_F(KeywordDeletion, TheRootTakesEveryPerson)
{
    EXPECT_EQ(deleteKeywordPaths({"People"}), 4u);
    EXPECT_EQ(persons(), "");
    EXPECT_EQ(count("SELECT COUNT(*) FROM person_face_assignment"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword"), 3);
}

TEST_F(KeywordDeletion, AFailureRollsEverythingBack)
{
    exec("DROP TABLE person_face_assignment");
    platform::testing::startLogLines();
    EXPECT_EQ(deleteKeywordPaths({"Trips", "People"}), 0u);
    EXPECT_NE(platform::testing::takeLogLines().find("delete_keyword_paths: person delete failed: assignments: "),
              std::string::npos);
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword"), 7);
    EXPECT_EQ(persons(), "Ann,Bob");
}

}  // namespace
}  // namespace ovelmere::core
