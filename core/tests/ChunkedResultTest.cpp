// Streamed reads in chunks: a query that fails part of the way is a failure, never a short answer.
#include "sql/ChunkedResult.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/testing/TempDir.h"
#include "sql/DatabaseFile.h"

namespace ovelmere::core {
namespace {

TEST(ChunkedResult, AQueryThatFailsOnTheWayReportsItsFailureAfterTheChunksBeforeIt)
{
    ovelmere::testing::TempDir folder;
    Expected<std::shared_ptr<DatabaseFile>> file = DatabaseFile::open((folder / "streamed.duckdb").string());
    ASSERT_TRUE(file.ok()) << file.error();
    Expected<DatabaseConnection> connection = DatabaseConnection::connect(*file);
    ASSERT_TRUE(connection.ok());
    // One thread streams the rows in order, so the failure comes after the first chunks.
    ASSERT_TRUE(connection->execute("SET threads = 1").ok());

    Expected<ChunkedResult> failing = ChunkedResult::run(
        *connection, "SELECT CASE WHEN i < 3000000 THEN i ELSE error('boom') END AS v FROM range(10000000) t(i)");
    ASSERT_TRUE(failing.ok()) << failing.error();
    uint64_t read = 0;
    while (std::optional<ResultChunk> chunk = failing->next())
        read += chunk->size();
    EXPECT_GT(read, 0u);
    EXPECT_LT(read, 3000000u);
    ASSERT_TRUE(failing->failure());
    EXPECT_NE(failing->failure()->find("boom"), std::string::npos) << *failing->failure();
    EXPECT_FALSE(failing->next());  // it stays ended

    Expected<ChunkedResult> whole = ChunkedResult::run(*connection, "SELECT i FROM range(5000) t(i)");
    ASSERT_TRUE(whole.ok());
    read = 0;
    while (std::optional<ResultChunk> chunk = whole->next())
        read += chunk->size();
    EXPECT_EQ(read, 5000u);
    EXPECT_FALSE(whole->failure());
}

}  // namespace
}  // namespace ovelmere::core
