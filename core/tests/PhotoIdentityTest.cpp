/*
 * Checks two SQL text builders by running what they produce in DuckDB instead of comparing
 * strings. The tests paste SQL literals into one-row subqueries, so no table has to exist, and the
 * fixture's evaluate() puts expression and rows into one SELECT and hands back the first cell. A
 * NULL answer stays distinct from FALSE along that path, which lets a test require a definite
 * answer or fold NULL away itself.
 */
#include "ingest/PhotoIdentity.h"

#include <duckdb.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using ovelmere::core::removal::blankDateExpression;
using ovelmere::core::removal::samePhotographPredicate;

// gtest builds a new fixture object for each test, so every test has its own database and
// connection.
class PhotoIdentity : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A null path opens an in-memory database. A failed ASSERT here skips the test body, but
        // TearDown still runs.
        ASSERT_EQ(duckdb_open(nullptr, &m_database), DuckDBSuccess);
        ASSERT_EQ(duckdb_connect(m_database, &m_connection), DuckDBSuccess);
    }
    void TearDown() override
    {
        // The connection belongs to the database, so it is closed first.
        duckdb_disconnect(&m_connection);
        duckdb_close(&m_database);
    }

    // Evaluates a boolean SQL expression over the FROM clause; absent for NULL.
    std::optional<bool> evaluate(const std::string& expression, const std::string& from)
    {
        const std::string sql = "SELECT " + expression + " FROM " + from;
        duckdb_result result;
        // A failed query still fills the result, and the error text lives inside it, so it is read
        // before the destroy call.
        if (duckdb_query(m_connection, sql.c_str(), &result) == DuckDBError) {
            ADD_FAILURE() << sql << ": " << duckdb_result_error(&result);
            duckdb_destroy_result(&result);
            return std::nullopt;
        }
        std::optional<bool> value;
        // The NULL check has to come first, because duckdb_value_boolean gives false for NULL and
        // the two would look alike.
        if (!duckdb_value_is_null(&result, 0, 0))
            value = duckdb_value_boolean(&result, 0, 0);
        duckdb_destroy_result(&result);
        return value;
    }

    // Both handles start null, so TearDown sees defined values even if opening failed.
    duckdb_database m_database{};
    duckdb_connection m_connection{};
};

// The arguments are SQL text, not values: a date brings its own quotes, as in "'2020'", and "NULL"
// means a missing one. The casts give a bare NULL the column's type.
std::string row(const char* alias, const char* date, const char* size, const char* wasRead)
{
    return std::string("(SELECT ") + date + "::VARCHAR AS capture_datetime, " + size + "::BIGINT AS file_size, " +
           wasRead + "::BOOLEAN AS capture_date_was_read) " + alias;
}

TEST_F(PhotoIdentity, BlankDateIsNullOrOnlyWhiteSpace)
{
    // present is the value the expression has to give: false for NULL or white space alone, true
    // once another character appears, as in '  x '.
    struct Case { const char* date; bool present; };
    const Case cases[] = {
        {"NULL", false},
        {"''", false},
        {"'   '", false},
        {"chr(9) || chr(10)", false},
        {"chr(133)", false},    // U+0085
        {"chr(8195)", false},   // em space, a Unicode separator
        {"chr(12288)", false},  // ideographic space
        {"'2020:01:02 10:00:00'", true},
        {"'  x '", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        // The result is compared as an optional, so an expression that turned NULL for a NULL date
        // would fail.
        EXPECT_EQ(evaluate(blankDateExpression("p"), std::string("(SELECT ") + c.date + " AS capture_datetime) p"),
                  c.present);
    }
}

TEST_F(PhotoIdentity, SamePhotographFollowsTheRowsReadFlag)
{
    // The t columns describe the tombstone, the i columns the row tested against it.
    struct Case {
        const char* name;
        const char* tDate; const char* tSize; const char* tRead;
        const char* iDate; const char* iSize; const char* iRead;
        bool same;
    };
    // With i's flag unknown, equal dates suffice (size 0 against 500 matches) and missing dates
    // leave it to equal sizes. With i's flag TRUE, two blank dates also need the tombstone's flag
    // TRUE and sizes that agree, where an unknown tombstone size agrees with 1000. With i's flag
    // FALSE, even identical values do not match.
    const Case cases[] = {
        {"unknown read flag, equal dates, tombstone size 0", "'2020'", "0", "NULL", "'2020'", "500", "NULL", true},
        {"unknown read flag, different dates", "'2020'", "500", "NULL", "'2021'", "500", "NULL", false},
        {"unknown read flag, no dates, sizes differ", "NULL", "1000", "NULL", "NULL", "2000", "NULL", false},
        {"unknown read flag, no dates, sizes equal", "NULL", "1000", "NULL", "NULL", "1000", "NULL", true},
        {"read, equal visible dates, sizes differ", "'2020'", "1", "TRUE", "'2020'", "2", "TRUE", true},
        {"read, dates differ", "'2020'", "1", "TRUE", "'2021'", "1", "TRUE", false},
        {"read, both blank, tombstone read, sizes differ", "''", "1000", "TRUE", "'  '", "2000", "TRUE", false},
        {"read, both blank, tombstone read, sizes equal", "''", "1000", "TRUE", "'  '", "1000", "TRUE", true},
        {"read, both blank, tombstone date not read", "''", "1000", "FALSE", "''", "1000", "TRUE", false},
        {"read, tombstone size unknown agrees", "NULL", "NULL", "TRUE", "NULL", "1000", "TRUE", true},
        {"not read never matches", "'2020'", "1000", "TRUE", "'2020'", "1000", "FALSE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Joining two one-row subqueries gives exactly one row. The predicate is told only the
        // alias i, so the tombstone row has to be called t.
        const std::string from = row("t", c.tDate, c.tSize, c.tRead) + ", " + row("i", c.iDate, c.iSize, c.iRead);
        // The predicate may come out NULL when a value is missing; COALESCE counts that as no
        // match.
        EXPECT_EQ(evaluate("COALESCE(" + samePhotographPredicate("i") + ", FALSE)", from), c.same);
    }
}

}  // namespace
