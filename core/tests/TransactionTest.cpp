#include "sql/Transaction.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/testing/TempDir.h"

namespace ovelmere::core {
namespace {

TEST(Transaction, RollsBackUnlessCommittedOnEveryPathOut)
{
    ovelmere::testing::TempDir dir;
    Connection connection = std::move(Connection::open((dir / "t.db").string()).value());
    ASSERT_TRUE(connection.execute("CREATE TABLE t (v INTEGER)").ok());
    auto rows = [&] { return connection.queryValue<int64_t>("SELECT COUNT(*) FROM t").value(); };

    {
        Transaction transaction = std::move(Transaction::begin(connection).value());
        ASSERT_TRUE(connection.run("INSERT INTO t VALUES (1)").ok());
    }  // an early return
    EXPECT_EQ(rows(), 0);

    try {
        Transaction transaction = std::move(Transaction::begin(connection).value());
        ASSERT_TRUE(connection.run("INSERT INTO t VALUES (2)").ok());
        throw std::runtime_error("fault mid-way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(rows(), 0);

    {
        Transaction transaction = std::move(Transaction::begin(connection).value());
        ASSERT_TRUE(connection.run("INSERT INTO t VALUES (3)").ok());
        EXPECT_TRUE(transaction.commit().ok());
    }
    EXPECT_EQ(rows(), 1);

    // A transaction cannot begin inside another one.
    Transaction outer = std::move(Transaction::begin(connection).value());
    EXPECT_FALSE(Transaction::begin(connection).ok());
    EXPECT_TRUE(outer.rollback().ok());
}

}  // namespace
}  // namespace ovelmere::core
