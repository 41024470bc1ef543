/*
 * Checks how semantic search results are stored, scored and looked up. The tests write with
 * save(), which works on a key and a locked connection, and read back with semanticMatchScores and
 * semanticSearchPrepare, which take a predicate instead. A lookup therefore succeeds only when the
 * predicate leads to the key that was saved. Direct SQL on semantic_key, semantic_match and
 * semantic_stage then shows which rows each call left behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "VectorStoreFixture.h"
#include "queries/SemanticResultCache.h"
#include "queries/SemanticResultKey.h"
#include "queries/SemanticSearchTables.h"

namespace ovelmere::core {
namespace {

// The breadth travels in the predicate's op field. Value and breadth are optional so that a test
// can build an incomplete search.
QueryPredicate condition(std::string kind, std::optional<std::string> value, std::optional<std::string> breadth)
{
    return {.kind = std::move(kind), .op = std::move(breadth), .value = std::move(value)};
}

// A condition that is not a semantic search, for mixing with ones that are.
QueryPredicate rated()
{
    return {.kind = "rating", .op = "at_least", .stars = 3};
}

class SemanticResultCache : public testing::OpenCatalogue {
protected:
    // Dereferences the result unchecked, so the description must be one that yields a key. Kind
    // and breadth are fixed here; a predicate finds the result only if it also says looks_like and
    // wide.
    std::string key(const std::string& description = "red car")
    {
        return *semanticResultKey("looks_like", description, "wide");
    }
    // The guard lasts until the return, so the catalogue is free again between saves. The default
    // cutoff is one minute before the default time: a search last used at 09:59:30 falls after it,
    // one from 08:00 before it.
    Expected<uint64_t> save(const std::string& key, const std::vector<std::pair<int64_t, double>>& matches,
                            const std::string& time = "2026-01-01 10:00:00.000000",
                            const std::string& cutoff = "2026-01-01 09:59:00.000000")
    {
        CatalogueGuard guard = lockCatalogue();
        return semanticSaveResult(guard.connection(), key, matches, time, cutoff);
    }
    int64_t count(const std::string& sql) { return value<int64_t>(sql); }
};

TEST(SemanticTimestamp, WritesUtcWithMicroseconds)
{
    // 1714555800 whole seconds are 09:30:00 UTC on 1 May 2024; the remaining 250000 microseconds
    // become the six-digit fraction.
    const auto time = std::chrono::system_clock::time_point(std::chrono::microseconds(1714555800250000));
    EXPECT_EQ(semanticTimestampText(time), "2024-05-01 09:30:00.250000");
}

TEST_F(SemanticResultCache, StoringGivesRawTwinsTheBetterScoreAndLeavesOutUncataloguedPhotos)
{
    const int64_t jpeg = addPhoto("/p/a.jpg");
    const int64_t raw = addPhoto("/p/a.cr2");
    const int64_t lonelyJpeg = addPhoto("/p/b.jpg");
    const int64_t itsRaw = addPhoto("/p/b.cr2");
    Expected<uint64_t> rows = save(key(), {{jpeg, 0.2}, {raw, 0.3}, {lonelyJpeg, 0.5}, {424242, 0.9}});
    ASSERT_TRUE(rows.ok()) << rows.error();
    // Four pairs go in and four rows come out, but not the same four: 424242 is not in the
    // catalogue and is dropped, and b.cr2 gains a row with the 0.5 of b.jpg.
    EXPECT_EQ(*rows, 4u);
    // The scores come back in the order the ids were asked for, and an id without a stored score
    // is left out instead of being given a zero.
    const SemanticMatchScoresResult scores =
        semanticMatchScores(condition("looks_like", "red car", "wide"), {raw, jpeg, itsRaw, 424242});
    ASSERT_TRUE(scores.keyPresent) << scores.error.value_or("");
    EXPECT_EQ(scores.scores, (std::vector<SemanticMatchScore>{{raw, 0.3}, {jpeg, 0.2}, {itsRaw, 0.5}}));
    // The staging table is only a stopover, so a finished save leaves it empty.
    EXPECT_EQ(count("SELECT COUNT(*) FROM semantic_stage"), 0);
}

TEST_F(SemanticResultCache, StoredScoresAreTheComputedDoublesBitForBit)
{
    // Scores with all 17 significant digits in use, where a decimal round trip loses the last place.
    const std::vector<double> computed = {0.31415926535897931, 0.12345678901234568, 0.99999999999999989,
                                          0.10000000000000001, 2.2250738585072014e-308, 0.53281924045776012};
    std::vector<std::pair<int64_t, double>> matches;
    std::vector<int64_t> ids;
    for (size_t i = 0; i < computed.size(); ++i) {
        ids.push_back(addPhoto("/p/" + std::to_string(i) + ".jpg"));
        matches.emplace_back(ids.back(), computed[i]);
    }
    ASSERT_TRUE(save(key(), matches).ok());
    const SemanticMatchScoresResult scores = semanticMatchScores(condition("looks_like", "red car", "wide"), ids);
    ASSERT_EQ(scores.scores.size(), computed.size());
    for (const SemanticMatchScore& score : scores.scores) {
        // Scores are paired with their inputs by photo id, not by position. An id that is not
        // found gives ids.size(), which the assertion below stops before it can index past the
        // end.
        const size_t at = size_t(std::find(ids.begin(), ids.end(), score.imageId) - ids.begin());
        ASSERT_LT(at, computed.size());
        // Compares the doubles exactly; a tolerance would hide the lost last digit this test is
        // about.
        EXPECT_EQ(score.score, computed[at]) << "photo " << at;
    }
}

TEST_F(SemanticResultCache, StoringAKeyAgainReplacesItsResult)
{
    const int64_t a = addPhoto("/p/a.jpg");
    ASSERT_TRUE(save(key(), {{a, 0.2}}).ok());
    // An empty list is a valid result. It removes the old match but keeps the key with a row count
    // of 0, which separates a search that found nothing from one that never ran.
    ASSERT_TRUE(save(key(), {}).ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM semantic_key"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM semantic_match"), 0);
    EXPECT_EQ(count("SELECT rows FROM semantic_key"), 0);
    const SemanticMatchScoresResult scores = semanticMatchScores(condition("looks_like", "red car", "wide"), {a});
    EXPECT_TRUE(scores.keyPresent);
    EXPECT_TRUE(scores.scores.empty());

    EXPECT_EQ(save("NOT-A-KEY", {}).error(), "the search key was not 64 hex digits");
}

TEST_F(SemanticResultCache, StagesInSlicesAndEvictsTheLeastRecentlyUsedOldSearch)
{
    // Creates the photos in one statement. The loop below counts on them having ids 1 to 2001,
    // because a save drops ids that are not in the catalogue and the row counts would then fall
    // short.
    exec("INSERT INTO images (file_path, file_size, file_name, file_extension, file_stem, image_kind, directory_path, "
         "created_timestamp, modified_timestamp) SELECT '/bulk/' || range || '.jpg', 1, range || '.jpg', 'jpg', "
         "range::VARCHAR, 'jpeg', '/bulk', 0, 0 FROM range(2001)");
    std::vector<std::pair<int64_t, double>> many;
    for (int64_t id = 1; id <= 2001; ++id)
        many.emplace_back(id, 0.5);
    ASSERT_EQ(*save(key("old"), many, "2026-01-01 08:00:00.000000"), 2001u);
    ASSERT_EQ(*save(key("recent"), many, "2026-01-01 09:59:30.000000"), 2001u);
    // Pretend the budget is already spent: a million rows under a third, older key.
    exec("INSERT INTO semantic_key (key, result_id, rows, last_used) VALUES (?, 999999, 1000000, "
         "CAST('2026-01-01 07:00:00' AS TIMESTAMP))",
         {key("oldest")});
    // These rows go straight into the table under a hand-picked result id, past the catalogue
    // check a save makes, so no million photos are needed.
    exec("INSERT INTO semantic_match SELECT 999999, range, 0.1 FROM range(1000000)");
    // With this row the table holds 1000000 + 2001 + 2001 + 1 = 1004003 matches. Dropping the
    // 07:00 search leaves 4003, so the 08:00 search survives although it too is older than the
    // cutoff.
    ASSERT_TRUE(save(key("new"), {{1, 0.7}}).ok());
    // Evicting the oldest search brought the total under the budget; the others stay.
    EXPECT_EQ(count("SELECT COUNT(*) FROM semantic_key"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM semantic_match WHERE result_id = 999999"), 0);
}

TEST_F(SemanticResultCache, ScoresRefuseLongListsAndIncompleteConditions)
{
    EXPECT_EQ(semanticMatchScores(condition("looks_like", "red car", "wide"), std::vector<int64_t>(1501, 1)).error,
              "1501 ids asked for; at most 1500 per call");
    // The limit counts list entries, not distinct photos, and 1500 is still allowed. Nothing was
    // saved under this key, which is not an error either.
    EXPECT_FALSE(semanticMatchScores(condition("looks_like", "red car", "wide"), std::vector<int64_t>(1500, 1)).error);
    EXPECT_EQ(semanticMatchScores(condition("looks_like", "red car", std::nullopt), {1}).error,
              "the condition is not a complete search (kind looks_like, breadth none)");
    EXPECT_EQ(semanticMatchScores(condition("similar_to", "4x", "narrow"), {1}).error,
              "the condition is not a complete search (kind similar_to, breadth narrow)");
}

TEST_F(SemanticResultCache, PrepareListsMissingSearchesAndHowTheQueryIsOrdered)
{
    const QueryPredicate search = condition("looks_like", "red car", "wide");
    SemanticPrepareResult alone = semanticSearchPrepare({search}, {});
    EXPECT_EQ(alone.missing, (std::vector<uint32_t>{0}));
    EXPECT_TRUE(alone.ordersByScore);
    EXPECT_TRUE(alone.displayCapApplies);
    EXPECT_EQ(alone.displayCap, 10000u);

    ASSERT_TRUE(save(key(), {}).ok());
    EXPECT_TRUE(semanticSearchPrepare({search}, {}).missing.empty());
    // The save stamped the key with 1 January 2026, so a later last_used shows that preparing a
    // query marks its stored search as used. Eviction goes by that time.
    EXPECT_GT(count("SELECT COUNT(*) FROM semantic_key WHERE last_used > CAST('2026-06-01' AS TIMESTAMP)"), 0);

    // There is one connector fewer than there are conditions. The score orders the query here, but
    // the cap depends on place and connector: it is off with the search first or joined by or, and
    // on with the search last and joined by and.
    const SemanticPrepareResult first = semanticSearchPrepare({search, rated()}, {Connector::and_});
    EXPECT_TRUE(first.ordersByScore);
    EXPECT_FALSE(first.displayCapApplies);
    EXPECT_FALSE(semanticSearchPrepare({rated(), search}, {Connector::or_}).displayCapApplies);
    EXPECT_TRUE(semanticSearchPrepare({rated(), search}, {Connector::and_}).displayCapApplies);

    const QueryPredicate other = condition("looks_like", "blue boat", "wide");
    // Missing searches are listed by zero-based position, so the same search used twice appears
    // twice, while the stored one at position 1 does not.
    EXPECT_EQ(semanticSearchPrepare({other, search, other}, {Connector::and_, Connector::and_}).missing,
              (std::vector<uint32_t>{0, 2}));

    QueryPredicate unordered = other;
    // A num of 0 turns off ordering by score, yet the search must still be stored before the query
    // can use it.
    unordered.num = 0;
    const SemanticPrepareResult zero = semanticSearchPrepare({unordered}, {});
    EXPECT_EQ(zero.missing, (std::vector<uint32_t>{0}));
    EXPECT_FALSE(zero.ordersByScore);

    // Messages count conditions from 1, unlike the missing list. A value of only spaces is
    // reported as empty, an absent one as none.
    EXPECT_EQ(semanticSearchPrepare({rated(), condition("looks_like", "   ", "wide")}, {Connector::and_}).error,
              "Condition 2 is not a complete search (kind looks_like, breadth wide, value empty).");
    EXPECT_EQ(semanticSearchPrepare({condition("similar_to", std::nullopt, std::nullopt)}, {}).error,
              "Condition 1 is not a complete search (kind similar_to, breadth none, value none).");
}

TEST_F(SemanticResultCache, WithoutTheTablesPrepareAsksForARelaunch)
{
    // Losing one of the work tables is enough for them to count as absent.
    exec("DROP TABLE semantic_stage");
    {
        // The inner block returns the guard before the prepare calls that follow.
        CatalogueGuard guard = lockCatalogue();
        Expected<bool> present = semanticWorkTablesPresent(guard.connection());
        ASSERT_TRUE(present.ok());
        EXPECT_FALSE(*present);
    }
    EXPECT_EQ(semanticSearchPrepare({condition("looks_like", "red car", "wide")}, {}).error,
              std::string(kSemanticTablesUnavailable));
    EXPECT_FALSE(semanticSearchPrepare({rated()}, {}).error);  // no semantic condition: nothing to check
}

}  // namespace
}  // namespace ovelmere::core
