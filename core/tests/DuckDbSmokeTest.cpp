// Shows at once whether the DuckDB library that setup unpacked opens, writes and
// reads back a real database file through the C API.
#include <duckdb.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/TempDir.h"

namespace {

// Answers the first column of the first row as text. A failed query is recorded as a test failure
// and gives an empty string, which no caller here accepts; a NULL value reads as empty too.
std::string firstText(duckdb_connection connection, const char* sql)
{
    duckdb_result result;
    if (duckdb_query(connection, sql, &result) == DuckDBError) {
        // The message belongs to the result, so it is copied before the result is destroyed.
        std::string error = duckdb_result_error(&result);
        duckdb_destroy_result(&result);
        ADD_FAILURE() << sql << ": " << error;
        return {};
    }
    char* value = duckdb_value_varchar(&result, 0, 0);
    std::string text = value ? value : "";
    duckdb_free(value);
    duckdb_destroy_result(&result);
    return text;
}

void run(duckdb_connection connection, const char* sql)
{
    duckdb_result result;
    ASSERT_EQ(duckdb_query(connection, sql, &result), DuckDBSuccess) << sql << ": " << duckdb_result_error(&result);
    duckdb_destroy_result(&result);
}

}  // namespace

TEST(DuckDbSmoke, WritesAFileThatReopensWithItsRows)
{
    ovelmere::testing::TempDir dir;
    const std::string file = (dir / "smoke.db").string();

    // The first pass writes and closes, the second opens the same path, so the row it reads can
    // only have come from disk.
    for (int pass = 0; pass < 2; ++pass) {
        duckdb_database database;
        char* openError = nullptr;
        ASSERT_EQ(duckdb_open_ext(file.c_str(), &database, nullptr, &openError), DuckDBSuccess)
            << (openError ? openError : "");
        duckdb_connection connection;
        ASSERT_EQ(duckdb_connect(database, &connection), DuckDBSuccess);
        if (pass == 0) {
            EXPECT_EQ(firstText(connection, "SELECT version()").rfind("v1.5", 0), 0u);
            run(connection, "CREATE TABLE photos (id BIGINT PRIMARY KEY, path VARCHAR)");
            run(connection, "INSERT INTO photos VALUES (1, '/a/Photos/x.jpg')");
            // Moves the rows from the write-ahead log into the database file itself.
            run(connection, "CHECKPOINT");
        } else {
            EXPECT_EQ(firstText(connection, "SELECT path FROM photos WHERE id = 1"), "/a/Photos/x.jpg");
        }
        // The connection goes before its database, and both are closed before the next pass opens
        // the file again.
        duckdb_disconnect(&connection);
        duckdb_close(&database);
    }
}
