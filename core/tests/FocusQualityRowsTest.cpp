// The focus-quality query condition run against scored photos: the exact rows each
// criterion keeps, on a real catalogue file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AnalysisCatalogueFixture.h"
#include "queries/QualityPredicates.h"

namespace ovelmere::core {
namespace {

using FocusQualityRows = testing::AnalysisCatalogue;

// Each case's predicate becomes SQL text that is run behind WHERE, so the test pins the rows a
// criterion keeps and leaves the wording of the SQL free.
TEST_F(FocusQualityRows, EachCriterionKeepsExactlyItsRankedPhotos)
{
    // Photo n (1-10) has a face score n/10; photos 6-10 also an animal score n; photo 11
    // has no score at all.
    std::vector<int64_t> photo{0};
    // Index 0 already holds a dummy, so photo[n] is the id of photo n.
    for (int n = 1; n <= 11; ++n)
        photo.push_back(addPhoto("/q/p" + std::to_string(n) + ".jpg"));
    // The two subjects are stored on different scales: photo 8 gets 0.8 for its face and 8 for its
    // animal.
    for (int n = 1; n <= 10; ++n)
        exec("UPDATE images SET focus_human_score = ?, focus_animal_score = ? WHERE id = ?",
             {n / 10.0, n >= 6 ? std::optional<double>(n) : std::nullopt, photo[n]});

    // `kept` holds photo numbers, not row ids, and must be in rising order because the rows are
    // read back in id order.
    struct Case {
        const char* name;
        QueryPredicate predicate;
        std::vector<int> kept;
    };
    // Numbers may be levels or percentages: 80 ends a range just as level 8 does. With face=8 and
    // animal=10, photo 10 meets both and photos 8 and 9 only the face one, so mode=all keeps {10}
    // and mode=one keeps {8, 9}. Unknown subjects, missing numbers and levels out of range keep
    // nothing rather than everything.
    const Case cases[] = {
        {"face at level 8", {.op = "gte", .value = "face", .num = 8.0}, {8, 9, 10}},
        {"every subject at level 8", {.op = "gte", .num = 8.0}, {8, 9, 10}},
        {"animal at level 1 keeps every scored animal", {.op = "gte", .value = " animal ", .num = 1.0}, {6, 7, 8, 9, 10}},
        {"percent 75 is level 8", {.op = "gte", .value = "dog_cat", .num = 75.0}, {9, 10}},
        {"between levels 3 and 8", {.op = "between", .value = "face,animal", .num = 3.0, .numEnd = 80.0},
         {3, 4, 5, 6, 7, 8}},
        {"between, ends swapped", {.op = "between", .value = "human_face, dog_cat", .num = 80.0, .numEnd = 3.0},
         {3, 4, 5, 6, 7, 8}},
        {"below level 2", {.op = "lt", .value = "face", .num = 2.0}, {1}},
        {"face repeated", {.op = "gte", .value = "face,human_face", .num = 8.0}, {8, 9, 10}},
        {"thresholds, any", {.value = "face=8, animal=10"}, {8, 9, 10}},
        {"thresholds, all", {.value = "mode=all; face=8, animal=10"}, {10}},
        {"thresholds, exactly one", {.value = "mode=one;face=+08,animal=10"}, {8, 9}},
        {"threshold level 11", {.value = "face=11"}, {}},
        {"threshold level 0", {.value = "face=0"}, {}},
        {"unknown subject", {.op = "gte", .value = "paw", .num = 3.0}, {}},
        {"level past 100", {.op = "gte", .num = 150.0}, {}},
        {"no number", {.op = "gte", .value = "face"}, {}},
        {"between without end", {.op = "between", .value = "face", .num = 3.0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueryPredicate predicate = c.predicate;
        predicate.kind = "focus_quality";
        // Even a rejected predicate has to yield a valid condition: an empty text would leave
        // WHERE with nothing behind it and the query would fail.
        const std::string condition = query::focusQualityPredicate(predicate);
        std::vector<int64_t> expected;
        for (int n : c.kept)
            expected.push_back(photo[n]);
        EXPECT_EQ(ids("SELECT id FROM images WHERE " + condition + " ORDER BY id"), expected) << condition;
    }
}

}  // namespace
}  // namespace ovelmere::core
