// Saved query recipes round-trip exactly, under names that never repeat.
#include "work_record/SavedQueries.h"

#include <gtest/gtest.h>

#include "OpenCatalogueFixture.h"
#include "platform/log/testing/LogLines.h"

namespace ovelmere::core {
namespace {

class SavedQueries : public testing::OpenCatalogue {};

// Between them the three predicates fill the op, stars, day, dayEnd, num and numEnd fields in
// different combinations, so a column mixed up on save or load shows as a mismatch.
std::vector<QueryPredicate> threePredicates()
{
    return {
        {.kind = "rating", .op = std::string("gte"), .stars = uint8_t{4}},
        {.kind = "date_between", .day = std::string("2024:01:01"), .dayEnd = std::string("2024:12:31")},
        {.kind = "focal_length", .op = std::string("between"), .num = 24.0, .numEnd = 70.5},
    };
}

// Fields that a predicate leaves out are compared too, so one that gains a value on the way
// through the catalogue counts as different.
bool samePredicate(const QueryPredicate& a, const QueryPredicate& b)
{
    return a.kind == b.kind && a.day == b.day && a.dayEnd == b.dayEnd && a.op == b.op && a.stars == b.stars &&
           a.value == b.value && a.num == b.num && a.numEnd == b.numEnd;
}

TEST_F(SavedQueries, RoundTripWithConnectorsFilledByAnd)
{
    // Three predicates need two connectors and only one is given, so the load must return or_
    // followed by a filled-in and_.
    const auto saved = saveQuery("  Trips ", threePredicates(), {Connector::or_});
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->name, "Trips");
    const auto loaded = loadSavedQuery(saved->id);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->predicates.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(samePredicate(loaded->predicates[i], threePredicates()[i])) << i;
    EXPECT_EQ(loaded->connectors, (std::vector<Connector>{Connector::or_, Connector::and_}));

    // The row at position 2 holds the connector that comes back first. It was or_ until now, and a
    // text that names no connector is read as and_.
    exec("UPDATE saved_query_criterion SET connector = 'XOR' WHERE position = 2");
    EXPECT_EQ(loadSavedQuery(saved->id)->connectors.front(), Connector::and_);
}

TEST_F(SavedQueries, UsedNamesGetTheNextFreeSuffix)
{
    EXPECT_EQ(saveQuery("Trips", threePredicates(), {})->name, "Trips");
    EXPECT_EQ(saveQuery("Trips", threePredicates(), {})->name, "Trips-01");
    EXPECT_EQ(saveQuery("Trips", threePredicates(), {})->name, "Trips-02");
    // These rows take the suffixes 03 to 09, so the next save has to step from one padded digit to
    // two and give "Trips-10".
    for (int n = 3; n <= 9; ++n)
        exec("INSERT INTO saved_query (name) VALUES (?)", {"Trips-0" + std::to_string(n)});
    EXPECT_EQ(saveQuery("Trips", threePredicates(), {})->name, "Trips-10");
    // The range stops before its end, so i runs from 1 to 999 and the names "Full", "Full-01" up
    // to "Full-999" are taken.
    exec("INSERT INTO saved_query (name) SELECT 'Full' UNION ALL SELECT 'Full-' || CASE WHEN i < 10 THEN '0' ELSE '' END || i FROM "
         "range(1, 1000) t(i)");
    platform::testing::startLogLines();
    EXPECT_FALSE(saveQuery("Full", threePredicates(), {}));
    EXPECT_NE(platform::testing::takeLogLines().find("save_query: suffix space exhausted for 'Full'"), std::string::npos);
    EXPECT_FALSE(saveQuery("   ", threePredicates(), {}));
    EXPECT_FALSE(saveQuery("Empty", {}, {}));

    // Names that cannot be read are not taken as free.
    exec("DROP TABLE saved_query");
    platform::testing::startLogLines();
    EXPECT_FALSE(saveQuery("Trips", threePredicates(), {}));
    const std::string lines = platform::testing::takeLogLines();
    EXPECT_NE(lines.find("save_query: name check failed: "), std::string::npos) << lines;
    // With no "insert header" line in the log, the save stopped at the name check and did not go
    // on to write.
    EXPECT_EQ(lines.find("insert header"), std::string::npos) << lines;
}

TEST_F(SavedQueries, ListsCaseInsensitivelyAndDeletesOnce)
{
    const auto gamma = saveQuery("gamma", threePredicates(), {});
    saveQuery("Beta", threePredicates(), {});
    saveQuery("alpha", threePredicates(), {});
    std::vector<std::string> names;
    for (const SavedQueryInfo& info : listSavedQueries())
        names.push_back(info.name);
    // Plain byte order would put "Beta" first, because capitals sort before small letters.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "gamma"}));
    EXPECT_TRUE(deleteSavedQuery(gamma->id));
    EXPECT_FALSE(deleteSavedQuery(gamma->id));
    EXPECT_FALSE(loadSavedQuery(gamma->id));
    EXPECT_EQ(value<int64_t>("SELECT count(*) FROM saved_query_criterion WHERE query_id = ?", {gamma->id}), 0);
}

}  // namespace
}  // namespace ovelmere::core
